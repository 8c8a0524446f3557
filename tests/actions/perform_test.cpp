// Performing actions: untargeted and targeted actions, the private rule,
// text expansion, "ga", the listing words, and who performs or receives.
#include <string>
#include <vector>

#include "tests/actions/actions_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Lets callers type lines in a shared channel and checks who gets which message: 270 for an action
// seen by the channel, 271 and 272 for the actor and target of a private one, 39 for talk. The
// constructor stores this table and then enters the three callers the tests share. A line that
// cannot be performed mostly falls through to talk, so many tests check both that 270 is missing
// and that 39 came. The flood count tells the paths apart too: an action adds two, talk one.
const std::vector<Action> ACTIONS = {
    {"smile", "", "%f smiles at %t.", "You smile at %t.", "%f smiles.", "You smile."},
    {"poke", "", "%f pokes %t in %T ribs; %E yelps, %H! %F/%I%h%e%i%q.%", "You poke %t.", "%f pokes the air.",
     "You poke the air."},
    {"kiss", "LOVER", "%f kisses %t.", "You kiss %t.", "%f blows a kiss.", "You blow a kiss."},
    {"echo", "", "", "", "%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f%f",
     "You echo."},
};

class PerformTest : public ActionTest {
protected:
    // The order matters: install restarts the host, so the callers can enter only afterwards.
    // Their sexes differ so that the pronoun codes give different words.
    PerformTest() {
        install(ACTIONS);
        alice = enter("Alice", 'F');
        bob = enter("Bob", 'M');
        carol = enter("Carol", 'F');
    }
    // The texts of message msgno a line got, in order.
    std::vector<std::string> texts(int line, int msgno) const {
        std::vector<std::string> out;
        for (const auto& e : d.trace(line)) {
            // A message without arguments still yields an empty entry, so the number of texts
            // equals the number of messages.
            if (e.msgno == msgno) out.push_back(e.args.empty() ? "" : e.args[0]);
        }
        return out;
    }
    int alice = -1, bob = -1, carol = -1;
};

TEST_F(PerformTest, ActionWordAloneInAnyCaseGoesToTheChannelAndAnswersTheActor) {
    say(alice, "SMILE");
    EXPECT_THAT(texts(bob, 270), ElementsAre("Alice smiles."));
    EXPECT_THAT(texts(carol, 270), ElementsAre("Alice smiles."));
    EXPECT_THAT(texts(alice, 270), ElementsAre("You smile."));
    EXPECT_THAT(texts(bob, 39), IsEmpty()) << "not talk";
    EXPECT_EQ(area(alice)->flood_count, 2);
    say(alice, "hello");
    EXPECT_EQ(area(alice)->flood_count, 3) << "talk counts one";
}

TEST_F(PerformTest, TargetedActionAddressesTheTargetAndDescribesItToTheOthers) {
    say(alice, "poke bob");
    EXPECT_THAT(texts(bob, 270), ElementsAre("Alice pokes you in your ribs; you yelps, you! her/her."));
    EXPECT_THAT(texts(carol, 270), ElementsAre("Alice pokes Bob in his ribs; he yelps, him! her/her."));
    EXPECT_THAT(texts(alice, 270), ElementsAre("You poke Bob."));

    // The start of a name is enough when it fits one caller: "car" finds Carol.
    say(bob, "POKE car");
    EXPECT_THAT(texts(carol, 270), ElementsAre("Bob pokes you in your ribs; you yelps, you! his/him."));
    EXPECT_THAT(texts(alice, 270), ElementsAre("Bob pokes Carol in her ribs; she yelps, her! his/him."));
    EXPECT_EQ(area(bob)->flood_count, 2);
}

TEST_F(PerformTest, LastWordThatBeginsPrivateKeepsTheActionBetweenTheTwo) {
    const int pris = enter("Priscilla", 'F');
    struct Case {
        int target;
        const char* typed;
        bool is_private;
    };
    // The last word must be a beginning of "private", from "p" up to the whole word. "privately"
    // runs past it, and in "privat e" the last word is "e", so both stay public.
    const Case cases[] = {
        {bob, "smile bob pri", true},
        {bob, "smile bob PRIVATE", true},
        {bob, "smile bob what a day p", true},
        {pris, "smile pr", true},  // the target word itself is the last word
        {bob, "smile bob privately", false},
        {bob, "smile bob privat e", false},
    };
    for (const Case& k : cases) {
        // Empties the flood count so that the twos of earlier cases do not add up.
        settle();
        say(alice, k.typed);
        // The bystander, who must see nothing of a private action and the third-person text of a
        // public one.
        const int other = k.target == bob ? carol : bob;
        const std::string name = k.target == bob ? "Bob" : "Priscilla";
        if (k.is_private) {
            EXPECT_THAT(texts(k.target, 272), ElementsAre("Alice smiles at you.")) << k.typed;
            EXPECT_THAT(texts(alice, 271), ElementsAre("You smile at " + name + ".")) << k.typed;
            EXPECT_THAT(numbered(other), IsEmpty()) << k.typed;
            EXPECT_FALSE(d.got(k.target, 270)) << k.typed;
        } else {
            EXPECT_THAT(texts(k.target, 270), ElementsAre("Alice smiles at you.")) << k.typed;
            EXPECT_THAT(texts(other, 270), ElementsAre("Alice smiles at " + name + ".")) << k.typed;
            EXPECT_THAT(texts(alice, 270), ElementsAre("You smile at " + name + ".")) << k.typed;
        }
    }
}

TEST_F(PerformTest, WithoutExactlyOneVisibleTargetTheLineIsTalk) {
    // Makes "bo" fit both Bob and Bobby; the actor then gets 224 besides the line going out as
    // talk.
    enter("Bobby", 'M');
    const int ghost = enter("Ghost", 'M', {NORMAL_KEY}, USR_INVISIBLE | USR_OPERATOR);
    struct Case {
        const char* typed;
        bool ambiguous;
    };
    const Case cases[] = {
        {"smile nobody here", false},
        {"smile bo", true},
        {"smile ghost", false},  // an invisible caller is not there to act on
    };
    for (const Case& k : cases) {
        settle();
        say(alice, k.typed);
        EXPECT_THAT(numbered(carol), ElementsAre(39)) << k.typed;
        EXPECT_EQ(arg(carol, 39, 4), k.typed);
        EXPECT_FALSE(d.got(ghost, 270)) << k.typed;
        EXPECT_EQ(d.got(alice, 224), k.ambiguous) << k.typed;
        // The exact 3 relies on the settle above having set the count back to zero.
        EXPECT_EQ(area(alice)->flood_count, 3) << k.typed << ": the action word's two, then one as talk";
    }
}

TEST_F(PerformTest, ActionPreferenceOffNeitherPerformsNorReceives) {
    set_pref(alice, PREF_ACTION, false);
    say(alice, "smile");
    EXPECT_THAT(numbered(bob), ElementsAre(39));
    EXPECT_FALSE(d.got(carol, 270));
    // The preference does not touch the listing, and "kiss" is listed although Alice lacks its
    // key.
    EXPECT_THAT(say(alice, "actions"), ElementsAre(284, 285, 285, 285, 285, 286));

    set_pref(alice, PREF_ACTION, true);
    set_pref(bob, PREF_ACTION, false);
    say(alice, "smile");
    EXPECT_THAT(numbered(bob), IsEmpty());
    EXPECT_TRUE(d.got(carol, 270));
    say(alice, "smile bob");
    EXPECT_THAT(numbered(bob), IsEmpty()) << "the target version is not sent either";
    // Bob's preference silences his own copies; the others still read that he was acted on.
    EXPECT_THAT(texts(carol, 270), ElementsAre("Alice smiles at Bob."));
    EXPECT_THAT(texts(alice, 270), ElementsAre("You smile at Bob."));
}

TEST_F(PerformTest, DemoUsersAndCallersWithoutTheKeyTalkInstead) {
    const int guest = enter("Guest", 'M', {});
    say(guest, "in");  // the second line brings a demo user in
    struct Case {
        int line;
        const char* typed;
        bool performed;
    };
    const int lover = enter("Romeo", 'M', {NORMAL_KEY, "LOVER"});
    // "1smile" is not the word "smile", so it is talk.
    const Case cases[] = {
        {guest, "smile", false},
        {alice, "kiss", false},
        {lover, "kiss", true},
        {alice, "1smile", false},
    };
    for (const Case& k : cases) {
        say(k.line, k.typed);
        EXPECT_EQ(d.got(carol, 270), k.performed) << k.typed;
        EXPECT_EQ(d.got(carol, 39), !k.performed) << k.typed;
        EXPECT_EQ(area(k.line)->flood_count, k.performed ? 2 : 1) << k.typed;
        settle();
    }
}

TEST_F(PerformTest, ExpansionStopsAtTheBufferLimit) {
    const int bart = enter("Bartholomew", 'M');
    say(bart, "echo");
    const std::vector<std::string> got = texts(bob, 270);
    ASSERT_EQ(got.size(), 1u);
    // The name has 11 letters: 23 copies make 253 characters, and two letters of the next fill the
    // 255.
    EXPECT_EQ(got[0].size(), 255u);
    EXPECT_EQ(got[0].substr(0, 22), "BartholomewBartholomew");
}

TEST_F(PerformTest, FreeFormActionWithTheGaKey) {
    say(alice, "ga waves   hello");
    EXPECT_THAT(texts(bob, 270), ElementsAre("Alice waves   hello"));
    EXPECT_THAT(texts(alice, 270), ElementsAre("Alice waves   hello"));
    EXPECT_EQ(area(alice)->flood_count, 2);

    // Without any text after it, the word is answered with 269 to the caller.
    EXPECT_THAT(say(bob, "GA"), ElementsAre(269));

    settle();
    const std::string long_text(200, 'x');
    say(alice, "ga " + long_text);
    // The typed text is cut to 90 characters; the name and the space before it are not counted in
    // that.
    EXPECT_THAT(texts(carol, 270), ElementsAre("Alice " + long_text.substr(0, 90)));

    // Changes the running configuration to a key Alice does not hold, so no restart is needed.
    stzcpy(module_var<config_rec>("config")->gakey, "GAKEY", CONFIG_KEY_SIZE);
    settle();
    say(alice, "ga waves");
    EXPECT_THAT(numbered(bob), ElementsAre(39)) << "without the key ga is an ordinary word";
}

TEST_F(PerformTest, InvisibleCallerWithoutOperatorBitIsStoppedBeforeTheActionCheck) {
    const int ghost = enter("Ghost", 'M', {NORMAL_KEY}, USR_INVISIBLE);
    EXPECT_THAT(say(ghost, "smile"), ElementsAre(38));
    EXPECT_THAT(numbered(bob), IsEmpty());
    // A line refused with 38 adds nothing to the flood count.
    EXPECT_EQ(area(ghost)->flood_count, 0);
    EXPECT_THAT(say(ghost, "actions"), ElementsAre(284, 285, 285, 285, 285, 286)) << "listing comes first";
}

TEST_F(PerformTest, OnlyALineNamingAnActionReadsTheFile) {
    // The next record operation fails once: plain talk must not use it up.
    d.core().inject_record_fault(1, false);
    say(alice, "hello everybody");
    // "smiles" is not "smile": the first word must match a whole name, and names are compared
    // without reading a record.
    say(alice, "smiles are free");
    EXPECT_THAT(numbered(bob), ElementsAre(39));
    settle();
    // Had the talk above used up the fault, this line would be performed and Bob would get 270
    // instead of 39.
    say(alice, "smile");
    EXPECT_THAT(numbered(bob), ElementsAre(39)) << "the unreadable record makes the line talk";
    d.core().clear_record_fault();
    say(alice, "smile");
    EXPECT_THAT(texts(bob, 270), ElementsAre("Alice smiles."));
}

}  // namespace
}  // namespace murm::test
