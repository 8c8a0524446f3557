// The channel list and watching: marks, moderators, "/watch all" against the
// access rules, whole-name references, and watches of closed channels.
#include <string>
#include <vector>

#include "tests/channels/channels_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using ListTest = ChannelTest;
using WatchTest = ChannelTest;

// The 142 rows of the last listing a line got, each as its four arguments.
std::vector<std::vector<std::string>> list_rows(const Driver& d, int line) {
    std::vector<std::vector<std::string>> rows;
    for (const murm::host::TraceEntry& e : d.trace(line)) {
        if (e.msgno == 141) rows.clear();
        if (e.msgno == 142) rows.push_back(e.args);
    }
    return rows;
}

// Every name carries the watch mark or a blank, so the names line up.
TEST_F(ListTest, ChannelsCarryTheWatchMarkTemporaryOnesTheirModerator) {
    make_permanent(7, "Secret", "STAFF");  // listed although Bob may not enter
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(b, "/watch main");

    for (const char* word : {"/t", "/list"}) {
        d.clear_all();
        d.type(b, word);
        EXPECT_TRUE(d.got(b, 143)) << word;
        using Row = std::vector<std::string>;
        EXPECT_THAT(list_rows(d, b),
                    ElementsAre(Row{"0", "*Main", "Main Teleconference Area", "(none)"},
                                Row{"7", " Secret", "(public)", "(none)"},
                                Row{"20", " Jail", "Rotten Infested Jail Cell", "(none)"},
                                Row{"21", " Den", "(private channel)", "Alice"}))
            << word;
    }
}

TEST_F(WatchTest, WatchAllGivesExactlyTheChannelsTheCallerMayEnter) {
    make_permanent(3, "Games");
    make_permanent(7, "Secret", "STAFF");
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(a, "/mod Closed");  // 21: has not invited Bob
    say(c, "/mod Open");    // 22: public
    say(c, "/public");
    // A stale watch of a channel he may not enter goes too.
    set_add(area(b)->profile.watched_channels, 7);
    placed(b);

    EXPECT_THAT(say(b, "/watch ALL"), ElementsAre(207));
    std::vector<int> watched;
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (watches(b, slot)) watched.push_back(slot);
    }
    EXPECT_THAT(watched, ElementsAre(0, 3, 22));

    // Invited, Bob may enter 21: the next "/watch all" takes it in.
    say(a, "/invite bob");
    say(b, "/watch all");
    EXPECT_TRUE(watches(b, 21));
}

TEST_F(WatchTest, ChannelReferencesAreANumberOrAWholeName) {
    make_permanent(3, "Games");
    make_permanent(5, "Gamers");
    const int b = normal("Bob");
    struct Case {
        const char* line;
        std::vector<int> msgs;
        int slot;     // slot whose watch bit is looked at
        bool watched; // expected afterwards
    };
    const std::vector<Case> cases = {
        {"/watch gam", {210}, 3, false},  // a prefix is not enough
        {"/watch gamers", {211}, 5, true},
        {"/watch 3", {211}, 3, true},
        {"/watch 9", {210}, 9, false},    // free slot
        {"/watch 99", {210}, 49, false},
        {"/watch 20", {147}, 20, false},  // the jail needs the sysop key
        {"/unwatch gam", {210}, 3, true},
        {"/unwatch GAMES", {212}, 3, false},
        {"/unwatch 5", {212}, 5, false},
    };
    for (const Case& k : cases) {
        EXPECT_EQ(say(b, k.line), k.msgs) << k.line;
        EXPECT_EQ(watches(b, k.slot), k.watched) << k.line;
    }
    EXPECT_EQ(arg(b, 212, 0), "Gamers");
}

TEST_F(WatchTest, UnwatchNeedsNoAccessAndAllClearsEverything) {
    const int b = normal("Bob");
    set_add(area(b)->profile.watched_channels, 20);  // e.g. from a visit as sysop
    placed(b);
    EXPECT_THAT(say(b, "/unwatch jail"), ElementsAre(212));
    EXPECT_FALSE(watches(b, 20));

    say(b, "/watch all");
    EXPECT_THAT(say(b, "/unwatch all"), ElementsAre(208));
    for (uint32_t w : area(b)->profile.watched_channels.words) EXPECT_EQ(w, 0u);
}

TEST_F(WatchTest, DemoUsersMayNotWatchButMayUnwatch) {
    const int m = demo("Guest");
    EXPECT_THAT(say(m, "/watch main"), ElementsAre(50));
    EXPECT_FALSE(watches(m, 0));
    EXPECT_THAT(say(m, "/unwatch main"), ElementsAre(212));
}

TEST_F(WatchTest, AClosedTemporaryChannelLeavesNoWatchAnywhere) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(a, "/mod Den");
    say(a, "/public");
    say(b, "/watch den");
    say(c, "/watch den");
    ASSERT_TRUE(watches(b, 21) && watches(c, 21));
    // Carol is out of chat when it closes (at the host menu); her bit goes too.
    d.core().user_rec(c).module_no = 0;

    say(a, "/t0");
    EXPECT_TRUE(d.got(a, 190));
    EXPECT_EQ(channels()[21].name[0], '\0');
    EXPECT_FALSE(watches(b, 21));
    EXPECT_FALSE(watches(c, 21));

    // Reopened under a new name, the slot is not watched by anyone.
    say(a, "/mod Other");
    d.clear_all();
    d.type(b, "/t");
    for (const auto& row : list_rows(d, b)) EXPECT_NE(row[1], "*Other");
}

TEST_F(WatchTest, AWatchOfATemporaryChannelDoesNotOutlastTheVisit) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/public");
    say(b, "/watch den");
    say(b, "/watch main");
    say(b, "/watch den");
    say(b, "x");
    d.select_module(b);
    EXPECT_FALSE(watches(b, 21));
    EXPECT_TRUE(watches(b, 0));  // permanent watches are kept in the profile
    EXPECT_STREQ(channels()[21].name, "Den");
}

}  // namespace
}  // namespace murm::test
