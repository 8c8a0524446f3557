// Fuzzes the line editor of the login dialog and of line-mode callers. The
// first byte picks the echo mode and the longest line; every completed line
// holds only bytes that may stand in a line and is no longer than allowed,
// and the echo is the typed printable characters, "\b \b" and CR LF only.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/net/line_editor.h"

using murm::net::EchoMode;
using murm::net::LineEditor;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    std::abort();
}

void check_line(const std::string& line, std::size_t maxlen, EchoMode mode) {
    if (line.size() > maxlen) fail("a line longer than its limit");
    for (unsigned char c : line)
        if (!murm::net::printable_byte(c, mode != EchoMode::plain)) fail("a control byte in a line");
}

void check_echo(const std::string& echo, EchoMode mode) {
    if (mode == EchoMode::none && !echo.empty()) fail("echo where the client echoes");
    for (std::size_t i = 0; i < echo.size(); ++i) {
        const auto c = static_cast<unsigned char>(echo[i]);
        if (echo.compare(i, 2, "\r\n") == 0) {
            ++i;
        } else if (echo.compare(i, 3, "\b \b") == 0) {
            if (mode != EchoMode::plain) fail("rub-out echoed for a hidden line");
            i += 2;
        } else if (mode != EchoMode::plain || !murm::net::printable_byte(c, false)) {
            fail("echo of something but a printable character");
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const EchoMode mode = static_cast<EchoMode>(data[0] % 3);
    const std::size_t maxlen = (data[0] >> 2) % 40 + 1;  // short lines reach the limit often
    LineEditor ed;
    ed.reset(maxlen, mode);
    std::string echo;
    for (std::size_t i = 1; i < size; ++i) {
        if (data[i] == 0xff) {  // the caller's client switches echo mid-line
            ed.set_mode(ed.mode() == EchoMode::plain ? EchoMode::hidden : EchoMode::plain);
            continue;
        }
        const EchoMode now = ed.mode();
        std::string e;
        const bool done = ed.feed(data[i], e);
        check_echo(e, now);
        echo += e;
        if (ed.pending().size() > maxlen) fail("pending text longer than its limit");
        if (done) check_line(ed.take(), maxlen, EchoMode::hidden);  // 8-bit bytes may stand after a switch
    }
    return 0;
}
