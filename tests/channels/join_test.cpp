// Joining channels by name and by number, the help words, and the jail.
#include <string>
#include <vector>

#include "tests/channels/channels_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using JoinTest = ChannelTest;

TEST_F(JoinTest, NamePrefixJoinsTheLowerSlotAndAnnouncesBothWays) {
    make_permanent(3, "Games");
    make_permanent(5, "Gamers");
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(c, "/t5");

    d.clear_all();
    d.type(a, "/join GAM");
    EXPECT_EQ(place(a), 3);
    EXPECT_EQ(arg(a, 66, 0), "Games");
    EXPECT_EQ(arg(a, 66, 1), "(public)");
    EXPECT_FALSE(d.got(a, 67));  // a permanent channel has no moderator line
    EXPECT_EQ(arg(b, 179, 0), "Alice");  // left behind in Main
    EXPECT_FALSE(d.got(c, 178));         // Carol is in the other Gam* channel

    d.clear_all();
    d.type(b, "/t3");
    EXPECT_EQ(place(b), 3);
    EXPECT_EQ(arg(a, 178, 0), "Bob");
}

TEST_F(JoinTest, JoiningTheChannelOneIsInOnlyShowsItAgain) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/public");
    say(b, "/join den");

    EXPECT_THAT(say(b, "/join den"), ElementsAre(66, 67));
    EXPECT_EQ(arg(b, 67, 0), "Alice");
    EXPECT_TRUE(numbered(a).empty());  // no 178 or 179 for the other member

    say(a, "/t0");  // hands the channel to Bob
    d.clear_all();
    d.type(a, "/t0");
    EXPECT_THAT(numbered(a), ElementsAre(66));
}

TEST_F(JoinTest, BadNumbersAndNamesAreRefusedAndTheCallerStays) {
    make_permanent(4, "Quiet");
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/t4");
    struct Case {
        const char* line;
        int msg;
    };
    const Case cases[] = {
        {"/t50", 69},
        {"/t7", 69},        // a free slot
        {"/t65540", 69},    // must not wrap round into slot 4
        {"/join zzz", 69},
    };
    for (const Case& k : cases) {
        d.clear_all();
        d.type(b, k.line);
        EXPECT_TRUE(d.got(b, k.msg)) << k.line;
        EXPECT_EQ(place(b), 0) << k.line;
        EXPECT_FALSE(d.got(a, 178)) << k.line;
    }
    // Further words after "/t" and a number are ignored.
    say(b, "/t4 and some words");
    EXPECT_EQ(place(b), 4);
}

TEST_F(JoinTest, AKeyedChannelNeedsTheKeyButNotForAChatSysop) {
    make_permanent(6, "Back", "STAFF");
    const int a = normal("Alice");
    const int s = sysop("Sam");
    EXPECT_THAT(say(a, "/join back"), ElementsAre(147));
    EXPECT_EQ(place(a), 0);
    EXPECT_THAT(say(a, "/t20"), ElementsAre(147));  // the jail carries the sysop key
    say(s, "/t6");
    EXPECT_EQ(place(s), 6);
}

TEST_F(JoinTest, AJailedCallerCannotChangeChannelButMayList) {
    const int a = normal("Alice");
    line_flags_of(a) |= LF_JAILED;
    EXPECT_THAT(say(a, "/join main"), ElementsAre(81));
    EXPECT_THAT(say(a, "/t0"), ElementsAre(81));
    say(a, "/list");
    EXPECT_TRUE(d.got(a, 141));
}

TEST_F(JoinTest, HelpWordsShowTheirPages) {
    const int a = normal("Alice");
    struct Case {
        const char* word;
        int msg;
    };
    const Case cases[] = {
        {"/join", 65}, {"/channel", 20}, {"/new", 4}, {"/watch", 209}, {"/unwatch", 209},
        {"/mod", 144}, {"/name", 153}, {"/boot", 163}, {"/invite", 177}, {"/assign", 182},
    };
    for (const Case& k : cases) {
        std::vector<int> got = say(a, k.word);
        EXPECT_EQ(got, std::vector<int>{k.msg}) << k.word;
    }
    EXPECT_EQ(place(a), 0);
}

TEST_F(JoinTest, LeavingAPrivateRoomIsNotAnnouncedThere) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    // Alice and Bob talk in line mode in Alice's private room.
    const int16_t room = static_cast<int16_t>(PRIVATE_ROOM_BASE + a);
    area(a)->cur_channel = room;
    placed(a);
    area(b)->cur_channel = room;
    placed(b);
    area(a)->line_partner = static_cast<int16_t>(b);
    area(b)->line_partner = static_cast<int16_t>(a);

    d.clear_all();
    d.type(a, "/t0");
    EXPECT_EQ(place(a), 0);
    EXPECT_FALSE(d.got(b, 179));
    EXPECT_TRUE(d.got(b, 112));  // his partner left the private line
    EXPECT_EQ(place(b), PRIVATE_ROOM_BASE + b);  // alone in his own room
    EXPECT_EQ(arg(c, 178, 0), "Alice");
}

TEST_F(JoinTest, AnInvisibleCallerMovesUnannounced) {
    make_permanent(2, "Lounge");
    const int s = sysop("Shade", USR_INVISIBLE);
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(c, "/t2");
    d.clear_all();
    d.type(s, "/t2");
    EXPECT_EQ(place(s), 2);
    EXPECT_TRUE(d.got(s, 66));
    EXPECT_FALSE(d.got(b, 179));
    EXPECT_FALSE(d.got(c, 178));
}

}  // namespace
}  // namespace murm::test
