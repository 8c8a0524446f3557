// The command level: the preamble (counting, the host's skip bit, the empty
// line, coming back from away, the flood limit), the help words, quitting,
// commands a class may not use, the statistics and the common end.
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"

namespace murm::test {
namespace {

constexpr int MSG_HELP = 12;
constexpr int MSG_HELP_SYSOP = 13;
constexpr int MSG_HELP_END = 14;
constexpr int MSG_MORE_HELP = 15;
constexpr int MSG_TYPING_KEYS = 350;
constexpr int MSG_WHO_HEAD = 25;
constexpr int MSG_WHO_FOOT = 27;
constexpr int MSG_MINE_HEAD = 34;
constexpr int MSG_MINE_END = 37;
constexpr int MSG_TALK = 39;
constexpr int MSG_DEPARTURE = 54;
constexpr int MSG_QUIT = 57;
constexpr int MSG_NO_SUCH_NAME = 58;
constexpr int MSG_JAILED_STAYS = 81;
constexpr int MSG_WELCOME_BACK = 94;
constexpr int MSG_FLOOD_BYE = 260;
constexpr int MSG_FLOOD_NOTICE = 261;
constexpr int MSG_STATS_TOTALS = 296;
constexpr int MSG_STATS_OWN = 297;
constexpr int MSG_STATS_MINUTES = 298;

constexpr int NOTICE_NAME = 2;  // argument of a decorated notice holding the name

using Dispatch = ChatTest;

TEST_F(Dispatch, HelpWordsShowTheHelpWhateverFollows) {
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    const int sam = sysop("Sam");
    const std::vector<int> for_all = {MSG_HELP, MSG_TYPING_KEYS, MSG_HELP_END};
    const std::vector<int> for_sysops = {MSG_HELP, MSG_TYPING_KEYS, MSG_HELP_SYSOP, MSG_HELP_END};
    for (const char* line : {"?", "/?", "help", "HELP me please", "/? join", "? x"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(say(ned, line), for_all);
        EXPECT_TRUE(numbered(obs).empty());  // never talk
        EXPECT_EQ(say(sam, line), for_sysops);
        EXPECT_TRUE(numbered(obs).empty());
    }
}

// Both help pages tell of the typing keys (TAB, Ctrl-R, ESC).
TEST_F(Dispatch, MoreHelpShowsTheTypingKeysToo) {
    const int ned = normal("Ned");
    EXPECT_EQ(say(ned, "/??"), (std::vector<int>{MSG_MORE_HELP, MSG_TYPING_KEYS}));
}

TEST_F(Dispatch, EmptyLineRunsTheEnterCommand) {
    const int ned = normal("Ned");
    const std::vector<int> as_typed = say(ned, "/s");
    ASSERT_FALSE(as_typed.empty());
    struct row {
        const char* enter_cmd;
        std::vector<int> expected;
    };
    const row rows[] = {
        {"/ss", {MSG_MINE_HEAD, MSG_MINE_END}},  // the default
        {"/s", as_typed},                        // exactly like typing it
        {"", {}},                                // only the prompt
        {"   ", {}},                             // blanks are no command either
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.enter_cmd);
        stzcpy(area(ned)->profile.enter_cmd, r.enter_cmd, sizeof area(ned)->profile.enter_cmd);
        EXPECT_EQ(say(ned, ""), r.expected);
        EXPECT_TRUE(in_chat(ned));
    }
}

TEST_F(Dispatch, EmptyLineReadsOnWhileAutoReadIsSet) {
    const int ned = normal("Ned");
    line_flags_of(ned) |= LF_AUTOREAD;
    say(ned, "");
    EXPECT_FALSE(d.got(ned, MSG_MINE_HEAD));  // not the enter command
    EXPECT_NE(line_flags_of(ned) & LF_AUTOREAD, 0u);
    say(ned, "/st");
    EXPECT_EQ(line_flags_of(ned) & LF_AUTOREAD, 0u);  // any other line ends it
}

TEST_F(Dispatch, AwayCallerIsBackAndHisCommandIsCarriedOut) {
    const int ned = normal("Ned");
    line_flags_of(ned) |= LF_AFK;
    stzcpy(away_text(area(ned)), "lunch", AWAY_TEXT_SIZE);
    const std::vector<int> got = say(ned, "/s");
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got.front(), MSG_WELCOME_BACK);
    EXPECT_EQ(got[1], MSG_WHO_HEAD);
    EXPECT_EQ(got.back(), MSG_WHO_FOOT);
    EXPECT_EQ(line_flags_of(ned) & (LF_AFK | LF_AFK_RETURNED), LF_AFK_RETURNED);
    EXPECT_STREQ(away_text(area(ned)), "");
    EXPECT_EQ(say(ned, "/s").front(), MSG_WHO_HEAD);  // back only once

    // Talk is handled too; he is welcomed back ahead of his own echo.
    line_flags_of(ned) |= LF_AFK;
    EXPECT_EQ(say(ned, "i am back"), (std::vector<int>{MSG_WELCOME_BACK, MSG_TALK}));
}

TEST_F(Dispatch, JailedCallerCannotQuit) {
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    line_flags_of(ned) |= LF_JAILED;
    for (const char* word : {"x", "/q"}) {
        EXPECT_EQ(say(ned, word), std::vector<int>{MSG_JAILED_STAYS});
        EXPECT_TRUE(in_chat(ned));
        EXPECT_FALSE(d.got(obs, MSG_DEPARTURE));
    }
    line_flags_of(ned) &= ~LF_JAILED;
    EXPECT_EQ(say(ned, "x"), std::vector<int>{MSG_QUIT});
    EXPECT_EQ(args(ned, MSG_QUIT), std::vector<std::string>{"0"});
    EXPECT_TRUE(d.got(obs, MSG_DEPARTURE));
}

// A count of one has a text of its own: "/q" after a minute and a half,
// "/st" and "/jff" with one minute, and one unread bulletin at entry.
TEST_F(Dispatch, ACountOfOneHasItsOwnText) {
    const int ned = normal("Ned");
    d.advance(90);
    say(ned, "/st");
    EXPECT_TRUE(d.got(ned, 362));
    EXPECT_EQ(args(ned, 362).at(2), "1");
    area(ned)->profile.stat_seconds = 119;
    say(ned, "/jff");
    EXPECT_EQ(args(ned, 364), std::vector<std::string>{"1"});
    area(ned)->profile.stat_seconds = 120;
    say(ned, "/jff");
    EXPECT_EQ(args(ned, MSG_STATS_MINUTES), std::vector<std::string>{"2"});
    EXPECT_EQ(say(ned, "x"), std::vector<int>{361});
    EXPECT_EQ(args(ned, 361), std::vector<std::string>{"1"});
}

TEST_F(Dispatch, FloodLimitDisconnectsAtTheRightLine) {
    struct row {
        const char* userid;
        std::vector<std::string> keys;
        uint8_t cls;
        uint8_t limit;  // counted units allowed between two ticks
    };
    const row rows[] = {
        {"Dora", DEMO_KEYS, UC_DEMO, 3},  // the defaults
        {"Ned", NORMAL_KEYS, UC_NORMAL, 5},
        {"Nick", NORMAL_KEYS, UC_NORMAL, 2},  // a lowered limit
    };
    const int obs = normal("Obi");
    for (const row& r : rows) {
        SCOPED_TRACE(r.userid);
        module_config().flood_limit[r.cls] = r.limit;
        const int line = enter(r.userid, r.keys);
        for (int i = 0; i <= r.limit; ++i) d.type(line, "hi there");
        ASSERT_TRUE(d.connected(line));
        d.clear_all();
        d.type(line, "one more");
        EXPECT_FALSE(d.connected(line));
        EXPECT_TRUE(d.got(line, MSG_FLOOD_BYE));
        // Everybody is told, and the hang-up takes him out of chat.
        std::vector<int> seen;
        for (int m : numbered(obs)) {
            if (m == MSG_FLOOD_NOTICE || m == MSG_DEPARTURE) seen.push_back(m);
        }
        EXPECT_EQ(seen, (std::vector<int>{MSG_FLOOD_NOTICE, MSG_DEPARTURE}));
        EXPECT_EQ(args(obs, MSG_FLOOD_NOTICE).at(NOTICE_NAME), r.userid);
    }
}

// The sysop limit of 255 is the largest an 8-bit count can be compared
// with: a chat sysop is never disconnected for flooding.
TEST_F(Dispatch, ChatSysopIsNotDisconnectedForFlooding) {
    const int sam = sysop("Sam");
    for (int i = 0; i < 300; ++i) d.type(sam, "hi");
    EXPECT_TRUE(d.connected(sam));
    EXPECT_FALSE(d.got(sam, MSG_FLOOD_BYE));
}

TEST_F(Dispatch, TheTickResetsTheFloodCount) {
    const int ned = normal("Ned");
    for (int i = 0; i < 6; ++i) d.type(ned, "hi");
    d.advance(10);  // the first tick
    for (int i = 0; i < 6; ++i) d.type(ned, "hi");
    EXPECT_TRUE(d.connected(ned));
    EXPECT_FALSE(d.got(ned, MSG_FLOOD_BYE));
}

TEST_F(Dispatch, SysopWordsAreNoCommandsForOthers) {
    const int ned = normal("Ned");
    for (const char* line : {"/lock", "/si", "/xltfile", "/k Bob", "/delbb A", "/editbb", "/z", "/sysop"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(say(ned, line), std::vector<int>{MSG_NO_SUCH_NAME});  // a failed private message
    }
    // The configuration forms also need the host operator bit.
    const int sam = sysop("Sam");
    for (const char* line : {"/config", "/config2", "/config3"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(say(sam, line), std::vector<int>{MSG_NO_SUCH_NAME});
    }
}

TEST_F(Dispatch, StatisticsCountWhatWasTyped) {
    const int ned = normal("Ned");
    say(ned, "a b c");  // talk: 3 words, 5 characters
    say(ned, "/jff");   // 1 word, 4 characters, counted before it is shown
    const std::vector<std::string> own = {"3", "4", "9", "0"};  // talk words, words, characters, privates
    EXPECT_EQ(args(ned, MSG_STATS_OWN), own);
    EXPECT_EQ(args(ned, MSG_STATS_TOTALS), own);
    EXPECT_EQ(args(ned, MSG_STATS_MINUTES), std::vector<std::string>{"0"});
}

TEST_F(Dispatch, StatisticsAreShownWithCommas) {
    const int ned = normal("Ned");
    int32_t& privates = *module_var<int32_t>("total_privates");
    struct row {
        int32_t value;
        const char* text;
    };
    const row rows[] = {
        {0, "0"}, {999, "999"}, {1000, "1,000"}, {123456, "123,456"}, {1234567, "1,234,567"},
        {2147483647, "2,147,483,647"},
    };
    for (const row& r : rows) {
        privates = r.value;
        say(ned, "/jff");
        EXPECT_EQ(args(ned, MSG_STATS_TOTALS).at(3), r.text);
    }
    area(ned)->profile.stat_seconds = 60u * 60000u;
    say(ned, "/jff");
    EXPECT_EQ(args(ned, MSG_STATS_MINUTES), std::vector<std::string>{"60,000"});
}

// Every count shown by "/jff" stops at the largest 32-bit signed value
// instead of wrapping round into a negative number.
TEST_F(Dispatch, StatisticsStopAtTheirMaximum) {
    constexpr int32_t MAX = 2147483647;
    struct row {
        int32_t start;                 // every count before the lines below
        std::vector<std::string> shown;  // talk words, words, characters, privates
    };
    // The lines add 3 talk words, 3 + 3 + 3 + 1 words, 5 + 9 + 9 + 4
    // characters and 2 private messages.
    const row rows[] = {
        {MAX - 100, {"2,147,483,550", "2,147,483,557", "2,147,483,574", "2,147,483,549"}},
        {MAX - 10, {"2,147,483,640", "2,147,483,647", "2,147,483,647", "2,147,483,639"}},
        {MAX - 1, {"2,147,483,647", "2,147,483,647", "2,147,483,647", "2,147,483,647"}},
        {MAX, {"2,147,483,647", "2,147,483,647", "2,147,483,647", "2,147,483,647"}},
    };
    normal("Obi");  // receives the private messages
    const int ned = normal("Ned");
    for (const row& r : rows) {
        SCOPED_TRACE(r.start);
        for (const char* name : {"total_talk_words", "total_words", "total_chars", "total_privates"})
            *module_var<int32_t>(name) = r.start;
        user_profile& p = area(ned)->profile;
        p.stat_talk_words = r.start;
        p.stat_words = r.start;
        p.stat_chars = r.start;
        p.stat_privates = r.start;
        say_after_tick(ned, "a b c");
        say_after_tick(ned, "/p Obi hi");
        say_after_tick(ned, "/p Obi hi");
        say_after_tick(ned, "/jff");
        EXPECT_EQ(args(ned, MSG_STATS_OWN), r.shown);
        EXPECT_EQ(args(ned, MSG_STATS_TOTALS), r.shown);
    }
}

TEST_F(Dispatch, HostSkipBitLeavesTheLineUnhandled) {
    const int ned = normal("Ned");
    usroff(ned)->flags |= USR_HOSTBIT2;
    const int32_t words = area(ned)->profile.stat_words;
    EXPECT_TRUE(say(ned, "/s").empty());
    EXPECT_EQ(area(ned)->profile.stat_words, words + 1);  // still counted
}

TEST_F(Dispatch, CommonEndShowsThePromptOnlyAtTheChatPrompt) {
    const int ned = normal("Ned");
    stzcpy(area(ned)->profile.prompt, "Say%s> ", sizeof area(ned)->profile.prompt);
    say(ned, "/st");
    ASSERT_FALSE(d.trace(ned).empty());
    const std::string last = d.trace(ned).back().text;
    EXPECT_EQ(last.substr(last.size() - 7), "Say%s> ");  // the prompt is no format
    say(ned, "x");
    EXPECT_EQ(d.text(ned).find("Say%s> "), std::string::npos);
}

}  // namespace
}  // namespace murm::test
