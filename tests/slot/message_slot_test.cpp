// The message slot: editing one's own with the line editor, what is stored,
// and reading another member's by user-id.
#include <string>
#include <vector>

#include "tests/slot/slot_fixture.h"

namespace murm::test {
namespace {

class MessageSlot : public SlotTest {};

TEST_F(MessageSlot, SavedSlotIsReadByAnotherCallerByUserIdPrefix) {
    const int alfred = enter("Alfred");
    const int bea = enter("Bea");

    d.type(alfred, "/m");
    EXPECT_TRUE(d.got(bea, MSG_INTO_EDITOR));
    EXPECT_STREQ(area(alfred)->form_area, "Message Slot");
    EXPECT_FALSE(at_prompt(alfred));  // the editor has the line
    d.type(alfred, "Gone fishing.");
    d.type(alfred, "Back on Monday.");
    d.clear_all();
    d.type(alfred, "/s");

    EXPECT_TRUE(d.got(alfred, MSG_SAVED));
    EXPECT_TRUE(d.got(bea, MSG_BACK));
    EXPECT_TRUE(at_prompt(alfred));
    // The editor's carriage returns are line feeds once saved.
    const std::string slot = "Gone fishing.\nBack on Monday.\n";
    EXPECT_EQ(std::string(area(alfred)->profile.slot_text), slot);
    EXPECT_EQ(stored_slot("Alfred"), slot);

    d.clear_all();
    d.type(bea, "/m alf");
    ASSERT_EQ(all_args(bea, MSG_SLOT).size(), 1u);
    EXPECT_EQ(all_args(bea, MSG_SLOT)[0], (std::vector<std::string>{"Alfred", slot}));

    // Also when Alfred has left.
    d.type(alfred, "x");
    d.clear_all();
    d.type(bea, "/m ALFRED");
    EXPECT_TRUE(d.got(bea, MSG_SLOT));
}

// Record length: the fixed part, the slot's characters and the terminator.
TEST_F(MessageSlot, StoredRecordHoldsTheWholeSlotAndItsTerminator) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;  // typed into the editor before "/s"
        std::size_t slot_chars;
    };
    const std::string long_line(249, 'w');  // 16 of these with their line ends fill the slot
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"ten characters", {"abcdefghi"}, 10},
        {"full", std::vector<std::string>(16, long_line), 4000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string uid = std::string("u") + std::to_string(c.slot_chars);
        const int line = enter(uid);
        d.type(line, "/m");
        for (const auto& l : c.lines) d.type(line, l);
        d.type(line, "/s");
        ASSERT_TRUE(d.got(line, MSG_SAVED));
        const std::string rec = stored_record(uid);
        EXPECT_EQ(rec.size(), PROFILE_MIN_RECORD + c.slot_chars);
        ASSERT_FALSE(rec.empty());
        EXPECT_EQ(rec.back(), '\0');
        EXPECT_EQ(stored_slot(uid).size(), c.slot_chars);
        d.type(line, "x");
    }
}

TEST_F(MessageSlot, AbortedEditKeepsTheOldSlot) {
    const int line = enter("Carla");
    d.type(line, "/m");
    d.type(line, "first");
    d.type(line, "/s");
    d.type(line, "/m");
    d.type(line, "second");
    d.clear_all();
    d.type(line, "/a");

    EXPECT_FALSE(d.got(line, MSG_SAVED));
    EXPECT_TRUE(at_prompt(line));
    EXPECT_EQ(std::string(area(line)->profile.slot_text), "first\n");
    EXPECT_EQ(stored_slot("Carla"), "first\n");
}

// A rewrite of the profile record that fails is not reported as saved.
TEST_F(MessageSlot, SlotWhoseRecordCannotBeRewrittenIsNotReportedSaved) {
    const int line = enter("Edna");
    d.type(line, "/m");
    d.type(line, "first");
    d.type(line, "/s");
    d.type(line, "/m");
    d.type(line, "second");
    d.clear_all();
    const std::size_t audit_before = d.audit().size();
    d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
    d.type(line, "/s");

    EXPECT_FALSE(d.got(line, MSG_SAVED));
    EXPECT_TRUE(d.got(line, MSG_NOT_STORED));
    EXPECT_TRUE(at_prompt(line));
    EXPECT_EQ(stored_slot("Edna"), "first\n");
    EXPECT_EQ(std::string(area(line)->profile.slot_text), "first\nsecond\n");  // kept for the call
    bool audited = false;  // the host says what went wrong
    for (std::size_t i = audit_before; i < d.audit().size(); ++i)
        audited = audited || d.audit()[i].second.find("MURMELAN.DAT") != std::string::npos;
    EXPECT_TRUE(audited);
}

// A visit whose profile could not be stored at entry (here: the stored one
// could not be read) keeps its slot for the call; the stored profile is not
// overwritten with the defaults the caller came in on.
TEST_F(MessageSlot, VisitWhoseProfileIsUnstoredDoesNotWriteTheSlot) {
    const int first = enter("Edna");
    d.type(first, "/m");
    d.type(first, "first");
    d.type(first, "/s");
    d.type(first, "x");
    d.hangup(first);
    const std::string before = stored_record("Edna");
    ASSERT_EQ(stored_slot("Edna"), "first\n");

    const int line = d.logon(caller("Edna"));
    d.core().inject_record_fault(1, false);  // the read of the profile fails
    d.select_module(line);
    ASSERT_TRUE(at_prompt(line));
    d.type(line, "/m");
    d.type(line, "second");
    d.clear_all();
    d.type(line, "/s");

    EXPECT_FALSE(d.got(line, MSG_SAVED));
    EXPECT_TRUE(d.got(line, MSG_NOT_STORED));
    EXPECT_TRUE(at_prompt(line));
    EXPECT_EQ(std::string(area(line)->profile.slot_text), "second\n");  // kept for the call
    EXPECT_EQ(stored_record("Edna"), before);
}

TEST_F(MessageSlot, DemoUserKeepsHisSlotForTheCallOnly) {
    const int demo = enter("Visitor", {});
    d.type(demo, "/m");
    d.type(demo, "just looking");
    d.type(demo, "/s");
    EXPECT_TRUE(d.got(demo, MSG_SAVED));
    EXPECT_EQ(std::string(area(demo)->profile.slot_text), "just looking\n");
    EXPECT_TRUE(stored_record("Visitor").empty());

    const int other = enter("Dora");
    d.type(other, "/m visitor");
    EXPECT_TRUE(d.got(other, MSG_NO_MEMBER));
}

TEST_F(MessageSlot, ShowPicksTheFirstMemberInKeyOrderThatBeginsWithTheText) {
    store_member("carlotta", "Lotte", "I sing.\n");
    store_member("carl", "\x1b[1;32mCarl", "");
    store_member("dan", "Danny", "Ahoy\n");
    const int line = enter("Zed");

    struct Case {
        const char* typed;
        int msgno;
        std::vector<std::string> args;
    };
    const std::vector<Case> cases = {
        {"/m car", MSG_SLOT_EMPTY, {"\x1b[1;32mCarl"}},  // carl sorts before carlotta
        {"/m CARLO", MSG_SLOT, {"Lotte", "I sing.\n"}},
        {"/m dan", MSG_SLOT, {"Danny", "Ahoy\n"}},
        {"/m dab", MSG_NO_MEMBER, {}},     // the next record (dan) does not begin with it
        {"/m zzzz", MSG_NO_MEMBER, {}},    // sorts after every profile
        {"/m carlottas", MSG_NO_MEMBER, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        d.clear_all();
        d.type(line, c.typed);
        const auto got = all_args(line, c.msgno);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], c.args);
        EXPECT_TRUE(at_prompt(line));
    }
}

}  // namespace
}  // namespace murm::test
