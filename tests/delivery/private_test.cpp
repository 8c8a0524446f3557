// Private messages in the short form ("/" and a name): what the target gets
// and what the sender is told for away, invisible, squelching and absent
// targets; and the caller lookup behind it (numbers, prefixes, ":" for an
// exact name, ambiguity, one character, the longest candidate).
#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST_F(DeliveryTest, ThePrivateMessageAndTheSendersAcknowledgement) {
    const int sender = enter("Alice", PREF_EXTCLR);
    const int target = enter("Bob", PREF_LINNUM);
    name(target, "\x1b[32mBob", "Bob");
    area(sender)->line_no = 9;
    int32_t* total = module_var<int32_t>("total_privates");

    struct row {
        const char* what;
        uint32_t target_flags;   // line flags of the target
        uint16_t user_flags;     // host flags of the target
        const char* away;        // the target's away text
        int ack;                 // what the sender is told
    };
    const row rows[] = {
        {"present", 0, 0, "", MSG_SENT},
        {"away", LF_AFK, 0, "", MSG_SENT_AWAY},
        {"away with a text", LF_AFK, 0, "at lunch", MSG_SENT_AWAY_TEXT},
        {"invisible", 0, USR_INVISIBLE, "", MSG_NOT_IN_CHAT},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        line_flags_of(target) = r.target_flags;
        usroff(target)->flags = r.user_flags;
        stzcpy(away_text(area(target)), r.away, AWAY_TEXT_SIZE);
        const int32_t sent = area(sender)->profile.stat_privates;
        const int32_t all = *total;

        say(sender, "/bob see you at  noon");
        EXPECT_THAT(args(target, MSG_PRIVATE), ElementsAre("#09", "[", "Alice", "]", "see you at  noon", ""));
        EXPECT_EQ(after(target, MSG_PRIVATE), std::string(GREY) + area(target)->profile.prompt);
        EXPECT_THAT(numbered(sender), ElementsAre(r.ack));
        EXPECT_EQ(arg(sender, r.ack, 0), "\x1b[32mBob");  // the sender's view of the name
        if (r.ack == MSG_SENT_AWAY_TEXT) {
            EXPECT_EQ(arg(sender, r.ack, 1), "at lunch");
        }
        EXPECT_EQ(value(area(sender)->profile.stat_privates), sent + 1);
        EXPECT_EQ(*total, all + 1);
        EXPECT_EQ(value(area(sender)->last_private_to), target);
    }
}

TEST_F(DeliveryTest, ASquelchingTargetRefusesAndNothingIsCounted) {
    const int sender = enter("Alice");
    const int target = enter("Bob");
    set_add(area(target)->squelched, sender);
    say(sender, "/bob hi");
    EXPECT_THAT(numbered(sender), ElementsAre(MSG_SQUELCHED));
    EXPECT_EQ(arg(sender, MSG_SQUELCHED, 0), "Bob");
    EXPECT_THAT(numbered(target), IsEmpty());
    EXPECT_EQ(value(area(sender)->profile.stat_privates), 0);
    EXPECT_EQ(value(area(sender)->last_private_to), target);  // a reply meets the same refusal
}

TEST_F(DeliveryTest, ABeepGoesAheadOfThePrivateMessage) {
    const int sender = enter("Alice");
    const int target = enter("Bob", PREF_BEEPPR | PREF_DBLSPC);
    say(sender, "/bob hi");
    EXPECT_THAT(numbered(target), ElementsAre(MSG_BEEP, MSG_BLANK, MSG_PRIVATE));
}

TEST_F(DeliveryTest, LookupFindsCallersByNumberNameAndExactName) {
    const int sender = enter("Alice");
    const int bob = enter("Bob");
    const int smith = enter("Smith");
    name(smith, "Bob Smith", "Bob Smith");
    const int boris = enter("Boris");
    const int kat = enter("Zed");
    name(kat, "\x1b[35mKat", "Kat");
    const int gone = enter("Gone");
    usroff(gone)->module_no = 0;  // inside a form: not at the chat prompt
    area(boris)->line_no = 12;

    struct row {
        const char* typed;
        int to;               // the line that gets message 59, -1 none
        const char* text;     // what it reads
        int told;             // what the sender is told
    };
    const row rows[] = {
        {"/12 hi", boris, "hi", MSG_SENT},
        {"/12   hi", boris, "hi", MSG_SENT},
        {"/99 hi", -1, "", MSG_NOBODY_BY_NAME},       // no line 99: tried as a name
        {"/bob: hi", bob, "hi", MSG_SENT},            // exactly Bob
        {"/bob hi", -1, "", MSG_SEVERAL_MATCH},       // Bob and Bob Smith
        {"/bob smith hi", smith, "hi", MSG_SENT},     // the longest candidate wins
        {"/BOR hi", boris, "hi", MSG_SENT},
        {"/kat hi", kat, "hi", MSG_SENT},             // the handle without its colours
        {"/zed hi", kat, "hi", MSG_SENT},             // the user-id
        {"/zed:", kat, "", MSG_SENT},
        {"/w", -1, "", MSG_NOBODY_BY_NAME},           // one character finds nobody
        {"/gone hi", -1, "", MSG_NOBODY_BY_NAME},
        {"/bob smith and then a very long text follows", smith, "and then a very long text follows", MSG_SENT},
        {"/bobsmithandthenaverylongwordwithnoblank hi", -1, "", MSG_NOBODY_BY_NAME},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        say(sender, r.typed);
        EXPECT_THAT(numbered(sender), ElementsAre(r.told));
        for (int line : {bob, smith, boris, kat, gone}) {
            if (line == r.to) {
                EXPECT_EQ(arg(line, MSG_PRIVATE, 4), r.text);
            } else {
                EXPECT_FALSE(d.got(line, MSG_PRIVATE)) << "line " << line;
            }
        }
    }
    say(sender, "/bob hi");
    EXPECT_EQ(arg(sender, MSG_SEVERAL_MATCH, 0), "2");
}

TEST_F(DeliveryTest, ACallerMayWriteToHimself) {
    const int sender = enter("Alice");
    say(sender, "/alice note");
    EXPECT_EQ(arg(sender, MSG_PRIVATE, 4), "note");
    // His prompt comes once, at the end of his own output.
    const std::string text = d.text(sender);
    EXPECT_EQ(text.find(area(sender)->profile.prompt), text.rfind(area(sender)->profile.prompt));
}

}  // namespace
}  // namespace murm::test
