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

TEST(SourceKey, GroupsIpv4ByItsNetworkAndIpv6ByItsPrefix) {
    const struct {
        const char* addr;
        int v4, v6;
        const char* key;
    } cases[] = {
        {"192.0.2.77", 24, 64, "192.0.2.0/24"},
        {"192.0.2.77", 32, 64, "192.0.2.77/32"},
        {"192.0.2.77", 16, 64, "192.0.0.0/16"},
        {"192.0.2.77", 0, 64, "0.0.0.0/0"},
        {"2001:db8:1:2:3:4:5:6", 24, 64, "2001:db8:1:2::/64"},
        {"2001:db8:1:2:3:4:5:6", 24, 56, "2001:db8:1::/56"},
        {"2001:db8:1:2:3:4:5:6", 24, 128, "2001:db8:1:2:3:4:5:6/128"},
        {"not an address", 24, 64, "not an address"},
    };
    for (const auto& c : cases) EXPECT_EQ(source_key(c.addr, c.v4, c.v6), c.key) << c.addr << " " << c.v4;
}

TEST(SourcePenalties, RefusedOnceGrownPastTheMinimumUntilRunOut) {
    SourcePenalties p(15000, 60000, 100);
    EXPECT_FALSE(p.add("a", 10000, 0));
    EXPECT_FALSE(p.refused("a", 0)) << "10 s is under the minimum";
    EXPECT_FALSE(p.add("a", 5000, 1000)) << "14 s left: still under";
    EXPECT_TRUE(p.add("a", 5000, 2000)) << "18 s left";
    EXPECT_TRUE(p.refused("a", 2000));
    EXPECT_FALSE(p.refused("b", 2000)) << "other sources unaffected";
    EXPECT_FALSE(p.add("a", 5000, 3000)) << "refused already";
    EXPECT_EQ(p.remaining_ms("a", 3000), 22000);
    EXPECT_TRUE(p.refused("a", 24999)) << "refused below the minimum too, until run out";
    EXPECT_FALSE(p.refused("a", 25000));
    EXPECT_EQ(p.size(), 0U) << "forgotten once run out";
    // Runs down with the clock: events far apart never add up.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(p.add("c", 10000, int64_t{i} * 20000));
    EXPECT_FALSE(p.refused("c", 190000));
    // At most the maximum ahead.
    for (int i = 0; i < 100; ++i) p.add("d", 10000, 0);
    EXPECT_EQ(p.remaining_ms("d", 0), 60000);
}

TEST(SourcePenalties, TableIsBoundedAndCountsWhatItForgets) {
    SourcePenalties p(0, 600000, 100);
    for (int i = 0; i < 1000; ++i) p.add("s" + std::to_string(i), 1000 + i, 0);
    EXPECT_LE(p.size(), 100U);
    EXPECT_EQ(p.forgotten(), 1000U - p.size());
    EXPECT_TRUE(p.refused("s999", 0)) << "the longest penalties are kept";
}

// The pool on a made-up clock: places, the queue behind them, and who is
// put out for a newcomer.
struct Pool : testing::Test {
    static constexpr int64_t kGrace = 1000, kStall = 10000, kIdle = 2000;
    AdmissionPool pool{3, 2, 2, kGrace, kStall, kIdle, {"9.9.9.9"}};
    using K = AdmissionPool::Kind;
    uint64_t next = 1;
    AdmissionPool::Verdict add(const std::string& addr, int64_t now) { return pool.admit(next++, addr, now); }
};

TEST_F(Pool, CapsPerAddressExemptAddressesAside) {
    EXPECT_EQ(add("1.1.1.1", 0).kind, K::admitted);
    EXPECT_EQ(add("1.1.1.1", 0).kind, K::admitted);
    EXPECT_EQ(add("1.1.1.1", 0).kind, K::address_full);
    EXPECT_EQ(add("9.9.9.9", 0).kind, K::admitted);
    EXPECT_EQ(add("9.9.9.9", 0).kind, K::waiting) << "exempt from the per-address cap only";
    EXPECT_EQ(pool.count("1.1.1.1"), 2);
    pool.release(1, 20);
    EXPECT_EQ(pool.count("1.1.1.1"), 1);
    EXPECT_EQ(add("1.1.1.1", 0).kind, K::waiting) << "the waiting one took the place";
}

TEST_F(Pool, SilentPastTheGraceGoFirstThenStalledNeverTyping) {
    add("1.1.1.1", 0);  // 1: stays silent
    add("2.2.2.2", 0);  // 2: types
    add("3.3.3.3", 0);  // 3: negotiates, then stalls
    pool.progress(2, Progress::handshake, 100);
    pool.progress(2, Progress::typing, 200);
    pool.progress(3, Progress::handshake, 100);
    auto v = add("4.4.4.4", kGrace - 1);
    EXPECT_EQ(v.kind, K::waiting) << "silent, but within the grace";
    EXPECT_TRUE(v.evicted.empty());
    v = add("5.5.5.5", kGrace);
    ASSERT_EQ(v.kind, K::admitted);
    EXPECT_EQ(v.evicted, std::vector<uint64_t>{1}) << "the silent one goes";
    // 4 waits, silent; 5 holds 1's place. Past the stall, 3 goes for 6, and
    // neither the typing caller nor the newest silent one does.
    v = add("6.6.6.6", kGrace + 100);
    EXPECT_EQ(v.kind, K::waiting) << "nobody may go yet: 5 is within its grace";
    EXPECT_TRUE(v.evicted.empty());
    v = add("6.6.6.6", 2 * kGrace + 100);
    EXPECT_EQ(v.evicted.front(), 5U) << "5 has been silent past its grace";
    pool.progress(3, Progress::handshake, 2 * kGrace);
    v = add("7.7.7.7", 100 + kStall);
    ASSERT_FALSE(v.evicted.empty());
    EXPECT_NE(v.evicted.front(), 2U);
    for (int64_t t = kStall; t < 10 * kStall; t += kStall) {
        auto w = add("8.8.8." + std::to_string(t / kStall), t);
        for (uint64_t out : w.evicted) EXPECT_NE(out, 2U) << "the typing caller is never put out";
    }
    EXPECT_TRUE(pool.holds(2));
    EXPECT_FALSE(pool.waiting(2));
}

TEST_F(Pool, QueueGivesPlacesInOrderProgressFirstAndTellsWhoIsAhead) {
    for (int i = 0; i < 3; ++i) {
        add("1.1.1." + std::to_string(i), 0);
        pool.progress(next - 1, Progress::typing, 0);
    }
    auto a = add("2.2.2.1", 0);  // 4
    auto b = add("2.2.2.2", 0);  // 5
    ASSERT_EQ(a.kind, K::waiting);
    ASSERT_EQ(b.kind, K::waiting);
    EXPECT_EQ(a.ahead, 0);
    EXPECT_EQ(b.ahead, 1);
    EXPECT_EQ(pool.ahead(5), 1);
    EXPECT_EQ(add("2.2.2.3", 0).kind, K::full) << "the queue is full and nobody in it may be dropped";
    pool.progress(5, Progress::handshake, 10);
    EXPECT_EQ(pool.release(1, 20), std::vector<uint64_t>{5}) << "the one that shows progress goes first";
    EXPECT_EQ(pool.release(2, 20), std::vector<uint64_t>{4});
    EXPECT_EQ(pool.queued(), 0);
    EXPECT_EQ(pool.size(), 3);
    // A queue full of silent connections makes room by the longest silent.
    pool.release(3, 20);
    add("3.3.3.1", 0);  // 7 placed
    pool.progress(4, Progress::typing, 0);
    pool.progress(5, Progress::typing, 0);
    pool.progress(7, Progress::typing, 0);
    add("3.3.3.2", 0);  // 8 waits
    add("3.3.3.3", 0);  // 9 waits
    auto c = add("3.3.3.4", kGrace);
    EXPECT_EQ(c.kind, K::waiting);
    EXPECT_EQ(c.evicted, std::vector<uint64_t>{8});
    EXPECT_FALSE(pool.holds(8));
    EXPECT_EQ(pool.count("3.3.3.2"), 0);
}

// Connections that answered once and then stalled, as an attacker's do, wait
// behind one that answered lately; silent ones behind both.
TEST_F(Pool, WaitingConnectionThatStalledGoesBehindOneThatProgressesLately) {
    AdmissionPool big{3, 0, 10, kGrace, kStall, kIdle, {}};
    for (uint64_t id = 1; id <= 3; ++id) {
        big.admit(id, "1.1.1.1", 0);
        big.progress(id, Progress::typing, 0);
    }
    big.admit(4, "2.2.2.2", 0);  // answers at once, then stalls
    big.progress(4, Progress::handshake, 0);
    big.admit(5, "3.3.3.3", 0);  // silent
    big.admit(6, "4.4.4.4", kStall);
    big.progress(6, Progress::handshake, kStall);
    EXPECT_EQ(big.release(1, kStall + 1), std::vector<uint64_t>{6});
    EXPECT_EQ(big.release(2, kStall + 1), std::vector<uint64_t>{4});
    EXPECT_EQ(big.release(3, kStall + 1), std::vector<uint64_t>{5});
}

// Without newcomers, the queue moves too: a waiting caller who answers takes
// the place of one that stalled, and one typing keeps his.
TEST_F(Pool, WaitingCallerWhoAnswersTakesAStalledPlace) {
    add("1.1.1.1", 0);  // 1: answers, then stalls
    add("1.1.1.2", 0);  // 2, 3: typing
    add("1.1.1.3", 0);
    pool.progress(1, Progress::handshake, 0);
    pool.progress(2, Progress::typing, 0);
    pool.progress(3, Progress::typing, 0);
    add("2.2.2.2", 0);  // 4 waits and answers lately
    pool.progress(4, Progress::handshake, kStall - 1);
    EXPECT_TRUE(pool.rebalance(kStall - 1).evicted.empty()) << "1 has not stalled long enough";
    auto v = pool.rebalance(kStall);
    EXPECT_EQ(v.evicted, std::vector<uint64_t>{1});
    EXPECT_EQ(v.promoted, std::vector<uint64_t>{4});
    add("3.3.3.3", kStall);  // 5 waits, answers
    pool.progress(5, Progress::handshake, kStall);
    EXPECT_TRUE(pool.rebalance(kStall + 1).evicted.empty()) << "4 answered lately, 2 and 3 type";
    EXPECT_TRUE(pool.waiting(5));
}

TEST_F(Pool, PutOutPlaceGoesToAWaitingCallerWhoProgressed) {
    add("1.1.1.1", 0);  // 1 silent
    add("1.1.1.2", 0);
    add("1.1.1.3", 0);
    pool.progress(2, Progress::typing, 0);
    pool.progress(3, Progress::typing, 0);
    auto w = add("2.2.2.2", 0);  // 4: waits, negotiates
    ASSERT_EQ(w.kind, K::waiting);
    pool.progress(4, Progress::handshake, 10);
    auto v = add("3.3.3.3", kGrace);  // 5
    EXPECT_EQ(v.evicted, std::vector<uint64_t>{1});
    EXPECT_EQ(v.promoted, std::vector<uint64_t>{4});
    EXPECT_EQ(v.kind, K::waiting) << "the newcomer waits behind";
    EXPECT_FALSE(pool.waiting(4));
    EXPECT_TRUE(pool.waiting(5));
    // 5 answers once and stalls; the place 4 leaves silent goes to the
    // newcomer, not to him.
    pool.progress(5, Progress::handshake, kGrace);
    v = add("6.6.6.6", kGrace + kStall + kGrace);
    EXPECT_EQ(v.evicted, std::vector<uint64_t>{4});
    EXPECT_TRUE(v.promoted.empty());
    EXPECT_EQ(v.kind, K::admitted);
    EXPECT_TRUE(pool.waiting(5));
}

// A waiting caller who types takes the place of one that shows less: a
// silent one is put out, one that never typed (idle past kIdle) or typed
// and stopped (past kStall) goes back to the front of the queue; one at a
// password keeps its place, and a waiting one who only answered or stopped
// typing takes nobody's.
TEST_F(Pool, WaitingTypistTakesThePlaceOfOneThatShowsLess) {
    constexpr int64_t kNow = 100000;
    const struct {
        const char* what;
        Progress placed;     // how far the placed connection got (at kNow - placed_idle)
        int64_t placed_idle;
        Progress waiter;     // how far the waiting one got (at kNow - waiter_idle)
        int64_t waiter_idle;
        const char* outcome;  // "out", "back" (to the queue) or "stays"
    } cases[] = {
        {"silent past the grace", Progress::silent, kGrace, Progress::typing, 0, "out"},
        {"answered, idle for kIdle", Progress::handshake, kIdle, Progress::typing, 0, "back"},
        {"answered, idle just short of kIdle", Progress::handshake, kIdle - 1, Progress::typing, 0, "stays"},
        {"typed, idle for kStall", Progress::typing, kStall, Progress::typing, 0, "back"},
        {"typed, idle just short of kStall", Progress::typing, kStall - 1, Progress::typing, kIdle - 1, "stays"},
        {"at a password, idle long", Progress::password, 5 * kStall, Progress::typing, 0, "stays"},
        {"being checked", Progress::checking, 5 * kStall, Progress::password, 0, "stays"},
        {"the waiter only answered", Progress::handshake, kIdle, Progress::handshake, 0, "stays"},
        {"the waiter stopped typing", Progress::handshake, kStall - 1, Progress::typing, kIdle, "stays"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AdmissionPool p{1, 0, 4, kGrace, kStall, kIdle, {}};
        // The placed one connected at 0, or at kNow - placed_idle when silent.
        const int64_t placed_at = c.placed == Progress::silent ? kNow - c.placed_idle : 0;
        ASSERT_EQ(p.admit(1, "1.1.1.1", placed_at).kind, K::admitted);
        if (c.placed != Progress::silent) {
            p.progress(1, Progress::handshake, 0);
            p.progress(1, c.placed, kNow - c.placed_idle);
        }
        ASSERT_EQ(p.admit(2, "2.2.2.2", placed_at).kind, K::waiting);
        p.progress(2, c.waiter, kNow - c.waiter_idle);
        const auto v = p.rebalance(kNow);
        const std::string outcome = !v.evicted.empty() ? "out" : !v.demoted.empty() ? "back" : "stays";
        EXPECT_EQ(outcome, c.outcome);
        if (outcome == "stays") {
            EXPECT_TRUE(v.promoted.empty());
            EXPECT_TRUE(p.waiting(2));
            continue;
        }
        EXPECT_EQ(v.promoted, std::vector<uint64_t>{2});
        EXPECT_FALSE(p.waiting(2));
        EXPECT_EQ(p.size(), 1);
        if (outcome == "back") {
            EXPECT_EQ(p.ahead(1), 0) << "at the front of the queue";
            EXPECT_EQ(p.count("1.1.1.1"), 1) << "still counted for its address";
        } else {
            EXPECT_FALSE(p.holds(1));
        }
    }
}

// Of several placed ones, the one that shows least goes first, and one
// typist takes one place: a second finds the rest typing and waits.
TEST_F(Pool, TypistsTakeThePlacesThatShowLeastOneEach) {
    AdmissionPool p{3, 0, 4, kGrace, kStall, kIdle, {}};
    constexpr int64_t kNow = 50000;
    for (uint64_t id = 1; id <= 3; ++id) p.admit(id, "1.1.1." + std::to_string(id), 0);
    for (uint64_t id = 4; id <= 6; ++id) p.admit(id, "2.2.2." + std::to_string(id), 0);
    p.progress(1, Progress::typing, 0);                  // typed, stopped long ago
    p.progress(2, Progress::handshake, kNow - kIdle);    // answered, then nothing
    p.progress(3, Progress::typing, kNow);
    // A newcomer does not take a place that only the idle rule frees.
    EXPECT_EQ(p.admit(7, "3.3.3.3", kNow).kind, K::waiting);
    for (uint64_t id = 4; id <= 6; ++id) p.progress(id, Progress::typing, kNow);
    const auto v = p.rebalance(kNow);
    EXPECT_EQ(v.demoted, (std::vector<uint64_t>{2, 1}));
    EXPECT_EQ(v.promoted, (std::vector<uint64_t>{4, 5}));
    EXPECT_TRUE(v.evicted.empty());
    EXPECT_TRUE(p.waiting(6));
    EXPECT_EQ(p.ahead(1), 0);
    EXPECT_EQ(p.ahead(2), 1);
    EXPECT_TRUE(p.waiting(7));
}

// A full queue of connections that answered once and stalled makes room
// for a newcomer by the one stalled longest; one that typed is never dropped.
TEST_F(Pool, FullQueueDropsTheLongestStalledNeverATypist) {
    AdmissionPool p{1, 0, 2, kGrace, kStall, kIdle, {}};
    p.admit(1, "1.1.1.1", 0);
    p.progress(1, Progress::typing, 0);
    p.admit(2, "2.2.2.2", 0);
    p.progress(2, Progress::handshake, 100);
    p.admit(3, "3.3.3.3", 0);
    p.progress(3, Progress::handshake, 50);
    EXPECT_EQ(p.admit(4, "4.4.4.4", kIdle + 49).kind, K::full) << "none stalled long enough";
    auto v = p.admit(5, "5.5.5.5", kIdle + 50);
    EXPECT_EQ(v.kind, K::waiting);
    EXPECT_EQ(v.evicted, std::vector<uint64_t>{3});
    p.progress(2, Progress::typing, kIdle + 50);
    p.progress(5, Progress::typing, kIdle + 50);
    EXPECT_EQ(p.admit(6, "6.6.6.6", 10 * kStall).kind, K::full) << "both waiting ones typed";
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
