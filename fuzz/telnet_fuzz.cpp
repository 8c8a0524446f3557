// Fuzzes the telnet input path: the guard, libtelnet and line-end folding.
// The first byte picks the size of the reads the stream is cut into; the
// same stream is also fed in one read, and both must give the same typed
// text and the same state (a command split over two reads is no different).
// Typed text never holds LF or NUL (line ends arrive as one CR), and text
// sent back through send() reaches a second codec as it was, line ends folded.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "server/net/telnet.h"

using murm::net::TelnetCodec;
using murm::net::TelnetResult;

namespace {

constexpr std::size_t kSubnegMax = 256;  // the host's default

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    std::abort();
}

// CR LF, CR NUL, CR and LF to one CR; other NULs dropped.
std::string folded(const std::string& s) {
    std::string out;
    bool cr = false;
    for (char c : s) {
        if (cr) {
            cr = false;
            if (c == '\n' || c == '\0') continue;
        }
        if (c == '\r') cr = true;
        if (c == '\r' || c == '\n') out.push_back('\r');
        else if (c != '\0') out.push_back(c);
    }
    return out;
}

TelnetResult feed_in_reads(TelnetCodec& t, const char* p, std::size_t n, std::size_t read) {
    TelnetResult r = TelnetResult::ok;
    for (std::size_t off = 0; off < n && r == TelnetResult::ok; off += read)
        r = t.feed(p + off, std::min(read, n - off));
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t read = (data[0] & 15) + 1;
    const char* p = reinterpret_cast<const char*>(data + 1);
    const std::size_t n = size - 1;

    TelnetCodec whole(kSubnegMax), cut(kSubnegMax);
    whole.start();
    cut.start();
    const TelnetResult rw = whole.feed(p, n);
    const TelnetResult rc = feed_in_reads(cut, p, n, read);

    for (const TelnetCodec* t : {&whole, &cut}) {
        const std::string& typed = const_cast<TelnetCodec*>(t)->data();
        if (typed.find('\n') != std::string::npos) fail("LF reached the typed text");
        if (typed.find('\0') != std::string::npos) fail("NUL reached the typed text");
        const int w = t->width();
        if (w != murm::net::kWidthUnknown && (w < murm::net::kWidthMin || w > murm::net::kWidthMax))
            fail("width outside the accepted range");
    }
    if (rw == TelnetResult::ok && rc == TelnetResult::ok) {
        if (whole.data() != cut.data()) fail("typed text depends on how the stream was cut");
        if (whole.width() != cut.width()) fail("width depends on how the stream was cut");
        if (whole.echo_agreed() != cut.echo_agreed()) fail("echo depends on how the stream was cut");
    }
    if ((rw == TelnetResult::ok) != (rc == TelnetResult::ok) && rw != TelnetResult::protocol_error &&
        rc != TelnetResult::protocol_error)
        fail("a guard verdict depends on how the stream was cut");

    // The way back: the same bytes as text for the caller.
    const std::string text(p, n);
    TelnetCodec out(kSubnegMax), peer(kSubnegMax);
    out.send(text);
    if (peer.feed(out.wire().data(), out.wire().size()) != TelnetResult::ok) fail("our own output upset a codec");
    if (peer.data() != folded(text)) fail("sent text did not arrive as it was");
    return 0;
}
