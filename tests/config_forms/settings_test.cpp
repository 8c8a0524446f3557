// A caller's own settings through the driver: the preference form ("/set"
// alone) with its logon-channel check, the text settings ("/set" and a
// word), and the colour form ("/color").
#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <tuple>

#include "tests/config_forms/forms_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

// Types settings commands and form answers as one caller and checks the messages he reads and the
// profile held in memory for his line; the last test also reads his record back from the profile
// file. Forms are answered one question at a time, by field number, with the fields not named
// keeping what they offer. The tables of commands run on one caller without a reset between rows,
// so a later row may rest on what an earlier one left, and their order matters. Module defaults
// are checked as well where a caller's change could have leaked into them.
constexpr const char* NO_LOGON_CHANNEL = "You may not logon to that channel!";

// Slot 3 is named here so that the tests have a permanent channel besides Main and the jail that
// an ordinary caller may pick, by number or by name.
class SettingsTest : public FormsTest {
protected:
    SettingsTest() {
        stzcpy(channels()[3].name, "Three", sizeof channels()[3].name);
        user = normal("User");
    }
    // Looks the profile up on each call, so a check placed after a command reads what that command
    // left in memory, not a copy taken earlier.
    user_profile& own() { return area(user)->profile; }
    int user = -1;
};

// Answers are matched loosely: "off" and "ON" both count, and "th" is enough to find Three, which
// is stored as slot number 3 and not as the text typed.
TEST_F(SettingsTest, PreferenceFormStoresTheSwitchesAndTexts) {
    d.clear_all();
    fill(user, "/set", PREFS_FIELDS,
         {{P_DBLSPC, "off"}, {P_LINNUM, "ON"}, {P_LGNCHN, "th"}, {P_ENTCMD, "/s"}, {P_PROMPT, "> "},
          {P_HELLO, "Hi!"}, {P_BYEBYE, "Bye!"}});
    EXPECT_TRUE(d.got(user, SCREEN_PREFS));
    EXPECT_THAT(numbered(user), ::testing::Contains(MSG_SAVED));
    // Two switches move in opposite directions and the whole word is compared, so a form that
    // disturbed some other switch would fail here too.
    EXPECT_EQ(value(own().prefs), (CFG_DEFAULT_PREFS & ~PREF_DBLSPC) | PREF_LINNUM);
    EXPECT_EQ(value(own().logon_channel), 3);
    EXPECT_STREQ(own().enter_cmd, "/s");
    EXPECT_STREQ(own().prompt, "> ");
    EXPECT_STREQ(own().hello, "Hi!");
    EXPECT_STREQ(own().byebye, "Bye!");
    EXPECT_EQ(value(module_config().def_prefs), CFG_DEFAULT_PREFS);  // the defaults stay
    EXPECT_STREQ(module_config().def_hello, "Hello everyone!");
}

// Walks one field through good and bad answers. A good one shows by the form going on to the next
// question, a bad one by the same question coming back with the old channel still on offer.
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Starting each row from slot 3 makes the old answer known: a refusal has to offer [Three]
        // again, and the rows that end in slot 0 prove that a new value was written.
        own().logon_channel = 3;
        d.type(user, "/set");
        // Accepts the fields ahead of the logon channel as they stand; the clear after it leaves
        // just the reply to this one answer in the output.
        skip(user, P_LGNCHN);
        d.clear(user);
        d.type(user, c.typed);
        if (!c.accepted) {
            EXPECT_NE(d.text(user).find(NO_LOGON_CHANNEL), std::string::npos) << d.text(user);
            EXPECT_EQ(last_text(user), "Channel to enter chat in [Three]: ");
            // The form is still open after a refusal, so it has to be left before the next row can
            // type "/set" as a command.
            d.type(user, "/quit");
            continue;
        }
        EXPECT_EQ(last_text(user), "Command of an empty line [/ss]: ");
        // The form keeps the channel's full name whatever was typed: "ma", "0" and "/clear" all
        // become "Main". The slot number is seen only in the saved profile.
        EXPECT_EQ(form_answer(user, "LGNCHN"), c.shown_next);
        // Takes the remaining fields as offered, counted from the one now being asked up to the
        // last, so that the form closes and saves.
        type_all(user, typing(PREFS_FIELDS - P_ENTCMD, {}));
        EXPECT_EQ(value(own().logon_channel), c.slot);
    }
    // A sysop may choose the jail.
    fill(op, "/set", PREFS_FIELDS, {{P_LGNCHN, "jail"}});
    // Slot 20 is the jail, the same name that was refused to the ordinary caller above.
    EXPECT_EQ(value(area(op)->profile.logon_channel), 20);
}

// "/clear" empties the answer, which this field does not take: the question returns with the old
// greeting still on offer, and quitting leaves the profile as it was.
TEST_F(SettingsTest, PreferenceFormRefusesEmptyGreetings) {
    d.type(user, "/set");
    skip(user, P_HELLO);
    d.type(user, "/clear");
    EXPECT_EQ(last_text(user), "Hello [Hello everyone!]: ");
    d.type(user, "/quit");
    EXPECT_STREQ(own().hello, "Hello everyone!");
}

// Each row lists the complete run of message numbers, so an extra or missing message fails as well
// as a wrong one. Words may be shortened: "ch" reaches the chat switch, "co" the colour switch,
// and a bare "O" counts as off.
TEST_F(SettingsTest, TextSettings) {
    struct Case {
        const char* typed;
        std::vector<int> messages;
        std::function<void()> check;
    };
    // Reads the switches at the time of the call, so each check sees the state after its own
    // command.
    const auto prefs = [this] { return value(own().prefs); };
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
             // Still 0 from "/set channel main" a few rows up: neither the refused numbers nor the
             // jail has changed it.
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
        // Rows run in order on the same profile. For example, "/set hello" without a text must
        // leave the greeting set one row earlier, and "a^b" is stored with the caret turned into a
        // carriage return and a blank.
        EXPECT_EQ(say(user, c.typed), c.messages);
        if (c.check) c.check();
    }
    // The view shows the values set above.
    say(user, "/set view");
    // One entry for each row of the view, thirteen in all, matching the run of 134s expected
    // above. The enter command is empty here because "/set enter none" came after "/set enter /s".
    const auto rows = all_args(user, 134);
    ASSERT_EQ(rows.size(), 13u);
    EXPECT_EQ(rows[2], (std::vector<std::string>{"#", "ON"}));
    EXPECT_EQ(rows[8], (std::vector<std::string>{"Logon channel:", "Main"}));
    EXPECT_EQ(rows[11], (std::vector<std::string>{"Enter command:", ""}));
}

// The caller's colours are all set to 1 and the last default to 9, so a copy that stopped short of
// entry 19 would leave a 1 behind and fail the comparison.
TEST_F(SettingsTest, ClrdefCopiesAllTwentyDefaultColours) {
    for (uint8_t& c : own().colors) c = 1;
    module_config().def_colors[19] = 9;
    EXPECT_THAT(say(user, "/set clrdef"), ElementsAre(234));
    EXPECT_EQ(args(user, 234), std::vector<std::string>{"default"});
    EXPECT_EQ(std::memcmp(own().colors, module_config().def_colors, COLOR_ENTRIES), 0);
}

// Colours are typed by name or the beginning of one and stored as numbers: "med" gives 8 and "mag"
// gives 5. A field left alone keeps its number, and the module's default for the first entry is
// not touched.
TEST_F(SettingsTest, ColourFormStoresColourNumbers) {
    d.clear_all();
    d.type(user, "/color");
    EXPECT_TRUE(d.got(user, SCREEN_COLOURS));
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // question begins with the list of choices.
    EXPECT_EQ(last_text(user).rfind("Choices: BLUE GREEN CYAN", 0), 0u);
    EXPECT_NE(last_text(user).find("\nNames [CYAN]: "), std::string::npos);
    EXPECT_NE(last_text(user).find("[CYAN]: "), std::string::npos);  // the default colour 3 by name
    type_all(user, typing(COLOUR_FIELDS, {{0, "med"}, {1, "mag"}, {14, "WHITE"}}));
    EXPECT_THAT(numbered(user), ::testing::Contains(MSG_SAVED));
    EXPECT_EQ(value(own().colors[0]), 8);   // MED.GRAY
    EXPECT_EQ(value(own().colors[1]), 5);   // MAGENTA
    EXPECT_EQ(value(own().colors[14]), 15);
    EXPECT_EQ(value(own().colors[2]), 11);  // kept
    EXPECT_EQ(value(module_config().def_colors[0]), 3);
}

// 200 belongs to no colour name, so the form has nothing of the caller's to show and offers
// LT.GREEN instead. Accepting that answer replaces the 200 with 10.
TEST_F(SettingsTest, ColourFormOffersTheDefaultForANumberNoFormGives) {
    own().colors[1] = 200;
    d.type(user, "/color");
    d.type(user, "");
    // The choices do not fit beside the question: they come on lines of their own.
    EXPECT_EQ(last_text(user),
              "Choices: BLUE GREEN CYAN RED MAGENTA BROWN GRAY MED.GRAY LT.BLUE LT.GREEN\n"
              "LT.CYAN LT.RED PINK YELLOW WHITE\n"
              "Channel talk: names [LT.GREEN]: ");
    // One field fewer than the form has, since the empty line above already answered the first.
    type_all(user, typing(COLOUR_FIELDS - 1, {}));
    EXPECT_EQ(value(own().colors[1]), 10);
}

// Every confirmed change of the caller's own profile is stored at once. When
// it cannot be (the profile file was refused at start, or the rewrite
// fails) he is told so after the confirmation, the change holds for the
// visit, and what is stored stays as it was.
TEST_F(SettingsTest, AConfirmedProfileChangeIsStoredOrSaidNotToBe) {
    constexpr int MSG_NOT_STORED = 338;
    using Field = std::function<std::string(const user_profile&)>;
    // Builds a reader for one text member of the profile. It is generic because the members are
    // arrays of different lengths, and so their member pointers differ in type.
    const auto text = [](auto member) { return Field([member](const user_profile& p) { return std::string(p.*member); }); };
    const auto prefs = [](const user_profile& p) { return std::to_string(value(p.prefs)); };
    // The reader gives the changed part as a string, so that one comparison serves texts, numbers
    // and colour bytes alike. A null reader marks a command that changes nothing.
    struct Case {
        const char* typed;
        int confirmed;
        Field field;  // the part of the profile the command changes, as text
    };
    // Each row with a reader must really change its part, or the check that the new value differs
    // from the old fails. That is why "/watch" comes before "/unwatch".
    const Case cases[] = {
        {"/set hello Hi there", 193, text(&user_profile::hello)},
        {"/set byebye So long", 194, text(&user_profile::byebye)},
        {"/set echo off", 115, prefs},
        {"/set beeps off", 100, prefs},
        {"/set chan 3", 206, [](const user_profile& p) { return std::to_string(value(p.logon_channel)); }},
        {"/set enter /s", 196, text(&user_profile::enter_cmd)},
        {"/set prompt a^b", 199, text(&user_profile::prompt)},
        {"/set clrdef", 234, [](const user_profile& p) { return std::string(p.colors, p.colors + COLOR_ENTRIES); }},
        {"/h Renamed", 44, text(&user_profile::handle)},
        {"/watch Three", 211, [](const user_profile& p) { return std::to_string(set_has(p.watched_channels, 3)); }},
        {"/unwatch Three", 212, [](const user_profile& p) { return std::to_string(set_has(p.watched_channels, 3)); }},
        {"/breset", 259, [](const user_profile& p) { return std::to_string(p.board_lastread[0]); }},
        {"/bnew", 258, [](const user_profile& p) { return std::to_string(p.board_lastread[0]); }},
        {"/set /set hello", 95, nullptr},  // no change: nothing to store, nothing said
    };
    enum class Fault { none, refused_file, rewrite };
    // A reference to the module's own pointer: setting it to null makes the module run as if it
    // had no profile file, and the saved copy puts it back.
    host_dfafile*& profiles = *module_var<host_dfafile*>("profile_file");
    host_dfafile* const file = profiles;
    // A separate caller for each fault, so that no record stored under one fault can be found
    // under another.
    for (const auto& [who, fault] : {std::pair{"Ann", Fault::none}, {"Ben", Fault::refused_file}, {"Cleo", Fault::rewrite}}) {
        SCOPED_TRACE(who);
        user_profile before{};
        // The file is missing just while this caller enters, so he ends up without a stored
        // record; it is back in place before the test reads the file itself.
        if (fault == Fault::refused_file) profiles = nullptr;
        const int line = normal(who);
        profiles = file;
        const bool had = stored_profile(who, &before);
        ASSERT_EQ(had, fault != Fault::refused_file);
        for (uint8_t& c : area(line)->profile.colors) c = 1;  // so that clrdef changes them
        area(line)->profile.board_lastread[0] = 3;             // and /breset the read mark
        boards()[0].last_msg = 6;                              // and /bnew
        for (const Case& c : cases) {
            SCOPED_TRACE(c.typed);
            // Taken before the command, as the value that the change must differ from.
            const std::string old = c.field ? c.field(area(line)->profile) : "";
            if (fault == Fault::refused_file) profiles = nullptr;
            // Set anew for each command and cleared right after it, so that the test's own reading
            // of the record below does not run into the fault.
            if (fault == Fault::rewrite) d.core().inject_record_fault(2, false);  // found, then the rewrite fails
            const std::vector<int> told = say(line, c.typed);
            profiles = file;
            d.core().clear_record_fault();
            // With nothing to store, the single message must come alone even while a fault is in
            // force.
            if (!c.field) {
                EXPECT_EQ(told, std::vector<int>{c.confirmed});
                continue;
            }
            const std::string now = c.field(area(line)->profile);
            EXPECT_NE(now, old) << "the change holds for the visit";
            user_profile stored{};
            const bool found = stored_profile(who, &stored);
            if (fault == Fault::none) {
                EXPECT_EQ(told, std::vector<int>{c.confirmed});
                ASSERT_TRUE(found);
                EXPECT_EQ(c.field(stored), now) << "stored at once";
            } else {
                // The order counts: first the confirmation, then the notice that the change was
                // not stored.
                EXPECT_EQ(told, (std::vector<int>{c.confirmed, MSG_NOT_STORED}));
                // A failed store neither adds a record nor loses one: Ben still has none and Cleo
                // still has hers.
                EXPECT_EQ(found, had);
                if (found) {
                    // Compared with the record read on entering, so changes that failed in earlier
                    // rows must not have slipped in either.
                    EXPECT_EQ(c.field(stored), c.field(before)) << "the stored profile stays";
                }
            }
        }
        // The settings forms of his own profile: "saved" only when it was.
        const std::tuple<const char*, int, std::pair<int, std::string>> forms[] = {
            {"/set", PREFS_FIELDS, {P_HELLO, "By form"}}, {"/color", COLOUR_FIELDS, {0, "red"}}};
        for (const auto& [command, fields, change] : forms) {
            SCOPED_TRACE(command);
            if (fault == Fault::refused_file) profiles = nullptr;
            d.clear(line);
            d.type(line, command);
            // Set after the form is open and just before the answers, so that it meets the save at
            // the end of the form.
            if (fault == Fault::rewrite) d.core().inject_record_fault(2, false);
            type_all(line, typing(fields, {change}));
            profiles = file;
            d.core().clear_record_fault();
            const std::vector<int> told = numbered(line);
            // Exactly one of the two messages may appear, once: "saved" without a fault, "not
            // stored" with one.
            EXPECT_EQ(std::count(told.begin(), told.end(), MSG_SAVED), fault == Fault::none ? 1 : 0);
            EXPECT_EQ(std::count(told.begin(), told.end(), MSG_NOT_STORED), fault == Fault::none ? 0 : 1);
        }
        user_profile stored{};
        if (fault == Fault::none) {
            ASSERT_TRUE(stored_profile(who, &stored));
            EXPECT_STREQ(stored.hello, "By form");
            EXPECT_EQ(value(stored.colors[0]), 4);  // RED
        }
        say(line, "x");
        d.hangup(line);
        // Hanging up with the file back in place must not create a record for Ben, whose profile
        // was not stored when he entered; Ann and Cleo keep theirs.
        EXPECT_EQ(stored_profile(who, &stored), had || fault == Fault::none);
    }
}

}  // namespace
}  // namespace murm::test
