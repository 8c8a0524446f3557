// Who each delivery kind reaches, called the way other commands call it:
// targets, channels, preferences, invisible senders, and lines that are not
// at the chat prompt.
#include <algorithm>

#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Sender and target in Main with a member; an outsider in channel 4; a line
// in a live private line; a caller at the host menu.
class KindTest : public DeliveryTest {
protected:
    void SetUp() override {
        make_channel(4, "Four");
        sender = enter("Sender", PREF_ECHOON);
        target = enter("Target", PREF_LONLOF | PREF_ACTION);
        member = enter("Member", PREF_LONLOF | PREF_ACTION);
        outsider = enter("Outsider", PREF_ACTION);
        live = enter("Live", PREF_LONLOF | PREF_ACTION);
        menu = d.logon(Caller{"Menu"});
        put(outsider, 4);
        usroff(live)->substate = SS_LIVE_LINE;
    }
    // The lines among the five in the module that got message msgno.
    std::vector<int> reached(int msgno) const {
        std::vector<int> out;
        for (int line : {sender, target, member, outsider, live, menu}) {
            if (d.got(line, msgno)) out.push_back(line);
        }
        return out;
    }
    int sender = -1, target = -1, member = -1, outsider = -1, live = -1, menu = -1;
};

TEST_F(KindTest, EachKindReachesItsLines) {
    struct expect {
        int kind;
        bool to_target;                // the target argument is Target, else -1
        std::vector<const char*> who;  // names of the lines reached
    };
    const expect rows[] = {
        {DK_EVERYONE, true, {"sender", "member", "outsider"}},
        {DK_EVERYONE, false, {"sender", "target", "member", "outsider"}},
        {DK_NOTICE, true, {"member"}},  // LONLOF only
        {DK_PRIVATE, true, {"target"}},
        {DK_PRIVATE, false, {}},
        {DK_TALK, true, {"sender", "member"}},
        {DK_CHANNEL, false, {"target", "member"}},
        {DK_TALK_TO, true, {"target"}},
        {DK_TALK_TO, false, {}},
        {DK_ACTION, false, {"target", "member"}},  // never the sender
        {DK_ACTION_TO, true, {"target"}},
        {7, true, {"sender", "member", "outsider"}},  // an unknown kind is DK_EVERYONE
    };
    auto line_of = [&](const std::string& n) {
        return n == "sender" ? sender : n == "target" ? target : n == "member" ? member : outsider;
    };
    for (const expect& r : rows) {
        SCOPED_TRACE(::testing::Message() << "kind " << r.kind << (r.to_target ? " to target" : " to -1"));
        deliver(r.kind, sender, 270, 0, r.to_target ? target : -1, "text");
        std::vector<int> want;
        for (const char* n : r.who) want.push_back(line_of(n));
        std::sort(want.begin(), want.end());
        EXPECT_EQ(reached(270), want);
    }
}

TEST_F(KindTest, PreferencesOfTheRecipientGateNoticesAndActions) {
    area(member)->profile.prefs &= static_cast<uint16_t>(~(PREF_LONLOF | PREF_ACTION));
    deliver(DK_NOTICE, sender, 270, 0, -1, "x");
    EXPECT_EQ(reached(270), (std::vector<int>{target}));
    deliver(DK_ACTION, sender, 270, 0, -1, "x");
    EXPECT_EQ(reached(270), (std::vector<int>{target}));
    area(target)->profile.prefs &= static_cast<uint16_t>(~PREF_ACTION);
    deliver(DK_ACTION_TO, sender, 270, 0, target, "x");
    EXPECT_THAT(reached(270), IsEmpty());
}

TEST_F(KindTest, AnInvisibleSenderSendsNoNoticesButTalksWithTheOperatorBit) {
    usroff(sender)->flags = USR_INVISIBLE;
    for (int kind : {DK_NOTICE, DK_CHANNEL}) {
        SCOPED_TRACE(kind);
        deliver(kind, sender, 270, 0, -1, "x");
        EXPECT_THAT(reached(270), IsEmpty());
    }
    usroff(sender)->flags = USR_INVISIBLE | USR_OPERATOR;
    deliver(DK_TALK, sender, MSG_TALK, 1, -1, "hello");
    EXPECT_THAT(reached(MSG_TALK), ElementsAre(sender, target, member));
    deliver(DK_EVERYONE, sender, 270, 0, -1, "x");
    EXPECT_EQ(reached(270).size(), 4u);
}

TEST_F(KindTest, TheFormOfTheMessageFollowsKindAndDecoration) {
    area(sender)->line_no = 3;
    area(target)->profile.prefs |= PREF_LINNUM;
    deliver(DK_PRIVATE, sender, 270, 1, target, "a", "b");
    EXPECT_THAT(args(target, 270), ElementsAre("#03", "[", "Sender", "]", "a", "b"));
    deliver(DK_PRIVATE, sender, 270, 0, target, "a", "b");
    EXPECT_THAT(args(target, 270), ElementsAre("Sender", "a", "b"));
    deliver(DK_ACTION_TO, sender, 270, 1, target, "a", "b");
    EXPECT_THAT(args(target, 270), ElementsAre("a", "b"));
    deliver(DK_PRIVATE, sender, 270, 1, target, nullptr, nullptr);
    EXPECT_THAT(args(target, 270), ElementsAre("#03", "[", "Sender", "]", "", ""));
}

TEST_F(KindTest, ColoursAreRenderedForEachRecipient) {
    // Talk colours differ between two recipients: each copy carries its own.
    area(target)->profile.colors[1] = 10;  // TLKHDL
    area(member)->profile.colors[1] = 12;
    deliver(DK_TALK, sender, MSG_TALK, 1, -1, "hi");
    const std::string t = d.last(target, MSG_TALK)->text;
    const std::string m = d.last(member, MSG_TALK)->text;
    EXPECT_NE(t, m);
    EXPECT_EQ(*module_var<int32_t>("colour_viewer"), sender);
}

TEST_F(DeliveryTest, RecipientsWhoseCopyLooksTheSameShareItOthersGetTheirOwn) {
    make_channel(4, "Four");
    const int talker = enter("Talker");
    // Three alike, then one differing only in a colour, one in the prompt,
    // one in a preference, and one who watches from channel 4.
    std::vector<int> alike;
    for (const char* uid : {"A1", "A2", "A3"}) alike.push_back(enter(uid, PREF_LINNUM));
    const int colour = enter("Colour", PREF_LINNUM);
    const int prompt = enter("Prompt", PREF_LINNUM);
    const int pref = enter("Pref", PREF_LINNUM | PREF_DBLSPC);
    const int watcher = enter("Watcher", PREF_LINNUM);
    for (int line : {alike[0], alike[1], alike[2], colour, pref, watcher}) {
        stzcpy(area(line)->profile.prompt, "same> ", sizeof area(line)->profile.prompt);
    }
    stzcpy(area(prompt)->profile.prompt, "other> ", sizeof area(prompt)->profile.prompt);
    area(colour)->profile.colors[2] = static_cast<uint8_t>(area(colour)->profile.colors[2] == 9 ? 10 : 9);  // TLKMSG
    put(watcher, 4);
    set_add(area(watcher)->profile.watched_channels, MAIN_CHANNEL);
    placed(watcher);

    say(talker, "hi all");
    const std::string shared = d.text(alike[0]);
    for (int line : alike) {
        EXPECT_EQ(d.count(line, MSG_TALK), 1);
        EXPECT_EQ(d.text(line), shared);
    }
    EXPECT_NE(shared.find("hi all"), std::string::npos);
    EXPECT_EQ(d.count(colour, MSG_TALK), 1);
    EXPECT_NE(d.text(colour), shared);
    EXPECT_EQ(d.text(prompt).substr(d.text(prompt).size() - 7), "other> ");
    EXPECT_THAT(numbered(pref), ElementsAre(MSG_BLANK, MSG_TALK));
    EXPECT_THAT(numbered(watcher), ElementsAre(MSG_WATCHED_TALK));
}

}  // namespace
}  // namespace murm::test
