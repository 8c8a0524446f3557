// The telnet codec: negotiation, line ends, NAWS, and hostile byte streams.
#include <gtest/gtest.h>

#include <string>

#include "server/net/telnet.h"

using murm::net::TelnetCodec;
using murm::net::TelnetResult;

namespace {

// Exercises the codec purely through byte strings: client bytes go in through feed(), decoded text
// is read from data(), pending replies from wire(), and learnt facts from the getters. Both
// buffers accumulate over calls, so a test that checks a later reply clears wire() first. Tests
// and table rows build their own codec, so nothing negotiated in one leaks into the next. The
// constructor argument caps the length of a subnegotiation.
constexpr char IAC = '\xff';
constexpr char SB = '\xfa';
constexpr char SE = '\xf0';
constexpr char WILL = '\xfb';
constexpr char WONT = '\xfc';
constexpr char DO = '\xfd';
constexpr char DONT = '\xfe';
constexpr char NAWS = 31;
constexpr char ECHO_OPT = 1;

// Takes ints because values above 127, such as 255, would be a narrowing error in a brace list of
// signed chars.
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s.push_back(static_cast<char>(c));
    return s;
}

// Builds a complete window size report, width then height, high byte first. A data byte of 255 is
// doubled so that it cannot be read as a command: width 255 goes out as 0, 255, 255.
std::string naws(int w, int h) {
    std::string s = {IAC, SB, NAWS};
    for (int v : {w >> 8, w & 0xff, h >> 8, h & 0xff}) {
        s.push_back(static_cast<char>(v));
        if (v == 0xff) s.push_back(IAC);  // escaped
    }
    return s + std::string{IAC, SE};
}

// Passes the string's own size, so NUL bytes inside the input reach the codec.
TelnetResult feed(TelnetCodec& t, const std::string& s) { return t.feed(s.data(), s.size()); }

}  // namespace

TEST(Telnet, OffersEchoSgaCharsetAndAsksForNawsAndTtype) {
    TelnetCodec t(256);
    t.start();
    EXPECT_EQ(t.wire(), bytes({255, 251, 1, 255, 251, 3, 255, 253, 31, 255, 253, 24, 255, 251, 42}));
}

// TTYPE: asked for once the client agrees; CHARSET: our request lists
// UTF-8 first, the client's answer or its own request settles the set.
TEST(Telnet, TerminalTypeAndCharsetAreLearnt) {
    constexpr char TTYPE = 24, CHARSET = 42;
    TelnetCodec t(256);
    t.start();
    t.wire().clear();
    ASSERT_EQ(feed(t, {IAC, WILL, TTYPE}), TelnetResult::ok);
    // The 1 is SEND, the request for the name; the client's answer below carries 0, IS, before the
    // name.
    EXPECT_EQ(t.wire(), (std::string{IAC, SB, TTYPE, 1, IAC, SE}));
    t.wire().clear();
    // Asking for the type is not yet a change; only the client's answer sets the flag, and reading
    // the flag clears it.
    EXPECT_FALSE(t.terminal_changed());
    ASSERT_EQ(feed(t, std::string{IAC, SB, TTYPE, 0} + "xterm-256color" + std::string{IAC, SE}), TelnetResult::ok);
    EXPECT_EQ(t.terminal_type(), "xterm-256color");
    EXPECT_TRUE(t.terminal_changed());
    EXPECT_FALSE(t.terminal_changed()) << "once";

    ASSERT_EQ(feed(t, {IAC, DO, CHARSET}), TelnetResult::ok);
    // The first character of the list is its separator, here a semicolon.
    EXPECT_EQ(t.wire(), (std::string{IAC, SB, CHARSET, 1} + ";UTF-8;IBM437;CP437" + std::string{IAC, SE}));
    ASSERT_EQ(feed(t, std::string{IAC, SB, CHARSET, 2} + "UTF-8" + std::string{IAC, SE}), TelnetResult::ok);
    EXPECT_EQ(t.charset_answer(), murm::net::terminal::CharsetAnswer::utf8);
    EXPECT_TRUE(t.terminal_changed());

    struct Case {
        std::string request;  // the client's own REQUEST list
        std::string reply;    // what we answer
        murm::net::terminal::CharsetAnswer answer;
    };
    // The rows vary the separator and put an optional translate table prefix before it. The chosen
    // name goes back in the client's own spelling, so "utf-8" stays lower case. UTF-8 wins over a
    // CP437 in the same list, and a list with neither draws a bare 3, the rejection.
    const Case cases[] = {
        {";ISO-8859-1;IBM437", std::string{2} + "IBM437", murm::net::terminal::CharsetAnswer::cp437},
        {" KOI8-R UTF-8 CP437", std::string{2} + "UTF-8", murm::net::terminal::CharsetAnswer::utf8},
        {"[TTABLE]\x01;utf-8", std::string{2} + "utf-8", murm::net::terminal::CharsetAnswer::utf8},
        {";ISO-8859-1", std::string{3}, murm::net::terminal::CharsetAnswer::rejected},
    };
    for (const auto& c : cases) {
        TelnetCodec u(256);
        ASSERT_EQ(feed(u, std::string{IAC, WILL, CHARSET}), TelnetResult::ok);
        // Drops whatever the WILL drew, so that only the answer to the request is compared.
        u.wire().clear();
        ASSERT_EQ(feed(u, std::string{IAC, SB, CHARSET, 1} + c.request + std::string{IAC, SE}), TelnetResult::ok);
        EXPECT_EQ(u.wire(), (std::string{IAC, SB, CHARSET} + c.reply + std::string{IAC, SE})) << c.request;
        EXPECT_EQ(u.charset_answer(), c.answer) << c.request;
    }
}

// CR LF, CR NUL, a lone LF and a lone CR each become one CR, and a NUL elsewhere vanishes. In
// "a\r\r\nb" the first CR is a line end by itself and the second pairs with the LF, giving two.
TEST(Telnet, LineEndsFoldToOneCr) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"ab\r\n", "ab\r"},
        {std::string("ab\r\0", 4), "ab\r"},
        {"ab\n", "ab\r"},
        {"ab\r", "ab\r"},
        {"a\r\r\nb", "a\r\rb"},
        {"a\n\nb", "a\r\rb"},
        {std::string("a\0b", 3), "ab"},
    };
    for (const auto& c : cases) {
        TelnetCodec t(256);
        EXPECT_EQ(feed(t, c.in), TelnetResult::ok);
        EXPECT_EQ(t.data(), c.out) << "input " << testing::PrintToString(c.in);
    }
}

// A CR is delivered at once, so the codec must remember it between calls to swallow an LF that
// opens the next read.
TEST(Telnet, CrLfSplitOverTwoReadsIsOneLineEnd) {
    TelnetCodec t(256);
    feed(t, "ab\r");
    feed(t, "\ncd");
    EXPECT_EQ(t.data(), "ab\rcd");
}

TEST(Telnet, NawsWidthsAreClamped) {
    struct Case {
        int width;
        // Zero means unknown and gives 80; other widths are held to 20 through 255. 256 travels as
        // bytes 1 and 0, so reading the low byte alone would mistake it for zero.
        int expected;
    } cases[] = {{0, 80}, {65535, 255}, {10, 20}, {132, 132}, {255, 255}, {256, 255}, {1, 20}};
    for (const auto& c : cases) {
        TelnetCodec t(256);
        t.start();
        feed(t, bytes({255, 251, 31}));  // WILL NAWS
        ASSERT_EQ(feed(t, naws(c.width, 24)), TelnetResult::ok);
        EXPECT_TRUE(t.width_changed());
        EXPECT_EQ(t.width(), c.expected) << "NAWS width " << c.width;
    }
}

TEST(Telnet, MalformedNawsKeepsTheWidth) {
    TelnetCodec t(256);
    feed(t, naws(100, 24));
    ASSERT_EQ(t.width(), 100);
    EXPECT_TRUE(t.width_changed());
    // The payload holds a width of 50 but no height, so taking the width before checking the
    // length would show up as 50 below.
    feed(t, std::string{IAC, SB, NAWS, 0, 50, IAC, SE});  // three bytes short
    EXPECT_FALSE(t.width_changed());
    EXPECT_EQ(t.width(), 100);
}

// The same stream fed whole and one byte at a time gives the same result:
// commands split at any buffer edge are handled.
TEST(Telnet, ByteAtATimeEqualsWhole) {
    // Mixes an escaped 255, a window report, an option command, a two-byte command, a CR LF and a
    // subnegotiation, so the single-byte run splits each of them at every possible point.
    const std::string stream = "hi" + std::string{IAC, IAC} + "x" + naws(90, 30) +
                               std::string{IAC, DO, ECHO_OPT, IAC, '\xf1'} + "there\r\n" +
                               std::string{IAC, SB, 24, 1, 2, 3, IAC, SE} + "end\r";
    TelnetCodec whole(256), single(256);
    whole.start();
    single.start();
    ASSERT_EQ(feed(whole, stream), TelnetResult::ok);
    for (char c : stream) ASSERT_EQ(single.feed(&c, 1), TelnetResult::ok);
    EXPECT_EQ(whole.data(), single.data());
    EXPECT_EQ(whole.data(), "hi\xffxthere\rend\r");
    EXPECT_EQ(whole.width(), 90);
    EXPECT_EQ(single.width(), 90);
    EXPECT_EQ(whole.wire(), single.wire());
}

// The option byte 24 is not counted: 64 payload bytes fit, and the 65th is refused at once,
// without waiting for IAC SE.
TEST(Telnet, SubnegotiationLongerThanTheCapIsRefused) {
    TelnetCodec t(64);
    std::string sb = {IAC, SB, 24};
    sb += std::string(64, 'x');
    EXPECT_EQ(feed(t, sb), TelnetResult::ok);  // exactly the cap
    EXPECT_EQ(feed(t, "y"), TelnetResult::subneg_too_long);
}

TEST(Telnet, EscapedIacCountsTowardsTheCap) {
    TelnetCodec t(64);
    std::string sb = {IAC, SB, NAWS};
    // 65 pairs make 65 payload bytes, one over the cap even when each pair counts once.
    for (int i = 0; i < 65; ++i) sb += std::string{IAC, IAC};
    EXPECT_EQ(feed(t, sb), TelnetResult::subneg_too_long);
}

TEST(Telnet, EndlessSubnegotiationIsCutOff) {
    TelnetCodec t(256);
    feed(t, std::string{IAC, SB, NAWS});
    TelnetResult r = TelnetResult::ok;
    const std::string chunk(100, 'z');
    // The count runs on across calls: two chunks make 200, and the third passes 256. The limit of
    // 100 rounds ends the test should the refusal never come.
    for (int i = 0; i < 100 && r == TelnetResult::ok; ++i) r = feed(t, chunk);
    EXPECT_EQ(r, TelnetResult::subneg_too_long);
}

TEST(Telnet, OtherSubnegotiationsAreDroppedAndDataGoesOn) {
    TelnetCodec t(256);
    // TTYPE, NEW-ENVIRON with junk, COMPRESS2 (which would start inflating).
    feed(t, "a" + std::string{IAC, SB, 24, 0, 'v', 't', IAC, SE} + "b" +
                std::string{IAC, SB, 39, 0, 1, 1, 1, IAC, SE} + "c" + std::string{IAC, SB, 86, IAC, SE} +
                "d");
    EXPECT_EQ(t.data(), "abcd");
    EXPECT_TRUE(t.wire().empty());
}

TEST(Telnet, IacInsideASubnegotiationEndsIt) {
    TelnetCodec t(256);
    // IAC DO inside a subnegotiation: the subnegotiation ends, DO is read.
    feed(t, std::string{IAC, SB, 24, 'x', IAC, DO, 99} + "ok");
    EXPECT_EQ(t.data(), "ok");
    EXPECT_EQ(t.wire(), bytes({255, 252, 99}));  // WONT 99
}

TEST(Telnet, UnknownOptionsAreRefused) {
    TelnetCodec t(256);
    feed(t, std::string{IAC, DO, 99, IAC, WILL, 98});
    // A DO is refused with WONT and a WILL with DONT, as each side speaks for its own options.
    EXPECT_EQ(t.wire(), bytes({255, 252, 99, 255, 254, 98}));
}

TEST(Telnet, NegotiationDoesNotLoop) {
    TelnetCodec t(256);
    t.start();
    // The client's commands below then count as answers to the offers already sent.
    t.wire().clear();
    // Answers and repeats of answers draw no further answers.
    for (int i = 0; i < 5; ++i)
        feed(t, std::string{IAC, DO, ECHO_OPT, IAC, DO, 3, IAC, WILL, NAWS});
    EXPECT_TRUE(t.wire().empty());
    EXPECT_TRUE(t.echo_agreed());
    EXPECT_TRUE(t.spoke_telnet());
    feed(t, std::string{IAC, DONT, ECHO_OPT});
    EXPECT_FALSE(t.echo_agreed());
    EXPECT_EQ(t.wire(), bytes({255, 252, 1}));  // WONT ECHO, once
    t.wire().clear();
    // ECHO is already off, so its second DONT is silent; NAWS was still on, so its first WONT is
    // acknowledged.
    feed(t, std::string{IAC, DONT, ECHO_OPT, IAC, WONT, NAWS, IAC, WONT, NAWS});
    EXPECT_EQ(t.wire(), bytes({255, 254, 31}));  // DONT NAWS once, nothing for the repeat
}

TEST(Telnet, FloodOfNegotiationsIsRefused) {
    TelnetCodec t(256);
    std::string flood;
    // 1200 commands in a single feed; the test fixes only that the limit is no higher.
    for (int i = 0; i < 600; ++i) flood += std::string{IAC, DO, 99, IAC, DONT, 99};
    EXPECT_EQ(feed(t, flood), TelnetResult::too_many_negotiations);
}

TEST(Telnet, RawClientIsNotTelnet) {
    TelnetCodec t(256);
    t.start();
    feed(t, "hello\n");
    // Our own offers from start() do not count, only commands from the client.
    EXPECT_FALSE(t.spoke_telnet());
    EXPECT_EQ(t.data(), "hello\r");
}

// A CR directly before LF passes unchanged, any other gets a NUL after it, and 255 is doubled. In
// "\r\r\n" only the first CR is bare. A CR at the end of the text gets its NUL within the same
// send(), without waiting for the next.
TEST(Telnet, OutputEscapesIacAndBareCr) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"a\xff" "b", "a\xff\xff" "b"},
        {"line\r\n", "line\r\n"},
        {"redraw\rtext", std::string("redraw\r\0text", 12)},
        {"end\r", std::string("end\r\0", 5)},
        {"plain text, no IAC nor bare CR", "plain text, no IAC nor bare CR"},
        {"\r\n\r\nblank\r\n", "\r\n\r\nblank\r\n"},
        {"a\r\nb\r", std::string("a\r\nb\r\0", 6)},
        {"\r\r\n", std::string("\r\0\r\n", 4)},
        {"\xff", "\xff\xff"},
        {"\x1b[1;32mcolour\x1b[0m\r\n\xff", "\x1b[1;32mcolour\x1b[0m\r\n\xff\xff"},
    };
    for (const auto& c : cases) {
        TelnetCodec t(256);
        t.send(c.in);
        EXPECT_EQ(t.wire(), c.out) << testing::PrintToString(c.in);
    }
}

TEST(Telnet, TruncatedCommandAtTheEndIsHarmless) {
    // Each tail stops inside a command, which is held for more input rather than reported as an
    // error or leaked into the text.
    for (const std::string& tail : {std::string{IAC}, std::string{IAC, SB}, std::string{IAC, DO},
                                   std::string{IAC, SB, NAWS, 0}, std::string{IAC, SB, NAWS, IAC}}) {
        TelnetCodec t(256);
        EXPECT_EQ(feed(t, "x" + tail), TelnetResult::ok);
        EXPECT_EQ(t.data(), "x");
    }
}
