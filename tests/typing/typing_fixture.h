// Shared set-up of the typing-keys suite: the common chat fixture with two
// callers in chat (the typist and a listener), the typist's half-typed line
// as the host holds it, and the talk the listener receives once the typist
// presses Enter.
#pragma once

#include <string>

#include "tests/support/chat_fixture.h"

namespace murm::test {

constexpr int MSG_TALK = 39;  // (prefix, bracket, name, bracket, text, extra)

inline constexpr char ESC = '\x1b';
inline constexpr const char* RED = "\x1b[0;31m";
inline constexpr const char* GREEN = "\x1b[0;32m";
inline constexpr const char* WHITE = "\x1b[1;37m";

// The preview a pick shows: cursor saved, the colour and its name, restored.
inline std::string preview(const std::string& code, const std::string& name) {
    return "\x1b[s" + code + name + "\x1b[u";
}

class TypingTest : public ChatFixture {
protected:
    TypingTest() : ChatFixture(4) {
        typist = enter("Tess");
        listener = enter("Lou");
    }

    void entered(int line, const Caller& who) override { expect_in_chat(line, who.userid); }

    // Raw characters from the typist, without Enter.
    void keys(const std::string& bytes) { d.chars(typist, bytes); }

    // The typist's half-typed line as the host holds it.
    std::string pending() const {
        char buf[HOST_INPSIZ];
        btuinp(typist, buf);
        return buf;
    }

    // Presses Enter and returns the talk text the listener received ("<none>"
    // when no talk arrived). The flood counter starts from 0, as after a tick.
    std::string enter_and_heard() {
        d.clear(listener);
        area(typist)->flood_count = 0;
        d.chars(typist, "\r");
        const murm::host::TraceEntry* e = d.last(listener, MSG_TALK);
        return e != nullptr && e->args.size() > 4 ? e->args[4] : "<none>";
    }

    // Back to a line with no picks, as after Enter.
    void fresh_line() {
        btucli(typist);
        area(typist)->colour_pick = 0;
        area(typist)->colour_count = 0;
        line_flags_of(typist) &= ~LF_COLOUR_PICK;
        d.clear_all();
    }

    int typist = -1;
    int listener = -1;
};

}  // namespace murm::test
