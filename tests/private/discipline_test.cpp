// Sysop discipline: help pages, broadcast, kick, zap, jail and release,
// class changes by bracket letter, line numbers, handles, profile deletion,
// and their audit entries.
#include <algorithm>

#include "tests/private/private_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class DisciplineTest : public PrivateTest {
protected:
    void SetUp() override {
        sid = sysop("Sid");
        bob = normal("Bob");
        carol = normal("Carol");
    }
    bool audited(const std::string& caption, const std::string& detail) const {
        const auto& a = d.audit();
        return std::find(a.begin(), a.end(), std::make_pair(caption, detail)) != a.end();
    }
    int sid = -1, bob = -1, carol = -1;
};

TEST_F(DisciplineTest, EachWordAloneShowsItsHelpToSysopsOnly) {
    const std::pair<const char*, int> pages[] = {
        {"/sysop", 16}, {"/sysop2", 17}, {"/msg", 125}, {"/k", 70},      {"/v", 169},  {"/g", 169},
        {"/j", 73},     {"/z", 77},      {"/line#", 226}, {"/deluser", 88}, {"/ch", 45},
    };
    for (const auto& [word, msg] : pages) {
        SCOPED_TRACE(word);
        EXPECT_THAT(say(sid, word), ElementsAre(msg));
        // For anybody else the word is no command: a private message to nobody.
        EXPECT_THAT(say(bob, word), ElementsAre(MSG_NOBODY_BY_NAME));
    }
    EXPECT_THAT(say(bob, "/k carol"), ElementsAre(MSG_NOBODY_BY_NAME));
    EXPECT_TRUE(d.connected(carol));
}

TEST_F(DisciplineTest, BroadcastReachesEverybodyInChatTheSysopIncluded) {
    say(sid, "/msg    closing in five minutes   ");
    for (int l : {sid, bob, carol}) {
        EXPECT_THAT(args(l, 124), ElementsAre("Sid", "closing in five minutes", "")) << l;
    }
}

TEST_F(DisciplineTest, KickDisconnectsWithTheKickNoticeAndAnAuditEntry) {
    area(bob)->line_no = 14;
    // The sysop also hears the kick notice and the departure that follow.
    EXPECT_THAT(say(sid, "/k14"), ElementsAre(71, MSG_KICKED_NOTICE, 54));
    EXPECT_EQ(arg(sid, 71, 0), "Bob");
    EXPECT_TRUE(audited("Murmelan: User /K'd", "Sid /K'd Bob"));
    EXPECT_TRUE(d.got(bob, 84));
    EXPECT_FALSE(d.connected(bob));
    // The hang-up took him out of chat: the kick notice, then his departure.
    EXPECT_EQ(d.count(carol, MSG_KICKED_NOTICE), 1);
    EXPECT_TRUE(d.got(carol, 54));
    EXPECT_TRUE(d.connected(carol));
}

TEST_F(DisciplineTest, KickingOneselfDisconnects) {
    say(sid, "/k sid");
    EXPECT_TRUE(d.got(sid, 84));
    EXPECT_FALSE(d.connected(sid));
    EXPECT_TRUE(d.connected(bob));
}

TEST_F(DisciplineTest, ZapPutsOutOfChatAndEntryIsRefusedUntilTheTickForgets) {
    line_flags_of(bob) |= LF_JAILED;
    EXPECT_THAT(say(sid, "/z bob"), ElementsAre(78, 80));
    EXPECT_EQ(arg(bob, 79, 0), "Sid");
    EXPECT_TRUE(d.got(carol, 80));
    EXPECT_EQ(substate(bob), SS_PUT_OUT);
    EXPECT_NE(line_flags_of(bob) & LF_ZAPPED, 0u);
    EXPECT_EQ(line_flags_of(bob) & (LF_JAILED | LF_IN_CHAT), 0u);
    EXPECT_TRUE(d.connected(bob));

    // His next line takes him out of the module; coming back is refused.
    d.type(bob, "what?");
    EXPECT_FALSE(in_module(bob));
    d.clear_all();
    d.select_module(bob);
    EXPECT_THAT(numbered(bob), ElementsAre(266));
    d.advance(60);
    d.clear_all();
    d.select_module(bob);
    EXPECT_EQ(substate(bob), SS_CHAT);
}

TEST_F(DisciplineTest, ZappingOneselfDoesNothing) {
    EXPECT_THAT(say(sid, "/z sid"), IsEmpty());
    EXPECT_EQ(substate(sid), SS_CHAT);
    EXPECT_EQ(line_flags_of(sid) & LF_ZAPPED, 0u);
}

TEST_F(DisciplineTest, ZappingALineModePartnerEndsTheLineAndKeepsHimOut) {
    live_line(bob, carol);
    d.type(bob, "/line");
    say(sid, "/z bob");
    EXPECT_EQ(substate(bob), SS_PUT_OUT);
    EXPECT_TRUE(d.got(carol, MSG_PARTNER_LEFT));
    EXPECT_EQ(place(carol), PRIVATE_ROOM_BASE + carol);
}

TEST_F(DisciplineTest, JailHandsOnATemporaryChannelAndTheSecondJailReleases) {
    // Bob moderates temporary channel 21 with Carol in it.
    say(bob, "/mod Den");
    const int slot = place(bob);
    ASSERT_GE(slot, FIRST_TEMP_CHANNEL);
    say(bob, "/public");
    say(carol, "/t" + std::to_string(slot));
    ASSERT_EQ(place(carol), slot);

    EXPECT_THAT(say(sid, "/j bob"), ElementsAre(74));
    EXPECT_EQ(value(channels()[slot].moderator), carol);
    EXPECT_TRUE(d.got(carol, 188));
    EXPECT_EQ(place(bob), JAIL_CHANNEL);
    EXPECT_NE(line_flags_of(bob) & LF_JAILED, 0u);
    EXPECT_EQ(arg(bob, 75, 0), "Sid");
    EXPECT_THAT(args(bob, MSG_IN_CHANNEL), ElementsAre("Jail", "Rotten Infested Jail Cell"));
    EXPECT_FALSE(d.got(bob, 76));  // the notice goes to the sysop's channel, Main

    // A jailed caller stays where he is.
    EXPECT_THAT(say(bob, "/join main"), ElementsAre(MSG_CANNOT_LEAVE));
    EXPECT_THAT(say(bob, "x"), ElementsAre(MSG_CANNOT_LEAVE));

    EXPECT_THAT(say(sid, "/j bob"), ElementsAre(82));
    EXPECT_EQ(arg(bob, 83, 0), "Sid");
    EXPECT_EQ(line_flags_of(bob) & LF_JAILED, 0u);
    EXPECT_EQ(place(bob), JAIL_CHANNEL);
    say(bob, "/join main");
    EXPECT_EQ(place(bob), MAIN_CHANNEL);
}

TEST_F(DisciplineTest, TheJailNoticeGoesToTheSysopsChannel) {
    const int dave = normal("Dave");
    say(sid, "/join jail");
    say(carol, "/j");  // not a command for her: nothing changes
    EXPECT_EQ(line_flags_of(carol) & LF_JAILED, 0u);

    say(sid, "/j carol");
    // Carol arrives in the jail, where the sysop sits: she reads the notice too.
    EXPECT_THAT(args(carol, 76), ElementsAre("Sid", "Carol", ""));
    EXPECT_FALSE(d.got(dave, 76));
    EXPECT_FALSE(d.got(sid, 76));
}

TEST_F(DisciplineTest, AnEarlierRequestDoesNotTakeAPrisonerOutOfJail) {
    say(bob, "/c carol");
    say(sid, "/j bob");
    EXPECT_THAT(say(carol, "/c bob"), ElementsAre(MSG_YOU_ASKED));
    EXPECT_EQ(place(bob), JAIL_CHANNEL);
    EXPECT_EQ(substate(bob), SS_CHAT);
    // Nor may he accept Carol's request from the jail.
    EXPECT_THAT(say(bob, "/c carol"), ElementsAre(MSG_CANNOT_LEAVE));
    EXPECT_EQ(place(bob), JAIL_CHANNEL);
}

TEST_F(DisciplineTest, ClassLettersFollowTheConfiguredBrackets) {
    struct row {
        const char* line;
        uint8_t cls;          // Bob's class afterwards
        std::vector<int> told;
        int to_bob;           // message Bob gets, 0 none
    };
    const row defaults[] = {
        {"/g bob <", UC_SYSOP, {174}, 175},
        {"/g bob (", UC_DEMO, {170}, 171},
        {"/g bob [", UC_NORMAL, {172}, 173},
        {"/g bob x", UC_NORMAL, {169}, 0},
        {"/g bob", UC_NORMAL, {169}, 0},
    };
    for (const row& r : defaults) {
        SCOPED_TRACE(r.line);
        const std::size_t entries = d.audit().size();
        EXPECT_EQ(say(sid, r.line), r.told);
        EXPECT_EQ(area(bob)->user_class, r.cls);
        if (r.to_bob != 0) {
            EXPECT_EQ(arg(bob, r.to_bob, 0), "Sid");
        }
        EXPECT_EQ(d.audit().size(), entries + 1);
        EXPECT_TRUE(audited("Murmelan: User /G'd", "Sid /G'd Bob"));
    }

    // Other brackets in the configuration, other letters.
    config_rec& cfg = module_config();
    cfg.left_bracket[0] = '{';
    cfg.left_bracket[1] = '|';
    cfg.left_bracket[2] = '!';
    area(bob)->line_no = 15;
    const row changed[] = {
        {"/g15 !", UC_SYSOP, {174}, 175},
        {"/g15 <", UC_SYSOP, {169}, 0},
        {"/g bob {", UC_DEMO, {170}, 171},
        {"/g bob |", UC_NORMAL, {172}, 173},
    };
    for (const row& r : changed) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(say(sid, r.line), r.told);
        EXPECT_EQ(area(bob)->user_class, r.cls);
    }
}

TEST_F(DisciplineTest, SetClassNeedsTheOperatorBit) {
    const int sam = sysop("Sam", 0);
    EXPECT_THAT(say(sam, "/g bob <"), ElementsAre(MSG_NOBODY_BY_NAME));
    EXPECT_EQ(area(bob)->user_class, UC_NORMAL);
    // The other discipline words work without it.
    EXPECT_THAT(say(sam, "/v carol"), ElementsAre(172));
}

TEST_F(DisciplineTest, MakeNormalWritesNoAuditEntry) {
    area(bob)->user_class = UC_DEMO;
    const std::size_t entries = d.audit().size();
    EXPECT_THAT(say(sid, "/v bob"), ElementsAre(172));
    EXPECT_EQ(area(bob)->user_class, UC_NORMAL);
    EXPECT_EQ(arg(bob, 173, 0), "Sid");
    EXPECT_EQ(d.audit().size(), entries);
}

TEST_F(DisciplineTest, ReferencesThatNameNobody) {
    const int ghost = normal("Ghost", USR_INVISIBLE);
    const int bobby = normal("Bobby");
    const char* lines[] = {"/k ghost", "/z ghost", "/j ghost", "/v ghost", "/g ghost <",
                           "/line# 5 ghost", "/ch ghost Boo", "/k nobody"};
    for (const char* line : lines) {
        SCOPED_TRACE(line);
        EXPECT_THAT(say(sid, line), ElementsAre(MSG_NOBODY));
    }
    EXPECT_THAT(say(sid, "/j bob"), ElementsAre(MSG_SEVERAL));
    EXPECT_EQ(line_flags_of(bob) & LF_JAILED, 0u);
    EXPECT_TRUE(d.connected(ghost));
    EXPECT_TRUE(d.connected(bobby));
}

TEST_F(DisciplineTest, LineNumberChangesWhatLookupsFind) {
    EXPECT_THAT(say(sid, "/line# 5"), ElementsAre(226));
    EXPECT_THAT(say(sid, "/line# 42 bob"), ElementsAre(225));
    EXPECT_THAT(args(sid, 225), ElementsAre("Bob", "42"));
    EXPECT_EQ(value(area(bob)->line_no), 42);
    say(carol, "/p42 found you");
    EXPECT_EQ(arg(bob, MSG_PRIVATE, 4), "found you");
}

TEST_F(DisciplineTest, HandleChangeIsAuditedAndMayTakeAnotherCallersName) {
    EXPECT_THAT(say(sid, "/ch bob"), ElementsAre(45));
    EXPECT_THAT(say(sid, "/ch bob Robert the Red"), ElementsAre(46));
    EXPECT_THAT(args(sid, 46), ElementsAre("Bob", "Robert the Red"));
    EXPECT_TRUE(audited("Murmelan: User /CH'd", "Sid /CH'd Bob"));
    EXPECT_STREQ(area(bob)->profile.handle, "Robert the Red");
    EXPECT_STREQ(area(bob)->plain_handle, "Robert the Red");

    // A line that is all name leaves no handle to give: usage, no change.
    EXPECT_THAT(say(sid, "/ch robert the red"), ElementsAre(45));
    EXPECT_STREQ(area(bob)->plain_handle, "Robert the Red");

    // Another caller's name is not refused.
    EXPECT_THAT(say(sid, "/ch carol Robert the Red"), ElementsAre(46));
    EXPECT_STREQ(area(carol)->plain_handle, "Robert the Red");
}

TEST_F(DisciplineTest, DeleteUserTakesTheFirstProfileInKeyOrder) {
    normal("Albert");
    normal("Alan");
    user_profile p{};
    ASSERT_TRUE(stored_profile("Alan", &p));

    EXPECT_THAT(say(sid, "/deluser AL"), ElementsAre(89));
    EXPECT_EQ(arg(sid, 89, 0), "Alan");
    EXPECT_FALSE(stored_profile("Alan", &p));
    EXPECT_TRUE(stored_profile("Albert", &p));

    EXPECT_THAT(say(sid, "/deluser al"), ElementsAre(89));
    EXPECT_EQ(arg(sid, 89, 0), "Albert");
    // Past the last "al...", the next key is Bob's: it does not begin with "al".
    EXPECT_THAT(say(sid, "/deluser al"), ElementsAre(214));
    EXPECT_THAT(say(sid, "/deluser zed"), ElementsAre(214));
    EXPECT_TRUE(stored_profile("Bob", &p));
}

// A profile whose record cannot be deleted is not reported deleted.
TEST_F(DisciplineTest, DeleteUserWhoseRecordWillNotGoSaysNothingChanged) {
    normal("Alan");
    user_profile p{};
    ASSERT_TRUE(stored_profile("Alan", &p));
    d.core().inject_record_fault(2, false);  // the profile is read, its deletion fails
    EXPECT_THAT(say(sid, "/deluser alan"), ElementsAre(288));
    EXPECT_TRUE(stored_profile("Alan", &p));
    EXPECT_THAT(say(sid, "/deluser alan"), ElementsAre(89));
    EXPECT_FALSE(stored_profile("Alan", &p));
}

}  // namespace
}  // namespace murm::test
