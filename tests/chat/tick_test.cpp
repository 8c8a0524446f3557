// The host events seen from chat: the tick's timing through the demo time
// limit, the refusal until the next logon, the ageing of "left lately" and
// "zapped", the hang-up, and the audit entries of shutdown.
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"

namespace murm::test {
namespace {

constexpr int MSG_GREETING = 11;
constexpr int MSG_DEPARTURE = 54;
constexpr int MSG_DEMO_TIME_OVER = 263;
constexpr int MSG_DEMO_TIME_UP = 264;
constexpr int MSG_LEFT_LATELY = 265;
constexpr int MSG_ZAPPED_REFUSED = 266;
constexpr int MSG_DEMO_NOTICE = 262;

class Events : public ChatTest {
protected:
    // A fresh start: the tick runs 10 seconds from now, then every 2.
    void restart() {
        d.restart();
        use_normal_key();
    }
};

// A demo user who entered at start-up is put out at the first tick that has
// counted more than dmotim seconds for him: the ticks at 10, 12, 14, ...
// count 0, 2, 4, ... before they look.
TEST_F(Events, DemoTimeLimitAtTheFirstTickPastIt) {
    struct row {
        int16_t dmotim;
        int put_out_at;  // seconds after start-up
    };
    const row rows[] = {{60, 72}, {61, 72}, {62, 74}, {300, 312}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.dmotim);
        restart();
        module_config().dmotim = r.dmotim;
        const int obs = normal("Obi");
        const int dora = demo("Dora");
        d.advance(r.put_out_at - 1);
        EXPECT_FALSE(d.got(dora, MSG_DEMO_TIME_OVER));
        EXPECT_TRUE(in_chat(dora));
        d.advance(1);
        EXPECT_EQ(numbered(dora), std::vector<int>{MSG_DEMO_TIME_OVER});
        EXPECT_TRUE(d.got(obs, MSG_DEPARTURE));
        EXPECT_EQ(+usroff(dora)->substate, SS_PUT_OUT);

        // His next line leaves the module; coming back on this logon is refused.
        say(dora, "hello?");
        EXPECT_FALSE(in_module(dora));
        d.advance(60);  // long after "left lately" has aged
        d.clear_all();
        d.select_module(dora);
        EXPECT_EQ(numbered(dora), std::vector<int>{MSG_DEMO_TIME_UP});

        // A new logon on the line may enter again.
        d.hangup(dora);
        const int again = d.enter(caller("Dora", DEMO_KEYS));
        EXPECT_EQ(numbered(again), std::vector<int>{r.dmotim / 60 == 1 ? 360 : MSG_DEMO_NOTICE});  // 360: one minute
    }
}

TEST_F(Events, OnlyDemoUsersAreTimedOutAndOnlyWithTheLimitOn) {
    module_config().dmotim = 60;
    const int ned = normal("Ned");
    const int sam = sysop("Sam");
    module_config().flags &= static_cast<uint16_t>(~CFG_ENBLTIM);
    const int dora = demo("Dora");
    d.advance(400);
    for (int line : {ned, sam, dora}) {
        EXPECT_FALSE(d.got(line, MSG_DEMO_TIME_OVER));
        EXPECT_TRUE(in_chat(line));
    }
    EXPECT_GT(+area(dora)->secs_in_chat, 60);
}

// "Left lately" is cleared by the ticks whose step is a multiple of 5: at
// 10, 20, 30, 40, ... seconds after start-up.
TEST_F(Events, DemoUserWhoLeftIsRefusedUntilTheNextFifthTick) {
    struct row {
        int leaves_at;
        int refused_at;
        int admitted_at;
    };
    const row rows[] = {{1, 9, 10}, {11, 19, 20}, {21, 29, 30}, {30, 39, 40}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.leaves_at);
        restart();
        const int dora = demo("Dora");
        d.advance(r.leaves_at);
        say(dora, "x");
        d.advance(r.refused_at - r.leaves_at);
        d.clear_all();
        d.select_module(dora);
        EXPECT_EQ(numbered(dora), std::vector<int>{MSG_LEFT_LATELY});
        d.advance(r.admitted_at - r.refused_at);
        d.clear_all();
        d.select_module(dora);
        EXPECT_EQ(numbered(dora), std::vector<int>{MSG_DEMO_NOTICE});
    }
}

// "Zapped" is cleared by the ticks of step 15: 40, 70, 100, ... seconds.
TEST_F(Events, ZappedCallerIsRefusedUntilTheFifteenthTick) {
    struct row {
        int zapped_at;
        int refused_at;
        int admitted_at;
    };
    const row rows[] = {{12, 39, 40}, {41, 69, 70}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.zapped_at);
        restart();
        const int ned = d.logon(caller("Ned", NORMAL_KEYS));
        d.advance(r.zapped_at);
        line_flags_of(ned) |= LF_ZAPPED;  // what "/z" leaves behind
        d.advance(r.refused_at - r.zapped_at);
        d.clear_all();
        d.select_module(ned);
        EXPECT_EQ(numbered(ned), std::vector<int>{MSG_ZAPPED_REFUSED});
        d.advance(r.admitted_at - r.refused_at);
        d.clear_all();
        d.select_module(ned);
        EXPECT_TRUE(d.got(ned, MSG_GREETING));
    }
}

TEST_F(Events, HangUpTakesTheCallerOutOfChat) {
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    say(ned, "/h Neddy");
    d.clear_all();
    d.hangup(ned);
    EXPECT_TRUE(d.got(obs, MSG_DEPARTURE));
    user_profile p;
    ASSERT_TRUE(stored_profile("Ned", &p));
    EXPECT_STREQ(p.handle, "Neddy");

    // A line outside chat (here the action editor's state) leaves silently.
    const int ed = sysop("Ed");
    usroff(ed)->substate = 101;
    d.clear_all();
    d.hangup(ed);
    EXPECT_FALSE(d.got(obs, MSG_DEPARTURE));
}

TEST_F(Events, ShutdownWritesItsAuditEntriesInOrder) {
    normal("Ned");
    const std::size_t before = d.audit().size();
    d.stop();
    std::vector<std::pair<std::string, std::string>> ours;
    for (std::size_t i = before; i < d.audit().size(); ++i) {
        if (d.audit()[i].first.rfind("Murmelan: ", 0) == 0) ours.push_back(d.audit()[i]);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Murmelan: Saving channels", "Murmelan! 2.6"},
        {"Murmelan: Cleaning Bulletins", "Murmelan! 2.6"},
        {"Murmelan: Done with cleanup.", "Murmelan! 2.6"},
    };
    EXPECT_EQ(ours, expected);
}

}  // namespace
}  // namespace murm::test
