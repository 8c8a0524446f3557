// A caller's own settings through the driver: the preference form ("/set"
// alone) with its logon-channel check, the text settings ("/set" and a
// word), and the colour form ("/color").
#include <gmock/gmock.h>

#include <functional>

#include "tests/config_forms/forms_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

// The form refuses in plain text, so its refusal is looked for in the caller's output; the typed
// "/set channel" command refuses with numbered messages instead.
constexpr const char* NO_LOGON_CHANNEL = "You may not logon to that channel!";

// Slot 3 gets a name so that the tests have an ordinary channel to choose besides Main and Jail.
// Forms stay in the line-by-line mode set by the base fixture, so each typed line answers one
// question.
class SettingsTest : public FormsTest {
protected:
    SettingsTest() {
        stzcpy(channels()[3].name, "Three", sizeof channels()[3].name);
        user = normal("User");
    }
    // A reference into the caller's live area: a test can plant a value before a form opens and
    // read the stored result after it closes.
    user_profile& own() { return area(user)->profile; }
    int user = -1;
};

TEST_F(SettingsTest, PreferenceFormStoresTheSwitchesAndTexts) {
    d.clear_all();
    fill(user, "/set", PREFS_FIELDS,
         {{P_DBLSPC, "off"}, {P_LINNUM, "ON"}, {P_LGNCHN, "th"}, {P_ENTCMD, "/s"}, {P_PROMPT, "> "},
          {P_HELLO, "Hi!"}, {P_BYEBYE, "Bye!"}});
    EXPECT_TRUE(d.got(user, SCREEN_PREFS));
    EXPECT_THAT(numbered(user), ::testing::Contains(MSG_SAVED));
    // The whole word is compared, so a change to a switch that was not answered fails too.
    EXPECT_EQ(value(own().prefs), (CFG_DEFAULT_PREFS & ~PREF_DBLSPC) | PREF_LINNUM);
    EXPECT_EQ(value(own().logon_channel), 3);
    EXPECT_STREQ(own().enter_cmd, "/s");
    EXPECT_STREQ(own().prompt, "> ");
    EXPECT_STREQ(own().hello, "Hi!");
    EXPECT_STREQ(own().byebye, "Bye!");
    EXPECT_EQ(value(module_config().def_prefs), CFG_DEFAULT_PREFS);  // the defaults stay
    EXPECT_STREQ(module_config().def_hello, "Hello everyone!");
}

TEST_F(SettingsTest, LogonChannelAnswersOfThePreferenceForm) {
    struct Case {
        const char* typed;
        bool accepted;
        const char* shown_next;  // the answer as the form keeps it, seen in the next question
        int slot;                // stored slot when saved
    };
    const Case cases[] = {
        {"0", true, "Main", 0},
        {"ma", true, "Main", 0},
        {"/clear", true, "Main", 0},  // an empty answer is the beginning of Main
        {"3", true, "Three", 3},
        {"Jail", false, "", 0},    // the jail needs the sysop key
        {"19", false, "", 0},      // a free slot
        {"25", false, "", 0},      // not a permanent slot
        {"nowhere", false, "", 0},
    };
    // Every case starts from slot 3, so a refused answer must offer "Three" again and a stored 0
    // can only come from the answer typed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        own().logon_channel = 3;
        d.type(user, "/set");
        // Eight switches precede the logon channel (position 8), so eight Enters bring its
        // question up.
        skip(user, P_LGNCHN);
        d.clear(user);
        d.type(user, c.typed);
        if (!c.accepted) {
            EXPECT_NE(d.text(user).find(NO_LOGON_CHANNEL), std::string::npos) << d.text(user);
            // A refusal repeats the question with the old answer still offered; the form stays
            // open, and "/quit" is needed before the next case can open it again.
            EXPECT_EQ(last_text(user), "Channel to enter chat in [Three]: ");
            d.type(user, "/quit");
            continue;
        }
        EXPECT_EQ(last_text(user), "Command of an empty line [/ss]: ");
        EXPECT_EQ(form_answer(user, "LGNCHN"), c.shown_next);
        // The form now waits at the enter command, position 9, so 13 - 9 = 4 Enters and "save"
        // finish it. The slot is checked only after that.
        type_all(user, typing(PREFS_FIELDS - P_ENTCMD, {}));
        EXPECT_EQ(value(own().logon_channel), c.slot);
    }
    // A sysop may choose the jail.
    fill(op, "/set", PREFS_FIELDS, {{P_LGNCHN, "jail"}});
    EXPECT_EQ(value(area(op)->profile.logon_channel), 20);
}

TEST_F(SettingsTest, PreferenceFormRefusesEmptyGreetings) {
    d.type(user, "/set");
    skip(user, P_HELLO);
    // An emptied greeting is refused and the same question returns with the old text, which also
    // survives quitting.
    d.type(user, "/clear");
    EXPECT_EQ(last_text(user), "Hello [Hello everyone!]: ");
    d.type(user, "/quit");
    EXPECT_STREQ(own().hello, "Hello everyone!");
}

// The rows run in order on one caller and build on each other: the refused channels expect the 0
// left by "main", and a bare "/set hello" expects the text set just before it. Moving or dropping
// a row can break later ones, and the view at the end as well.
TEST_F(SettingsTest, TextSettings) {
    struct Case {
        const char* typed;
        std::vector<int> messages;
        std::function<void()> check;
    };
    const auto prefs = [this] { return value(own().prefs); };
    // Abbreviations overlap: "ch" is the chat switch but "chan" the logon channel, and "o" or "of"
    // counts as off. The enter command keeps only its first word, whereas a greeting keeps its
    // double blanks. A "^" in the prompt is stored as a carriage return and a blank.
    const Case cases[] = {
        {"/set echo on", {114}, [&] { EXPECT_NE(prefs() & PREF_ECHOON, 0); }},
        {"/set echo of", {115}, [&] { EXPECT_EQ(prefs() & PREF_ECHOON, 0); }},
        {"/set ECHO O", {115}, [&] { EXPECT_EQ(prefs() & PREF_ECHOON, 0); }},
        {"/set echo yes", {98}, [this] { EXPECT_EQ(args(user, 98), std::vector<std::string>{"echo"}); }},
        {"/set ch on", {106}, [&] { EXPECT_NE(prefs() & PREF_OKCHAT, 0); }},
        {"/set co off", {117}, [&] { EXPECT_EQ(prefs() & PREF_EXTCLR, 0); }},
        {"/set # on", {122}, [&] { EXPECT_NE(prefs() & PREF_LINNUM, 0); }},
        {"/set chan 3", {206}, [this] { EXPECT_EQ(value(own().logon_channel), 3); }},
        {"/set channel main", {206}, [this] { EXPECT_EQ(value(own().logon_channel), 0); }},
        {"/set channel 25", {205}, [this] { EXPECT_EQ(value(own().logon_channel), 0); }},
        {"/set channel 7", {205}, nullptr},                 // a free slot
        {"/set channel jail", {147}, [this] {  // the refusal of the channel's key
             EXPECT_EQ(value(own().logon_channel), 0);
         }},
        {"/set channel", {204}, nullptr},
        {"/set enter /s /sf", {196}, [this] { EXPECT_STREQ(own().enter_cmd, "/s"); }},
        {"/set enter none", {197}, [this] { EXPECT_STREQ(own().enter_cmd, ""); }},
        {"/set enter", {195}, nullptr},
        {"/set hello Hi there  all", {193}, [this] { EXPECT_STREQ(own().hello, "Hi there  all"); }},
        {"/set hello", {191}, [this] { EXPECT_STREQ(own().hello, "Hi there  all"); }},
        {"/set byebye So long", {194}, [this] { EXPECT_STREQ(own().byebye, "So long"); }},
        {"/set prompt a^b", {199}, [this] { EXPECT_STREQ(own().prompt, "a\r b"); }},
        {"/set prompt nonesuch", {200}, [this] { EXPECT_STREQ(own().prompt, ""); }},
        {"/set colorful", {95}, nullptr},
        {"/set view", {133, 134, 134, 134, 134, 134, 134, 134, 134, 134, 134, 134, 134, 134, 135}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(say(user, c.typed), c.messages);
        // Rows that only check the messages carry no function, and calling an empty std::function
        // throws.
        if (c.check) c.check();
    }
    // The view shows the values set above.
    say(user, "/set view");
    const auto rows = all_args(user, 134);
    // This must stop the test on a wrong count, because the lines below index up to row 11.
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"#", "ON"}));
    EXPECT_EQ(rows[8], (std::vector<std::string>{"Logon channel:", "Main"}));
    EXPECT_EQ(rows[11], (std::vector<std::string>{"Enter command:", ""}));
}

TEST_F(SettingsTest, ClrdefCopiesAllTwentyDefaultColours) {
    // With 1 everywhere and 9 in the last default, a copy that covers only the colour form's 15
    // fields leaves 1 against 9 at index 19 and fails.
    for (uint8_t& c : own().colors) c = 1;
    module_config().def_colors[19] = 9;
    EXPECT_THAT(say(user, "/set clrdef"), ElementsAre(234));
    EXPECT_EQ(args(user, 234), std::vector<std::string>{"default"});
    EXPECT_EQ(std::memcmp(own().colors, module_config().def_colors, COLOR_ENTRIES), 0);
}

TEST_F(SettingsTest, ColourFormStoresColourNumbers) {
    d.clear_all();
    d.type(user, "/color");
    EXPECT_TRUE(d.got(user, SCREEN_COLOURS));
    EXPECT_EQ(last_text(user).rfind("Choices: BLUE GREEN CYAN", 0), 0u);
    EXPECT_NE(last_text(user).find("\nNames [CYAN]: "), std::string::npos);
    EXPECT_NE(last_text(user).find("[CYAN]: "), std::string::npos);  // the default colour 3 by name
    // A beginning in any case picks a colour, and the stored number is its place in the list of
    // choices counted from 1: BLUE is 1, MAGENTA 5, MED.GRAY 8, WHITE 15.
    type_all(user, typing(COLOUR_FIELDS, {{0, "med"}, {1, "mag"}, {14, "WHITE"}}));
    EXPECT_THAT(numbered(user), ::testing::Contains(MSG_SAVED));
    EXPECT_EQ(value(own().colors[0]), 8);   // MED.GRAY
    EXPECT_EQ(value(own().colors[1]), 5);   // MAGENTA
    EXPECT_EQ(value(own().colors[14]), 15);
    EXPECT_EQ(value(own().colors[2]), 11);  // kept
    EXPECT_EQ(value(module_config().def_colors[0]), 3);
}

TEST_F(SettingsTest, ColourFormOffersTheDefaultForANumberNoFormGives) {
    // The choices end at 15, so 200 has no name to offer. The form offers LT.GREEN instead, and
    // saving with Enter alone replaces 200 by 10.
    own().colors[1] = 200;
    d.type(user, "/color");
    d.type(user, "");
    // The choices do not fit beside the question: they come on lines of their own.
    EXPECT_EQ(last_text(user),
              "Choices: BLUE GREEN CYAN RED MAGENTA BROWN GRAY MED.GRAY LT.BLUE LT.GREEN\n"
              "LT.CYAN LT.RED PINK YELLOW WHITE\n"
              "Channel talk: names [LT.GREEN]: ");
    // The first question was already passed with Enter, which leaves 14 answers and "save".
    type_all(user, typing(COLOUR_FIELDS - 1, {}));
    EXPECT_EQ(value(own().colors[1]), 10);
}

}  // namespace
}  // namespace murm::test
