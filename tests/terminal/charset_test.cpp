// Character sets as pure functions of bytes: decoding a caller's typing in
// each set (transliteration, characters with no ASCII form, broken UTF-8),
// encoding CP437 output for each set, and the detection rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/net/terminal/charset.h"

namespace {

using murm::net::terminal::Charset;
using murm::net::terminal::CharsetAnswer;
using murm::net::terminal::InputDecoder;

// One caller's typing and what decoding must make of it. The flag and the text are checked
// separately: a row can deliver text and still owe the notice, as "tea \xe2\x98\x95!" does with
// "tea !".
struct DecodeCase {
    const char* what;
    Charset set;
    // Each element becomes its own decode() call on the same decoder. In {"\xc3", "\xbc" "x"} the
    // first call ends on a lead byte alone, and the pair must still come out as "ue" in the
    // second.
    std::vector<std::string> reads;  // bytes as they arrive, read by read
    // When true, a character that CP437 has stays one byte: \xc3\xa9 gives \x82 instead of "e".
    // One that CP437 lacks still falls back to its ASCII form.
    bool eight_bit;
    std::string expected;
    bool dropped;                    // the caller is due the notice
};

// Literals are split, as in "\xc3\x9f" "e", because a hex escape swallows every hex digit after
// it. The broken rows also fix where decoding resumes: in "a\xc3" "b" the b ends the sequence but
// is itself kept, giving "ab". An ASCII caller's bytes are tried as UTF-8, so \xc3\xa9 gives "e",
// while a lone \xe9 before a space is dropped.
const DecodeCase kDecodeCases[] = {
    {"plain ASCII", Charset::utf8, {"hello, world\r"}, false, "hello, world\r", false},
    {"umlauts and sharp s", Charset::utf8, {"Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln"}, false, "Gruesse aus Koeln", false},
    {"accents", Charset::utf8, {"caf\xc3\xa9 na\xc3\xafve \xc3\xb1"}, false, "cafe naive n", false},
    {"curly quotes", Charset::utf8, {"\xe2\x80\x98x\xe2\x80\x99 \xe2\x80\x9cq\xe2\x80\x9d"}, false, "'x' \"q\"", false},
    {"dashes and ellipsis", Charset::utf8, {"a \xe2\x80\x94 b \xe2\x80\x93 c\xe2\x80\xa6"}, false, "a - b - c...", false},
    {"emoji dropped", Charset::utf8, {"tea \xe2\x98\x95!"}, false, "tea !", true},
    {"four-byte emoji dropped", Charset::utf8, {"ok \xf0\x9f\x98\x80"}, false, "ok ", true},
    {"CJK dropped", Charset::utf8, {"\xe4\xb8\xad"}, false, "", true},
    {"stray continuation byte", Charset::utf8, {"a\x80" "b"}, false, "ab", true},
    {"sequence cut short", Charset::utf8, {"a\xc3" "b"}, false, "ab", true},
    {"sequence cut short by ESC", Charset::utf8, {"\xe2\x80\x1b"}, false, "\x1b", true},
    {"overlong slash", Charset::utf8, {"\xc0\xaf\xe0\x80\xaf"}, false, "", true},
    {"surrogate", Charset::utf8, {"\xed\xa0\x80"}, false, "", true},
    {"past U+10FFFF", Charset::utf8, {"\xf4\x90\x80\x80"}, false, "", true},
    {"C1 control as UTF-8", Charset::utf8, {"\xc2\x9b" "2J"}, false, "2J", true},
    {"split over two reads", Charset::utf8, {"\xc3", "\xbc" "x"}, false, "uex", false},
    {"split over three reads", Charset::utf8, {"\xe2", "\x80", "\x94"}, false, "-", false},
    {"eight_bit: CP437 letter kept", Charset::utf8, {"\xc3\xa9t\xc3\xa9"}, true, "\x82t\x82", false},
    {"eight_bit: no CP437 form", Charset::utf8, {"\xe2\x80\x99"}, true, "'", false},
    {"CP437 letters", Charset::cp437, {"\x81" "ber \x84" "rger \x82t\x82"}, false, "ueber aerger ete", false},
    {"CP437 box line typed", Charset::cp437, {"\xc4"}, false, "-", false},
    {"CP437 eight_bit as it is", Charset::cp437, {"\x81\x94"}, true, "\x81\x94", false},
    {"ASCII caller sending UTF-8", Charset::ascii, {"caf\xc3\xa9"}, false, "cafe", false},
    {"ASCII caller sending Latin-1", Charset::ascii, {"caf\xe9 ole"}, false, "caf ole", true},
};

TEST(CharsetDecode, Cases) {
    for (const auto& c : kDecodeCases) {
        // A new decoder for each row, since a held partial sequence or an untaken drop flag would
        // carry over into the next one.
        InputDecoder d(c.set);
        std::string out;
        for (const auto& r : c.reads) d.decode(r, out, c.eight_bit);
        EXPECT_EQ(out, c.expected) << c.what;
        // take_dropped() clears the flag as it reports it, so this call has to come first; the one
        // below checks that the same loss is not reported twice.
        EXPECT_EQ(d.take_dropped(), c.dropped) << c.what;
        EXPECT_FALSE(d.take_dropped()) << c.what << ": told once";
    }
}

// \xe2\x80 is the start of a three-byte sequence that \x94 would complete as a dash. Feeding \x94
// after the change of set tells the two outcomes apart: "-" if the old bytes survived, "oe" if
// they were discarded.
TEST(CharsetDecode, APartialSequenceIsHeldAndDroppedWhenTheSetChanges) {
    InputDecoder d(Charset::utf8);
    std::string out;
    d.decode("\xe2\x80", out, false);
    EXPECT_TRUE(d.holds_partial());
    EXPECT_EQ(out, "");
    d.set_charset(Charset::cp437);
    EXPECT_FALSE(d.holds_partial());
    // The discarded partial counts as lost typing, so the caller is due the notice although no
    // further byte arrived.
    EXPECT_TRUE(d.take_dropped());
    d.decode("\x94", out, false);  // now a CP437 byte
    EXPECT_EQ(out, "oe");
}

// Host output in CP437, escape sequences included, and the bytes a caller with the given set must
// receive.
struct EncodeCase {
    const char* what;
    std::string text;
    Charset set;
    std::string expected;
};

// The \x18 (CAN) appears just where a sequence is still open: "\x1b[1;3\xb3m" gets it before the
// "|", but after the finished "\x1b[0m" the line is a bare "-". A carriage return inside a CSI
// does not close it, so "\x1b[2\r\xc4" gets it too. Rows with a NUL give std::string a length, as
// the text would otherwise end there.
const EncodeCase kEncodeCases[] = {
    {"ASCII passes", "plain \x1b[1;31mred\x1b[0m\r\n", Charset::utf8, "plain \x1b[1;31mred\x1b[0m\r\n"},
    {"box line to UTF-8", "\xda\xc4\xc4\xbf\r\n\xb3\x20\xb3", Charset::utf8,
     "\xe2\x94\x8c\xe2\x94\x80\xe2\x94\x80\xe2\x94\x90\r\n\xe2\x94\x82 \xe2\x94\x82"},
    {"double box to UTF-8", "\xc9\xcd\xbb", Charset::utf8, "\xe2\x95\x94\xe2\x95\x90\xe2\x95\x97"},
    {"blocks to UTF-8", "\xb0\xb1\xb2\xdb", Charset::utf8, "\xe2\x96\x91\xe2\x96\x92\xe2\x96\x93\xe2\x96\x88"},
    {"letters to UTF-8", "\x81\x82\xe1", Charset::utf8, "\xc3\xbc\xc3\xa9\xc3\x9f"},
    {"CP437 as it is", "\xda\xc4\xbf \x81", Charset::cp437, "\xda\xc4\xbf \x81"},
    {"box line to ASCII", "\xda\xc4\xc4\xbf\r\n\xb3 \xb3\r\n\xc0\xcd\xd9", Charset::ascii, "+--+\r\n| |\r\n+-+"},
    {"blocks to ASCII", "\xb0\xdb", Charset::ascii, "##"},
    {"letters to ASCII", "\x81" "ber caf\x82", Charset::ascii, "ueber cafe"},
    {"colours kept around 8-bit", "\x1b[1;33m\xcd\x1b[0m", Charset::ascii, "\x1b[1;33m-\x1b[0m"},
    {"no ASCII form", "\xe0", Charset::ascii, "?"},  // alpha
    // An 8-bit character cuts an open sequence short; its ASCII form must
    // not go on with it (ESC c would reset the terminal, "|" end a CSI).
    {"8-bit after ESC", "\x1b\x87x", Charset::ascii, "\x1b\x18" "cx"},
    {"8-bit inside CSI", "\x1b[1;3\xb3m", Charset::ascii, "\x1b[1;3\x18|m"},
    {"8-bit after intermediate", "\x1b(\xc4", Charset::ascii, "\x1b(\x18-"},
    {"8-bit after a control inside CSI", "\x1b[2\r\xc4", Charset::ascii, "\x1b[2\r\x18-"},
    {"8-bit after a finished sequence", "\x1b[0m\xc4\x1b[", Charset::ascii, "\x1b[0m-\x1b["},
    {"8-bit in a CSI with a control after ESC", std::string("\x1b\0[\x87", 4), Charset::ascii, std::string("\x1b\0[\x18" "c", 5)},
    {"8-bit after CAN", "\x1b[\x18\xc4", Charset::ascii, "\x1b[\x18-"},
    {"UTF-8 needs no CAN", "\x1b\x87", Charset::utf8, "\x1b\xc3\xa7"},
};

TEST(CharsetEncode, Cases) {
    for (const auto& c : kEncodeCases)
        EXPECT_EQ(murm::net::terminal::encode_output(c.text, c.set), c.expected) << c.what;
}

// Passes only if the 128 upper bytes map to distinct code points: were two to share one, the way
// back could return just one of them and the other would fail.
TEST(CharsetEncode, EveryCp437ByteRoundTripsThroughUnicode) {
    // An int counter, because an unsigned char would wrap from 0xff to 0 and never reach 0x100.
    for (int b = 0x80; b < 0x100; ++b) {
        const char32_t cp = murm::net::terminal::cp437_to_unicode(static_cast<unsigned char>(b));
        // The result is compared with an int from 128 to 255, so a byte that came back as a
        // negative char would fail.
        EXPECT_EQ(murm::net::terminal::unicode_to_cp437(cp), b) << std::hex << b;
    }
}

struct DetectCase {
    CharsetAnswer answer;
    const char* type;
    Charset expected;
};

// Together the rows fix an order: accepting UTF-8, then a UTF-8 terminal type, then accepting
// CP437, then a CP437 type, and ASCII when none fits. Types match in either case. A rejected
// CHARSET offer does not end the search, since XTERM-256COLOR still gives UTF-8 after it.
const DetectCase kDetectCases[] = {
    {CharsetAnswer::utf8, "", Charset::utf8},
    {CharsetAnswer::utf8, "ANSI", Charset::utf8},           // accepting UTF-8 comes first
    {CharsetAnswer::rejected, "XTERM-256COLOR", Charset::utf8},
    {CharsetAnswer::none, "xterm", Charset::utf8},
    {CharsetAnswer::none, "screen.xterm-256color", Charset::utf8},
    {CharsetAnswer::none, "tmux-256color", Charset::utf8},
    {CharsetAnswer::cp437, "", Charset::cp437},
    {CharsetAnswer::cp437, "xterm", Charset::utf8},         // a UTF-8 type beats accepting CP437
    {CharsetAnswer::none, "ANSI", Charset::cp437},
    {CharsetAnswer::none, "syncterm", Charset::cp437},
    {CharsetAnswer::none, "ansi-bbs", Charset::cp437},
    {CharsetAnswer::none, "ANSIX", Charset::ascii},          // a type is matched whole or with a variant
    {CharsetAnswer::none, "VT100", Charset::ascii},
    {CharsetAnswer::none, "", Charset::ascii},
    {CharsetAnswer::rejected, "DUMB", Charset::ascii},
};

TEST(CharsetDetect, Rules) {
    for (const auto& c : kDetectCases)
        EXPECT_EQ(murm::net::terminal::detect_charset(c.answer, c.type), c.expected)
            << c.type << " answer " << static_cast<int>(c.answer);
}

TEST(CharsetNames, ParseWhatClientsAndCallersWrite) {
    Charset c;
    for (const char* n : {"utf-8", "UTF8", "Utf-8"}) {
        // ASSERT rather than EXPECT: c starts uninitialised, and after a failed parse the
        // comparison below could read a value nobody set.
        ASSERT_TRUE(murm::net::terminal::parse_charset(n, &c)) << n;
        EXPECT_EQ(c, Charset::utf8);
    }
    for (const char* n : {"IBM437", "cp437", "437"}) {
        ASSERT_TRUE(murm::net::terminal::parse_charset(n, &c)) << n;
        EXPECT_EQ(c, Charset::cp437);
    }
    ASSERT_TRUE(murm::net::terminal::parse_charset("us-ascii", &c));
    EXPECT_EQ(c, Charset::ascii);
    // An unknown name is refused instead of being taken as ASCII, so whoever asks can tell the two
    // apart. The value of c is not looked at after a refusal.
    EXPECT_FALSE(murm::net::terminal::parse_charset("latin1", &c));
    EXPECT_FALSE(murm::net::terminal::parse_charset("", &c));
}

}  // namespace
