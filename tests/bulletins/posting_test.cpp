// Posting, replying to and deleting bulletins.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/bulletins/bulletins_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using PostingTest = BulletinTest;

TEST_F(PostingTest, PostStoresTheBulletinAndLeavesItUnreadForThePoster) {
    put_bulletins(1, 2);
    const int a = normal("Alice");
    std::strcpy(area(a)->profile.handle, "\x1b[1;31mAlice");
    say(a, "/b1");
    EXPECT_THAT(say(a, "/bp"), ElementsAre(230));
    EXPECT_THAT(say(a, "/br"), ElementsAre(230));
    EXPECT_THAT(say(a, "/bp first^second line"), ElementsAre(231));
    EXPECT_EQ(arg(a, 231, 0), "3");
    EXPECT_EQ(arg(a, 231, 1), "1");
    EXPECT_EQ(arg(a, 231, 2), "Comments");
    const bulletin_rec rec = stored_bulletin(1, 3);
    EXPECT_STREQ(rec.key, "B003");
    EXPECT_STREQ(rec.userid, "Alice");
    EXPECT_STREQ(rec.handle, "\x1b[1;31mAlice");
    EXPECT_STREQ(rec.text, "first\r second line");
    EXPECT_STREQ(rec.reply_to, "");
    EXPECT_NE(rec.date, 0);
    EXPECT_EQ(lastread(a, 1), 1);
    EXPECT_EQ(boards()[1].last_msg, 3);
}

TEST_F(PostingTest, ReplyNamesTheBulletinLastShown) {
    put_bulletins(0, 10);
    const int a = normal("Alice");
    say(a, "/b0");
    say(a, "/br right after selecting");
    EXPECT_STREQ(stored_bulletin(0, 11).reply_to, "#009");
    say(a, "/r4");
    say(a, "/br about four");
    EXPECT_STREQ(stored_bulletin(0, 12).reply_to, "#004");
    say(a, "/r12");
    EXPECT_THAT(shown(a), ElementsAre("#012"));
    EXPECT_EQ(arg(a, 233, 7), "#004");
}

TEST_F(PostingTest, DemoUsersMayNotPostOrDelete) {
    put_bulletins(0, 1);
    const int dm = demo("Guest");
    EXPECT_THAT(say(dm, "/bp hi"), ElementsAre(50));
    EXPECT_THAT(say(dm, "/br hi"), ElementsAre(50));
    EXPECT_THAT(say(dm, "/bd1"), ElementsAre(50));
    EXPECT_THAT(say(dm, "/bp"), ElementsAre(230)) << "the usage is for everyone";
    EXPECT_EQ(boards()[0].last_msg, 1);
}

TEST_F(PostingTest, PostThatWouldNeedNumber1000IsRefusedAndNothingIsOverwritten) {
    put_bulletin(0, 1, "Ann", "first");
    put_bulletin(0, 999, "Ann", "the last number");  // reachable only by posting within one run
    ASSERT_EQ(boards()[0].last_msg, 999);
    const int a = normal("Alice");
    EXPECT_THAT(say(a, "/bp one too many"), ElementsAre(299));
    EXPECT_EQ(arg(a, 299, 0), "0");
    EXPECT_EQ(arg(a, 299, 1), "Main");
    EXPECT_EQ(boards()[0].last_msg, 999);
    EXPECT_STREQ(stored_bulletin(0, 999).text, "the last number");
    EXPECT_STREQ(stored_bulletin(0, 1).text, "first");
    EXPECT_STREQ(stored_bulletin(0, 0).key, "") << "no bulletin 0 either";
    EXPECT_THAT(say(a, "/br still too many"), ElementsAre(299));
}

// A bulletin the file does not take is not called posted, nor blamed on a
// full board: the poster hears it was not stored (a full disk said as such),
// the audit trail keeps the cause, and the number stays free.
TEST_F(PostingTest, AFailedStoreIsNotReportedAsPosted) {
    const int a = normal("Alice");
    struct Case {
        const char* typed;
        bool full_disk;
        int msg;
        const char* cause;
    };
    const Case cases[] = {
        {"/bp lost?", true, 340, "Alice on board 0 as A001: the disk is full"},
        {"/br lost?", true, 340, "Alice on board 0 as A001: the disk is full"},
        {"/bp lost?", false, 341, "Alice on board 0 as A001: the record file failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const auto before = d.audit().size();
        d.core().inject_record_fault(1, false, c.full_disk);
        EXPECT_THAT(say(a, c.typed), ElementsAre(c.msg));
        d.core().clear_record_fault();
        EXPECT_EQ(boards()[0].last_msg, 0);
        const std::vector<std::pair<std::string, std::string>> entries(d.audit().begin() + before, d.audit().end());
        EXPECT_THAT(entries, ::testing::Contains(std::make_pair(std::string("Murmelan: Bulletin not stored"),
                                                                std::string(c.cause))));
    }
    // A record of the next number that is there already (the file changed
    // under the board) is no full board either.
    put_bulletin(0, 1, "Ann", "already here");
    boards()[0].last_msg = 0;
    EXPECT_THAT(say(a, "/bp clash"), ElementsAre(341));
    EXPECT_STREQ(stored_bulletin(0, 1).text, "already here");

    boards()[0].last_msg = 1;
    EXPECT_THAT(say(a, "/bp kept"), ElementsAre(231));
    EXPECT_EQ(arg(a, 231, 0), "2");
}

// A bulletin whose record will not go is not called deleted, and the caller
// hears that it stays; the board's numbering is left alone.
TEST_F(PostingTest, AFailedDeletionIsToldToTheCaller) {
    for (int i = 1; i <= 3; ++i) put_bulletin(0, i, "Ann", "by ann");
    const int ann = normal("Ann");
    say(ann, "/r3");
    d.core().inject_record_fault(2, false);  // the bulletin is read, its deletion fails
    EXPECT_THAT(say(ann, "/bd3"), ElementsAre(311));
    EXPECT_EQ(args(ann, 311), (std::vector<std::string>{"#003", "0", "Main"}));
    EXPECT_FALSE(record(bkey(0, 3)).empty());
    EXPECT_EQ(boards()[0].last_msg, 3);
    EXPECT_EQ(std::count(d.audit().begin(), d.audit().end(),
                         std::make_pair(std::string("Murmelan: Bulletin not deleted"), std::string("A003 on board 0"))),
              1);
    // "/bd" alone, for the bulletin last shown, the same.
    d.core().inject_record_fault(2, false);
    EXPECT_THAT(say(ann, "/bd"), ElementsAre(311));
    EXPECT_FALSE(record(bkey(0, 3)).empty());
    EXPECT_THAT(say(ann, "/bd"), ElementsAre(247));
    EXPECT_TRUE(record(bkey(0, 3)).empty());
    EXPECT_EQ(boards()[0].last_msg, 2);
}

TEST_F(PostingTest, DeletionByAuthorModeratorSysopAndOthers) {
    make_board(4, "Mods", "", "Mona");
    const int ann = normal("Ann");
    const int bob = normal("Bob");
    const int mona = normal("Mona");
    const int sam = sysop("Sam");
    for (int line : {ann, bob, mona, sam}) say(line, "/b4");
    for (int i = 1; i <= 5; ++i) put_bulletin(4, i, "ann", "by ann");  // user-ids compare ignoring case

    struct Case {
        int line;
        const char* typed;
        int msg;
        int number;      // bulletin that must be gone (0: none)
        int last_after;  // last_msg afterwards
    };
    const Case cases[] = {
        {bob, "/bd2", 248, 0, 5},
        {bob, "/bd", 246, 0, 5},   // Bob has shown nothing yet
        {ann, "/bd5", 247, 5, 4},  // the newest: its number is free again
        {ann, "/bd5", 239, 0, 4},
        {mona, "/bd1", 247, 1, 4},
        {sam, "/bd 3", 247, 3, 4},  // a number as its own word
        {ann, "/bd1000", 239, 0, 4},
    };
    for (const Case& k : cases) {
        EXPECT_THAT(say(k.line, k.typed), ElementsAre(k.msg)) << k.typed;
        if (k.number > 0) {
            EXPECT_TRUE(record(bkey(4, k.number)).empty()) << k.typed;
        }
        EXPECT_EQ(boards()[4].last_msg, k.last_after) << k.typed;
    }
    EXPECT_FALSE(record(bkey(4, 2)).empty());
    EXPECT_FALSE(record(bkey(4, 4)).empty());

    say(ann, "/r2");
    EXPECT_THAT(say(bob, "/r2"), ElementsAre(232));
    EXPECT_THAT(say(bob, "/bd"), ElementsAre(248));
    EXPECT_THAT(say(ann, "/bd"), ElementsAre(247));
    EXPECT_EQ(arg(ann, 247, 0), "#002");
    EXPECT_EQ(arg(ann, 247, 1), "4");
    EXPECT_EQ(arg(ann, 247, 2), "Mods");
    EXPECT_TRUE(record(bkey(4, 2)).empty());

    say(ann, "/bp again");
    EXPECT_EQ(arg(ann, 231, 0), "5");
}

}  // namespace
}  // namespace murm::test
