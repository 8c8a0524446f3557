// Shared set-up of the typing-keys suite: two callers in chat (the typist and
// a listener), the typist's half-typed line as the host holds it, and the talk
// the listener receives once the typist presses Enter.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

constexpr int MSG_TALK = 39;  // (prefix, bracket, name, bracket, text, extra)

inline constexpr char ESC = '\x1b';
inline constexpr const char* RED = "\x1b[0;31m";
inline constexpr const char* GREEN = "\x1b[0;32m";
inline constexpr const char* WHITE = "\x1b[1;37m";

// A visible symbol of the loaded module.
template <class T>
T* module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return static_cast<T*>(s);
}

inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }

template <class T>
T value(T v) {
    return v;  // packed fields through a copy
}

// The preview a pick shows: cursor saved, the colour and its name, restored.
inline std::string preview(const std::string& code, const std::string& name) {
    return "\x1b[s" + code + name + "\x1b[u";
}

class TypingTest : public ::testing::Test {
protected:
    TypingTest() : d(4) {
        stzcpy(module_config().nmlkey, "NORMAL", sizeof module_config().nmlkey);
        typist = enter("Tess");
        listener = enter("Lou");
        d.clear_all();
    }

    static config_rec& module_config() { return *module_var<config_rec>("config"); }

    int enter(const std::string& userid) {
        Caller c;
        c.userid = userid;
        c.keys = {"NORMAL"};
        const int line = d.enter(c);
        EXPECT_EQ(usroff(line)->substate, SS_CHAT) << userid << " did not get into chat";
        return line;
    }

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

    Driver d;
    int typist = -1;
    int listener = -1;
};

}  // namespace murm::test
