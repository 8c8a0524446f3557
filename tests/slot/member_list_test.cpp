// The member listing: its rows and columns, the starting user-id, pacing
// against the output buffer, stopping it with a typed line, and what other
// lines or a hang-up do to a listing under way.
#include <cstdio>
#include <string>
#include <vector>

#include "tests/slot/slot_fixture.h"

namespace murm::test {
namespace {

class MemberList : public SlotTest {
protected:
    // Members m00 .. m(n-1) with handles long enough that a listing of them
    // is many times the smallest output buffer.
    std::vector<std::string> store_members(int n) {
        std::vector<std::string> ids;
        for (int i = 0; i < n; ++i) {
            char uid[16];
            std::snprintf(uid, sizeof uid, "m%03d", i);
            store_member(uid, std::string("Member number ") + uid, i % 2 == 0 ? "hi\n" : "");
            ids.push_back(uid);
        }
        return ids;
    }

    // Starts a listing and leaves it under way: after its first row the
    // line's reader holds a whole buffer and sends nothing on. Not settled,
    // since the listing waits for as long as the reader does.
    void start_paused(int line, const std::string& command) {
        d.core().receive(line, command + "\r");
        d.core().set_unsent(line, static_cast<std::size_t>(outbsz));
    }
    // The reader has sent everything on.
    void resume(int line) { d.core().set_unsent(line, 0); }
};

TEST_F(MemberList, ListsEveryProfileInKeyOrderWithPaddedColumns) {
    store_member("bob", "Bobby", "");
    store_member("ann", "\x1b[1;31mAnn", "my slot\n");  // colours take no columns
    store_member("cy", std::string(35, 'c'), "x\n");      // wider than the column
    const int line = enter("dora");

    d.type(line, "/sm");

    EXPECT_EQ(d.messages(line).front(), MSG_HEADER);
    const auto rows = all_args(line, MSG_MEMBER);
    ASSERT_EQ(rows.size(), 4u);
    const std::vector<std::vector<std::string>> expected = {
        {"ann", "\x1b[1;31mAnn", std::string(26, ' '), "\x1b[1mYes"},
        {"bob", "Bobby", std::string(24, ' '), "No "},
        {"cy", std::string(35, 'c'), "", "\x1b[1mYes"},
        {"dora", "dora", std::string(25, ' '), "No "},
    };
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(d.count(line, MSG_FOOTER), 1);
    EXPECT_TRUE(at_prompt(line));
}

TEST_F(MemberList, StartingUserIdListsFromThereOn) {
    store_members(5);
    const int line = enter("aaron");
    struct Case {
        const char* typed;
        std::vector<std::string> rows;
    };
    const std::vector<Case> cases = {
        {"/sm m002", {"m002", "m003", "m004"}},
        {"/sm M0035", {"m004"}},
        {"/sm m004 and more words", {"m004"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        d.clear_all();
        d.type(line, c.typed);
        EXPECT_EQ(listed(line), c.rows);
        EXPECT_EQ(d.count(line, MSG_FOOTER), 1);
        EXPECT_TRUE(at_prompt(line));
    }
}

TEST_F(MemberList, UserIdAfterEveryProfileShowsNothing) {
    store_members(3);
    const int line = enter("aaron");
    d.type(line, "/sm zzz");
    EXPECT_FALSE(d.got(line, MSG_HEADER));
    EXPECT_FALSE(d.got(line, MSG_MEMBER));
    EXPECT_FALSE(d.got(line, MSG_FOOTER));
    EXPECT_TRUE(at_prompt(line));
}

// A slow reader with a small output buffer: the listing must wait for the
// reader instead of piling up more than the buffer holds.
TEST_F(MemberList, LongListingWaitsForASlowReaderAndNeverOverflows) {
    constexpr int kOutbsz = murm::host::kOutbszMin;
    d.set_output_buffer(kOutbsz);
    use_normal_key();
    const std::vector<std::string> ids = store_members(300);
    const int line = enter("aaron");
    d.set_reader_rate(line, 16);

    d.type(line, "/sm m");

    EXPECT_EQ(listed(line), ids);
    EXPECT_EQ(d.count(line, MSG_FOOTER), 1);
    EXPECT_TRUE(at_prompt(line));
    EXPECT_GT(d.output(line).size(), 8u * kOutbsz);  // far more than one buffer in all
    EXPECT_LE(d.peak_held(line), static_cast<std::size_t>(kOutbsz));
    for (const auto& a : d.audit()) EXPECT_NE(a.first, "Host: output overflow") << a.second;
}

TEST_F(MemberList, TypedLineStopsTheListingAndTheNextStartsAgain) {
    store_members(40);
    const int line = enter("aaron");
    const int other = enter("zoe");
    start_paused(line, "/sm");
    ASSERT_EQ(usroff(line)->substate, SS_LISTING);

    resume(line);
    d.clear_all();
    d.type(line, "hello everybody");

    EXPECT_TRUE(d.got(line, MSG_STOPPED));
    EXPECT_FALSE(d.got(line, MSG_MEMBER));
    EXPECT_FALSE(d.got(line, MSG_FOOTER));
    EXPECT_TRUE(at_prompt(line));
    EXPECT_EQ(d.text(other).find("hello everybody"), std::string::npos);  // the line is not talk

    d.clear_all();
    d.type(line, "/sm");
    const auto rows = listed(line);
    ASSERT_EQ(rows.size(), 42u);
    EXPECT_EQ(rows.front(), "aaron");
}

// A listing that starts while another line's listing is under way begins
// at its own starting user-id.
TEST_F(MemberList, StartIsNotMovedByAnotherLinesListing) {
    store_members(30);
    const int first = enter("aaron");
    const int second = enter("bert");
    d.core().receive(first, "/sm\r");   // under way: one row out, the next due
    d.core().receive(second, "/sm m020\r");
    d.settle();

    const auto rows = listed(second);
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.front(), "m020");
    EXPECT_EQ(rows.size(), 10u);
    EXPECT_EQ(listed(first).size(), 32u);
}

TEST_F(MemberList, MemberDeletedUnderWayEndsTheListing) {
    store_members(20);
    const int line = enter("aaron");
    start_paused(line, "/sm");
    const int32_t next = area(line)->list_pos;
    dfaSetBlk(profiles());
    ASSERT_EQ(dfaGetAbsLock(nullptr, next, 0), 1);
    ASSERT_EQ(dfaDelete(), 1);
    dfaRstBlk();

    resume(line);
    d.settle();
    EXPECT_EQ(listed(line), (std::vector<std::string>{"aaron"}));
    EXPECT_EQ(d.count(line, MSG_FOOTER), 1);
    EXPECT_TRUE(at_prompt(line));
}

TEST_F(MemberList, HangingUpDuringTheListingLeavesChat) {
    store_members(40);
    const int line = enter("aaron");
    const int other = enter("zoe");
    start_paused(line, "/sm");
    ASSERT_EQ(usroff(line)->substate, SS_LISTING);

    d.hangup(line);
    EXPECT_TRUE(d.got(other, 54));  // the departure notice
}

// The host's flag bit 0x0001 seen when a listing begins is cleared at its end.
TEST_F(MemberList, HostFlagSeenAtTheStartIsClearedAtTheEnd) {
    struct Case {
        const char* name;
        uint16_t flags;
        bool stop_early;
    };
    const std::vector<Case> cases = {
        {"without the bit, to the end", 0, false},
        {"with the bit, to the end", USR_HOSTBIT1, false},
        {"with the bit, stopped", USR_HOSTBIT1, true},
    };
    store_members(10);
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int line = enter("lister" + std::to_string(n++), {"NORMAL"}, c.flags);
        if (c.stop_early) {
            start_paused(line, "/sm");
            resume(line);
            d.type(line, "stop");
            EXPECT_TRUE(d.got(line, MSG_STOPPED));
        } else {
            d.type(line, "/sm");
            EXPECT_TRUE(d.got(line, MSG_FOOTER));
        }
        EXPECT_EQ((line_flags_of(line) & LF_LISTING_FLAG) != 0, c.flags != 0);
        EXPECT_EQ(usroff(line)->flags & USR_HOSTBIT1, 0);
        EXPECT_TRUE(at_prompt(line));
        d.hangup(line);
    }
}

}  // namespace
}  // namespace murm::test
