// Abuse limits and the login-phase line editor, with a made-up clock.
#include <gtest/gtest.h>

#include "server/net/limits.h"
#include "server/net/line_editor.h"

using namespace murm::net;

TEST(AddressLimits, CountsPerAddressAndExempts) {
    // Two is the cap for one address, and the list names addresses the cap does not apply to.
    AddressLimits lim(2, {"10.0.0.9"});
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    EXPECT_FALSE(lim.admit("1.2.3.4"));
    EXPECT_TRUE(lim.admit("5.6.7.8"));  // other addresses unaffected
    // Gives back one of the two places, so exactly one more admission fits; without it the next
    // admit would be refused like the third one above.
    lim.release("1.2.3.4");
    EXPECT_TRUE(lim.admit("1.2.3.4"));
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(lim.admit("10.0.0.9"));
    // Exempt addresses are still counted: ten admissions show as 10, although the cap is 2.
    EXPECT_EQ(lim.count("10.0.0.9"), 10);
    // A release with no matching admit must not push a count below zero, which would later let
    // extra connections in.
    lim.release("never.seen");  // harmless
    EXPECT_EQ(lim.count("never.seen"), 0);
}

TEST(AddressLimits, ZeroMeansUnlimited) {
    // A cap of 0 switches the limit off; taken literally, it would refuse the very first admit.
    AddressLimits lim(0, {});
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(lim.admit("1.1.1.1"));
}

TEST(SignupLimit, CountsAccountsPerAddressWithinTheWindow) {
    // At most 2 accounts within 1000 time units. Asking with allowed() records nothing; only
    // made() uses up the allowance, so it has to follow each account created.
    SignupLimit lim(2, 1000, {"10.0.0.9"});
    EXPECT_TRUE(lim.allowed("1.2.3.4", 0));
    lim.made("1.2.3.4", 0);
    EXPECT_TRUE(lim.allowed("1.2.3.4", 100));
    lim.made("1.2.3.4", 100);
    EXPECT_FALSE(lim.allowed("1.2.3.4", 200));
    EXPECT_TRUE(lim.allowed("5.6.7.8", 200));  // other addresses unaffected
    // The account made at 0 is 999 old and still counts. At 1000 its age equals the window and it
    // drops out, so the window's end is exclusive.
    EXPECT_FALSE(lim.allowed("1.2.3.4", 999));
    EXPECT_TRUE(lim.allowed("1.2.3.4", 1000)) << "the first account left the window";
    lim.made("1.2.3.4", 1000);
    // The entries from 100 and 1000 remain. The older one is 999 old here, which makes two again.
    EXPECT_FALSE(lim.allowed("1.2.3.4", 1099));
    EXPECT_TRUE(lim.allowed("1.2.3.4", 2100)) << "both left the window";
    for (int i = 0; i < 10; ++i) lim.made("10.0.0.9", i);
    EXPECT_TRUE(lim.allowed("10.0.0.9", 10)) << "exempt";
    SignupLimit unlimited(0, 1000, {});
    for (int i = 0; i < 10; ++i) unlimited.made("1.1.1.1", i);
    EXPECT_TRUE(unlimited.allowed("1.1.1.1", 10));
}

TEST(LoginThrottle, DelayDoublesUpToTheMaximum) {
    // First delay 1000 ms, longest 5000 ms, failures remembered for 60000 ms; the final 0 turns
    // off the account's own delay.
    LoginThrottle t(1000, 5000, 60000, 0);
    EXPECT_EQ(t.wait_ms("a", "bob", 0), 0);
    // The fourth delay would be 8000 by doubling and is cut to 5000.
    const int64_t expected[] = {1000, 2000, 4000, 5000, 5000};
    int64_t now = 0;
    for (int64_t e : expected) {
        t.failure("a", "bob", now);
        EXPECT_EQ(t.wait_ms("a", "bob", now), e);
        // The delays add up to 17000 ms, well inside the 60000 ms window, so no failure is
        // forgotten midway and the doubling goes on.
        now += e;  // the next attempt comes as soon as allowed
        EXPECT_EQ(t.wait_ms("a", "bob", now), 0);
    }
}

TEST(UnauthPool, CapsInAllAndPerAddressExemptAddressesOnlyInAll) {
    UnauthPool p(4, 2, 4, 30, {"9.9.9.9"});  // start = max: no early refusal
    using V = UnauthPool::Verdict;
    EXPECT_EQ(p.admit("1.1.1.1", 0), V::admitted);
    EXPECT_EQ(p.admit("1.1.1.1", 0), V::admitted);
    // Only 2 of the 4 places are taken, so this refusal can come from nothing but the per-address
    // cap.
    EXPECT_EQ(p.admit("1.1.1.1", 0), V::address_full);
    EXPECT_EQ(p.admit("9.9.9.9", 0), V::admitted);
    EXPECT_EQ(p.admit("9.9.9.9", 0), V::admitted);
    EXPECT_EQ(p.size(), 4);
    // The second argument is the random draw, in percent. A draw of 99.9 passes any refusal rate
    // up to that value, so a full pool must refuse whatever the draw.
    EXPECT_EQ(p.admit("2.2.2.2", 99.9), V::full);
    EXPECT_EQ(p.admit("9.9.9.9", 99.9), V::full) << "exempt from the per-address cap only";
    p.release("1.1.1.1");
    EXPECT_EQ(p.count("1.1.1.1"), 1);
    EXPECT_EQ(p.admit("2.2.2.2", 0), V::admitted);
    EXPECT_EQ(p.size(), 4);
    // A per-address cap of 0 means none, and 50 admissions stay below the start of 100, where
    // early refusal would begin.
    UnauthPool unlimited(100, 0, 100, 30, {});
    for (int i = 0; i < 50; ++i) EXPECT_EQ(unlimited.admit("1.1.1.1", 0), V::admitted);
}

TEST(UnauthPool, EarlyRefusalGrowsFromTheRateAtTheStartToAllAtTheCap) {
    UnauthPool p(64, 0, 32, 30, {});
    // From the start on, the rate is 30 + 70 * (n - 32) / (64 - 32): at 48 that is 30 + 35 = 65.
    const std::pair<int, double> curve[] = {{0, 0}, {31, 0}, {32, 30}, {48, 65}, {63, 30 + 70.0 * 31 / 32}, {64, 100}};
    for (auto [n, percent] : curve) EXPECT_DOUBLE_EQ(p.refusal_percent(n), percent) << n;
    using V = UnauthPool::Verdict;
    // A draw of 0 is refused at any rate above zero, so these admissions prove the rate is zero
    // for sizes 0 to 31. The checks below need exactly 32 in the pool, hence ASSERT.
    for (int i = 0; i < 32; ++i) ASSERT_EQ(p.admit("a" + std::to_string(i), 0), V::admitted) << "below the start";
    // With 32 in the pool the rate is 30 percent: a draw below it is refused, a draw equal to it
    // gets in.
    EXPECT_EQ(p.admit("x", 29.9), V::early);
    EXPECT_EQ(p.size(), 32) << "a refused connection is not counted";
    EXPECT_EQ(p.admit("x", 30.0), V::admitted);
    UnauthPool all(10, 0, 0, 100, {});
    EXPECT_EQ(all.admit("x", 99.9), V::early);
}

// Failures of one account from other addresses never delay its owner
// logging in from an address without failures; a spray past the ceiling
// slows the account's attempts only from addresses that have failed.
TEST(LoginThrottle, OthersFailuresNeverDelayAnAddressWithoutFailures) {
    LoginThrottle t(1000, 30000, 60000, 4);
    t.failure("1.1.1.1", "bob", 0);
    t.failure("1.1.1.1", "bob", 0);
    EXPECT_EQ(t.wait_ms("2.2.2.2", "BOB", 0), 0) << "another address trying bob's account";
    EXPECT_EQ(t.wait_ms("1.1.1.1", "carol", 0), 2000) << "the address waits, whatever the account";
    t.failure("3.3.3.3", "bob", 10);
    t.failure("4.4.4.4", "bob", 20);  // the fourth: bob's own delay (1000 ms) starts
    EXPECT_EQ(t.wait_ms("5.5.5.5", "bob", 20), 0) << "an address without failures, under the spray";
    // The failure at 10 holds the address until 1010, so 990 ms are left at 20.
    EXPECT_EQ(t.wait_ms("3.3.3.3", "carol", 20), 990) << "the address's own delay";
    // The longer wait wins: 990 ms for the address against bob's 1000 ms, which began at 20.
    EXPECT_EQ(t.wait_ms("3.3.3.3", "bob", 20), 1000) << "bob's delay for an address that failed";
    t.failure("5.5.5.5", "bob", 30);
    // The fifth failure, at 30, doubles bob's delay to 2000 ms. It ends at 2030, which leaves 530;
    // the address's own delay ended at 1010.
    EXPECT_EQ(t.wait_ms("3.3.3.3", "bob", 1500), 530) << "bob's delay doubles past the ceiling";
    EXPECT_EQ(t.wait_ms("3.3.3.3", "carol", 1500), 0);
    EXPECT_EQ(t.wait_ms("6.6.6.6", "bob", 1500), 0);
    LoginThrottle never(1000, 30000, 60000, 0);
    for (int i = 0; i < 50; ++i) never.failure("1.1.1." + std::to_string(i), "bob", 0);
    never.failure("9.9.9.9", "carol", 0);
    EXPECT_EQ(never.wait_ms("9.9.9.9", "bob", 500), 500) << "ceiling 0: only the address's delay";
}

// A login forgives the address its failures for that account, not for others.
TEST(LoginThrottle, LoginForgivesTheAddressItsFailuresForTheAccount) {
    LoginThrottle t(1000, 30000, 60000, 0);
    t.failure("1.1.1.1", "bob", 0);
    t.failure("1.1.1.1", "bob", 0);
    t.failure("1.1.1.1", "carol", 0);
    // Three failures make 4000 ms counted from 0, whatever the accounts were; 100 have passed.
    EXPECT_EQ(t.wait_ms("1.1.1.1", "dave", 100), 3900);
    t.success("1.1.1.1", "Bob", 100);
    // The one failure left gives 1000 ms, still counted from time 0 and not from the login at 100.
    // The user-id matched although its case differs.
    EXPECT_EQ(t.wait_ms("1.1.1.1", "dave", 100), 900) << "carol's failure is left";
    t.success("2.2.2.2", "carol", 100);
    EXPECT_EQ(t.wait_ms("1.1.1.1", "dave", 100), 900) << "a login elsewhere forgives nothing here";
    t.success("1.1.1.1", "carol", 100);
    EXPECT_EQ(t.wait_ms("1.1.1.1", "dave", 100), 0);
}

TEST(LoginThrottle, FailuresAreForgottenAfterTheWindow) {
    LoginThrottle t(1000, 30000, 10000, 0);
    for (int i = 0; i < 4; ++i) t.failure("a", "bob", 0);
    EXPECT_EQ(t.wait_ms("a", "bob", 0), 8000);
    // The gap of 20000 exceeds the 10000 window; had the four failures still counted, this fifth
    // would cost 16000.
    t.failure("a", "bob", 20000);  // a new failure long after: counts as the first
    EXPECT_EQ(t.wait_ms("a", "bob", 20000), 1000);
}

TEST(LoginThrottle, SprayOfNamesStaysBounded) {
    // The window outlasts the loop's 30000 ticks, so no entry can leave by age.
    LoginThrottle t(1000, 30000, 1000000, 0);
    for (int i = 0; i < 30000; ++i) t.failure("a" + std::to_string(i), "u" + std::to_string(i), i);
    // The newest entries are kept and still throttle.
    EXPECT_GT(t.wait_ms("a29999", "x", 29999), 0);
}

TEST(BacklogWatch, HardCapCutsAtOnceSoftCapAfterAWhile) {
    BacklogWatch w(100, 1000, 5000);
    // A backlog exactly at the soft cap is not over it.
    EXPECT_FALSE(w.over(100, 0));
    EXPECT_TRUE(w.over(1001, 0));
    BacklogWatch soft(100, 1000, 5000);
    EXPECT_FALSE(soft.over(500, 0));
    EXPECT_FALSE(soft.over(500, 4999));
    EXPECT_TRUE(soft.over(500, 5000));
    BacklogWatch recovers(100, 1000, 5000);
    EXPECT_FALSE(recovers.over(500, 0));
    EXPECT_FALSE(recovers.over(50, 3000));  // drained: the clock starts again
    // Without the restart at 3000 this would count as 6000 ms over the soft cap and cut the caller
    // off. The time now runs from 6000, so the cut falls due at 11000.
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
    // Read as unsigned char, so that bytes from 0x80 up arrive as 128 to 255 and not as negative
    // values.
    for (unsigned char c : in)
        if (e.feed(c, echo)) lines += e.take() + "|";
    // Unfinished text follows the last bar, so a missing bar shows that a line was never
    // completed.
    return {lines + e.pending(), echo};
}
}  // namespace

TEST(LineEditor, EditsAndEchoes) {
    // The literal is split because c is a hex digit and would otherwise be read as part of the
    // \x7f escape.
    auto [text, echo] = type(EchoMode::plain, "abd\x7f" "c\r");
    EXPECT_EQ(text, "abc|");
    EXPECT_EQ(echo, "abd\b \bc\r\n");
    auto [t2, e2] = type(EchoMode::plain, "\b\bx\r");  // backspace on an empty line
    EXPECT_EQ(t2, "x|");
    EXPECT_EQ(e2, "x\r\n");
}

TEST(LineEditor, HiddenAndNoneEchoNothing) {
    // Hidden mode still echoes the line end, so the cursor moves on; none leaves out even that.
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
            // The limit of 60 leaves room for every entry with its a and b, so no control byte can
            // go missing merely because the line was full.
            auto [text, echo] = type(mode, "a" + h + "b\r", 60);
            for (unsigned char c : text + echo) {
                // CR, LF and backspace may appear because the echo itself uses them. Printable
                // remains of a sequence, such as [2J, pass this check.
                EXPECT_FALSE(c < 0x20 && c != '\r' && c != '\n' && c != '\b' && c != '|')
                    << "control byte " << int(c) << " from " << testing::PrintToString(h);
                EXPECT_FALSE(c >= 0x80 && c < 0xa0)
                    << "C1 byte " << int(c) << " from " << testing::PrintToString(h);
            }
        }
    }
}

TEST(LineEditor, EightBitOnlyWhereAllowed) {
    // 0xe9 lies above the C1 range, so dropping it here is a matter of the mode: plain refuses it,
    // hidden keeps it.
    EXPECT_EQ(type(EchoMode::plain, "\xe9t\xe9\r").first, "t|");
    EXPECT_EQ(type(EchoMode::hidden, "\xe9t\xe9\r").first, "\xe9t\xe9|");
}
