// Private lines: asking and accepting with "/c", the caller's own room, the
// live relay of characters (colour change, backspace, carriage return,
// Ctrl-X), the inputs of a live line, line mode, and every way out.
#include "tests/private/private_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class LineTest : public PrivateTest {
protected:
    void SetUp() override {
        alice = normal("Alice");
        bob = normal("Bob");
        carol = normal("Carol");
    }
    int alice = -1, bob = -1, carol = -1;
};

TEST_F(LineTest, TwoRequestsToEachOtherStartALiveLine) {
    EXPECT_THAT(say(alice, "/c bob"), ElementsAre(MSG_YOU_ASKED));
    EXPECT_THAT(args(bob, MSG_LINE_ASKED), ElementsAre("Alice", "Alice"));
    EXPECT_EQ(value(area(alice)->line_request), bob);
    EXPECT_EQ(substate(alice), SS_CHAT);

    EXPECT_THAT(say(bob, "/c alice"), ElementsAre(MSG_LINE_STARTS));
    EXPECT_EQ(arg(bob, MSG_LINE_STARTS, 0), "Alice");
    EXPECT_EQ(arg(alice, MSG_LINE_STARTS, 0), "Bob");
    // The channel hears that Bob left with Alice; Alice is not told.
    EXPECT_THAT(args(carol, MSG_LEAVES_FOR_LINE), ElementsAre("Bob", "Alice", ""));
    EXPECT_FALSE(d.got(alice, MSG_LEAVES_FOR_LINE));

    for (int l : {alice, bob}) {
        SCOPED_TRACE(l);
        EXPECT_EQ(place(l), LIVE_LINE_BASE + bob);  // the line of the one who accepted
        EXPECT_EQ(substate(l), SS_LIVE_LINE);
        EXPECT_NE(usroff(l)->flags & USR_LIVE_LINE, 0);
        EXPECT_EQ(value(area(l)->line_request), -1);
    }
    EXPECT_EQ(partner(alice), bob);
    EXPECT_EQ(partner(bob), alice);
}

TEST_F(LineTest, RequestsThatAreRefused) {
    const int visitor = demo("Visitor");
    const int ghost = normal("Ghost", USR_INVISIBLE);
    const int bobby = normal("Bobby");
    area(carol)->profile.prefs &= static_cast<uint16_t>(~PREF_OKCHAT);

    struct row {
        const char* what;
        int caller;
        const char* line;
        uint32_t caller_flags;
        std::vector<int> told;
    };
    const row rows[] = {
        {"a demo user", visitor, "/c alice", 0, {MSG_NOT_FOR_DEMO}},
        {"a jailed caller", alice, "/c bob:", LF_JAILED, {MSG_CANNOT_LEAVE}},
        {"nobody by that name", alice, "/c nobody", 0, {MSG_NOBODY}},
        {"an invisible caller", alice, "/c ghost", 0, {MSG_NOBODY}},
        {"several callers", alice, "/c bob", 0, {MSG_SEVERAL}},
        {"no requests taken", alice, "/c carol", 0, {MSG_NO_REQUESTS}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        line_flags_of(r.caller) |= r.caller_flags;
        EXPECT_EQ(say(r.caller, r.line), r.told);
        line_flags_of(r.caller) &= ~r.caller_flags;
        EXPECT_EQ(value(area(r.caller)->line_request), -1);
        for (int l : {alice, bob, carol, ghost, bobby}) EXPECT_FALSE(d.got(l, MSG_LINE_ASKED)) << l;
    }
}

TEST_F(LineTest, ALaterRequestReplacesTheEarlierOne) {
    area(bob)->line_no = 12;
    say(alice, "/c12");  // the glued line number
    EXPECT_EQ(value(area(alice)->line_request), bob);
    say(alice, "/c carol");
    EXPECT_EQ(value(area(alice)->line_request), carol);
    // Bob's acceptance is now a request of his own.
    EXPECT_THAT(say(bob, "/c alice"), ElementsAre(MSG_YOU_ASKED));
    EXPECT_EQ(substate(bob), SS_CHAT);
}

TEST_F(LineTest, NamingOneselfGoesToOnesOwnRoom) {
    EXPECT_THAT(say(alice, "/c alice"), ElementsAre(MSG_OWN_ROOM));
    EXPECT_EQ(arg(bob, MSG_LEAVES, 0), "Alice");
    EXPECT_EQ(place(alice), PRIVATE_ROOM_BASE + alice);
    EXPECT_EQ(partner(alice), -1);
    EXPECT_EQ(substate(alice), SS_CHAT);

    // Alone in the room, talk reaches nobody but her own echo.
    area(alice)->profile.prefs |= PREF_ECHOON;
    say(alice, "anyone here?");
    EXPECT_TRUE(d.got(alice, MSG_ROOM_TALK));
    EXPECT_FALSE(d.got(bob, MSG_ROOM_TALK));
    EXPECT_FALSE(d.got(bob, 39));
}

TEST_F(LineTest, EachCharacterReachesThePartnerWithAColourChangeOnlyWhenTheTypistChanges) {
    live_line(alice, bob);

    d.chars(alice, "h");
    EXPECT_EQ(d.output(bob), std::string(THEIRS_DEFAULT) + "h");
    EXPECT_EQ(d.output(alice), std::string(YOURS_DEFAULT) + "h");  // her own echo
    d.clear_all();
    d.chars(alice, "i");
    EXPECT_EQ(d.output(bob), "i");
    EXPECT_EQ(d.output(alice), "i");

    d.clear_all();
    d.chars(bob, "yo");
    EXPECT_EQ(d.output(alice), std::string(THEIRS_DEFAULT) + "yo");
    EXPECT_EQ(d.output(bob), std::string(YOURS_DEFAULT) + "yo");
    EXPECT_NE(line_flags_of(bob) & LF_LIVE_TYPIST, 0u);
    EXPECT_EQ(line_flags_of(alice) & LF_LIVE_TYPIST, 0u);

    // Each side's own colour choices.
    area(alice)->profile.colors[13] = 4;   // YOURS: red
    area(bob)->profile.colors[14] = 15;    // THEIRS: white
    d.clear_all();
    d.chars(alice, "!");
    EXPECT_EQ(d.output(bob), "\x1b[1;37m!");
    EXPECT_EQ(d.output(alice), "\x1b[0;31m!");
}

TEST_F(LineTest, BackspaceAndEnterAreRelayedOtherControlsDropped) {
    live_line(alice, bob);
    d.chars(alice, "ab\b");
    EXPECT_EQ(d.output(bob), std::string(THEIRS_DEFAULT) + "ab\b \b");
    d.clear_all();
    d.chars(alice, "c\x7f");  // the delete key erases the same way
    EXPECT_EQ(d.output(bob), "c\b \b");
    EXPECT_EQ(d.output(alice), "c\b \b");
    d.clear_all();
    d.chars(alice, "\x01\x12\x1b");
    EXPECT_EQ(d.output(bob), "");
    d.chars(alice, "\r");
    EXPECT_EQ(d.output(bob), "\r\n");
    // The completed line "a" is not talk and leaves both in the line.
    EXPECT_THAT(numbered(bob), IsEmpty());
    EXPECT_EQ(substate(alice), SS_LIVE_LINE);
    EXPECT_EQ(substate(bob), SS_LIVE_LINE);
}

TEST_F(LineTest, SlashLineAndCtrlXBothSwitchToLineMode) {
    struct row {
        const char* what;
        bool ctrl_x;
    };
    for (const row& r : {row{"/line typed", false}, row{"Ctrl-X", true}}) {
        SCOPED_TRACE(r.what);
        live_line(alice, bob);
        if (r.ctrl_x) {
            d.chars(alice, "half typed\x18");
        } else {
            d.type(alice, "/line");
        }
        for (int l : {alice, bob}) {
            EXPECT_EQ(substate(l), SS_CHAT) << l;
            EXPECT_EQ(place(l), PRIVATE_ROOM_BASE + bob) << l;
            EXPECT_EQ(usroff(l)->flags & USR_LIVE_LINE, 0) << l;
        }
        EXPECT_EQ(partner(alice), bob);
        EXPECT_EQ(partner(bob), alice);
        EXPECT_THAT(numbered(alice), ElementsAre(MSG_LINE_MODE));
        EXPECT_EQ(arg(alice, MSG_LINE_MODE, 0), "Bob");
        EXPECT_THAT(numbered(bob), ElementsAre(MSG_LINE_MODE));
        EXPECT_EQ(arg(bob, MSG_LINE_MODE, 0), "Alice");

        // Line mode: talk goes to the partner only.
        say(alice, "now in lines");
        EXPECT_EQ(arg(bob, MSG_ROOM_TALK, 1), "now in lines");
        EXPECT_FALSE(d.got(carol, MSG_ROOM_TALK));

        // The typing keys are back: Ctrl-R shows the half-typed line again.
        d.clear(alice);
        d.chars(alice, "ab\x12");
        EXPECT_NE(d.output(alice).find("\r\nab"), std::string::npos);
        d.chars(alice, "\r");
        say(alice, "/join main");  // back to the channel for the next row
    }
}

// The half-typed line that a live line throws away takes its hidden colour
// sequences with it: back at the prompt, Backspace erases one character.
TEST_F(LineTest, AColourInTheDiscardedHalfLineDoesNotOutliveIt) {
    say(bob, "/c alice");
    d.chars(bob, "\tx");  // a red x, not yet sent
    say(alice, "/c bob");
    ASSERT_EQ(substate(bob), SS_LIVE_LINE);
    d.chars(bob, "\x18");
    ASSERT_EQ(substate(bob), SS_CHAT);

    d.clear_all();
    d.chars(bob, "abcdefg\b\r");
    EXPECT_EQ(arg(alice, MSG_ROOM_TALK, 1), "abcdef");
}

TEST_F(LineTest, JoiningAChannelFromTheLineLeavesThePartnerAloneInHisRoom) {
    make_channel(1, "Lounge");
    struct row {
        const char* input;
        int slot;
    };
    const row rows[] = {{"x", MAIN_CHANNEL}, {"/t1", 1}, {"/join lou", 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.input);
        say(bob, "/join main");
        live_line(alice, bob);
        d.type(alice, r.input);
        EXPECT_EQ(place(alice), r.slot);
        EXPECT_EQ(substate(alice), SS_CHAT);
        EXPECT_EQ(partner(alice), -1);
        EXPECT_TRUE(d.got(alice, MSG_IN_CHANNEL));

        EXPECT_THAT(numbered(bob), ElementsAre(MSG_PARTNER_LEFT));
        EXPECT_EQ(arg(bob, MSG_PARTNER_LEFT, 0), "Alice");
        EXPECT_EQ(place(bob), PRIVATE_ROOM_BASE + bob);
        EXPECT_EQ(partner(bob), -1);
        EXPECT_EQ(substate(bob), SS_CHAT);
        d.clear_all();
    }
}

TEST_F(LineTest, OtherLinesInALiveLineDoNothing) {
    live_line(alice, bob);
    struct row {
        const char* input;
        std::vector<int> told;
    };
    const row rows[] = {{"hello there", {}}, {"/join", {MSG_NO_SUCH_CHANNEL}}, {"/t9", {MSG_NO_SUCH_CHANNEL}},
                        {"/q", {}}, {"/s", {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.input);
        d.clear_all();
        d.type(alice, r.input);
        EXPECT_EQ(numbered(alice), r.told);
        EXPECT_EQ(substate(alice), SS_LIVE_LINE);
        EXPECT_EQ(substate(bob), SS_LIVE_LINE);
        EXPECT_TRUE(in_module(alice));
    }
}

TEST_F(LineTest, CallersInALiveLineCannotBeFound) {
    live_line(alice, bob);
    const int sysop_line = sysop("Sid");
    EXPECT_THAT(say(carol, "/p alice hi"), ElementsAre(MSG_NOBODY));
    EXPECT_THAT(say(carol, "/c alice"), ElementsAre(MSG_NOBODY));
    EXPECT_THAT(say(carol, "/x bob"), ElementsAre(MSG_NOBODY));
    EXPECT_THAT(say(sysop_line, "/k alice"), ElementsAre(MSG_NOBODY));
    EXPECT_TRUE(d.connected(alice));
    // Nor do they receive channel talk.
    say(carol, "hello all");
    EXPECT_FALSE(d.got(alice, 39));
}

TEST_F(LineTest, HangingUpInALiveLineLeavesThePartnerInHisRoom) {
    live_line(alice, bob);
    d.hangup(alice);
    EXPECT_TRUE(d.got(bob, MSG_PARTNER_LEFT));
    EXPECT_EQ(substate(bob), SS_CHAT);
    EXPECT_EQ(place(bob), PRIVATE_ROOM_BASE + bob);
    EXPECT_EQ(partner(bob), -1);
    // Bob types again as usual: a line of talk, shown only as his echo.
    area(bob)->profile.prefs |= PREF_ECHOON;
    say(bob, "gone?");
    EXPECT_TRUE(d.got(bob, MSG_ROOM_TALK));
}

TEST_F(LineTest, AcceptingAgainFromLineModeStartsANewLiveLine) {
    live_line(alice, bob);
    d.type(alice, "/line");
    // Carol asks Bob, who accepts: Alice is left alone.
    say(carol, "/c bob");
    say(bob, "/c carol");
    EXPECT_EQ(substate(bob), SS_LIVE_LINE);
    EXPECT_EQ(partner(bob), carol);
    EXPECT_EQ(place(carol), LIVE_LINE_BASE + bob);
    EXPECT_TRUE(d.got(alice, MSG_PARTNER_LEFT));
    EXPECT_EQ(place(alice), PRIVATE_ROOM_BASE + alice);
    EXPECT_EQ(partner(alice), -1);
    EXPECT_EQ(substate(alice), SS_CHAT);
}

}  // namespace
}  // namespace murm::test
