// Abuse limits and the login-phase line editor, with a made-up clock.
#include <gtest/gtest.h>

#include "server/net/limits.h"
#include "server/net/line_editor.h"

using namespace murm::net;

TEST(AddressLimits, CountsPerAddressAndExempts) {
    AddressLimits lim(2, {"10.0.0.9"});
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    EXPECT_FALSE(lim.admit("1.2.3.4"));
    EXPECT_TRUE(lim.admit("5.6.7.8"));  // other addresses unaffected
    lim.release("1.2.3.4");
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(lim.admit("10.0.0.9"));
    EXPECT_EQ(lim.count("10.0.0.9"), 10);
    lim.release("never.seen");  // harmless
    EXPECT_EQ(lim.count("never.seen"), 0);
}

TEST(AddressLimits, ZeroMeansUnlimited) {
    AddressLimits lim(0, {});
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(lim.admit("1.1.1.1"));
}

TEST(SignupLimit, CountsAccountsPerAddressWithinTheWindow) {
    SignupLimit lim(2, 1000, {"10.0.0.9"});
    EXPECT_TRUE(lim.allowed("1.2.3.4", 0));
    lim.made("1.2.3.4", 0);
    EXPECT_TRUE(lim.allowed("1.2.3.4", 100));
    lim.made("1.2.3.4", 100);
    EXPECT_FALSE(lim.allowed("1.2.3.4", 200));
    EXPECT_TRUE(lim.allowed("5.6.7.8", 200));  // other addresses unaffected
    EXPECT_FALSE(lim.allowed("1.2.3.4", 999));
    EXPECT_TRUE(lim.allowed("1.2.3.4", 1000)) << "the first account left the window";
    lim.made("1.2.3.4", 1000);
    EXPECT_FALSE(lim.allowed("1.2.3.4", 1099));
    EXPECT_TRUE(lim.allowed("1.2.3.4", 2100)) << "both left the window";
    for (int i = 0; i < 10; ++i) lim.made("10.0.0.9", i);
    EXPECT_TRUE(lim.allowed("10.0.0.9", 10)) << "exempt";
    SignupLimit unlimited(0, 1000, {});
    for (int i = 0; i < 10; ++i) unlimited.made("1.1.1.1", i);
    EXPECT_TRUE(unlimited.allowed("1.1.1.1", 10));
}

TEST(LoginThrottle, DelayDoublesUpToTheMaximum) {
    LoginThrottle t(1000, 5000, 60000);
    EXPECT_EQ(t.wait_ms("a", "bob", 0), 0);
    const int64_t expected[] = {1000, 2000, 4000, 5000, 5000};
    int64_t now = 0;
    for (int64_t e : expected) {
        t.failure("a", "bob", now);
        EXPECT_EQ(t.wait_ms("a", "bob", now), e);
        now += e;  // the next attempt comes as soon as allowed
        EXPECT_EQ(t.wait_ms("a", "bob", now), 0);
    }
}

TEST(LoginThrottle, AddressAndAccountAreThrottledSeparately) {
    LoginThrottle t(1000, 30000, 60000);
    t.failure("1.1.1.1", "bob", 0);
    t.failure("1.1.1.1", "bob", 0);
    // Another address trying bob's account waits for the account...
    EXPECT_EQ(t.wait_ms("2.2.2.2", "BOB", 0), 2000);
    // ...and the same address trying another account waits for the address.
    EXPECT_EQ(t.wait_ms("1.1.1.1", "carol", 0), 2000);
    EXPECT_EQ(t.wait_ms("2.2.2.2", "carol", 0), 0);
    t.success("bob");
    EXPECT_EQ(t.wait_ms("2.2.2.2", "bob", 0), 0);
    EXPECT_EQ(t.wait_ms("1.1.1.1", "bob", 0), 2000);  // the address still waits
}

TEST(LoginThrottle, FailuresAreForgottenAfterTheWindow) {
    LoginThrottle t(1000, 30000, 10000);
    for (int i = 0; i < 4; ++i) t.failure("a", "bob", 0);
    EXPECT_EQ(t.wait_ms("a", "bob", 0), 8000);
    t.failure("a", "bob", 20000);  // a new failure long after: counts as the first
    EXPECT_EQ(t.wait_ms("a", "bob", 20000), 1000);
}

TEST(LoginThrottle, SprayOfNamesStaysBounded) {
    LoginThrottle t(1000, 30000, 1000000);
    for (int i = 0; i < 30000; ++i) t.failure("a" + std::to_string(i), "u" + std::to_string(i), i);
    // The newest entries are kept and still throttle.
    EXPECT_GT(t.wait_ms("a29999", "x", 29999), 0);
}

TEST(BacklogWatch, HardCapCutsAtOnceSoftCapAfterAWhile) {
    BacklogWatch w(100, 1000, 5000);
    EXPECT_FALSE(w.over(100, 0));
    EXPECT_TRUE(w.over(1001, 0));
    BacklogWatch soft(100, 1000, 5000);
    EXPECT_FALSE(soft.over(500, 0));
    EXPECT_FALSE(soft.over(500, 4999));
    EXPECT_TRUE(soft.over(500, 5000));
    BacklogWatch recovers(100, 1000, 5000);
    EXPECT_FALSE(recovers.over(500, 0));
    EXPECT_FALSE(recovers.over(50, 3000));  // drained: the clock starts again
    EXPECT_FALSE(recovers.over(500, 6000));
    EXPECT_FALSE(recovers.over(500, 10999));
    EXPECT_TRUE(recovers.over(500, 11000));
}

namespace {
// Feeds a text; returns the completed lines joined with '|' and the echo.
std::pair<std::string, std::string> type(EchoMode mode, const std::string& in, std::size_t max = 20) {
    LineEditor e;
    e.reset(max, mode);
    std::string lines, echo;
    for (unsigned char c : in)
        if (e.feed(c, echo)) lines += e.take() + "|";
    return {lines + e.pending(), echo};
}
}  // namespace

TEST(LineEditor, EditsAndEchoes) {
    auto [text, echo] = type(EchoMode::plain, "abd\x7f" "c\r");
    EXPECT_EQ(text, "abc|");
    EXPECT_EQ(echo, "abd\b \bc\r\n");
    auto [t2, e2] = type(EchoMode::plain, "\b\bx\r");  // backspace on an empty line
    EXPECT_EQ(t2, "x|");
    EXPECT_EQ(e2, "x\r\n");
}

TEST(LineEditor, HiddenAndNoneEchoNothing) {
    EXPECT_EQ(type(EchoMode::hidden, "secret\r").second, "\r\n");
    EXPECT_EQ(type(EchoMode::none, "secret\r").second, "");
    EXPECT_EQ(type(EchoMode::none, "secret\r").first, "secret|");
}

TEST(LineEditor, LongLinesAreCut) {
    EXPECT_EQ(type(EchoMode::plain, std::string(30, 'x') + "\r", 20).first, std::string(20, 'x') + "|");
}

// Nothing typed at the login prompts can carry a control sequence: every
// control byte, DEL and C1 byte is dropped, whatever the mode.
TEST(LineEditor, HostileBytesNeverReachTheLine) {
    const std::string hostile[] = {
        "\x1b]0;owned\x07",         // OSC window title
        "\x1bP1$r\x1b\\",           // DCS
        "\x1b[2J\x1b[H",            // clear screen, cursor home
        "\x1b[6n",                  // cursor position report
        "\x9b" "6n",                // 8-bit CSI
        "\x90q\x9c",                // C1 DCS ... ST
        "\x07\x07",                 // BEL
        "\x1b",                     // truncated ESC
        "\xc2\x9b" "2J",            // UTF-8 encoded CSI
    };
    for (EchoMode mode : {EchoMode::plain, EchoMode::hidden, EchoMode::none}) {
        for (const auto& h : hostile) {
            auto [text, echo] = type(mode, "a" + h + "b\r", 60);
            for (unsigned char c : text + echo) {
                EXPECT_FALSE(c < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '|')
                    << "control byte " << int(c) << " from " << testing::PrintToString(h);
                EXPECT_FALSE(c >= 0x80 && c < 0xa0)
                    << "C1 byte " << int(c) << " from " << testing::PrintToString(h);
            }
        }
    }
}

TEST(LineEditor, EightBitOnlyWhereAllowed) {
    EXPECT_EQ(type(EchoMode::plain, "\xe9t\xe9\r").first, "t|");
    EXPECT_EQ(type(EchoMode::hidden, "\xe9t\xe9\r").first, "\xe9t\xe9|");
}
