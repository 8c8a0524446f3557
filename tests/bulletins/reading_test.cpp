// Reading bulletins: the "/r" forms, reading backwards, and the next unread
// bulletin across boards with "/rg" and Enter.
#include <string>
#include <vector>

#include "tests/bulletins/bulletins_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using ReadingTest = BulletinTest;

TEST_F(ReadingTest, ReadOnAndBackwardsWalks) {
    put_bulletins(0, 4);
    const int a = normal("Alice");
    say(a, "/b0");
    struct Step {
        const char* typed;
        const char* number;  // bulletin shown, nullptr: message 239
    };
    const Step steps[] = {
        {"/r", "#001"}, {"/r", "#002"}, {"/rb", "#001"}, {"/rb", nullptr}, {"/rb", nullptr},
        {"/r", "#001"},  // "/rb" below 1 left the position at 1
    };
    for (const Step& s : steps) {
        const std::vector<int> got = say(a, s.typed);
        if (s.number != nullptr) {
            EXPECT_THAT(shown(a), ElementsAre(s.number)) << s.typed;
        } else {
            EXPECT_THAT(got, ElementsAre(239)) << s.typed;
        }
    }

    say(a, "/b0");  // a new selection: "/rb" starts at the newest
    for (const char* expected : {"#004", "#003", "#002", "#001"}) {
        say(a, "/rb");
        EXPECT_THAT(shown(a), ElementsAre(expected));
    }
}

TEST_F(ReadingTest, BulletinShowsItsFields) {
    put_bulletin(2, 7, "Ann", "hi all");
    put_bulletin(2, 8, "Bob", "re: hi", "#007");
    const int a = normal("Alice");
    say(a, "/b2");
    say(a, "/r7");
    const murm::host::TraceEntry* e = d.last(a, 232);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->args.size(), 8u);
    EXPECT_EQ(e->args[0], "2");
    EXPECT_EQ(e->args[1], "Things that make me happy! :)");
    EXPECT_EQ(e->args[2], "#007");
    EXPECT_EQ(e->args[3], "Ann");
    EXPECT_EQ(e->args[4], "Ann");
    EXPECT_EQ(e->args[7], "hi all");

    say(a, "/r");
    e = d.last(a, 233);
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->args.size(), 9u);
    EXPECT_EQ(e->args[2], "#008");
    EXPECT_EQ(e->args[7], "#007");
    EXPECT_EQ(e->args[8], "re: hi");
}

TEST_F(ReadingTest, ReadingPastTheNewestMarksEverythingBelowRead) {
    put_bulletins(0, 5);
    const int a = normal("Alice");
    EXPECT_THAT(say(a, "/r9"), ElementsAre(239));
    EXPECT_EQ(lastread(a, 0), 10);
    EXPECT_EQ(cur_msg(a), 10);
    say(a, "/b");
    EXPECT_EQ(lastread(a, 0), 6) << "brought back to one past the newest";
    EXPECT_EQ(arg(a, 228, 4), "0") << "no unread left on Main";

    // Numbers far past every bulletin neither wrap nor reach another key.
    EXPECT_THAT(say(a, "/r99999"), ElementsAre(239));
    EXPECT_GT(cur_msg(a), 999);
    EXPECT_THAT(say(a, "/r0"), ElementsAre(239));
}

TEST_F(ReadingTest, FirstUnreadAndNewest) {
    put_bulletins(0, 6);
    const int a = normal("Alice");
    area(a)->profile.board_lastread[0] = 4;
    say(a, "/rn");
    EXPECT_THAT(shown(a), ElementsAre("#004"));
    say(a, "/rl");
    EXPECT_THAT(shown(a), ElementsAre("#006"));
    EXPECT_EQ(lastread(a, 0), 7);
    EXPECT_THAT(say(a, "/rn"), ElementsAre(239)) << "nothing unread left";

    say(a, "/b1");
    EXPECT_THAT(say(a, "/rl"), ElementsAre(239)) << "an empty board has no newest";
}

TEST_F(ReadingTest, DemoUsersMayNotRead) {
    put_bulletins(0, 2);
    const int dm = demo("Guest");
    for (const char* typed : {"/r", "/r1", "/rn", "/rl", "/rb", "/rg"}) {
        EXPECT_THAT(say(dm, typed), ElementsAre(50)) << typed;
    }
    EXPECT_EQ(lastread(dm, 0), 1);
    EXPECT_THAT(say(dm, "/b"), ElementsAre(227, 228, 228, 228, 228, 229)) << "listing is for everyone";
}

TEST_F(ReadingTest, NextUnreadSkipsDeletedBulletinsSilentlyAndCrossesBoards) {
    put_bulletin(0, 1, "Ann", "one");
    put_bulletin(0, 3, "Ann", "three");  // 2 was deleted
    boards()[0].last_msg = 4;            // and so was the newest, 4
    put_bulletin(2, 1, "Ann", "happy");
    const int a = normal("Alice");

    say(a, "/rg");
    EXPECT_THAT(shown(a), ElementsAre("#001"));
    EXPECT_NE(line_flags_of(a) & LF_AUTOREAD, 0u);
    const std::vector<std::string> expected[] = {{"#003"}, {"#001"}, {}};
    for (const auto& e : expected) {
        const std::vector<int> got = say(a, "");
        EXPECT_EQ(shown(a), e);
        EXPECT_FALSE(d.got(a, 239)) << "a missing number is skipped silently";
        if (e.empty()) {
            EXPECT_THAT(got, ElementsAre(238));
        }
    }
    EXPECT_EQ(cur_board(a), 2) << "the search stays on the board it last showed";
    EXPECT_EQ(lastread(a, 0), 5);
    EXPECT_THAT(say(a, ""), ElementsAre(238)) << "the flag stays on";
}

TEST_F(ReadingTest, FruitlessSearchLeavesThePositionOnTheStartingBoard) {
    put_bulletins(0, 3);
    boards()[2].last_msg = 5;  // bulletin 5 of board 2 is gone
    const int a = normal("Alice");
    say(a, "/r1");
    say(a, "/bnew");
    area(a)->profile.board_lastread[2] = 5;
    EXPECT_THAT(say(a, "/rg"), ElementsAre(238));
    EXPECT_EQ(cur_board(a), 0);
    EXPECT_EQ(lastread(a, 2), 6);
    say(a, "/r");
    EXPECT_THAT(shown(a), ElementsAre("#002")) << "reading on from bulletin 1 of board 0";
}

TEST_F(ReadingTest, AnyTypedLineEndsReadingWithEnter) {
    put_bulletins(0, 3);
    const int a = normal("Alice");
    area(a)->profile.enter_cmd[0] = '\0';
    say(a, "/rg");
    say(a, "hello");
    EXPECT_EQ(line_flags_of(a) & LF_AUTOREAD, 0u);
    say(a, "");
    EXPECT_THAT(shown(a), IsEmpty());
}

TEST_F(ReadingTest, BarredBoardZeroIsNeverShownEvenAfterTheWrap) {
    stzcpy(boards()[0].key, "SECRET", sizeof boards()[0].key);
    put_bulletins(0, 3);
    make_board(9, "Nine");
    put_bulletins(9, 1);
    make_board(12, "Twelve", "SECRET");
    put_bulletins(12, 2);
    const int a = normal("Alice");
    say(a, "/b3");

    say(a, "/rg");
    EXPECT_THAT(shown(a), ElementsAre("#001"));
    EXPECT_EQ(cur_board(a), 9);
    EXPECT_THAT(say(a, ""), ElementsAre(238));
    EXPECT_THAT(shown(a), IsEmpty());
    EXPECT_EQ(cur_board(a), 9) << "back at the starting board";
    EXPECT_EQ(lastread(a, 0), 1);
    EXPECT_EQ(lastread(a, 12), 1);

    // A caller holding the key is led through board 12 and, after the wrap, board 0.
    const int h = enter("Hank", {NORMAL_KEY, "SECRET"});
    say(h, "/b3");
    std::vector<std::string> walk;
    say(h, "/rg");
    for (int i = 0; i < 8 && !d.got(h, 238); ++i) {
        for (const std::string& n : shown(h)) walk.push_back(std::to_string(cur_board(h)) + n);
        say(h, "");
    }
    EXPECT_THAT(walk, ElementsAre("9#001", "12#001", "12#002", "0#001", "0#002", "0#003"));
}


// Every read, post and deletion asks whether the caller may use the board he
// is on; one who may not is told so, as "/b" and its number would tell him,
// and nothing is read, stored or moved.
class BoardAccessTest : public BulletinTest {
protected:
    static constexpr const char* REFUSED_EVERYWHERE[] = {"/r",     "/r1",     "/rn",  "/rl", "/rb",
                                                         "/bp hi", "/br hi", "/bd1", "/bd"};

    // Each command is refused with 236 alone; board b's bulletins, its
    // numbering and the caller's place on it are left as they were.
    void expect_refused(int line, int b) {
        const int16_t last = boards()[b].last_msg;
        const int16_t read = lastread(line, b);
        for (const char* typed : REFUSED_EVERYWHERE) {
            EXPECT_THAT(say(line, typed), ElementsAre(236)) << typed;
            EXPECT_THAT(shown(line), IsEmpty()) << typed;
        }
        EXPECT_EQ(boards()[b].last_msg, last);
        EXPECT_FALSE(record(bkey(b, 1)).empty()) << "nothing deleted";
        EXPECT_TRUE(record(bkey(b, last + 1)).empty()) << "nothing posted";
        EXPECT_EQ(lastread(line, b), read);
        EXPECT_EQ(cur_board(line), b);
    }
};

TEST_F(BoardAccessTest, BoardZeroRightAfterLogonWithoutItsKey) {
    stzcpy(boards()[0].key, "SECRET", sizeof boards()[0].key);
    for (int i = 1; i <= 3; ++i) put_bulletin(0, i, "Alice", "secret " + std::to_string(i));
    put_bulletins(2, 1);
    const int a = d.enter(caller("Alice"));  // the author herself, who lost the key since
    EXPECT_EQ(arg(a, 363, 0), "1") << "only board 2 is counted at entry (363: one unread bulletin)";
    ASSERT_EQ(cur_board(a), 0);
    expect_refused(a, 0);

    // "/rg" (and Enter after it) says so of board 0 and goes on to the boards she may use.
    EXPECT_THAT(say(a, "/rg"), ElementsAre(236, 232));
    EXPECT_THAT(shown(a), ElementsAre("#001"));
    EXPECT_EQ(cur_board(a), 2);
    say(a, "/b0");
    EXPECT_EQ(cur_board(a), 2) << "selecting board 0 is refused as before";

    // With nothing left to read elsewhere the search ends on board 0, unread.
    const int b = normal("Bea");
    say(b, "/bnew");
    area(b)->profile.board_lastread[0] = 1;
    EXPECT_THAT(say(b, "/rg"), ElementsAre(236, 238));
    EXPECT_THAT(say(b, ""), ElementsAre(236, 238));
    EXPECT_EQ(cur_board(b), 0);
    EXPECT_EQ(lastread(b, 0), 1);

    // Holders of the key and chat sysops read and post there as ever.
    const int h = enter("Hank", {NORMAL_KEY, "SECRET"});
    const int s = sysop("Sam");
    for (int line : {h, s}) {
        EXPECT_THAT(say(line, "/r"), ElementsAre(232));
        EXPECT_THAT(say(line, "/bp mine"), ElementsAre(231));
    }
    EXPECT_EQ(boards()[0].last_msg, 5);
}

TEST_F(BoardAccessTest, BoardWhoseKeyChangedWhileTheCallerWasOnIt) {
    make_board(5, "Five");
    put_bulletins(5, 3);
    const int a = normal("Alice");
    const int h = enter("Hank", {NORMAL_KEY, "CLUB"});
    for (int line : {a, h}) {
        EXPECT_THAT(say(line, "/b5"), ElementsAre(365));  // selected; it has no moderator
        EXPECT_THAT(say(line, "/r"), ElementsAre(232));
    }
    stzcpy(boards()[5].key, "CLUB", sizeof boards()[5].key);  // as the board editor saves it
    expect_refused(a, 5);
    EXPECT_THAT(say(a, "/rg"), ElementsAre(236, 238));
    EXPECT_EQ(cur_board(a), 5);

    EXPECT_THAT(say(h, "/r"), ElementsAre(232));
    EXPECT_THAT(shown(h), ElementsAre("#002"));
}

}  // namespace
}  // namespace murm::test
