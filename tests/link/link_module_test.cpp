// The module's side of a linked channel, in the in-process host: which links
// it accepts, what its callers' talk and actions hand to the host (and what
// never leaves), and how lines arriving from the link reach members and
// watchers: the talk rules, the remote ignore set, the filters, the
// notices, the state changes and "/links".
#include <gmock/gmock.h>

#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "host/link.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {
namespace {

constexpr int MAIN = 0;
constexpr int OTHER = 2;  // a permanent channel that is not linked
constexpr int MSG_TALK = 39;
constexpr int MSG_ACTION = 270;
constexpr int MSG_WATCHED_ACTION = 273;
constexpr int MSG_IGNORED = 131;
constexpr int MSG_UNIGNORED = 132;
constexpr int MSG_REMOTE_TALK = 390;
constexpr int MSG_REMOTE_TALK_WATCHED = 391;
constexpr int MSG_REMOTE_JOINED = 392;
constexpr int MSG_REMOTE_LEFT = 393;
constexpr int MSG_REMOTE_HELD = 394;
constexpr int MSG_LINK_DROPPED = 395;
constexpr int MSG_LINK_STATE = 396;
constexpr int MSG_LINKS_HEAD = 397;
constexpr int MSG_LINKS_LINE = 398;
constexpr int MSG_REMOTE_IGNORE_FULL = 399;
constexpr int MSG_LINK_LOST = 400;

using Said = std::tuple<int, std::string, std::string, int>;  // slot, name, text, kind

// Links "Main" before the test body runs and records in said what the module passes to the host,
// so a test can drive either direction: type as a caller and read said, or call arrive() and read
// the callers' output.
class LinkModuleTest : public ChatFixture {
protected:
    LinkModuleTest() : ChatFixture(8) {
        // The callback writes into a member of this object, which is why the destructor has to
        // detach it. It returns 1 for whatever it is given.
        d.core().set_link_out([this](int slot, const std::string& name, const std::string& text, int kind) {
            said.emplace_back(slot, name, text, kind);
            return 1;
        });
        // LINK_CHECK is asked with slot -1 because the slot is the answer: the module looks the
        // name up, links the channel and returns its number. Arrivals for MAIN depend on this
        // having succeeded.
        EXPECT_EQ(arrive(LINK_CHECK, -1, "Main", "#murm"), MAIN);
        stzcpy(module_config().gakey, "", sizeof module_config().gakey);
    }
    // said is destroyed before the base fixture, so a callback left in place could write to a dead
    // vector while the base is torn down.
    ~LinkModuleTest() override { d.core().set_link_out(nullptr); }

    // The result depends on the kind: a LINK_CHECK gives the linked slot or -1, while talk gives 0
    // when taken and -1 when the slot is not linked.
    int arrive(int kind, int slot, const std::string& name, const std::string& text) {
        return d.core().link_arrived(kind, slot, name, text);
    }
    // Enters a caller with these preferences into a channel; output cleared.
    int member(const std::string& userid, uint16_t prefs, int slot) {
        const int line = enter(userid);
        area(line)->profile.prefs = prefs;
        // The channel is written before placed() runs. The tests keep the same order whenever they
        // change cur_channel or watched_channels by hand.
        area(line)->cur_channel = static_cast<int16_t>(slot);
        placed(line);
        // The prompt carries the caller's own name, so a test can tell from the end of the output
        // that it was drawn again.
        stzcpy(area(line)->profile.prompt, (userid + "> ").c_str(), sizeof area(line)->profile.prompt);
        // This clears the output of the other lines too, so enter all the callers before sending
        // the traffic whose output is to be checked.
        d.clear_all();
        return line;
    }

    std::vector<Said> said;
};

TEST_F(LinkModuleTest, OnlyPermanentChannelsAreLinkedAndEachOnce) {
    open_channel(25, "Temp");  // a temporary channel
    struct row {
        const char* name;
        int slot;
    };
    const row rows[] = {
        {"Main", -1},     // linked already
        {"Nowhere", -1},
        {"Temp", -1},
        {"", -1},
        {"jail", 20},     // the jail is a permanent slot too; any case
    };
    for (const auto& r : rows) EXPECT_EQ(arrive(LINK_CHECK, -1, r.name, "#x"), r.slot) << r.name;
    // Lines for a channel that is not linked reach nobody.
    const int bob = member("Bob", PREF_ACTION, OTHER);
    // Bob sits in this channel with actions switched on, so his empty output comes from the
    // refusal and not from an empty room.
    EXPECT_EQ(arrive(LINK_TALK, OTHER, "sue@net", "hi"), -1);
    EXPECT_EQ(arrive(LINK_TALK, 40, "sue@net", "hi"), -1);
    EXPECT_TRUE(d.messages(bob).empty());
}

TEST_F(LinkModuleTest, TalkAndActionsOfALinkedChannelGoToTheHostAndNothingElseDoes) {
    const int al = member("Al", PREF_ACTION, MAIN);
    const int bo = member("Bo", PREF_ACTION, MAIN);
    say_after_tick(al, "hello^there");
    say_after_tick(al, ">Bo psst");
    say_after_tick(al, "ga waves");
    EXPECT_TRUE(d.got(bo, MSG_ACTION));
    // ElementsAre fixes order and count, so one extra call to the host fails too. The "^" goes out
    // as a carriage return and a space. Talk leaves the speaker's name out of the text, but an
    // action carries it inside: "Al waves".
    EXPECT_THAT(said, ::testing::ElementsAre(Said{MAIN, "Al", "hello\r there", LINK_TALK},
                                             Said{MAIN, "Al", ">Bo psst", LINK_TALK},
                                             Said{MAIN, "Al", "Al waves", LINK_ACTION}));
    said.clear();
    say_after_tick(al, ">");  // refused: says nothing
    area(al)->cur_channel = OTHER;
    placed(al);
    say_after_tick(al, "not linked here");
    say_after_tick(al, "ga waves here");
    EXPECT_TRUE(said.empty());
}

TEST_F(LinkModuleTest, ArrivingTalkFollowsTheTalkRulesForEachRecipient) {
    const int member_line = member("Mo", PREF_DBLSPC, MAIN);
    const int watcher = member("Wes", 0, OTHER);
    set_add(area(watcher)->profile.watched_channels, MAIN);
    placed(watcher);
    const int jailed = member("Jo", 0, OTHER);
    set_add(area(jailed)->profile.watched_channels, MAIN);
    placed(jailed);
    // Jo is set up exactly like Wes apart from this flag, so the flag alone explains why he hears
    // nothing from the channel he watches.
    line_flags_of(jailed) |= LF_JAILED;
    const int elsewhere = member("Ed", 0, OTHER);

    EXPECT_EQ(arrive(LINK_TALK, MAIN, "sue@net", "hi there"), 0);
    // The whole list is compared: PREF_DBLSPC puts the spacing message before the talk, and
    // nothing else may be shown.
    EXPECT_EQ(d.messages(member_line), (std::vector<int>{MSG_DOUBLE_SPACE, MSG_REMOTE_TALK}));
    EXPECT_EQ(args(member_line, MSG_REMOTE_TALK), (std::vector<std::string>{"sue@net", "hi there"}));
    EXPECT_THAT(d.text(member_line), ::testing::EndsWith("Mo> "));  // his prompt again
    EXPECT_EQ(args(watcher, MSG_REMOTE_TALK_WATCHED), (std::vector<std::string>{"Main", "sue@net", "hi there"}));
    EXPECT_TRUE(d.messages(jailed).empty());
    EXPECT_TRUE(d.messages(elsewhere).empty());
}

TEST_F(LinkModuleTest, ArrivingActionsNeedTheActionPreference) {
    const int with = member("Ann", PREF_ACTION, MAIN);
    const int without = member("Ben", 0, MAIN);
    const int watcher = member("Wes", PREF_ACTION, OTHER);
    set_add(area(watcher)->profile.watched_channels, MAIN);
    placed(watcher);
    // Unlike an outgoing action, an arriving one has no name in its text. The module puts it in
    // front, so "waves" is shown as "sue@net waves".
    arrive(LINK_ACTION, MAIN, "sue@net", "waves");
    EXPECT_EQ(arg(with, MSG_ACTION, 0), "sue@net waves");
    EXPECT_TRUE(d.messages(without).empty());
    EXPECT_EQ(arg(watcher, MSG_WATCHED_ACTION, 1), "sue@net waves");
}

TEST_F(LinkModuleTest, ARemoteNameIsIgnoredByNameUntilToggledBack) {
    const int bob = member("Bob", 0, MAIN);
    const int cy = member("Cy", 0, MAIN);
    // Typed in mixed case on purpose: the entry must match "sue@net" as it arrives, and the
    // lower-case command further down must remove the same entry.
    EXPECT_THAT(say(bob, "/n Sue@Net"), ::testing::ElementsAre(MSG_IGNORED));
    arrive(LINK_TALK, MAIN, "sue@net", "one");
    EXPECT_FALSE(d.got(bob, MSG_REMOTE_TALK));
    EXPECT_TRUE(d.got(cy, MSG_REMOTE_TALK));
    EXPECT_THAT(say(bob, "/n sue@net"), ::testing::ElementsAre(MSG_UNIGNORED));
    arrive(LINK_TALK, MAIN, "sue@net", "two");
    EXPECT_EQ(arg(bob, MSG_REMOTE_TALK, 1), "two");

    // The set is bounded and says so; a new caller on the line starts empty.
    for (int i = 0; i < 8; ++i) say(bob, "/n x" + std::to_string(i) + "@net");
    // sue@net was toggled off again, so x0 to x7 fill the eight places and x8 is the ninth name.
    EXPECT_THAT(say(bob, "/n x8@net"), ::testing::ElementsAre(MSG_REMOTE_IGNORE_FULL));
    d.hangup(bob);
    const int again = member("Di", 0, MAIN);
    // The check on the emptied set means something only if Di gets Bob's old line, where x0@net
    // was ignored.
    ASSERT_EQ(again, bob);
    arrive(LINK_TALK, MAIN, "x0@net", "hello");
    EXPECT_TRUE(d.got(again, MSG_REMOTE_TALK));
}

TEST_F(LinkModuleTest, OnlyPrintableTextAndColourSequencesReachTheScreen) {
    const int bob = member("Bob", 0, MAIN);
    // CP437 characters (from 0x80 up) are text; in a name they are not.
    arrive(LINK_TALK, MAIN, "s\x07ue\x82@net", "a\x07" "b\x1b[2Jc\x1b[1;31mred\x1b[0m\x1b]0;t\x07!\x01\x7f caf\x82");
    // The bell, \x01 and \x7f vanish, and the clear-screen sequence goes as a whole, while the
    // colour sequences stay. Of the title sequence only the escape and "]" are removed, so "0;t"
    // remains as plain text. The name loses its \x82, the text keeps it.
    EXPECT_EQ(args(bob, MSG_REMOTE_TALK),
              (std::vector<std::string>{"sue@net", "abc\x1b[1;31mred\x1b[0m0;t! caf\x82"}));
    d.clear_all();
    arrive(LINK_TALK, MAIN, "sue@net", "\x1b[0m\x07");  // nothing to see
    EXPECT_FALSE(d.got(bob, MSG_REMOTE_TALK));
    // Cut to the most the host passes: a colour sequence the cut would split
    // is left out whole, never passed on unfinished.
    d.clear_all();
    // Three bytes are left after the letters, but the colour sequence takes seven. A plain cut
    // would leave an escape, "[" and "1" at the end, so the expected text stops at the last "a".
    arrive(LINK_TALK, MAIN, "sue@net", std::string(LINK_TEXT_MAX - 3, 'a') + "\x1b[1;31mX");
    ASSERT_TRUE(d.got(bob, MSG_REMOTE_TALK));
    EXPECT_EQ(args(bob, MSG_REMOTE_TALK)[1], std::string(LINK_TEXT_MAX - 3, 'a'));
}

TEST_F(LinkModuleTest, ADirtyWordDropsTheRemoteLineWithAnAuditEntry) {
    stzcpy(module_config().dirty_words[2], "darn", sizeof module_config().dirty_words[2]);
    const int bob = member("Bob", PREF_ACTION, MAIN);
    // The entries are counted from here, so whatever the setup has already audited does not
    // matter.
    const std::size_t before = d.audit().size();
    // The word is in capitals and split by a colour sequence, so a match needs the sequence
    // skipped and the case ignored.
    arrive(LINK_TALK, MAIN, "sue@net", "what a D\x1b[1mARN day");
    arrive(LINK_ACTION, MAIN, "sue@net", "darns");
    EXPECT_TRUE(d.messages(bob).empty());
    ASSERT_EQ(d.audit().size(), before + 2);
    EXPECT_EQ(d.audit()[before].first, "Murmelan: dirty word from a link");
    EXPECT_THAT(d.audit()[before].second, ::testing::HasSubstr("sue@net in Main"));
    arrive(LINK_TALK, MAIN, "sue@net", "a fine day");
    EXPECT_TRUE(d.got(bob, MSG_REMOTE_TALK));
}

TEST_F(LinkModuleTest, TheTranslatingChannelTranslatesArrivingTalkAsItsOwn) {
    // The unnamed stream is closed at the end of this statement, so the table is complete on disk
    // before restart() runs.
    std::ofstream(d.data_dir() + "/MURMELAN.XLT", std::ios::binary) << "hello|howdy|\n";
    restart();
    open_channel(3, "ebonix");
    ASSERT_EQ(arrive(LINK_CHECK, -1, "ebonix", "#eb"), 3);
    // The restart has dropped the link made in the constructor; otherwise this second check of
    // "Main" would return -1.
    ASSERT_EQ(arrive(LINK_CHECK, -1, "Main", "#murm"), MAIN);
    const int here = member("Bob", 0, 3);
    const int main_line = member("Mo", 0, MAIN);
    arrive(LINK_TALK, 3, "sue@net", "Hello you");
    arrive(LINK_TALK, MAIN, "sue@net", "Hello you");
    // "Hello" matches the table's "hello" in spite of the capital, and the translated line ends in
    // a space that the untranslated one in Main lacks.
    EXPECT_EQ(arg(here, MSG_REMOTE_TALK, 1), "howdy you ");
    EXPECT_EQ(arg(main_line, MSG_REMOTE_TALK, 1), "Hello you");
}

TEST_F(LinkModuleTest, NoticesStatesAndTheLinksListing) {
    const int bob = member("Bob", 0, MAIN);
    const int ed = member("Ed", 0, OTHER);
    arrive(LINK_JOIN, MAIN, "eve@net", "#murm");
    arrive(LINK_PART, MAIN, "eve@net", "#murm");
    arrive(LINK_HELD, MAIN, "#murm", "5");
    arrive(LINK_DROPPED, MAIN, "#murm", "3");
    arrive(LINK_LOST, MAIN, "boardA\x1b[2J", "64\x07");  // another board's lines lost
    EXPECT_EQ(d.messages(bob), (std::vector<int>{MSG_REMOTE_JOINED, MSG_REMOTE_LEFT, MSG_REMOTE_HELD, MSG_LINK_DROPPED,
                                                 MSG_LINK_LOST}));
    EXPECT_EQ(args(bob, MSG_REMOTE_JOINED), (std::vector<std::string>{"eve@net", "#murm"}));
    EXPECT_EQ(arg(bob, MSG_REMOTE_HELD), "5");
    EXPECT_EQ(arg(bob, MSG_LINK_DROPPED), "3");
    // The arguments are swapped on the way: the board arrives as the name and the count as the
    // text, but the message takes the count first. Both are stripped of control sequences.
    EXPECT_EQ(args(bob, MSG_LINK_LOST), (std::vector<std::string>{"64", "boardA"}));
    EXPECT_TRUE(d.messages(ed).empty());  // notices are for members only

    // The members hear when the link comes up and when it goes, not of the steps between.
    d.clear_all();
    // Six reports give two messages: the second "up" changes nothing, and "connecting" is not
    // announced even after "down", though it is kept for the listing.
    for (const char* s : {"connecting", "joining", "up", "up", "down", "connecting"}) arrive(LINK_STATE, MAIN, "#murm", s);
    const auto states = all_args(bob, MSG_LINK_STATE);
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], (std::vector<std::string>{"#murm", "up"}));
    EXPECT_EQ(states[1], (std::vector<std::string>{"#murm", "down"}));

    arrive(LINK_NAMES, MAIN, "#murm", "eve carl");
    d.clear_all();
    say(ed, "/links");
    EXPECT_EQ(arg(ed, MSG_LINKS_HEAD), "1");
    // Ed is not in the linked channel and still gets its line. It shows the last state reported,
    // "connecting", and the 2 is the number of names in "eve carl".
    EXPECT_EQ(args(ed, MSG_LINKS_LINE), (std::vector<std::string>{"Main", "#murm", "connecting", "2", "eve carl"}));
}

TEST(LinkModuleUnlinked, WithoutLinksNothingGoesToTheHostAndLinksListsNone) {
    // A driver of its own is used because the fixture would already have linked Main.
    Driver d(4);
    std::vector<Said> said;
    d.core().set_link_out([&said](int slot, const std::string& name, const std::string& text, int kind) {
        said.emplace_back(slot, name, text, kind);
        return 1;
    });
    const int al = d.enter(caller("Al", DEMO_KEYS));
    d.type(al, "");  // past the demo notice
    d.type(al, "hello");
    d.clear(al);
    d.type(al, "/links");
    EXPECT_TRUE(said.empty());
    EXPECT_TRUE(d.got(al, MSG_LINKS_HEAD));
    EXPECT_FALSE(d.got(al, MSG_LINKS_LINE));
    // said was declared after the driver and is destroyed first, so the callback that refers to it
    // must be gone by then.
    d.core().set_link_out(nullptr);
}

}  // namespace
}  // namespace murm::test
