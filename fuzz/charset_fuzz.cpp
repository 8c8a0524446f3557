// Fuzzes the character-set layer. Input: the caller's set and the eight_bit
// switch in the first byte, a seed for where the stream is cut in the
// second, then the bytes. They are decoded in one call and again in pieces
// (a UTF-8 character split over reads must come out the same), and what the
// host gets is checked: no byte above 126 unless eight_bit lets CP437
// characters in, and exactly the control bytes that were typed, none made
// up. The same bytes are then encoded as output for each set: CP437 passes
// as it is, UTF-8 decodes back to the same CP437 text, and no set changes,
// starts or completes a terminal sequence.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/net/terminal/charset.h"

using namespace murm::net::terminal;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "FUZZ FAILURE: %s\n", what);
    std::abort();
}

bool control(unsigned char c) { return c < 0x20 || c == 0x7f; }

std::string controls(const std::string& s) {
    std::string out;
    for (unsigned char c : s)
        if (control(c)) out.push_back(static_cast<char>(c));
    return out;
}

// The escape sequences a terminal acts on, as a VT-style parser sees them:
// ESC, intermediates (0x20-0x2f) and a final byte (0x30-0x7e), or ESC [,
// parameters (0x30-0x3f), intermediates and a final byte (0x40-0x7e). CAN
// and SUB end a sequence unacted, ESC starts another, other C0 controls are
// acted on in passing, and any byte above 0x7e breaks it off.
std::vector<std::string> sequences(const std::string& s) {
    std::vector<std::string> found;
    std::string cur;
    enum { text, esc, csi } st = text;
    for (unsigned char c : s) {
        if (c == 0x1b) {
            cur = "\x1b";
            st = esc;
            continue;
        }
        if (st == text) continue;
        if (c == 0x18 || c == 0x1a || c > 0x7e) {
            st = text;
            continue;
        }
        if (c < 0x20) continue;
        cur.push_back(static_cast<char>(c));
        if (st == esc) {
            if (c == '[' && cur.size() == 2) st = csi;
            else if (c >= 0x30) st = text, found.push_back(cur);
        } else if (c >= 0x40) {
            st = text;
            found.push_back(cur);
        }
    }
    return found;
}

// Piece sizes 1-8 from a small generator, so a seed gives a fixed cut.
std::vector<std::size_t> pieces(std::size_t n, unsigned seed) {
    std::vector<std::size_t> out;
    uint32_t x = seed * 2654435761u + 1;
    for (std::size_t done = 0; done < n;) {
        x = x * 1103515245u + 12345u;
        const std::size_t k = std::min<std::size_t>(n - done, 1 + ((x >> 16) & 7));
        out.push_back(k);
        done += k;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const Charset set = static_cast<Charset>(data[0] % 3);
    const bool eight_bit = (data[0] & 4) != 0;
    const std::string in(reinterpret_cast<const char*>(data + 2), size - 2);

    InputDecoder whole(set), cut(set);
    std::string a, b;
    whole.decode(in, a, eight_bit);
    bool cut_dropped = false;
    std::size_t off = 0;
    for (std::size_t k : pieces(in.size(), data[1])) {
        cut.decode(std::string_view(in).substr(off, k), b, eight_bit);
        cut_dropped = cut.take_dropped() || cut_dropped;
        off += k;
    }
    if (a != b) fail("decoded text depends on how the stream was cut");
    if (whole.take_dropped() != cut_dropped) fail("dropped characters depend on how the stream was cut");
    if (whole.holds_partial() != cut.holds_partial()) fail("a held sequence depends on how the stream was cut");
    if (set == Charset::cp437 && whole.holds_partial()) fail("a CP437 decoder holds a partial sequence");
    if (!eight_bit)
        for (unsigned char c : a)
            if (c > 0x7f) fail("an 8-bit byte reached the host's input without eight_bit");
    if (controls(a) != controls(in)) fail("control bytes were made up or lost in decoding");
    // Changing the set mid-sequence leaves nothing held.
    whole.set_charset(set == Charset::utf8 ? Charset::ascii : Charset::utf8);
    if (whole.holds_partial()) fail("a partial sequence survived a change of set");

    // The way out: the same bytes as the host's (CP437) text.
    if (encode_output(in, Charset::cp437) != in) fail("CP437 output was changed");
    const std::vector<std::string> seq = sequences(in);
    for (Charset c : {Charset::utf8, Charset::ascii}) {
        const std::string out = encode_output(in, c);
        if (sequences(out) != seq) fail("encoding changed the terminal sequences");
        std::string seven;
        for (unsigned char ch : out)
            if (ch < 0x80) seven.push_back(static_cast<char>(ch));
        if (c == Charset::utf8) {
            std::string ascii_in;
            for (unsigned char ch : in)
                if (ch < 0x80) ascii_in.push_back(static_cast<char>(ch));
            if (seven != ascii_in) fail("UTF-8 output changed the 7-bit bytes");
            InputDecoder back(Charset::utf8);
            std::string round;
            back.decode(out, round, true);
            if (round != in || back.take_dropped() || back.holds_partial())
                fail("UTF-8 output does not decode back to the text");
        } else {
            if (seven != out) fail("ASCII output holds an 8-bit byte");
            // CAN may be added: it ends a sequence an 8-bit character broke into.
            auto no_can = [](std::string t) {
                std::erase(t, '\x18');
                return t;
            };
            const std::string made = controls(out), had = controls(in);
            if (no_can(made) != no_can(had) || made.size() < had.size())
                fail("ASCII output made up or lost control bytes");
        }
    }
    return 0;
}
