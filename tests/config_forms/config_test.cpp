// The sysop's configuration commands through the driver: who opens "/config",
// what its form stores, the limits it refuses, the LOGGING directory, the
// defaults of new profiles ("/config2", "/config3"), the dirty words, "/lock",
// "/si" and "/ver", and leaving forms without saving or by hanging up.
#include <gmock/gmock.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/config_forms/forms_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

// Message numbers, compared below with what the driver recorded for a line. They have to match the
// numbers the module sends, or the checks that a message was not received would pass for nothing.
constexpr int MSG_LOCKED = 137;
constexpr int MSG_UNLOCKED = 138;
constexpr int MSG_VERSION = 203;
constexpr int MSG_SYSTEM_INFO = 287;
constexpr int MSG_LOCKED_OUT = 268;
constexpr int MSG_CONFIG_NOT_STORED = 338;

// The rows share the same callers and run in order, so a row that opens a form has to close it
// again before the next one types.
TEST_F(FormsTest, ConfigOpensForAnOperatorSysopTypingTheWordAlone) {
    const int plain_sysop = sysop("Plain");
    const int user = normal("User");
    struct Case {
        const char* who;
        int line;
        const char* typed;
        bool opens;
    };
    // The refusals differ in one thing at a time: the right caller with a second word after the
    // command, then the right word from callers without the right. "/dw" is the exception that
    // needs no operator bit.
    const Case cases[] = {
        {"operator sysop, upper case", op, "/CONFIG", true},
        {"operator sysop, a second word", op, "/config now", false},
        {"sysop without the operator bit", plain_sysop, "/config", false},
        {"normal user", user, "/config", false},
        {"operator sysop, /config2", op, "/Config2", true},
        {"operator sysop, /config3", op, "/config3", true},
        {"sysop without the operator bit, /config2", plain_sysop, "/config2", false},
        {"any sysop, /dw", plain_sysop, "/dw", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.who);
        // Drops what earlier rows left, so that the screen and the watcher's notice found below
        // belong to this command.
        d.clear_all();
        d.type(c.line, c.typed);
        const std::vector<int> shown = d.messages(c.line);
        // A form shows itself by a message numbered 300 to 308. The range accepts any form's
        // screen, so this tells whether one opened, not which.
        const bool screen = std::find_if(shown.begin(), shown.end(), [](int m) { return m >= 300 && m <= 308; }) !=
                            shown.end();
        EXPECT_EQ(screen, c.opens);
        EXPECT_EQ(in_form(c.line), c.opens);
        // The watcher stays in chat and is told when somebody goes into a form. A refused command
        // must not give him that notice either.
        EXPECT_EQ(d.got(watcher, MSG_INTO_FORM), c.opens);
        // Typed only when a form is open; after a refusal the caller is still in chat and the word
        // would go there instead.
        if (c.opens) d.type(c.line, "/quit");
        EXPECT_TRUE(in_chat(c.line));
    }
}

// The answers are typed in the opposite or in mixed case, so a value stored as typed would fail:
// "sysop" must become "SYSOP" and "/WHO" must become "/who".
TEST_F(FormsTest, ConfigStoresKeysInUpperCaseAndCommandWordsInLowerCase) {
    d.clear_all();
    fill(op, "/config", CONFIG_FIELDS,
         {{C_SYSKEY, "sysop"}, {C_NMLKEY, "Normal"}, {C_IDTKEY, "jerk"}, {C_GLOCMD, "/WHO"},
          {C_CHXCMD, "/Gals"}, {C_GUYCMD, "/GUYS"}, {C_NMLCAR, "7"}, {C_DMOTIM, "600"}, {C_GAKEY, "actor"}});
    EXPECT_THAT(numbered(op), ::testing::Contains(MSG_SAVED));
    EXPECT_TRUE(in_chat(op));
    const config_rec& c = module_config();
    EXPECT_STREQ(c.syskey, "SYSOP");
    EXPECT_STREQ(c.nmlkey, "NORMAL");
    EXPECT_STREQ(c.idtkey, "JERK");
    EXPECT_STREQ(c.glocmd, "/who");
    EXPECT_STREQ(c.chxcmd, "/gals");
    EXPECT_STREQ(c.guycmd, "/guys");
    EXPECT_STREQ(c.gakey, "ACTOR");
    // The limit arrays are indexed by class of caller: 0 demo, 1 normal, 2 sysop. The 7 given for
    // C_NMLCAR therefore lands at index 1.
    EXPECT_EQ(value(c.caret_limit[1]), 7);
    EXPECT_EQ(value(c.dmotim), 600);
    // Kept answers are stored as they were.
    EXPECT_EQ(value(c.left_bracket[0]), '(');
    EXPECT_EQ(value(c.flood_limit[0]), 3);
    EXPECT_EQ(value(c.caret_limit[2]), 100);  // the sysop's own entries are on no form
    EXPECT_EQ(value(c.flood_limit[2]), 255);
    // The stored record is the one in memory.
    dfaSetBlk(genbb);
    // The record in memory serves as the search key. With no destination given, the record found
    // is left in the file's buffer, where the next line compares it byte for byte with the one in
    // memory.
    ASSERT_EQ(dfaAcqLock(nullptr, &c, 0, DFA_GET_EQUAL), 1);
    EXPECT_EQ(std::memcmp(dfaBuffer(), &c, sizeof c), 0);
    dfaRstBlk();
}

TEST_F(FormsTest, DemoCaretLimitZeroLeavesCaretsAsTyped) {
    fill(op, "/config", CONFIG_FIELDS, {{C_DMOCAR, "0"}});
    EXPECT_EQ(value(module_config().caret_limit[0]), 0);
    const int guest = demo("Guest");
    say(guest, "a^b");
    // The talk message carries the typed text as its fifth argument. It is read from the watcher's
    // copy, so the caret is checked as another caller receives it.
    EXPECT_EQ(args(watcher, MSG_TALK).at(4), "a^b");
}

// Tries both sides of the lower limit: 1 is refused and the same question returns with the old
// value 3 in brackets, while 2 is taken and the next question follows.
TEST_F(FormsTest, ConfigRefusesADemoFloodLimitBelowTwo) {
    d.type(op, "/config");
    skip(op, C_DMOLIN);  // up to DMOLIN, whose question comes next
    d.clear(op);
    d.type(op, "1");
    EXPECT_NE(d.text(op).find("from 2 to 255"), std::string::npos) << d.text(op);
    EXPECT_EQ(last_text(op), "Demo users' lines per 2 seconds [3]: ");
    d.type(op, "2");
    EXPECT_EQ(last_text(op), "Normal users' lines per 2 seconds [5]: ");
    // The form stands at C_NMLLIN, so only CONFIG_FIELDS - C_NMLLIN answers are left, plus the
    // closing choice that saves. The full count would type more lines than the form asks for.
    type_all(op, typing(CONFIG_FIELDS - C_NMLLIN, {}));
    EXPECT_EQ(value(module_config().flood_limit[0]), 2);
}

// A bracket is a single character, with zero for none. The demo left one is cleared while the demo
// right one keeps its ')', so the two sides are stored independently.
TEST_F(FormsTest, ClearingABracketStoresZero) {
    fill(op, "/config", CONFIG_FIELDS, {{C_DMOLFT, "/clear"}, {C_SYSRGT, "}"}});
    EXPECT_EQ(value(module_config().left_bracket[0]), '\0');
    EXPECT_EQ(value(module_config().right_bracket[2]), '}');
    EXPECT_EQ(value(module_config().right_bracket[0]), ')');
}

// Runs the test body in a temporary current directory and restores it.
class CurrentDirectory {
public:
    CurrentDirectory() : old_(std::filesystem::current_path()) {
        // mkdtemp writes the name it chose over the six X's, so the template has to be a writable
        // string and not a literal.
        std::string tmpl = (std::filesystem::temp_directory_path() / "murm-cwd-XXXXXX").string();
        // A failure throws before the current directory is changed, so nothing needs restoring
        // although the destructor will not run.
        if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot make a temporary directory");
        dir_ = tmpl;
        std::filesystem::current_path(dir_);
    }
    ~CurrentDirectory() {
        // Goes back first, so that the process is not standing in the directory it is about to
        // remove.
        std::filesystem::current_path(old_);
        // The overload taking an error code reports a failed removal there instead of throwing out
        // of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path old_;
    std::filesystem::path dir_;
};

TEST_F(FormsTest, LoggingMakesItsDirectoryOnceAndSaysNothingOfIt) {
    // Has to be in place before the form is saved: the module makes its logging directory under
    // the current directory, which would otherwise be wherever the tests were started.
    CurrentDirectory cwd;
    const std::filesystem::path log_dir = cwd.path() / "MURMELAN";
    d.clear_all();
    fill(op, "/config", CONFIG_FIELDS, {{C_LOGGING, "y"}});
    EXPECT_TRUE(std::filesystem::is_directory(log_dir));
    EXPECT_EQ(value(module_config().flags) & CFG_LOGGING, CFG_LOGGING);
    // A marker file: it would be gone if the second save removed the directory and made a new one.
    std::ofstream(log_dir / "kept.txt") << "x";
    d.clear_all();
    fill(op, "/config", CONFIG_FIELDS, {{C_LOGGING, "YES"}});
    EXPECT_TRUE(std::filesystem::exists(log_dir / "kept.txt"));  // the same directory, not made again
    EXPECT_THAT(numbered(op), ElementsAre(SCREEN_CONFIG, MSG_SAVED));  // and nothing said about it
    // With both switches answered no, the whole flags word must be zero, not just the logging bit.
    fill(op, "/config", CONFIG_FIELDS, {{C_LOGGING, "n"}, {C_ENBLTIM, "no"}});
    EXPECT_EQ(value(module_config().flags), 0);
}

TEST_F(FormsTest, DefaultPreferencesChangeOnlyNewProfiles) {
    const int old = normal("Old");
    d.type(old, "x");  // leaves with his stored profile
    fill(op, "/config2", PREFS_FIELDS, {{P_LINNUM, "on"}, {P_ECHOON, "off"}, {P_HELLO, "Hi all"}, {P_ENTCMD, "/sc"}});
    // The old defaults with one bit added and one taken away. Comparing the whole word also shows
    // that the preferences not answered were kept.
    const uint16_t expected = (CFG_DEFAULT_PREFS | PREF_LINNUM) & ~PREF_ECHOON;
    EXPECT_EQ(value(module_config().def_prefs), expected);
    EXPECT_STREQ(module_config().def_hello, "Hi all");
    EXPECT_STREQ(module_config().def_entcmd, "/sc");
    EXPECT_EQ(value(area(op)->profile.prefs), CFG_DEFAULT_PREFS);  // the sysop's own stay
    EXPECT_STREQ(area(op)->profile.hello, "Hello everyone!");

    // Old comes back with the profile stored when he left, so he still has the former defaults.
    // Newbie has no stored profile and is given the new ones.
    const int back = normal("Old");
    EXPECT_EQ(value(area(back)->profile.prefs), CFG_DEFAULT_PREFS);
    const int fresh = normal("Newbie");
    EXPECT_EQ(value(area(fresh)->profile.prefs), expected);
    EXPECT_STREQ(area(fresh)->profile.hello, "Hi all");

    // The defaults survive a restart: the stored record was rewritten.
    d.restart();
    use_normal_key();
    EXPECT_EQ(value(module_config().def_prefs), expected);
}

// Colours are typed as names and stored as numbers: "lt.r" gives 12 and "blue" gives 1. Both ends
// of the table are changed, entries 0 and 14.
TEST_F(FormsTest, DefaultColoursChangeOnlyTheDefaults) {
    fill(op, "/config3", COLOUR_FIELDS, {{0, "lt.r"}, {14, "blue"}});
    EXPECT_EQ(value(module_config().def_colors[0]), 12);
    EXPECT_EQ(value(module_config().def_colors[14]), 1);
    EXPECT_EQ(value(module_config().def_colors[1]), 10);  // kept
    EXPECT_EQ(value(area(op)->profile.colors[0]), 3);     // the sysop's own stay
}

// Position 0 of the form is the key and the words follow from 1, so answer n is stored at
// dirty_words[n - 1]: answer 10, "heck", is found at index 9.
TEST_F(FormsTest, DirtyWordsFormStoresTheKeyInUpperCaseAndTheWordsAsTyped) {
    fill(op, "/dw", DIRTY_FIELDS, {{0, "clean"}, {1, "Darn"}, {10, "heck"}});
    EXPECT_STREQ(module_config().nd_key, "CLEAN");
    EXPECT_STREQ(module_config().dirty_words[0], "Darn");
    EXPECT_STREQ(module_config().dirty_words[9], "heck");
    EXPECT_STREQ(module_config().dirty_words[1], "");
}

// An answer longer than the entry it is stored in is refused with the most
// it may be and asked again, never cut short unseen when it is stored.
TEST_F(FormsTest, AnswersLongerThanTheirEntriesAreRefused) {
    struct Case {
        const char* command;
        int position;  // of the refused answer, in the order asked
        std::string refused;
        const char* question;
        const char* reason;
    };
    // The refused answers are exactly one character too long, for example 16 where 15 fit or 2
    // where one does, so dropping a single character reaches the limit itself.
    const Case cases[] = {
        {"/config", C_NMLKEY, std::string(16, 'K'), "Key of normal users [NORMAL]: ", "at most 15 characters."},
        {"/config", C_DMOLFT, "((", "Demo users' left bracket [(]: ", "one character at most."},
        {"/set", P_PROMPT, std::string(30, 'p'), "Prompt []: ", "at most 29 characters."},
        {"/set", P_HELLO, std::string(60, 'h'), "Hello [Hello everyone!]: ", "at most 59 characters."},
        {"/config2", P_ENTCMD, std::string(10, 'c'), "Command of an empty line [/ss]: ", "at most 9 characters."},
        {"/dw", 0, std::string(16, 'n'), "Callers with this key may say them []: ", "at most 15 characters."},
        {"/dw", 1, std::string(16, 'w'), "Word 1 []: ", "at most 15 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.question);
        d.type(op, c.command);
        skip(op, c.position);
        d.clear(op);
        d.type(op, c.refused);
        // The same question with the old value still in brackets shows that the answer was not
        // taken, not even in part.
        EXPECT_EQ(last_text(op), c.question);
        EXPECT_NE(d.text(op).find(c.reason), std::string::npos) << d.text(op);
        d.type(op, c.refused.substr(1));  // one character less is taken
        EXPECT_NE(last_text(op), c.question);
        // Leaves without saving, so that the answer just accepted does not change the bracketed
        // defaults which later rows expect.
        d.type(op, "/quit");
        EXPECT_TRUE(in_chat(op));
    }
}

// A configuration whose rewrite fails is in effect for the run but is not
// reported as saved, and the audit trail says it was not stored.
TEST_F(FormsTest, ConfigurationWhoseWriteFailsIsNotReportedSaved) {
    struct Case {
        const char* command;
        int fields;
        std::map<int, std::string> changes;
        bool (*changed)();  // the answer is in effect
    };
    const Case cases[] = {
        {"/config", CONFIG_FIELDS, {{C_GAKEY, "actor"}}, [] { return std::strcmp(module_config().gakey, "ACTOR") == 0; }},
        {"/dw", DIRTY_FIELDS, {{1, "darn"}}, [] { return std::strcmp(module_config().dirty_words[0], "darn") == 0; }},
        {"/config2", PREFS_FIELDS, {{P_HELLO, "Hi all"}},
         [] { return std::strcmp(module_config().def_hello, "Hi all") == 0; }},
        {"/config3", COLOUR_FIELDS, {{0, "lt.r"}}, [] { return module_config().def_colors[0] == 12; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        // The stored record is copied before the form is opened. It cannot be taken from memory
        // afterwards, because there the new answer is in effect. It is read again for every row,
        // since the changes of earlier rows stay in memory.
        config_rec stored{};
        dfaSetBlk(genbb);
        ASSERT_EQ(dfaAcqLock(&stored, &module_config(), 0, DFA_GET_EQUAL), 1);
        dfaRstBlk();
        d.type(op, c.command);
        // The answers and the closing choice are typed separately, which fill() would not allow:
        // the fault has to be set between the last answer and the save.
        std::vector<std::string> lines = typing(c.fields, c.changes);
        const std::string choice = lines.back();
        lines.pop_back();
        type_all(op, lines);
        d.clear_all();
        // Set as late as possible, so that the operations it counts are those of the save: the
        // first, the lookup, succeeds and the second fails.
        d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
        d.type(op, choice);

        EXPECT_THAT(numbered(op), ::testing::Contains(MSG_CONFIG_NOT_STORED));
        EXPECT_THAT(numbered(op), ::testing::Not(::testing::Contains(MSG_SAVED)));
        EXPECT_TRUE(in_chat(op));
        EXPECT_TRUE(c.changed());
        bool audited = false;
        for (const auto& a : d.audit()) audited = audited || a.first == "Murmelan: Configuration not stored";
        EXPECT_TRUE(audited);
        config_rec now{};
        dfaSetBlk(genbb);
        ASSERT_EQ(dfaAcqLock(&now, &module_config(), 0, DFA_GET_EQUAL), 1);
        dfaRstBlk();
        // The record on file is still the one from before the form, although changed() has just
        // found the new value in memory.
        EXPECT_EQ(std::memcmp(&now, &stored, sizeof now), 0);
    }
}

TEST_F(FormsTest, LeavingAFormWithoutSavingChangesNothing) {
    struct Case {
        const char* command;
        int fields;
        std::map<int, std::string> changes;
        const char* leave;  // typed at the closing field ("" : the escape word at the first field)
    };
    const Case cases[] = {
        {"/config", CONFIG_FIELDS, {{C_SYSKEY, "OTHER"}}, "q"},
        {"/config2", PREFS_FIELDS, {{P_HELLO, "changed"}}, "quit"},
        {"/set", PREFS_FIELDS, {{P_HELLO, "changed"}}, "QUIT"},
        {"/color", COLOUR_FIELDS, {{0, "red"}}, "q"},
        {"/dw", DIRTY_FIELDS, {{1, "word"}}, ""},
    };
    // A raw copy of the whole record, so that a change to any field is noticed and not only to
    // those a row answers.
    const std::vector<unsigned char> before(reinterpret_cast<const unsigned char*>(&module_config()),
                                            reinterpret_cast<const unsigned char*>(&module_config()) + CONFIG_REC_SIZE);
    // "/set" and "/color" change the caller's own profile, which the copy of the configuration
    // does not cover, so these values are kept as well.
    const uint16_t own_prefs = area(op)->profile.prefs;
    const std::string own_hello = area(op)->profile.hello;
    const uint8_t own_colour = area(op)->profile.colors[0];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        d.clear_all();
        // Here the form is left at its first question, so the row's field count and changes are
        // not used.
        if (c.leave[0] == '\0') {
            d.type(op, c.command);
            d.type(op, "/quit");
        } else {
            fill(op, c.command, c.fields, c.changes, c.leave);
        }
        EXPECT_THAT(numbered(op), ::testing::Contains(MSG_NOT_SAVED));
        EXPECT_TRUE(in_chat(op));
        // The exact list and its order: one notice for going into the form and one for coming
        // back, also when nothing was saved.
        EXPECT_THAT(numbered(watcher), ElementsAre(MSG_INTO_FORM, MSG_BACK_FROM_FORM));
        EXPECT_EQ(std::memcmp(before.data(), &module_config(), CONFIG_REC_SIZE), 0);
        EXPECT_EQ(value(area(op)->profile.prefs), own_prefs);
        EXPECT_EQ(area(op)->profile.hello, own_hello);
        EXPECT_EQ(value(area(op)->profile.colors[0]), own_colour);
    }
}

TEST_F(FormsTest, EditGoesBackToTheFirstField) {
    d.type(op, "/config");
    d.clear(op);
    type_all(op, typing(CONFIG_FIELDS, {{C_GAKEY, "first"}}, "e"));
    EXPECT_EQ(last_text(op), "Key of chat sysops [SYSOP]: ");
    // The screen shown on opening was cleared above, so the one counted here was sent by the
    // choice to edit.
    EXPECT_EQ(d.count(op, SCREEN_CONFIG), 1);
    // A second pass that changes nothing and saves. The key survives only if the form kept the
    // answer from the first pass.
    type_all(op, typing(CONFIG_FIELDS, {}, "s"));
    EXPECT_STREQ(module_config().gakey, "FIRST");  // the answer given before EDIT stays
}

TEST_F(FormsTest, WhileInAFormTheCallerIsOutOfChatAndAHangupTakesHimOut) {
    // Changed in one line, outside the form. The echo bit missing from the stored profile at the
    // end shows that the departure wrote the profile.
    d.type(watcher, "/set echo off");
    d.type(watcher, "/set");
    EXPECT_TRUE(in_form(watcher));
    d.clear_all();
    say(op, "anyone there?");
    EXPECT_FALSE(d.got(watcher, MSG_TALK));  // talk does not reach a caller in a form
    d.clear_all();
    d.hangup(watcher);
    // The form ends unsaved, which brings him back, and the hang-up then
    // takes him out of chat like any departure: notice and stored profile.
    EXPECT_THAT(numbered(op), ElementsAre(MSG_BACK_FROM_FORM, MSG_DEPARTURE));
    user_profile stored{};
    ASSERT_TRUE(stored_profile("Watcher", &stored));
    EXPECT_EQ(value(stored.prefs) & PREF_ECHOON, 0);
}

// The lock is tested from three sides: a new demo user is turned away, a normal user still gets
// in, and a normal user cannot work the lock himself.
TEST_F(FormsTest, LockTogglesAndKeepsNewDemoUsersOut) {
    EXPECT_THAT(say(op, "/lock"), ElementsAre(MSG_LOCKED));
    const int guest = d.enter(caller("Guest", DEMO_KEYS));
    EXPECT_TRUE(d.got(guest, MSG_LOCKED_OUT));
    EXPECT_FALSE(in_module(guest));
    const int user = normal("Member");  // others still come in
    EXPECT_TRUE(in_chat(user));
    EXPECT_THAT(say(op, "/lock"), ElementsAre(MSG_UNLOCKED));
    EXPECT_EQ(module_flags_var() & MF_LOCKED, 0);
    // A normal user typing the word gets nothing about sysop commands.
    EXPECT_FALSE(d.got(user, MSG_LOCKED));
    say(user, "/lock");
    EXPECT_FALSE(d.got(user, MSG_LOCKED));
    // The missing reply alone would not prove that the command was ignored; the flag shows that
    // the lock was not switched.
    EXPECT_EQ(module_flags_var() & MF_LOCKED, 0);
}

TEST_F(FormsTest, SystemInfoAndVersion) {
    // Set in memory without the form. 90 is not a multiple of 60, so the answer shows that the
    // minutes are rounded down.
    module_config().dmotim = 90;
    EXPECT_THAT(say(op, "/si"), ElementsAre(MSG_SYSTEM_INFO));
    const std::vector<std::string> a = args(op, MSG_SYSTEM_INFO);
    // Stops the test here if arguments are missing, since the indexing below would otherwise read
    // past the end of the vector.
    ASSERT_EQ(a.size(), 8u);
    EXPECT_EQ(a[2], "Murmelan! 2.6");
    EXPECT_EQ(a[3], "unlocked");
    EXPECT_EQ(a[4], "2");  // the operator and the watcher
    EXPECT_EQ(a[5], "50");
    EXPECT_EQ(a[6], "1");  // 90 seconds are one whole minute
    EXPECT_EQ(a[7], "enabled");
    EXPECT_EQ(a[1].size(), 5u);  // hh:mm
    EXPECT_THAT(say(watcher, "/ver"), ElementsAre(MSG_VERSION));
    EXPECT_EQ(args(watcher, MSG_VERSION), std::vector<std::string>{"Murmelan! 2.6"});
}

}  // namespace
}  // namespace murm::test
