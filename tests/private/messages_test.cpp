// Private messages in their forms ("/p" with a name, a glued line number or
// a glued name, "//"), the refusal sets ("/x", "/n"), away from the keyboard
// and the profile text.
#include "tests/private/private_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

TEST_F(PrivateTest, PrivateMessageFormsFindTheirTarget) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");
    const int bobby = normal("Bobby");
    const int dash = normal("-Dash-");
    const int monkeys = normal("13Monkeys");
    area(bob)->line_no = 12;

    struct row {
        const char* line;
        int target;             // line that gets message 59, -1 nobody
        const char* text;       // what it gets
        std::vector<int> told;  // what the sender is told
    };
    const row rows[] = {
        {"/p12 hello", bob, "hello", {MSG_SENT}},
        {"/p 12 hello", bob, "hello", {MSG_SENT}},
        {"/p bob: hi there", bob, "hi there", {MSG_SENT}},
        {"/p bobb hi", bobby, "hi", {MSG_SENT}},
        {"/p-Dash- hi", dash, "hi", {MSG_SENT}},
        // No line carries number 13: the digits are tried as a name.
        {"/p13mon howdy", monkeys, "howdy", {MSG_SENT}},
        {"/p bob hi", -1, "", {MSG_SEVERAL}},
        {"/p nobody hi", -1, "", {MSG_NOBODY}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(say(alice, r.line), r.told);
        for (int l : {bob, bobby, dash, monkeys}) {
            EXPECT_EQ(d.got(l, MSG_PRIVATE), l == r.target) << "line " << l;
        }
        if (r.target >= 0) {
            EXPECT_EQ(arg(r.target, MSG_PRIVATE, 4), r.text);
            EXPECT_EQ(value(area(alice)->last_private_to), r.target);
        }
    }
}

TEST_F(PrivateTest, CaretsBecomeLineBreaksInAPrivateMessage) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");
    say(alice, "/p bob one^two");
    EXPECT_EQ(arg(bob, MSG_PRIVATE, 4), "one\r two");
}

TEST_F(PrivateTest, ReplyGoesToTheLastAddresseeAndMeetsHisRefusalAgain) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");

    EXPECT_THAT(say(alice, "// anyone?"), ElementsAre(MSG_NOBODY));

    say(alice, "/p bob first");
    EXPECT_THAT(say(alice, "// second  word"), ElementsAre(MSG_SENT));
    EXPECT_EQ(arg(bob, MSG_PRIVATE, 4), "second  word");
    say(alice, "//glued");
    EXPECT_EQ(arg(bob, MSG_PRIVATE, 4), "glued");

    // Bob refuses Alice: the message and the reply both meet the refusal.
    say(bob, "/x alice");
    EXPECT_THAT(say(alice, "/p bob let me in"), ElementsAre(MSG_SQUELCHED_YOU));
    EXPECT_THAT(say(alice, "// please"), ElementsAre(MSG_SQUELCHED_YOU));
    EXPECT_FALSE(d.got(bob, MSG_PRIVATE));
}

TEST_F(PrivateTest, RefusalTogglesNameTheNewStateEachTime) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");
    const int carol = normal("Carol");
    area(bob)->line_no = 21;

    struct row {
        const char* line;
        int reply;
        bool alice_in;  // Alice in Carol's set afterwards
    };
    // Bob stays squelched throughout, sharing the bit word with Alice.
    say(carol, "/x bob");
    const row squelch[] = {
        {"/x alice", 127, true},
        {"/x alice", 128, false},
        {"/x alice", 127, true},
        {"/x alice", 128, false},
    };
    for (const row& r : squelch) {
        SCOPED_TRACE(r.line);
        EXPECT_THAT(say(carol, r.line), ElementsAre(r.reply));
        EXPECT_EQ(arg(carol, r.reply, 0), "Alice");
        EXPECT_EQ(set_has(area(carol)->squelched, alice), r.alice_in);
        EXPECT_TRUE(set_has(area(carol)->squelched, bob));
        EXPECT_FALSE(set_has(area(carol)->ignored, alice));
    }

    // The glued line number, and "/n" on its own set.
    EXPECT_THAT(say(carol, "/x21"), ElementsAre(128));
    EXPECT_FALSE(set_has(area(carol)->squelched, bob));
    EXPECT_THAT(say(carol, "/n21"), ElementsAre(131));
    EXPECT_TRUE(set_has(area(carol)->ignored, bob));
    EXPECT_THAT(say(carol, "/n bob"), ElementsAre(132));
    EXPECT_FALSE(set_has(area(carol)->ignored, bob));
    EXPECT_THAT(say(carol, "/n nobody"), ElementsAre(MSG_NOBODY));
}

TEST_F(PrivateTest, AnIgnoredCallersTalkIsNotShown) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");
    say(bob, "/n alice");
    say(alice, "hello everybody");
    EXPECT_FALSE(d.got(bob, 39));
    say(bob, "/n alice");
    say(alice, "hello again");
    EXPECT_TRUE(d.got(bob, 39));
}

TEST_F(PrivateTest, AnInvisibleCallerIsAbsentForRefusalsButReachedByPrivateMessages) {
    const int alice = normal("Alice");
    const int ghost = normal("Ghost", USR_INVISIBLE);

    EXPECT_THAT(say(alice, "/x ghost"), ElementsAre(MSG_NOBODY));
    EXPECT_FALSE(set_has(area(alice)->squelched, ghost));
    EXPECT_THAT(say(alice, "/n ghost"), ElementsAre(MSG_NOBODY));
    EXPECT_FALSE(set_has(area(alice)->ignored, ghost));

    // Delivered, but the sender is told nobody is there.
    EXPECT_THAT(say(alice, "/p ghost boo"), ElementsAre(MSG_NOBODY));
    EXPECT_EQ(arg(ghost, MSG_PRIVATE, 4), "boo");
}

TEST_F(PrivateTest, GoingAwayAgainWithinThirtySecondsIsAnnouncedOnce) {
    const int alice = normal("Alice");
    const int bob = normal("Bob");

    EXPECT_THAT(say(alice, "/afk"), ElementsAre(MSG_AWAY));
    EXPECT_EQ(d.count(bob, MSG_AWAY_NOTICE), 1);
    EXPECT_EQ(arg(bob, MSG_AWAY_NOTICE, 0), "Alice");

    // The next line brings her back; going away at once is not announced.
    EXPECT_THAT(say(alice, "/afk gone to^lunch"), ElementsAre(MSG_WELCOME_BACK, MSG_AWAY_BECAUSE));
    EXPECT_EQ(arg(alice, MSG_AWAY_BECAUSE, 0), "gone to\r lunch");
    EXPECT_FALSE(d.got(bob, MSG_AWAY_NOTICE));

    // A private message tells the sender why she is away.
    EXPECT_THAT(say(bob, "/p alice hi"), ElementsAre(MSG_SENT_AWAY_TEXT));
    EXPECT_EQ(arg(bob, MSG_SENT_AWAY_TEXT, 1), "gone to\r lunch");

    // Back, then away again once the tick has forgotten the return.
    say(alice, "back");
    EXPECT_TRUE(d.got(alice, MSG_WELCOME_BACK));
    d.advance(60);
    say(alice, "/afk");
    EXPECT_EQ(d.count(bob, MSG_AWAY_NOTICE), 1);
}

// The away reason shares its bytes with the answers of the full-screen
// forms: going away without a reason after a form must show no reason.
TEST_F(PrivateTest, AwayWithoutAReasonAfterAFormShowsNoReason) {
    constexpr int PREFERENCE_FIELDS = 13;
    Caller plain = caller("Alice");
    plain.ansi = false;  // answers the form one line at a time
    const int alice = enter(plain);
    const int bob = normal("Bob");
    fill(alice, "/set", PREFERENCE_FIELDS, {});
    ASSERT_EQ(substate(alice), SS_CHAT);

    EXPECT_THAT(say(alice, "/afk"), ElementsAre(MSG_AWAY));
    EXPECT_THAT(say(bob, "/p alice hi"), ElementsAre(MSG_SENT_AWAY));
}

TEST_F(PrivateTest, ProfileTextIsStoredAtOnceAndDemoUsersHaveNone) {
    const int alice = normal("Alice");
    const int visitor = demo("Visitor");

    EXPECT_THAT(say(visitor, "/aut hello"), ElementsAre(MSG_NOT_FOR_DEMO));
    EXPECT_EQ(area(visitor)->profile.profile_text[0], '\0');

    user_profile stored{};
    EXPECT_THAT(say(alice, "/aut I like^cats"), ElementsAre(215));
    ASSERT_TRUE(stored_profile("Alice", &stored));
    EXPECT_STREQ(stored.profile_text, "I like\r cats");

    EXPECT_THAT(say(alice, "/aut"), ElementsAre(216));
    ASSERT_TRUE(stored_profile("Alice", &stored));
    EXPECT_STREQ(stored.profile_text, "");
}

// "/aut" says when the profile text could not be stored: the rewrite fails,
// or the visit's profile could not be stored at entry (here the stored one
// could not be read); either way the stored text stays. A record gone
// meanwhile is no fault: nothing is written and the text counts as set.
TEST_F(PrivateTest, ProfileTextThatIsNotStoredIsSaidSo) {
    constexpr int MSG_PROFILE_TEXT_SET = 215;
    constexpr int MSG_PROFILE_TEXT_NOT_STORED = 339;
    enum class Fault { Rewrite, UnstoredVisit, RecordGone };
    struct row {
        const char* userid;
        Fault fault;
        const char* typed;
        int told;
        bool kept;  // the stored record is there with its earlier text
    };
    const row rows[] = {
        {"Ann", Fault::Rewrite, "/aut new", MSG_PROFILE_TEXT_NOT_STORED, true},
        {"Ben", Fault::UnstoredVisit, "/aut new", MSG_PROFILE_TEXT_NOT_STORED, true},
        {"Cleo", Fault::UnstoredVisit, "/aut", MSG_PROFILE_TEXT_NOT_STORED, true},
        {"Dan", Fault::RecordGone, "/aut new", MSG_PROFILE_TEXT_SET, false},
    };
    host_dfafile* profiles = *module_var<host_dfafile*>("profile_file");
    for (const row& r : rows) {
        SCOPED_TRACE(r.userid);
        int line = normal(r.userid);
        say(line, "/aut old");
        user_profile stored{};
        ASSERT_TRUE(stored_profile(r.userid, &stored));
        ASSERT_STREQ(stored.profile_text, "old");
        switch (r.fault) {
        case Fault::Rewrite:
            d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
            break;
        case Fault::UnstoredVisit:
            say(line, "x");
            d.hangup(line);
            line = d.logon(caller(r.userid));
            d.core().inject_record_fault(1, false);  // the read of the profile fails
            d.select_module(line);
            ASSERT_TRUE(in_chat(line));
            area(line)->profile.prefs &= static_cast<uint16_t>(~PREF_DBLSPC);
            break;
        case Fault::RecordGone: {
            char key[sizeof stored.userid] = {};
            stzcpy(key, r.userid, sizeof key);
            dfaSetBlk(profiles);
            const int deleted = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) && dfaDelete();
            dfaRstBlk();
            ASSERT_TRUE(deleted);
            break;
        }
        }
        EXPECT_THAT(say(line, r.typed), ElementsAre(r.told));
        EXPECT_TRUE(in_chat(line));
        EXPECT_EQ(stored_profile(r.userid, &stored), r.kept);
        if (r.kept) {
            EXPECT_STREQ(stored.profile_text, "old");
        }
        say(line, "x");
        d.hangup(line);
    }
}

}  // namespace
}  // namespace murm::test
