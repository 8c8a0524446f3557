// Terminal key decoding as a pure function of the typed text: each
// sequence, split reads, a lone ESC, and what is not a sequence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/net/terminal/keys.h"

namespace {

using murm::host::Key;
using murm::net::terminal::KeyDecoder;
using murm::net::terminal::KeyEvent;

std::string key_name(Key k) {
    static const char* const names[] = {"up",   "down", "right", "left", "home", "end", "ins", "del",
                                        "pgup", "pgdn", "btab",  "f1",   "f2",   "f3",  "f4",  "f5",
                                        "f6",   "f7",   "f8",    "f9",   "f10",  "f11", "f12"};
    return names[static_cast<int>(k)];
}

// Events written as text, keys in angle brackets.
std::string shown(const std::vector<KeyEvent>& events) {
    std::string s;
    for (const auto& e : events) s += e.is_key ? "<" + key_name(e.key) + ">" : e.text;
    return s;
}

struct KeyCase {
    std::vector<std::string> reads;  // as they arrive
    bool time_out;                   // the ESC wait ends after the last read
    std::string expected;
};

const KeyCase kKeyCases[] = {
    {{"ab\x1b[Dcd"}, false, "ab<left>cd"},
    {{"\x1b[A\x1b[B\x1b[C\x1b[D"}, false, "<up><down><right><left>"},
    {{"\x1bOA\x1bOD"}, false, "<up><left>"},
    {{"\x1b[1;5C"}, false, "<right>"},  // with a modifier
    {{"\x1b[H\x1b[F\x1b[1~\x1b[4~\x1b[7~\x1b[8~\x1bOH\x1bOF"}, false, "<home><end><home><end><home><end><home><end>"},
    {{"\x1b[2~\x1b[5~\x1b[6~"}, false, "<ins><pgup><pgdn>"},
    {{"ab\x1b[3~c"}, false, "ab\bc"},  // Delete erases like Backspace
    {{"\x1bOP\x1bOS\x1b[11~\x1b[15~\x1b[17~\x1b[21~\x1b[23~\x1b[24~"}, false, "<f1><f4><f1><f5><f6><f10><f11><f12>"},
    {{"\x1b[[A\x1b[[E"}, false, "<f1><f5>"},
    {{"\x1b[1;2P"}, false, "<f1>"},
    {{"\x1b[Z"}, false, "<btab>"},
    {{"\x1b[200~pasted\x1b[201~"}, false, "pasted"},
    {{"x\x1b[24;80R"}, false, "x"},       // a cursor report is no key
    {{"\x1b[?1;2c"}, false, ""},          // an unknown sequence is dropped
    {{"\x1b[99~"}, false, ""},
    {{"\x1b", "[A"}, false, "<up>"},      // split over reads
    {{"\x1b[", "1;5", "D"}, false, "<left>"},
    {{"abc\x1b"}, true, "abc\x1b"},       // a lone ESC, nothing after it
    {{"\x1bx"}, false, "\x1bx"},          // ESC and a byte that starts no sequence
    {{"\x1b\r"}, false, "\x1b\r"},
    {{"\x1b\x1b[A"}, false, "\x1b<up>"},
    {{"\x1b\x1b"}, true, "\x1b\x1b"},
    // ESCs right before a dropped sequence go with it, so the typing after
    // it never follows an ESC as a sequence's text.
    {{"\x1b\x1b[99~[A"}, false, "[A"},
    {{"\x1b\x1b", "[99~", "[A"}, false, "[A"},
    {{"\x1b\x1b\x1b[?1c[A"}, false, "[A"},
    {{"\x1b\x1b[12\r[A"}, false, "\r[A"},
    {{"\x1b\x1b", "[1"}, true, ""},
    {{"\x1b\x1bx"}, false, "\x1b\x1bx"},
    {{"\x1b\x1b[3~"}, false, "\x1b\b"},
    {{"\x1b\x1b[[B"}, false, "\x1b<f2>"},
    {{"\x1b[[\rok", "\x1b[[\x1b[A"}, false, "\rok<up>"},  // ESC [ [ ends at a byte that is no final
    {{"\x1b["}, true, ""},                // part of a sequence, then nothing: dropped
    {{"\x1b[12\rok"}, false, "\rok"},     // not a sequence after all
    {{std::string("\x1b[") + std::string(40, '1') + "~z"}, false, std::string(40 - 32, '1') + "~z"},
};

TEST(KeyDecode, Cases) {
    for (const auto& c : kKeyCases) {
        KeyDecoder d;
        std::vector<KeyEvent> out;
        for (const auto& r : c.reads) d.feed(r, out);
        if (c.time_out) {
            EXPECT_TRUE(d.waiting()) << c.reads.back();
            d.timeout(out);
        }
        EXPECT_FALSE(d.waiting()) << c.reads.back();
        std::string input;
        for (const auto& r : c.reads) input += r;
        EXPECT_EQ(shown(out), c.expected) << "typed: " << ::testing::PrintToString(input);
    }
}

}  // namespace
