// The periodic tick on the driver's virtual clock: its timing, counting time
// in chat, resetting flood counters, ageing line flags, and the demo limit.
#include <string>

#include "tests/module/module_fixture.h"

namespace murm::test {
namespace {

constexpr int MSG_DEMO_TIME_UP = 263;

class Tick : public ::testing::Test {
protected:
    Driver d;

    // A caller in the module at the chat prompt, of class cls.
    int chatter(const std::string& uid, uint8_t cls) {
        const int line = d.enter(caller(uid));
        usroff(line)->substate = SS_CHAT;
        area(line)->user_class = cls;
        return line;
    }
};

TEST_F(Tick, FirstTickAfterTenSecondsThenEveryTwo) {
    const int line = chatter("Alice", UC_NORMAL);
    area(line)->flood_count = 9;
    d.advance(9);
    EXPECT_EQ(value(area(line)->secs_in_chat), 0);
    EXPECT_EQ(value(area(line)->flood_count), 9);
    d.advance(1);
    EXPECT_EQ(value(area(line)->secs_in_chat), 2);
    EXPECT_EQ(value(area(line)->profile.stat_seconds), 2u);
    EXPECT_EQ(value(area(line)->flood_count), 0);
    d.advance(1);
    EXPECT_EQ(value(area(line)->secs_in_chat), 2);
    d.advance(1);
    EXPECT_EQ(value(area(line)->secs_in_chat), 4);
    d.advance(20);
    EXPECT_EQ(value(area(line)->secs_in_chat), 24);
    EXPECT_EQ(value(area(line)->profile.stat_seconds), 24u);
}

// The seconds of the call and of all visits stop at the largest 32-bit
// value instead of wrapping round to zero.
TEST_F(Tick, SecondsInChatStopAtTheirMaximum) {
    constexpr uint32_t MAX = 4294967295u;
    struct row {
        uint32_t start;
        uint32_t after;  // after one tick
    };
    const row rows[] = {{0, 2}, {65534, 65536}, {MAX - 3, MAX - 1}, {MAX - 1, MAX}, {MAX, MAX}};
    const int line = chatter("Alice", UC_NORMAL);
    uint32_t* call_seconds = module_var<uint32_t>("call_seconds");
    d.advance(10);  // the first tick; the next come every 2 seconds
    for (const row& r : rows) {
        SCOPED_TRACE(r.start);
        area(line)->profile.stat_seconds = r.start;
        call_seconds[line] = r.start;
        d.advance(2);
        EXPECT_EQ(value(area(line)->profile.stat_seconds), r.after);
        EXPECT_EQ(call_seconds[line], r.after);
    }
}

TEST_F(Tick, AgesTheTimeLimitedFlags) {
    const int in_chat = chatter("Alice", UC_NORMAL);
    const int away = d.logon(caller("Bob"));  // on the system, not in chat
    uint32_t* flags = module_line_flags();
    d.advance(10);  // the first tick, step 0
    flags[away] = LF_LEFT | LF_ZAPPED | LF_KICKED;
    flags[in_chat] = LF_AFK_RETURNED | LF_LEFT;

    // Steps 1..15 come every 2 seconds; what is left after each.
    struct row {
        int step;
        uint32_t away_flags;
        uint32_t chat_flags;
    };
    const row rows[] = {
        {1, LF_LEFT | LF_ZAPPED | LF_KICKED, LF_AFK_RETURNED | LF_LEFT},
        {4, LF_LEFT | LF_ZAPPED | LF_KICKED, LF_AFK_RETURNED | LF_LEFT},
        {5, LF_ZAPPED | LF_KICKED, LF_AFK_RETURNED | LF_LEFT},  // a line in chat keeps LF_LEFT
        {14, LF_ZAPPED | LF_KICKED, LF_AFK_RETURNED | LF_LEFT},
        {15, LF_KICKED, LF_LEFT},
    };
    int step = 0;
    for (const row& r : rows) {
        d.advance(2 * (r.step - step));
        step = r.step;
        EXPECT_EQ(flags[away], r.away_flags) << "step " << r.step;
        EXPECT_EQ(flags[in_chat], r.chat_flags) << "step " << r.step;
    }
}

TEST_F(Tick, PutsOutADemoUserPastHisTime) {
    const int demo = chatter("Dora", UC_DEMO);
    const int normal = chatter("Ned", UC_NORMAL);
    area(demo)->secs_in_chat = 300;  // at the limit, not past it
    area(normal)->secs_in_chat = 300;
    d.advance(10);
    EXPECT_FALSE(d.got(demo, MSG_DEMO_TIME_UP));
    EXPECT_EQ(value(area(demo)->secs_in_chat), 302);

    d.advance(2);
    EXPECT_TRUE(d.got(demo, MSG_DEMO_TIME_UP));
    EXPECT_EQ(value(usroff(demo)->substate), SS_PUT_OUT);
    EXPECT_NE(module_line_flags()[demo] & LF_TIME_UP, 0u);
    EXPECT_EQ(value(area(demo)->secs_in_chat), 302);  // his counters are left alone
    EXPECT_FALSE(d.got(normal, MSG_DEMO_TIME_UP));  // normal users are never timed out

    // The next line takes him out of the module.
    d.type(demo, "hello");
    EXPECT_NE(value(usroff(demo)->module_no), d.module_number());
}

TEST_F(Tick, DemoUsersStayWhileTheLimitIsOff) {
    module_config().flags &= static_cast<uint16_t>(~CFG_ENBLTIM);
    const int demo = chatter("Dora", UC_DEMO);
    area(demo)->secs_in_chat = 1000;
    d.advance(14);
    EXPECT_FALSE(d.got(demo, MSG_DEMO_TIME_UP));
    EXPECT_EQ(value(area(demo)->secs_in_chat), 1006);
    EXPECT_EQ(value(usroff(demo)->substate), SS_CHAT);
}

}  // namespace
}  // namespace murm::test
