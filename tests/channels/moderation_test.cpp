// Temporary channels and their moderation: opening, privacy and invitations,
// topic and name, booting and handing over, and every refusal.
#include <cstring>
#include <string>
#include <vector>

#include "tests/channels/channels_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using ModerationTest = ChannelTest;

constexpr int DEN = FIRST_TEMP_CHANNEL;  // the first channel opened in a test

TEST_F(ModerationTest, ANewChannelIsPrivateUntilInviteOrPublic) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    const int s = sysop("Sam");

    EXPECT_THAT(say(a, "/mod Den"), ElementsAre(66, 68));
    EXPECT_EQ(arg(a, 66, 0), "Den");
    EXPECT_EQ(arg(a, 66, 1), "(private channel)");
    EXPECT_EQ(arg(b, 202, 0), "Alice");  // Main hears where she went
    EXPECT_EQ(arg(b, 202, 1), "Den");
    EXPECT_EQ(place(a), DEN);
    EXPECT_EQ(channels()[DEN].moderator, a);
    EXPECT_EQ(channels()[DEN].key[0], '\0');

    EXPECT_THAT(say(b, "/join den"), ElementsAre(148));
    EXPECT_EQ(place(b), 0);
    say(s, "/join den");  // a chat sysop needs no invitation
    EXPECT_EQ(place(s), DEN);
    EXPECT_EQ(arg(s, 67, 0), "Alice");

    EXPECT_THAT(say(a, "/invite bob"), ElementsAre(149));
    EXPECT_EQ(arg(a, 149, 0), "Bob");
    EXPECT_EQ(arg(b, 176, 0), "Alice");
    EXPECT_EQ(arg(b, 176, 1), "Den");
    EXPECT_EQ(arg(b, 176, 2), "Den");
    say(b, "/join den");
    EXPECT_EQ(place(b), DEN);

    EXPECT_THAT(say(c, "/t21"), ElementsAre(148));
    EXPECT_THAT(say(a, "/public"), ElementsAre(159));
    say(c, "/t21");
    EXPECT_EQ(place(c), DEN);

    // "/private" closes it again, the moderator's own invitation included.
    EXPECT_THAT(say(a, "/private"), ElementsAre(160));
    for (uint32_t w : channels()[DEN].invited) EXPECT_EQ(w, 0u);
}

TEST_F(ModerationTest, StaleInvitationsOfAReusedSlotAreGone) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/public");
    say(a, "/t0");  // alone: the channel closes
    ASSERT_EQ(channels()[DEN].name[0], '\0');
    say(a, "/mod Again");
    EXPECT_THAT(say(b, "/t21"), ElementsAre(148));
}

TEST_F(ModerationTest, LongNamesAreCutButTheInUseTestComparesTheWholeWord) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(a, "/mod Verylongname");
    EXPECT_STREQ(channels()[DEN].name, "Verylong");
    say(b, "/mod Verylongword");  // first 8 characters equal, whole word not
    EXPECT_STREQ(channels()[DEN + 1].name, "Verylong");
    EXPECT_THAT(say(c, "/mod VERYLONG"), ElementsAre(146));
    EXPECT_THAT(say(c, "/mod main"), ElementsAre(146));
    EXPECT_EQ(place(c), 0);
}

TEST_F(ModerationTest, NoFreeTemporarySlot) {
    for (int slot = FIRST_TEMP_CHANNEL; slot < CHANNEL_SLOTS; ++slot) {
        make_permanent(slot, ("t" + std::to_string(slot)).c_str());
        channels()[slot].moderator = 0;
    }
    const int a = normal("Alice");
    EXPECT_THAT(say(a, "/mod Fresh"), ElementsAre(161));
    EXPECT_EQ(place(a), 0);
}

TEST_F(ModerationTest, TopicStoresFortyCharactersWhileTheNoticesCarryAll) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/invite bob");
    say(b, "/t21");
    const std::string typed = "one two three four five six seven eight nine ten eleven twel";
    ASSERT_EQ(typed.size(), 60u);

    EXPECT_THAT(say(a, "/topic " + typed), ElementsAre(152));
    EXPECT_EQ(std::string(channels()[DEN].topic), typed.substr(0, 40));
    EXPECT_EQ(arg(a, 152, 0), typed);
    EXPECT_EQ(arg(b, 151, 0), "Alice");
    EXPECT_EQ(arg(b, 151, 1), typed);
}

TEST_F(ModerationTest, RenameAllowsANameInUseAndJoinByNameFindsTheLowerSlot) {
    make_permanent(4, "Games");
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/invite bob");
    say(b, "/t21");

    EXPECT_THAT(say(a, "/name GamesNight"), ElementsAre(154));
    EXPECT_STREQ(channels()[DEN].name, "GamesNig");
    EXPECT_EQ(arg(a, 154, 0), "GamesNight");
    EXPECT_EQ(arg(b, 155, 1), "GamesNight");
    say(a, "/name Games");
    EXPECT_STREQ(channels()[DEN].name, "Games");

    say(b, "/join games");
    EXPECT_EQ(place(b), 4);
}

TEST_F(ModerationTest, AChatSysopModeratesAPermanentChannelAndItIsKept) {
    make_permanent(3, "Games");
    const int s = sysop("Sam");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(c, "/t3");
    EXPECT_THAT(say(s, "/topic Friday quiz at nine"), ElementsAre(152));
    EXPECT_EQ(arg(b, 151, 1), "Friday quiz at nine");
    say(s, "/name Lobby");
    EXPECT_STREQ(channels()[0].name, "Lobby");
    // Invitations mean nothing for a permanent channel.
    EXPECT_THAT(say(s, "/private"), ElementsAre(160));
    say(c, "/t0");
    EXPECT_EQ(place(c), 0);

    d.restart();
    EXPECT_STREQ(channels()[0].name, "Lobby");
    EXPECT_STREQ(channels()[0].topic, "Friday quiz at nine");
}

TEST_F(ModerationTest, ABootedCallerIsInMainAndHasLostHisInvitation) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    const int m = normal("Mallory");
    say(a, "/mod Den");
    for (const char* who : {"bob", "carol", "mallory"}) say(a, std::string("/invite ") + who);
    say(b, "/t21");
    say(c, "/t21");
    say(m, "/t21");
    say(m, "/watch den");

    EXPECT_THAT(say(a, "/boot mallory"), ElementsAre(167));
    EXPECT_EQ(arg(a, 167, 0), "Mallory");
    EXPECT_EQ(place(m), 0);
    EXPECT_FALSE(invited(DEN, m));
    EXPECT_THAT(numbered(m), ElementsAre(168, 66));
    EXPECT_EQ(arg(m, 168, 0), "Den");
    EXPECT_EQ(arg(m, 66, 0), "Main");
    EXPECT_EQ(arg(b, 164, 0), "Alice");
    EXPECT_EQ(arg(b, 164, 1), "Mallory");
    EXPECT_TRUE(d.got(c, 164));
    EXPECT_FALSE(d.got(m, 164));
    EXPECT_FALSE(d.got(m, 178));  // nobody in Main is told

    EXPECT_THAT(say(m, "/t21"), ElementsAre(148));
    say(a, "/public");
    say(m, "/t21");
    EXPECT_EQ(place(m), DEN);
}

TEST_F(ModerationTest, AssignHandsTheChannelOnAndTheFormerModeratorStays) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(a, "/mod Den");
    say(a, "/public");
    say(b, "/t21");
    say(c, "/t21");

    EXPECT_THAT(say(a, "/assign bob"), ElementsAre(183));
    EXPECT_EQ(arg(a, 183, 0), "Bob");
    EXPECT_EQ(channels()[DEN].moderator, b);
    EXPECT_EQ(arg(b, 184, 0), "Alice");
    EXPECT_FALSE(d.got(b, 185));
    EXPECT_EQ(arg(c, 185, 0), "Alice");
    EXPECT_EQ(arg(c, 185, 1), "Bob");
    EXPECT_EQ(place(a), DEN);
    EXPECT_THAT(say(a, "/topic mine"), ElementsAre(156));
    EXPECT_THAT(say(b, "/topic mine now"), ElementsAre(152));
}

TEST_F(ModerationTest, TheModeratorLeavesWhileTheOnlyOtherMemberIsInAForm) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    say(a, "/mod Den");
    say(a, "/invite bob");
    say(b, "/t21");
    // Bob is inside a full-screen form: the host has him outside the module.
    d.core().user_rec(b).module_no = 0;
    EXPECT_THAT(say(a, "/invite bob"), ElementsAre(63));  // not found while away

    say(a, "/t0");
    EXPECT_TRUE(d.got(a, 190));
    EXPECT_FALSE(d.got(a, 189));
    EXPECT_EQ(channels()[DEN].name[0], '\0');
    EXPECT_EQ(place(b), DEN);  // he comes back to a free slot
}

TEST_F(ModerationTest, AJailedCallerCannotOpenAChannelToGetOut) {
    const int a = normal("Alice");
    const int s = sysop("Sam");
    say(s, "/j alice");
    say(s, "/t20");  // keeps her company, so he would hear her leave
    ASSERT_EQ(place(a), JAIL_CHANNEL);

    EXPECT_THAT(say(a, "/mod Escape"), ElementsAre(81));
    EXPECT_EQ(place(a), JAIL_CHANNEL);
    EXPECT_EQ(channels()[DEN].name[0], '\0');
    EXPECT_FALSE(d.got(s, 202));
}

// A member inside a form when the channel closed comes back to the free slot
// (he does not count as a member while away): a channel opened meanwhile
// must not be put over him, or he would be inside it uninvited.
TEST_F(ModerationTest, ANewChannelIsNotOpenedOverACallerStillInAClosedSlot) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int c = normal("Carol");
    say(a, "/mod Den");
    say(a, "/invite bob");
    say(b, "/t21");
    d.type(b, "/set");
    ASSERT_TRUE(in_form(b));
    say(a, "/t0");
    ASSERT_EQ(channels()[DEN].name[0], '\0');

    say(c, "/mod Fresh");
    EXPECT_EQ(place(c), DEN + 1);
    EXPECT_STREQ(channels()[DEN + 1].name, "Fresh");
    EXPECT_EQ(channels()[DEN].name[0], '\0');

    d.chars(b, "\x1b\x1b");  // leaves the form unsaved
    ASSERT_TRUE(in_chat(b));
    EXPECT_EQ(place(b), DEN);
    d.clear_all();
    d.type(c, "just us here");
    EXPECT_FALSE(d.got(b, 39));

    // Once he has moved on, the slot is free for the next channel.
    say(b, "/t0");
    say(a, "/mod Third");
    EXPECT_EQ(place(a), DEN);
    EXPECT_STREQ(channels()[DEN].name, "Third");
}

// Callers back from forms in a closed slot: nobody moderates it, a chat
// sysop included, so it cannot be revived under the stale moderator of its
// last use (it would then never close).
TEST_F(ModerationTest, NobodyModeratesAClosedSlotTheyCameBackTo) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    const int s = sysop("Sam");
    say(a, "/mod Den");
    say(a, "/invite bob");
    say(b, "/t21");
    say(s, "/t21");
    for (int line : {b, s}) {
        d.type(line, "/set");
        ASSERT_TRUE(in_form(line));
    }
    say(a, "/t0");
    ASSERT_EQ(channels()[DEN].name[0], '\0');
    for (int line : {b, s}) {
        d.chars(line, "\x1b\x1b");
        ASSERT_TRUE(in_chat(line));
        ASSERT_EQ(place(line), DEN);
    }

    const channel_rec before = channels()[DEN];
    for (const char* typed : {"/name Back", "/topic Hello", "/public", "/private", "/invite bob", "/boot bob",
                              "/assign bob"}) {
        SCOPED_TRACE(typed);
        EXPECT_THAT(say(s, typed), ElementsAre(156));
        EXPECT_EQ(std::memcmp(&channels()[DEN], &before, sizeof before), 0);
        EXPECT_EQ(place(b), DEN);
    }

    // Once they have moved on, the slot is free for the next channel.
    say(b, "/t0");
    say(s, "/t0");
    say(a, "/mod Again");
    EXPECT_EQ(place(a), DEN);
}

// The same holds for a permanent slot deleted while a chat sysop was in a
// form there: "/name" would bring it back without the channel editor.
TEST_F(ModerationTest, ADeletedPermanentSlotCannotBeRenamedBack) {
    const int s = sysop("Sam");
    const int op = sysop("Op");
    make_permanent(5, "Quiet");
    say(s, "/t5");
    d.type(s, "/set");
    ASSERT_TRUE(in_form(s));
    ASSERT_THAT(say(op, "/delchan 5"), ElementsAre(251));
    d.chars(s, "\x1b\x1b");
    ASSERT_EQ(place(s), 5);

    EXPECT_THAT(say(s, "/name Back"), ElementsAre(156));
    EXPECT_EQ(channels()[5].name[0], '\0');
}

TEST_F(ModerationTest, NamesAndTopicsRefuseColoursAndControlCharacters) {
    const int a = normal("Alice");
    const int c = normal("Carol");
    say(a, "/mod Den");
    struct Case {
        int who;
        std::string line;
        int msg;
    };
    const std::vector<Case> cases = {
        {c, "/mod \x1b[1mRed", 145},
        {c, "/mod Ring\a", 145},
        {a, "/name \x1b[31mDen", 157},
        {a, "/topic a \x1b[5mblinking\x1b[0m topic", 158},
        {a, "/topic ring\a the bell", 158},
    };
    // The host keeps control bytes out of typed lines; an interceptor (as the
    // typing keys are, inserting colour codes) hands them on.
    const host_chi_routine pass_all = [](int, int ch) { return ch; };
    btuchi(a, pass_all);
    btuchi(c, pass_all);
    for (const Case& k : cases) {
        const channel_rec before = channels()[DEN];
        d.clear_all();
        d.type(k.who, k.line);
        EXPECT_EQ(numbered(k.who), std::vector<int>{k.msg}) << k.line;
        EXPECT_EQ(std::memcmp(&before, &channels()[DEN], sizeof before), 0) << k.line;
        EXPECT_EQ(channels()[DEN + 1].name[0], '\0') << k.line;
    }
}

// Every refusal of the moderation commands, each from the same starting
// point, and nothing changes after any of them.
class RefusalTest : public ChannelTest {
protected:
    void SetUp() override {
        a = normal("Alice");
        b = normal("Bob");
        c = normal("Carol");
        s = sysop("Sam");
        shade = sysop("Shade", USR_INVISIBLE);
        guest = demo("Guest");
        say(a, "/mod Den");
        say(a, "/invite bob");
        say(b, "/t21");
        say(s, "/t21");
        normal("Bobby");  // after the invitation, which names Bob by his first letters
    }
    int line_of(const std::string& who) const {
        const std::pair<const char*, int> lines[] = {
            {"alice", a}, {"bob", b}, {"carol", c}, {"sam", s}, {"guest", guest}};
        for (const auto& [name, line] : lines) {
            if (who == name) return line;
        }
        return -1;
    }
    int a = -1, b = -1, c = -1, s = -1, shade = -1, guest = -1;
};

TEST_F(RefusalTest, EachRefusalShowsItsMessageAndChangesNothing) {
    struct Case {
        const char* who;
        const char* line;
        std::vector<int> msgs;
    };
    const std::vector<Case> cases = {
        {"carol", "/topic hello", {156}},  // not a moderator
        {"carol", "/name Mine", {156}},
        {"carol", "/public", {156}},
        {"carol", "/private", {156}},
        {"bob", "/topic hello", {156}},    // a member, not the moderator
        {"bob", "/invite carol", {156}},
        {"bob", "/boot sam", {156}},
        {"bob", "/assign sam", {156}},
        {"carol", "/invite bob", {180}},   // not in a temporary channel
        {"carol", "/boot bob", {180}},
        {"carol", "/assign bob", {180}},
        {"alice", "/invite nobody", {63}},
        {"alice", "/invite shade", {63}},  // invisible
        {"alice", "/boot shade", {63}},
        {"alice", "/invite bo", {224}},    // Bob and Bobby: the lookup's message only
        {"alice", "/invite alice", {166}},
        {"alice", "/boot alice", {166}},
        {"alice", "/assign alice", {166}},
        {"alice", "/boot carol", {165}},   // not in the channel
        {"alice", "/assign carol", {165}},
        {"sam", "/boot alice", {201}},     // the moderator stays, even for a sysop
        {"guest", "/mod Fun", {50}},
        {"alice", "/mod Fun", {162}},
        {"carol", "/mod main", {146}},
        {"carol", "/mod DEN", {146}},
    };
    for (const Case& k : cases) {
        const int who = line_of(k.who);
        ASSERT_GE(who, 0) << k.who;
        std::vector<char> before(reinterpret_cast<char*>(channels()),
                                 reinterpret_cast<char*>(channels() + CHANNEL_SLOTS));
        std::vector<int> places;
        for (int n = 0; n < nterms; ++n) places.push_back(place(n));

        EXPECT_EQ(say(who, k.line), k.msgs) << k.who << ": " << k.line;
        EXPECT_EQ(std::memcmp(before.data(), channels(), before.size()), 0) << k.line;
        for (int n = 0; n < nterms; ++n) EXPECT_EQ(place(n), places[n]) << k.line << " line " << n;
        for (int n = 0; n < nterms; ++n) {
            if (n != who) {
                EXPECT_TRUE(numbered(n).empty()) << k.line << " line " << n;
            }
        }
    }
}

}  // namespace
}  // namespace murm::test
