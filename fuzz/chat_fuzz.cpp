// Fuzzes the chat's input path in process: the input is what one caller
// types, byte for byte (CR ends a line), into the chat module through the
// host core, with two others in chat beside him. Whatever he types, no
// control byte but colour sequences (and the bell of the messages that hold
// one) reaches another caller's screen, and nobody else is put off.
// The host stays up for the whole run; a typist who left the chat is taken
// back in before the next input.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "host/host.h"

using murm::fuzz::fail;

namespace {

constexpr int kMsgBell = 101;  // the message that is one bell
const char* const kNames[] = {"ALICE", "BOB", "CAROL"};

struct Chat {
    murm::test::Driver& d = murm::fuzz::run_driver(3, true);
    int lines[3] = {-1, -1, -1};  // the typist, then the two beside him

    Chat() {
        murm::fuzz::use_normal_key();
        for (int i = 0; i < 3; ++i) lines[i] = d.enter(murm::test::Caller{kNames[i]});
    }
    // Takes a caller who left (or was put off) back into chat.
    void back_in(int i) {
        const int line = lines[i];
        if (!d.connected(line)) {
            lines[i] = d.enter(murm::test::Caller{kNames[i]});
        } else if (usroff(line)->module_no != d.module_number()) {
            d.select_module(line);
        }
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static Chat* chat = new Chat;
    murm::test::Driver& d = chat->d;
    for (int i = 0; i < 3; ++i) chat->back_in(i);
    d.clear_all();
    const std::string typed(reinterpret_cast<const char*>(data), size);
    d.chars(chat->lines[0], typed);
    d.advance(1);  // a tick: the flood count, queued deliveries
    for (int i = 1; i < 3; ++i) {
        const int line = chat->lines[i];
        int bells = 0;
        const std::string seen = d.output(line);
        if (std::getenv("MURM_FUZZ_SHOW") != nullptr) std::fprintf(stderr, "%s saw:\n%s\n", kNames[i], seen.c_str());
        const std::size_t at = murm::fuzz::foreign_control(seen, &bells);
        if (at != std::string::npos)
            fail(std::string("a control byte reached ") + kNames[i], seen.substr(at > 60 ? at - 60 : 0, 160));
        if (bells > d.count(line, kMsgBell)) fail(std::string("a typed bell reached ") + kNames[i], seen);
        if (!d.connected(line)) fail(std::string(kNames[i]) + " was put off by another caller's typing", typed);
    }
    murm::fuzz::trim_audit(d);
    return 0;
}
