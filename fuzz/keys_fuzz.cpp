// Fuzzes the path of a caller's typing to the core: his set's decoder, then
// the terminal key decoder. The first byte picks the set and eight_bit
// (CP437 with eight_bit hands the raw bytes to the key decoder), the second
// seeds where the stream is cut. Fed whole and fed in pieces, the same keys
// and text must come out; the text never holds a sequence's bytes (an ESC
// in it is a lone ESC: nothing that starts a sequence follows it), nor an
// 8-bit byte without eight_bit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/net/terminal/charset.h"
#include "server/net/terminal/keys.h"

using namespace murm::net::terminal;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    std::abort();
}

struct Typing {
    InputDecoder decoder;
    KeyDecoder keys;
    std::vector<KeyEvent> events;
    explicit Typing(Charset c) : decoder(c) {}
    void feed(std::string_view bytes, bool eight_bit) {
        std::string text;
        decoder.decode(bytes, text, eight_bit);
        keys.feed(text, events);
    }
};

bool same(const std::vector<KeyEvent>& a, const std::vector<KeyEvent>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].is_key != b[i].is_key) return false;
        if (a[i].is_key ? a[i].key != b[i].key : a[i].text != b[i].text) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Charset set = static_cast<Charset>(data[0] % 3);
    const bool eight_bit = (data[0] & 4) != 0;
    const std::string in(reinterpret_cast<const char*>(data + 2), size - 2);

    Typing whole(set), cut(set);
    whole.feed(in, eight_bit);
    uint32_t x = data[1] * 2654435761u + 7;
    for (std::size_t off = 0; off < in.size();) {
        x = x * 1103515245u + 12345u;
        const std::size_t k = std::min<std::size_t>(in.size() - off, 1 + ((x >> 16) % 6));
        cut.feed(std::string_view(in).substr(off, k), eight_bit);
        off += k;
    }
    if (whole.keys.waiting() != cut.keys.waiting()) fail("a held sequence depends on how the stream was cut");
    whole.keys.timeout(whole.events);
    cut.keys.timeout(cut.events);
    if (whole.keys.waiting()) fail("still waiting after the time-out");
    if (!same(whole.events, cut.events)) fail("keys and text depend on how the stream was cut");

    for (std::size_t i = 0; i < whole.events.size(); ++i) {
        const KeyEvent& e = whole.events[i];
        if (e.is_key) {
            if (static_cast<int>(e.key) > static_cast<int>(murm::host::Key::f12))
                fail("a key outside the known keys");
            continue;
        }
        if (e.text.empty()) fail("an empty text event");
        if (i > 0 && !whole.events[i - 1].is_key) fail("two text events in a row");
        for (std::size_t j = 0; j < e.text.size(); ++j) {
            const unsigned char c = static_cast<unsigned char>(e.text[j]);
            if (c > 0x7f && !eight_bit) fail("an 8-bit byte in the text without eight_bit");
            if (c == 0x1b && j + 1 < e.text.size() && (e.text[j + 1] == '[' || e.text[j + 1] == 'O'))
                fail("ESC followed by a sequence's text reached the character output");
        }
    }
    return 0;
}
