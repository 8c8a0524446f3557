// The channel table: defaults of a first start, the permanent channels kept
// across a restart, and what moving a line leaves behind (moderation handed
// on or the channel closed, a private line ended).
#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int DEN = FIRST_TEMP_CHANNEL;  // the first channel opened in a test

// A MURMBB.DAT record as stored; empty when there is none.
std::vector<unsigned char> channel_record(char letter) {
    std::vector<unsigned char> rec;
    char key[CHANNEL_KEY_SIZE] = {letter};
    dfaSetBlk(*module_var<host_dfafile*>("board_file"));
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) {
        const auto* b = static_cast<const unsigned char*>(dfaBuffer());
        rec.assign(b, b + dfaLastLen());
    }
    dfaRstBlk();
    return rec;
}

TEST_F(DeliveryTest, AFirstStartHasMainAndJailOnly) {
    const channel_rec* ch = channels();
    EXPECT_STREQ(ch[MAIN_CHANNEL].name, "Main");
    EXPECT_STREQ(ch[MAIN_CHANNEL].topic, "Main Teleconference Area");
    EXPECT_STREQ(ch[MAIN_CHANNEL].key, "");
    EXPECT_STREQ(ch[JAIL_CHANNEL].name, "Jail");
    EXPECT_STREQ(ch[JAIL_CHANNEL].topic, "Rotten Infested Jail Cell");
    EXPECT_STREQ(ch[JAIL_CHANNEL].key, module_config().syskey);
    for (int n = 0; n < CHANNEL_SLOTS; ++n) {
        SCOPED_TRACE(n);
        const bool named = n == MAIN_CHANNEL || n == JAIL_CHANNEL;
        if (!named) {
            EXPECT_EQ(ch[n].name[0], '\0');
        }
        if (n < FIRST_TEMP_CHANNEL) {
            EXPECT_EQ(ch[n].moderator, -1);
            if (!named) {
                EXPECT_STREQ(ch[n].topic, "(public)");
            }
        }
    }
    EXPECT_TRUE(channel_record('a').empty());  // nothing is written before shutdown
}

TEST_F(DeliveryTest, PermanentChannelsOutliveARestartTemporaryOnesDoNot) {
    make_channel(5, "Five");
    stzcpy(channels()[5].topic, "five's topic", sizeof channels()[5].topic);
    stzcpy(channels()[5].key, "GOLD", sizeof channels()[5].key);
    stzcpy(channels()[MAIN_CHANNEL].topic, "changed", sizeof channels()[0].topic);
    make_channel(DEN, "Den");
    d.restart();

    EXPECT_STREQ(channels()[5].name, "Five");
    EXPECT_STREQ(channels()[5].topic, "five's topic");
    EXPECT_STREQ(channels()[5].key, "GOLD");
    EXPECT_STREQ(channels()[MAIN_CHANNEL].topic, "changed");
    EXPECT_EQ(value(channels()[DEN].name[0]), '\0');

    const std::vector<unsigned char> rec = channel_record('f');
    ASSERT_EQ(rec.size(), CHANNEL_KEY_SIZE + sizeof(channel_rec));
    EXPECT_EQ(rec[0], 'f');
    EXPECT_EQ(std::memcmp(rec.data() + CHANNEL_KEY_SIZE, &channels()[5], sizeof(channel_rec)), 0);
    EXPECT_TRUE(channel_record('g').empty());  // free slots are not stored

    // A second shutdown rewrites the record instead of adding one.
    stzcpy(channels()[5].topic, "again", sizeof channels()[5].topic);
    d.restart();
    EXPECT_STREQ(channels()[5].topic, "again");
}

// Alice opens the Den and others come in; then she goes back to Main.
class SuccessionTest : public DeliveryTest {
protected:
    void SetUp() override {
        alice = enter("Alice");
        say(alice, "/mod Den");
        say(alice, "/public");
        ASSERT_EQ(value(area(alice)->cur_channel), DEN);
    }
    int join(const std::string& userid) {
        const int line = enter(userid);
        say(line, "/join den");
        EXPECT_EQ(value(area(line)->cur_channel), DEN);
        return line;
    }
    int alice = -1;
};

TEST_F(SuccessionTest, TheLowestMemberAtThePromptTakesOverAndEveryoneIsTold) {
    const int bob = join("Bob");
    const int carol = join("Carol");
    const int dan = join("Dan");
    name(carol, "\x1b[36mCarol", "Carol");
    area(alice)->profile.prefs |= PREF_EXTCLR;
    usroff(bob)->module_no = 0;  // in a form: does not count

    say(alice, "/t0");
    EXPECT_EQ(value(channels()[DEN].moderator), carol);
    EXPECT_TRUE(d.got(carol, MSG_YOU_MODERATE));
    EXPECT_FALSE(d.got(carol, MSG_NEW_MODERATOR));
    EXPECT_EQ(arg(dan, MSG_NEW_MODERATOR, 0), "\x1b[36mCarol");  // the handle with its colours
    EXPECT_EQ(after(dan, MSG_NEW_MODERATOR), std::string(GREY) + area(dan)->profile.prompt);
    EXPECT_TRUE(d.got(alice, MSG_MODERATOR_MOVED));
    EXPECT_EQ(arg(alice, MSG_MODERATOR_MOVED, 0), "\x1b[36mCarol");
    EXPECT_FALSE(d.got(alice, MSG_NEW_MODERATOR));
    EXPECT_FALSE(d.got(bob, MSG_NEW_MODERATOR));
    EXPECT_STREQ(channels()[DEN].name, "Den");

    // Carol leaves too: Dan is next, and the channel lives on.
    say(carol, "/t0");
    EXPECT_EQ(value(channels()[DEN].moderator), dan);
}

TEST_F(SuccessionTest, TheLastModeratorOutClosesTheChannelAndItsWatches) {
    const int bob = join("Bob");
    const int watcher = enter("Watcher");
    set_add(area(watcher)->profile.watched_channels, DEN);
    placed(watcher);
    usroff(bob)->module_no = 0;  // the only other member is in a form

    say(alice, "/t0");
    EXPECT_THAT(numbered(alice), ::testing::Contains(MSG_CHANNEL_CLOSED));
    EXPECT_EQ(channels()[DEN].name[0], '\0');
    EXPECT_FALSE(set_has(area(watcher)->profile.watched_channels, DEN));
    EXPECT_THAT(numbered(bob), IsEmpty());
}

TEST_F(SuccessionTest, AMemberWhoIsNotTheModeratorLeavesNothingBehind) {
    const int bob = join("Bob");
    say(bob, "/t0");
    EXPECT_EQ(value(channels()[DEN].moderator), alice);
    EXPECT_FALSE(d.got(alice, MSG_NEW_MODERATOR));
    EXPECT_FALSE(d.got(bob, MSG_CHANNEL_CLOSED));
}

TEST_F(DeliveryTest, LeavingAPrivateLineLeavesThePartnerAloneInHisRoom) {
    const int alice = enter("Alice");
    const int bob = enter("Bob", PREF_DBLSPC);
    put(alice, PRIVATE_ROOM_BASE + bob);
    put(bob, PRIVATE_ROOM_BASE + bob);
    area(alice)->line_partner = static_cast<int16_t>(bob);
    area(bob)->line_partner = static_cast<int16_t>(alice);

    say(alice, "/t0");
    EXPECT_EQ(value(area(alice)->cur_channel), MAIN_CHANNEL);
    EXPECT_EQ(value(area(bob)->cur_channel), PRIVATE_ROOM_BASE + bob);
    EXPECT_EQ(value(area(alice)->line_partner), -1);
    EXPECT_EQ(value(area(bob)->line_partner), -1);
    EXPECT_THAT(numbered(bob), ElementsAre(MSG_BLANK, MSG_PARTNER_LEFT));
    EXPECT_EQ(arg(bob, MSG_PARTNER_LEFT, 0), "Alice");
    EXPECT_EQ(usroff(bob)->substate, SS_CHAT);
}

}  // namespace
}  // namespace murm::test
