// The board store: loading the boards and their numbering at start-up,
// saving and emptying them at shutdown, unread counts and board access.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/bulletins/bulletins_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using StoreTest = BulletinTest;

// The defaults live only in memory until shutdown, so the test looks twice: first at the slots
// with no records in the file, then, after restart(), at the records that shutdown wrote.
TEST_F(StoreTest, EmptyFileGivesFourDefaultBoardsStoredAtShutdown) {
    struct Expected {
        const char* name;
        const char* topic;
    };
    const Expected defaults[] = {
        {"Main", "Anything goes!"},
        {"Comments", "Comments & Suggestions"},
        {"Happy", "Things that make me happy! :)"},
        {"Sad", "Things that make me sad! :("},
    };
    for (int b = 0; b < 4; ++b) {
        EXPECT_STREQ(boards()[b].name, defaults[b].name);
        EXPECT_STREQ(boards()[b].topic, defaults[b].topic);
        EXPECT_EQ(boards()[b].max_msgs, 99);
        EXPECT_EQ(boards()[b].last_msg, 0);
        EXPECT_STREQ(boards()[b].key, "");
        EXPECT_TRUE(record(std::string(1, static_cast<char>('A' + b))).empty()) << "written before shutdown";
    }
    EXPECT_STREQ(boards()[4].name, "");

    restart();
    for (int b = 0; b < 4; ++b) {
        const std::vector<unsigned char> rec = record(std::string(1, static_cast<char>('A' + b)));
        // An assertion that stops the test, because a missing record comes back as an empty vector
        // and the copy below would read past its end.
        ASSERT_GE(rec.size(), sizeof(board_record)) << b;
        board_rec stored;
        // The board contents follow the key in the record, so the copy starts BOARD_KEY_SIZE bytes
        // in. Copying also avoids reading fields through a pointer that may be misaligned.
        std::memcpy(&stored, rec.data() + BOARD_KEY_SIZE, sizeof stored);
        EXPECT_STREQ(stored.name, defaults[b].name);
        EXPECT_EQ(stored.max_msgs, 99);
    }
    // Slot 4 has no name, and a slot without a name gets no record at shutdown.
    EXPECT_TRUE(record("E").empty());
    EXPECT_TRUE(record("a").size() > 0) << "the channel record of Main is a different record";

    const auto& audit = d.audit();
    // Index of the first audit entry with this caption, or -1 when there is none. Comparing two
    // indexes checks the order of the steps, whatever else is logged between them.
    auto at = [&](const char* caption) {
        for (std::size_t i = 0; i < audit.size(); ++i) {
            if (audit[i].first == caption) return static_cast<int>(i);
        }
        return -1;
    };
    EXPECT_GE(at("Murmelan: Installing /B's"), 0);
    EXPECT_GT(at("Murmelan: Checking /B pointers"), at("Murmelan: Installing /B's"));
    EXPECT_GT(at("Murmelan: Cleaning Bulletins"), at("Murmelan: Saving channels"));
    EXPECT_GT(at("Murmelan: Done with cleanup."), at("Murmelan: Cleaning Bulletins"));
}

// MURMBB.DAT refused at open (here a file that is no record file): start-up
// and shutdown each say so once and leave the file alone, instead of calling
// on a file that is not there for every board; the boards are the defaults.
TEST_F(StoreTest, WithoutItsFileTheBoardsAreTheDefaultsAndTheFileIsLeftAlone) {
    // The host has to let go of the file before it is replaced. Taking the audit size after the
    // stop also keeps the entries of this first shutdown out of the counts below.
    d.stop();
    const std::string path = d.data_dir() + "/MURMBB.DAT";
    // The empty suffix is the file itself. The other two are the companions SQLite keeps beside a
    // database in write-ahead mode; they go too, so that nothing of the old content is left next
    // to the new file.
    for (const char* companion : {"", "-wal", "-shm"}) std::remove((path + companion).c_str());
    std::ofstream(path) << "not a record file";
    std::size_t from = d.audit().size();
    // Counts the entries since "from" with this caption whose detail contains the given part; an
    // empty part matches every detail. "from" is captured by reference, so moving it later narrows
    // the count to the shutdown alone.
    const auto entries = [&](const std::string& caption, const std::string& detail_part) {
        int n = 0;
        for (std::size_t i = from; i < d.audit().size(); ++i) {
            const auto& [c, detail] = d.audit()[i];
            if (c == caption && detail.find(detail_part) != std::string::npos) ++n;
        }
        return n;
    };

    restart();
    ASSERT_EQ(bb_file(), nullptr);
    EXPECT_EQ(entries("Murmelan: Start-up fault", "MURMBB.DAT"), 1);
    EXPECT_EQ(entries("Murmelan: /B's not loaded", "MURMBB.DAT is not open"), 1);
    // An entry of this kind would mean that a record call was made with no file behind it, so zero
    // shows that the loading code stops before its first call.
    EXPECT_EQ(entries("Host: record file", "no file selected"), 0);
    EXPECT_EQ(entries("Murmelan: Checking /B pointers", ""), 0) << "nothing is read";
    const char* const defaults[] = {"Main", "Comments", "Happy", "Sad"};
    for (int b = 0; b < 4; ++b) {
        EXPECT_STREQ(boards()[b].name, defaults[b]);
        EXPECT_EQ(boards()[b].last_msg, 0);
    }
    EXPECT_STREQ(boards()[4].name, "");

    from = d.audit().size();
    d.stop();
    EXPECT_EQ(entries("Murmelan: /B's not saved", "MURMBB.DAT is not open"), 1);
    EXPECT_EQ(entries("Host: record file", "no file selected"), 0);
    EXPECT_GT(entries("Murmelan: Done with cleanup.", ""), 0);
    // Read back byte for byte after both a start-up and a shutdown, since either could have
    // written to the file.
    std::ifstream in(path);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a record file");
}

// Boards that cannot be written at shutdown are named in the audit trail:
// a default board whose record never reached the file is missing from it.
TEST_F(StoreTest, BoardsNotStoredAtShutdownAreAudited) {
    const std::size_t from = d.audit().size();
    // The first argument says which record operation from now on fails first, and true makes the
    // fault last. With false only that one would fail, and the later boards would be stored after
    // all.
    d.core().inject_record_fault(1, true);  // every record operation from here on fails
    d.stop();
    std::vector<std::string> details;
    for (std::size_t i = from; i < d.audit().size(); ++i) {
        if (d.audit()[i].first == "Murmelan: Board not stored") details.push_back(d.audit()[i].second);
    }
    // The list must match exactly and in slot order, so it also shows that the unnamed slots from
    // 4 on are not reported as lost.
    EXPECT_THAT(details, ElementsAre("shutdown could not store Main as board 0",
                                     "shutdown could not store Comments as board 1",
                                     "shutdown could not store Happy as board 2",
                                     "shutdown could not store Sad as board 3"));
}

// The limit of 99 belongs to the built-in boards only. A stored limit is kept as it is, here 50,
// except that 0 is loaded as 199.
TEST_F(StoreTest, StoredBoardsLoadAndAStoredLimitOfZeroMeans199) {
    forget_boards();
    put_board_record(0, "Lobby", 50);
    put_board_record(4, "Trade", 0, "TRADER");
    restart();
    EXPECT_STREQ(boards()[0].name, "Lobby");
    EXPECT_EQ(boards()[0].max_msgs, 50);
    EXPECT_STREQ(boards()[1].name, "") << "no defaults once board A exists";
    EXPECT_STREQ(boards()[4].name, "Trade");
    EXPECT_STREQ(boards()[4].key, "TRADER");
    EXPECT_EQ(boards()[4].max_msgs, 199);
}

// Board A alone decides whether defaults are installed. Its record is missing here, so slots 0, 1
// and 3 are filled in, while slot 2 keeps the stored "Joy" with its limit of 30 instead of
// becoming "Happy" with 99.
TEST_F(StoreTest, MissingBoardAGivesDefaultsButStoredOnesWin) {
    forget_boards();
    put_board_record(2, "Joy", 30);
    restart();
    EXPECT_STREQ(boards()[0].name, "Main");
    EXPECT_STREQ(boards()[1].name, "Comments");
    EXPECT_STREQ(boards()[2].name, "Joy");
    EXPECT_EQ(boards()[2].max_msgs, 30);
    EXPECT_STREQ(boards()[3].name, "Sad");
}

// Board 0 holds three bulletins numbered 1, 2 and 5. Its last_msg must come back as 5, the highest
// number and not the count, so that the next post becomes 6 and the gap at 3 and 4 is not
// refilled.
TEST_F(StoreTest, HighestNumberComesFromTheFileAndTheNextPostFollowsIt) {
    put_bulletin(0, 1, "Ann", "one");
    put_bulletin(0, 2, "Ann", "two");
    put_bulletin(0, 5, "Ann", "five");
    put_bulletin(1, 7, "Ann", "seven");
    put_bulletin(25, 3, "Ann", "last board");
    restart();
    EXPECT_EQ(boards()[0].last_msg, 5);
    EXPECT_EQ(boards()[1].last_msg, 7);
    EXPECT_EQ(boards()[2].last_msg, 0);
    // Keys of slot 25 begin with 'Z', and the character after 'Z' is '[', so this is the one board
    // whose upper bound is not a letter.
    EXPECT_EQ(boards()[25].last_msg, 3) << "board Z: the search key is '['";

    const int a = normal("Alice");
    say(a, "/bp hello there");
    EXPECT_EQ(arg(a, 231, 0), "6");
    EXPECT_EQ(std::string(stored_bulletin(0, 6).text), "hello there");
    EXPECT_EQ(boards()[0].last_msg, 6);
}

// The limit is held against the highest number, not against how many bulletins there are: board 0
// has only three, but 120 is past 99, so all of them go, the low numbers included. Board 1 ends at
// 5 with a limit of 5 and is kept.
TEST_F(StoreTest, ShutdownEmptiesABoardPastItsLimitAndReadPositionsComeBack) {
    put_bulletin(0, 1, "Ann", "old");
    put_bulletin(0, 60, "Ann", "middle");
    put_bulletin(0, 120, "Ann", "newest");  // Main's limit is 99
    put_bulletins(1, 5);
    boards()[1].max_msgs = 5;                // at its limit, not past it
    const int a = normal("Alice");
    area(a)->profile.board_lastread[0] = 60;
    say(a, "x");  // the profile is stored on leaving

    restart();  // shutdown empties board 0
    EXPECT_TRUE(record(bkey(0, 1)).empty());
    EXPECT_TRUE(record(bkey(0, 60)).empty());
    EXPECT_TRUE(record(bkey(0, 120)).empty());
    // The board's key "A" is the beginning of its bulletins' keys such as "A001", so emptying the
    // board must not take the board record along.
    EXPECT_FALSE(record("A").empty()) << "the board itself stays";
    EXPECT_EQ(boards()[0].last_msg, 0);
    EXPECT_FALSE(record(bkey(1, 5)).empty());
    EXPECT_EQ(boards()[1].last_msg, 5);

    const int b = normal("Alice");
    // The stored position was 60, but the emptied board has last_msg 0, and a position may be at
    // most one past the newest, here 1. Left at 60, it would hide the new bulletins, whose numbers
    // start again from 1.
    EXPECT_EQ(lastread(b, 0), 1) << "entry counts unread and brings the position back";
    say(b, "/bp fresh start");
    EXPECT_EQ(arg(b, 231, 0), "1");
}

TEST_F(StoreTest, UnreadBulletinsAreCountedAtEntryOnUsableBoardsOnly) {
    put_bulletins(0, 3);
    put_bulletins(2, 2);
    // The board has to be made before its bulletins are put there, because make_board clears the
    // whole slot, last_msg included.
    make_board(5, "Secret", "SECRET");
    put_bulletins(5, 4);

    Caller c;
    c.userid = "Alice";
    c.keys = {NORMAL_KEY};
    const int a = d.enter(c);
    // Three on board 0 and two on board 2; the four on the keyed board are left out. Sam's 9 below
    // is the same sum with those four added.
    EXPECT_EQ(arg(a, 257, 0), "5");

    Caller s;
    s.userid = "Sam";
    s.keys = {SYSOP_KEY};
    const int sy = d.enter(s);
    EXPECT_EQ(arg(sy, 257, 0), "9") << "a chat sysop may use every board";
}

TEST_F(StoreTest, OneUnreadBulletinHasATextOfItsOwn) {
    put_bulletins(0, 1);
    Caller c;
    c.userid = "Alice";
    c.keys = {NORMAL_KEY};
    const int a = d.enter(c);
    EXPECT_FALSE(d.got(a, 257));
    EXPECT_EQ(arg(a, 363, 0), "1");
}

TEST_F(StoreTest, NoUnreadNoticeWhenNothingIsUnread) {
    Caller c;
    c.userid = "Alice";
    c.keys = {NORMAL_KEY};
    const int a = d.enter(c);
    EXPECT_FALSE(d.got(a, 257));
    // A position names the next bulletin to read, so on an empty board it is 1, one past a
    // last_msg of 0.
    EXPECT_EQ(lastread(a, 0), 1);
}

TEST_F(StoreTest, BoardAccessBySelectionCommands) {
    make_board(6, "Vault", "VAULT", "Mod");
    const int a = normal("Alice");
    const int s = sysop("Sam");
    const int h = enter("Hank", {NORMAL_KEY, "VAULT"});
    struct Case {
        int line;
        const char* typed;
        int msg;
        int board;  // cur_board afterwards
    };
    // The rows run in order and build on each other: a refused selection leaves the caller on the
    // board chosen before, which is why Alice stays on 1 after "/b com". The answers are 235 for
    // no such board, 236 for a key not held, 365 for a board selected that has no moderator and
    // 237 for one that has. Part of a name is enough, in any case, and the key is asked for
    // whether the board is given by name or by number.
    const Case cases[] = {
        {a, "/b 3", 235, 0},      // a name never begins with a digit
        {a, "/b3", 365, 3},       // a board without a moderator says so
        {a, "/b com", 365, 1},
        {a, "/b zzz", 235, 1},
        {a, "/b9", 235, 1},       // a free slot
        {a, "/b26", 235, 1},
        {a, "/b99999", 235, 1},
        {a, "/b6", 236, 1},       // keyed board, key not held
        {a, "/b vau", 236, 1},
        {h, "/b6", 237, 6},
        {s, "/b vault", 237, 6},  // chat sysops use every board
    };
    for (const Case& k : cases) {
        EXPECT_THAT(say(k.line, k.typed), ElementsAre(k.msg)) << k.typed;
        EXPECT_EQ(cur_board(k.line), k.board) << k.typed;
    }
    say(h, "/b6");
    EXPECT_EQ(arg(h, 237, 0), "Vault");
    EXPECT_EQ(arg(h, 237, 1), "Mod");
    EXPECT_EQ(cur_msg(h), 0);
}

TEST_F(StoreTest, BoardListShowsUsableBoardsWithTheirUnreadCounts) {
    put_bulletins(0, 4);
    make_board(7, "Hidden", "SECRET");
    put_bulletins(7, 2);
    const int a = normal("Alice");
    area(a)->profile.board_lastread[0] = 3;
    // Far past the newest bulletin of a board Alice may not use: with last_msg 2 the listing must
    // bring this back to 3, although it shows no row for the board.
    area(a)->profile.board_lastread[7] = 50;
    EXPECT_THAT(say(a, "/b"), ElementsAre(227, 228, 228, 228, 228, 229));
    std::vector<std::vector<std::string>> rows;
    for (const auto& e : d.trace(a)) {
        if (e.msgno == 228) rows.push_back(e.args);
    }
    ASSERT_EQ(rows.size(), 4u);
    // Slot, name, topic, newest number and unread count. With the newest at 4 and the position at
    // 3, bulletins 3 and 4 are unread, which makes 2.
    EXPECT_THAT(rows[0], ElementsAre("0", "Main", "Anything goes!", "4", "2"));
    EXPECT_THAT(rows[3], ElementsAre("3", "Sad", "Things that make me sad! :(", "0", "0"));
    EXPECT_EQ(lastread(a, 7), 3) << "every slot's position is brought back, usable or not";
}

// "/bnew" puts each position one past the board's newest: 4 gives 5, 2 gives 3, and the free slot
// 10 with last_msg 0 gives 1. "/breset" puts them back to 1, the first bulletin.
TEST_F(StoreTest, MarkingEverythingReadAndUnread) {
    put_bulletins(0, 4);
    put_bulletins(3, 2);
    const int a = normal("Alice");
    EXPECT_THAT(say(a, "/bnew"), ElementsAre(258));
    EXPECT_EQ(lastread(a, 0), 5);
    EXPECT_EQ(lastread(a, 3), 3);
    EXPECT_EQ(lastread(a, 10), 1);
    EXPECT_THAT(say(a, "/breset"), ElementsAre(259));
    EXPECT_EQ(lastread(a, 0), 1);
    EXPECT_EQ(lastread(a, 3), 1);
    // The question mark has an answer of its own and is not looked up as a board, which would give
    // 235.
    EXPECT_THAT(say(a, "/b?"), ElementsAre(18));
}

}  // namespace
}  // namespace murm::test
