// Channel talk as each recipient sees it: line numbers, colours, double
// spacing, brackets by class, echo and prompts; watchers and the jail; the
// ignore set; talk in private rooms; the underscore; counting.
#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The plain form has the same letters as this one, so a recipient's copy shows by its name
// argument alone whether the handle came with or without its colour code.
constexpr const char* COLOURED = "\x1b[1;31mAlice";

// All six recipients sit in the channel together and every talk reaches them all, but each pass
// checks only the recipient of its own row, after giving the talker that row's line number.
TEST_F(DeliveryTest, EachRecipientGetsTheTalkInHisOwnPreferences) {
    struct row {
        const char* what;
        uint16_t prefs;
        int line_no;          // the talker's line number
        // The number is padded to two digits and not cut at three: 7 gives "#07" and 123 gives
        // "#123". Without PREF_LINNUM the argument is still sent, as an empty string.
        const char* prefix;   // as this recipient sees it
        const char* name;
        bool blank_first;
    };
    const row rows[] = {
        {"nothing", 0, 7, "", "Alice", false},
        {"line numbers, one digit", PREF_LINNUM, 7, "#07", "Alice", false},
        {"line numbers, three digits", PREF_LINNUM, 123, "#123", "Alice", false},
        {"colours", PREF_EXTCLR, 7, "", COLOURED, false},
        {"double spacing", PREF_DBLSPC, 7, "", "Alice", true},
        {"everything", PREF_LINNUM | PREF_EXTCLR | PREF_DBLSPC, 7, "#07", COLOURED, true},
    };
    const int talker = enter("Alice");
    name(talker, COLOURED, "Alice");
    std::vector<int> lines;
    // The lines are stored in row order, which lets the loop below pair lines[i] with rows[i]. The
    // size is read before the push, so the user-ids run from R0 to R5.
    for (const row& r : rows) lines.push_back(enter(std::string("R") + std::to_string(lines.size()), r.prefs));

    for (std::size_t i = 0; i < lines.size(); ++i) {
        const row& r = rows[i];
        const int rec = lines[i];
        SCOPED_TRACE(r.what);
        // This is the talker's number, not the recipient's, and it has to be set before the talk
        // that is to show it.
        area(talker)->line_no = static_cast<int16_t>(r.line_no);
        say(talker, "hello there");
        EXPECT_THAT(args(rec, MSG_TALK), ElementsAre(r.prefix, "[", r.name, "]", "hello there", ""));
        const std::vector<int> want = r.blank_first ? std::vector<int>{MSG_BLANK, MSG_TALK} : std::vector<int>{MSG_TALK};
        EXPECT_EQ(numbered(rec), want);
        // Nothing but the grey reset and the recipient's own prompt may follow the talk.
        EXPECT_EQ(after(rec, MSG_TALK), std::string(GREY) + area(rec)->profile.prompt);
        EXPECT_THAT(numbered(talker), IsEmpty());  // ECHOON off
    }
}

TEST_F(DeliveryTest, EchoShowsTheTalkerHisLineWithoutRedrawingHisPrompt) {
    const int talker = enter("Alice", PREF_ECHOON | PREF_LINNUM);
    const int other = enter("Bob");
    area(talker)->line_no = 4;
    say(talker, "hi");
    // The echo is formed by the talker's own preferences, like any recipient's copy: his
    // PREF_LINNUM turns his line number 4 into "#04".
    EXPECT_THAT(args(talker, MSG_TALK), ElementsAre("#04", "[", "Alice", "]", "hi", ""));
    // His prompt comes once, from the end of his own input, not from the echo.
    const std::string text = d.text(talker);
    // Both searches below return npos when the prompt is missing and would then compare equal, so
    // its presence is checked first.
    EXPECT_NE(text.find(area(talker)->profile.prompt), std::string::npos);
    EXPECT_EQ(text.find(area(talker)->profile.prompt), text.rfind(area(talker)->profile.prompt));
    EXPECT_TRUE(d.got(other, MSG_TALK));
}

TEST_F(DeliveryTest, BracketsFollowTheTalkersClass) {
    struct row {
        uint8_t cls;
        const char* left;
        const char* right;
    };
    const row rows[] = {{UC_DEMO, "(", ")"}, {UC_NORMAL, "[", "]"}, {UC_SYSOP, "<", ">"}};
    const int talker = enter("Alice");
    const int rec = enter("Bob");
    for (const row& r : rows) {
        // The class is changed between talks of the same caller, so the brackets must come from
        // his class at the time of each talk. Bob's class stays the same throughout.
        area(talker)->user_class = r.cls;
        say(talker, "x y");
        EXPECT_EQ(arg(rec, MSG_TALK, 1), r.left);
        EXPECT_EQ(arg(rec, MSG_TALK, 3), r.right);
    }
}

// Channel 3 has a talker and a member; watchers sit in channel 5.
class WatchTest : public DeliveryTest {
protected:
    void SetUp() override {
        make_channel(3, "Three");
        make_channel(5, "Five");
        talker = enter("Alice");
        // All three listeners take actions, so when one of them misses an action the reason is his
        // channel or his watch, not his preference.
        member = enter("Bob", PREF_ACTION);
        watcher = enter("Carol", PREF_ACTION);
        bystander = enter("Dan", PREF_ACTION);
        put(talker, 3);
        put(member, 3);
        put(watcher, 5);
        put(bystander, 5);
        set_add(area(watcher)->profile.watched_channels, 3);
        // The watch is written straight into the set and not typed as a command, so placed is
        // called again after it, as put does after a change of channel.
        placed(watcher);
    }
    int talker = -1, member = -1, watcher = -1, bystander = -1;
};

TEST_F(WatchTest, AWatcherGetsTalkAndActionsWithTheChannelNameButNoNotices) {
    say(talker, "hello");
    EXPECT_THAT(numbered(member), ElementsAre(MSG_TALK));
    EXPECT_THAT(numbered(watcher), ElementsAre(MSG_WATCHED_TALK));
    // A watched talk carries the usual talk arguments with the channel name ahead of them. The
    // empty second one is the line number Carol has not asked for.
    EXPECT_THAT(args(watcher, MSG_WATCHED_TALK), ElementsAre("Three", "", "[", "Alice", "]", "hello", ""));
    EXPECT_EQ(after(watcher, MSG_WATCHED_TALK), std::string(GREY) + area(watcher)->profile.prompt);
    EXPECT_THAT(numbered(bystander), IsEmpty());

    say(talker, ">all hi");
    EXPECT_THAT(args(watcher, MSG_WATCHED_ADDRESSED), ElementsAre("Three", "", "[", "Alice", "]", "you", "hi"));

    // The member gets the number passed in, 270, while the watcher gets message 273 with the
    // channel name ahead of the same text.
    deliver(DK_ACTION, talker, 270, 0, -1, "Alice waves", nullptr);
    EXPECT_THAT(numbered(member), ElementsAre(270));
    EXPECT_THAT(args(watcher, MSG_WATCHED_ACTION), ElementsAre("Three", "Alice waves", ""));
    EXPECT_THAT(numbered(bystander), IsEmpty());

    // The channel's notices and chat-wide notices do not come through the watch.
    deliver(DK_CHANNEL, talker, 179, 0, -1, nullptr);
    EXPECT_THAT(numbered(member), ElementsAre(179));
    EXPECT_THAT(numbered(watcher), IsEmpty());
    deliver(DK_NOTICE, talker, 53, 1, talker, "hi");  // nobody takes notices here
    EXPECT_THAT(numbered(watcher), IsEmpty());
}

TEST_F(WatchTest, AJailedWatcherGetsNothingUnlessHeIsAChatSysop) {
    line_flags_of(watcher) |= LF_JAILED;
    say(talker, "hello");
    EXPECT_THAT(numbered(watcher), IsEmpty());
    EXPECT_TRUE(set_has(area(watcher)->profile.watched_channels, 3));  // kept for his release

    // The jail flag is still set here, so the class alone lets the talk through.
    area(watcher)->user_class = UC_SYSOP;
    say(talker, "hello");
    EXPECT_THAT(numbered(watcher), ElementsAre(MSG_WATCHED_TALK));

    // The class goes back to normal before the flag is cleared, so the last talk arrives because
    // of the release alone. The watch works again without being set a second time.
    area(watcher)->user_class = UC_NORMAL;
    line_flags_of(watcher) &= ~LF_JAILED;
    say(talker, "hello");
    EXPECT_THAT(numbered(watcher), ElementsAre(MSG_WATCHED_TALK));
}

TEST_F(WatchTest, TheIgnoreSetStopsTalkAndActionsButNotNotices) {
    // The set belongs to the listener and holds the line of the caller he ignores.
    set_add(area(member)->ignored, talker);
    set_add(area(watcher)->ignored, talker);
    say(talker, "hello");
    EXPECT_THAT(numbered(member), IsEmpty());
    EXPECT_THAT(numbered(watcher), IsEmpty());
    deliver(DK_ACTION, talker, 270, 0, -1, "Alice waves");
    EXPECT_THAT(numbered(member), IsEmpty());
    deliver(DK_CHANNEL, talker, 179, 0, -1, nullptr);
    EXPECT_THAT(numbered(member), ElementsAre(179));

    // A talker with his echo on who ignores himself does not get it either.
    area(talker)->profile.prefs |= PREF_ECHOON;
    // This first talk proves that the echo arrives, so its absence after the next change can only
    // come from the ignore set.
    say(talker, "hello");
    EXPECT_TRUE(d.got(talker, MSG_TALK));
    set_add(area(talker)->ignored, talker);
    say(talker, "hello");
    EXPECT_FALSE(d.got(talker, MSG_TALK));
}

TEST_F(WatchTest, TalkInAPrivateRoomReachesOnlyThePartnerAndTheEcho) {
    // Alice and Bob share Bob's room in line mode; Carol watches channel 3,
    // where they came from, Dan sits in it.
    put(bystander, 3);
    // A private room's place number is the base plus its owner's line, so both callers get the
    // same number, built from Bob's line. Their partner fields point at each other.
    put(talker, PRIVATE_ROOM_BASE + member);
    put(member, PRIVATE_ROOM_BASE + member);
    area(talker)->line_partner = static_cast<int16_t>(member);
    area(member)->line_partner = static_cast<int16_t>(talker);
    area(talker)->profile.prefs |= PREF_ECHOON;
    // Both counters are noted first because talk in a room must leave them as they are, whereas
    // channel talk raises them.
    const uint8_t flood = area(talker)->flood_count;
    const int32_t words = area(talker)->profile.stat_talk_words;

    say(talker, "just us");
    // Room talk has a shorter form than channel talk: the name, the text and the extra, with
    // neither line number nor brackets.
    EXPECT_THAT(args(member, MSG_ROOM_TALK), ElementsAre("Alice", "just us", ""));
    EXPECT_THAT(numbered(talker), ElementsAre(MSG_ROOM_TALK));
    EXPECT_THAT(numbered(watcher), IsEmpty());
    EXPECT_THAT(numbered(bystander), IsEmpty());
    EXPECT_EQ(value(area(talker)->flood_count), flood);
    EXPECT_EQ(value(area(talker)->profile.stat_talk_words), words);

    // Alone in his own room a caller reaches only his echo, and without
    // ECHOON nobody at all.
    area(talker)->line_partner = -1;
    put(talker, PRIVATE_ROOM_BASE + talker);
    say(talker, "anyone?");
    EXPECT_THAT(numbered(talker), ElementsAre(MSG_ROOM_TALK));
    EXPECT_THAT(numbered(member), IsEmpty());
    area(talker)->profile.prefs &= ~PREF_ECHOON;
    say(talker, "anyone?");
    EXPECT_THAT(numbered(talker), IsEmpty());
}

TEST_F(DeliveryTest, AnUnderscoreStartsTheLineWithABlank) {
    const int talker = enter("Alice");
    const int rec = enter("Bob");
    say(talker, "_x");
    // The underscore itself is replaced, so "_x" arrives as " x", and the line remains at the chat
    // prompt.
    EXPECT_EQ(arg(rec, MSG_TALK, 4), " x");
    EXPECT_EQ(usroff(talker)->substate, SS_CHAT);
}

TEST_F(DeliveryTest, TalkCountsFloodAndWordsAndCaretsBreakTheLine) {
    const int talker = enter("Alice");
    const int rec = enter("Bob");
    int32_t* total = module_var<int32_t>("total_talk_words");
    // The total belongs to the whole module, so it is compared with its earlier value, while the
    // fresh caller's own counters are checked as plain numbers.
    const int32_t before = *total;
    say(talker, "one two^three");
    // The caret becomes a carriage return and a blank. It also parts words: "one", "two" and
    // "three" count as 3, while the whole line adds 1 to the flood count.
    EXPECT_EQ(arg(rec, MSG_TALK, 4), "one two\r three");
    EXPECT_EQ(value(area(talker)->flood_count), 1);
    EXPECT_EQ(value(area(talker)->profile.stat_talk_words), 3);
    EXPECT_EQ(*total, before + 3);
}

TEST_F(DeliveryTest, AnInvisibleCallerTalksOnlyWithTheOperatorBit) {
    // Ghost and Op differ only in the operator bit. Ghost is told so by message 38 and reaches
    // nobody; Op is heard under his own name although he is invisible too.
    const int ghost = enter("Ghost", 0, {NORMAL_KEY}, USR_INVISIBLE);
    const int op = enter("Op", 0, {NORMAL_KEY}, USR_INVISIBLE | USR_OPERATOR);
    const int rec = enter("Bob");
    say(ghost, "boo");
    EXPECT_THAT(numbered(ghost), ElementsAre(MSG_INVISIBLE_TALK));
    EXPECT_THAT(numbered(rec), IsEmpty());
    say(op, "hello");
    EXPECT_EQ(arg(rec, MSG_TALK, 2), "Op");
}

}  // namespace
}  // namespace murm::test
