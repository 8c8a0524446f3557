// The action editor through the driver: entering and leaving it, the menu,
// several steps on one line, creating, changing and renaming actions with
// form 305 and the form's refusals, deleting with confirmation, two sysops
// at once, and a hang-up inside the editor.
#include <string>
#include <vector>

#include "tests/action_editor/editor_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

TEST_F(EditorTest, OnlyAChatSysopEntersTheEditorAndTheOthersSeeHimLeave) {
    say(onlooker, "/action");
    EXPECT_EQ(substate(onlooker), SS_CHAT);
    EXPECT_FALSE(d.got(onlooker, M_MENU));

    EXPECT_THAT(say(op, "/action"), ElementsAre(M_MENU, M_PROMPT));
    EXPECT_EQ(substate(op), ED_MENU);
    // module_var yields the address of the line_flags variable, which is itself a pointer to the
    // per-line flags, so it is dereferenced once before the line number indexes it.
    EXPECT_EQ((*module_var<uint32_t*>("line_flags"))[op] & LF_IN_CHAT, 0u);
    EXPECT_TRUE(d.got(onlooker, M_DEPARTURE));

    // Talk no longer reaches him.
    say(onlooker, "anyone there?");
    EXPECT_FALSE(d.got(op, 39));
}

TEST_F(EditorTest, MenuChoices) {
    struct Case {
        const char* typed;
        std::vector<int> shown;
        int next;
    };
    // The host holds two stored actions, so the listing sends 285 twice before 286. After "q" the
    // word "anything" is dropped with the refused choice: one M_NO_CHOICE comes, not two.
    const Case cases[] = {
        {"", {M_MENU, M_PROMPT}, ED_MENU},
        {"?", {M_MENU, M_PROMPT}, ED_MENU},
        {"l", {M_LIST_HEAD, 285, 285, 286, M_PROMPT}, ED_MENU},
        {"q anything", {M_NO_CHOICE, M_PROMPT}, ED_MENU},
        {"E", {M_ASK_EDIT}, ED_EDIT_NAME},
        {"d", {M_ASK_DELETE}, ED_DELETE_NAME},
    };
    for (const Case& c : cases) {
        open_editor();
        EXPECT_EQ(say(op, c.typed), c.shown) << '"' << c.typed << '"';
        EXPECT_EQ(substate(op), c.next) << '"' << c.typed << '"';
        d.type(op, "x");
        // From a name step the first "x" goes back to the menu and a second one is needed to
        // leave. From the menu the first has already led to SS_ENTERING, where another "x" would
        // be taken as the line that enters chat.
        if (substate(op) != SS_ENTERING) d.type(op, "x");
        d.type(op, "");  // back in chat
    }
}

TEST_F(EditorTest, ExitWordLeavesAStepForTheMenuAndTheMenuForChat) {
    open_editor();
    d.type(op, "e");
    // The exit word is taken in full and in any case here. The rest of the line is discarded:
    // "now" would otherwise reach the menu and add M_NO_CHOICE.
    EXPECT_THAT(say(op, "EXIT now"), ElementsAre(M_PROMPT));
    EXPECT_EQ(substate(op), ED_MENU);

    // Leaving ends the line as well, so "e hug" opens no edit step and M_LEAVING is the one
    // message sent.
    EXPECT_THAT(say(op, "x e hug"), ElementsAre(M_LEAVING));
    EXPECT_EQ(substate(op), SS_ENTERING);
    say(op, "");
    EXPECT_TRUE(d.got(op, M_GREETING)) << "the next line enters chat anew";
    EXPECT_EQ(substate(op), SS_CHAT);
}

TEST_F(EditorTest, SeveralStepsOnOneLine) {
    open_editor();
    // The listing, then the edit step with its name: the form opens at once.
    say(op, "L e HUG");
    EXPECT_TRUE(d.got(op, M_LIST_HEAD));
    EXPECT_TRUE(d.got(op, M_ASK_EDIT));
    EXPECT_TRUE(d.got(op, SCREEN_ACTION));
    EXPECT_TRUE(in_form(op));
    // Closes the form, so that the next line is read by the menu and not taken as an answer to a
    // field.
    d.type(op, "/quit");

    // The name given on the same line answers the delete step at once. Both messages still come,
    // the question for the name and then the confirmation.
    EXPECT_THAT(say(op, "d wink"), ElementsAre(M_ASK_DELETE, M_CONFIRM));
    EXPECT_EQ(arg(op, M_CONFIRM), "wink");
    EXPECT_EQ(substate(op), ED_DELETE_CONFIRM);
}

TEST_F(EditorTest, NameStepsListRetryAndRefuseUnknownNames) {
    open_editor();
    d.type(op, "e");
    EXPECT_THAT(say(op, "?"), ElementsAre(M_LIST_HEAD, 285, 285, 286, M_ASK_EDIT));
    EXPECT_THAT(say(op, "nosuch"), ElementsAre(M_NO_ACTION, M_ASK_EDIT));
    EXPECT_THAT(say(op, ""), ElementsAre(M_ASK_EDIT));
    EXPECT_EQ(substate(op), ED_EDIT_NAME);

    // Back to the menu first: at the name step "d" would be looked up as an action's name.
    d.type(op, "x");
    d.type(op, "d");
    EXPECT_THAT(say(op, "?"), ElementsAre(M_LIST_HEAD, 285, 285, 286, M_ASK_DELETE));
    EXPECT_THAT(say(op, "nosuch"), ElementsAre(M_NO_ACTION, M_ASK_DELETE));
    EXPECT_EQ(substate(op), ED_DELETE_NAME);
    EXPECT_THAT(names(), ElementsAre("hug", "wink"));
}

TEST_F(EditorTest, DeletionAsksForConfirmation) {
    open_editor();
    // The name is matched without regard to case: "WINK" finds the stored "wink" and leads to the
    // confirmation.
    d.type(op, "d WINK");
    EXPECT_THAT(say(op, "?"), ElementsAre(M_CONFIRM));
    EXPECT_THAT(say(op, ""), ElementsAre(M_CONFIRM));
    EXPECT_EQ(substate(op), ED_DELETE_CONFIRM);

    EXPECT_THAT(say(op, "no"), ElementsAre(M_PROMPT));
    EXPECT_EQ(substate(op), ED_MENU);
    EXPECT_TRUE(stored("wink"));

    // An answer that is neither yes nor no keeps the action and is no menu choice.
    d.type(op, "d wink");
    EXPECT_THAT(say(op, "maybe"), ElementsAre(M_PROMPT));
    EXPECT_TRUE(stored("wink"));

    // After a no the rest of the line is the menu's next step.
    d.type(op, "d wink");
    EXPECT_THAT(say(op, "n l"), ElementsAre(M_PROMPT, M_LIST_HEAD, 285, 285, 286, M_PROMPT));
    EXPECT_EQ(substate(op), ED_MENU);
    EXPECT_TRUE(stored("wink"));

    d.type(op, "d wink");
    EXPECT_THAT(say(op, "Y"), ElementsAre(M_DELETED, M_PROMPT));
    EXPECT_FALSE(stored("wink"));
    EXPECT_THAT(names(), ElementsAre("hug"));

    // The check has to be made from chat, since the editor would take the word as a menu choice.
    back_in_chat();
    say(op, "wink");
    EXPECT_TRUE(d.got(onlooker, 39)) << "the deleted word is talk again";
}

TEST_F(EditorTest, CreatingAnActionMakesItsWordUsableAtOnce) {
    open_editor();
    say(op, "a");
    EXPECT_TRUE(in_form(op));
    // The answers fill NAME, KEY, TARG, RESP, TARGNO and RESPNO in that order. The name is typed
    // with a capital to show that it is stored in lower case.
    answer_form({"Bow", "", "%f bows to %t.", "You bow to %t.", "%f bows.", "You bow."});
    EXPECT_THAT(numbered(op), ElementsAre(M_SAVED, M_PROMPT));
    EXPECT_EQ(substate(op), ED_MENU);
    // With the form closed, the line must belong to the chat module again, or its next input would
    // not come back to the editor's menu.
    EXPECT_EQ(usroff(op)->module_no, d.module_number());

    action_rec rec;
    ASSERT_TRUE(stored("bow", &rec));
    EXPECT_STREQ(rec.name, "bow");
    EXPECT_STREQ(rec.key, "");
    EXPECT_STREQ(rec.targno, "%f bows.");
    // The new word takes its alphabetical place in the table, ahead of "hug", and is not appended
    // at the end.
    EXPECT_THAT(names(), ElementsAre("bow", "hug", "wink"));

    back_in_chat();
    say(op, "bow");
    // The word is typed without a target, so the onlooker sees TARGNO with %f replaced by the
    // actor's handle: "%f bows." becomes "Op bows."
    EXPECT_EQ(arg(onlooker, M_ACTION), "Op bows.");
}

TEST_F(EditorTest, NewActionStartsWithTheDefaultAnswersAndAnUpperCaseKey) {
    open_editor();
    say(op, "a");
    EXPECT_NE(d.text(op).find("Action word (3 to 7 letters) [action]"), std::string::npos);
    // Two fields are given, and answer_form presses Enter for the other four, which keeps the
    // defaults checked below. The key is typed in lower case and must be stored as "SPECIAL".
    answer_form({"shrug", "special"});
    action_rec rec;
    ASSERT_TRUE(stored("shrug", &rec));
    EXPECT_STREQ(rec.key, "SPECIAL");
    EXPECT_STREQ(rec.targ, "Message");
    EXPECT_STREQ(rec.resp, "Response");
    EXPECT_STREQ(rec.targno, "Message");
    EXPECT_STREQ(rec.respno, "Response");
}

TEST_F(EditorTest, SavingAnUnchangedActionRewritesItInPlace) {
    action_rec before;
    ASSERT_TRUE(stored("hug", &before));
    open_editor();
    say(op, "e hug");
    // No field is given, so six Enters keep the answers the form was opened with, and "save"
    // follows.
    answer_form({});
    EXPECT_THAT(numbered(op), ElementsAre(M_SAVED, M_PROMPT));
    action_rec after;
    ASSERT_TRUE(stored("hug", &after));
    // The whole record is compared, not just its texts, so the bytes behind each terminator must
    // also come back from the form unchanged.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
    EXPECT_THAT(names(), ElementsAre("hug", "wink"));

    // A changed text under the same name, typed in another case.
    say(op, "e hug");
    answer_form({"HUG", "", "", "", "%f hugs the room."});
    ASSERT_TRUE(stored("hug", &after));
    EXPECT_STREQ(after.name, "hug");
    EXPECT_STREQ(after.targno, "%f hugs the room.");
    EXPECT_THAT(names(), ElementsAre("hug", "wink"));
}

TEST_F(EditorTest, RenamingMovesTheWordInTheTable) {
    open_editor();
    say(op, "e hug");
    // Only the name changes. The five Enters after it carry the other answers over to the renamed
    // record, as the TARGNO check below shows.
    answer_form({"squeeze"});
    EXPECT_THAT(numbered(op), ElementsAre(M_SAVED, M_PROMPT));
    EXPECT_FALSE(stored("hug"));
    action_rec rec;
    ASSERT_TRUE(stored("squeeze", &rec));
    EXPECT_STREQ(rec.targno, "%f hugs everyone.");
    EXPECT_THAT(names(), ElementsAre("squeeze", "wink"));

    back_in_chat();
    say(op, "hug");
    EXPECT_TRUE(d.got(onlooker, 39)) << "the old word is talk";
    say(op, "squeeze");
    EXPECT_EQ(arg(onlooker, M_ACTION), "Op hugs everyone.");
}

TEST_F(EditorTest, FormRefusals) {
    // One refused answer. The entries of before lead the form up to the field under test: four of
    // them make TARGNO, the fifth field, the next one asked. A null reason means that just the
    // repeated question is checked.
    struct Case {
        const char* what;
        std::vector<std::string> before;  // answers typed ahead of the refused one
        std::string refused;
        const char* question;             // how the field asked again begins
        const char* reason;
    };
    // The length cases lie one past the limit: 15 characters against 14, and 76 against 75.
    // "winkings" has eight letters and is cut to the seven of "winking", so the duplicate check
    // has to work on the cut name.
    const Case cases[] = {
        {"existing name", {}, "WINK", "Action word", "That action already exists!"},
        {"a name cut to an existing one", {}, "winkings", "Action word", "That action already exists!"},
        {"%T in TARGNO", {"bow", "", "x", "x"}, "%f bows to %T.", "Seen without a target, by the channel", "does not support a TO field!"},
        {"%e in RESPNO", {"bow", "", "x", "x", "x"}, "you and %e", "Seen without a target, by you", "does not support a TO field!"},
        {"a short name", {}, "ab", "Action word", nullptr},
        {"a key longer than its entry", {"bow"}, std::string(15, 'K'), "Key needed", "Please type at most 14 characters."},
        {"a text longer than its entry", {"bow", ""}, std::string(76, 't'), "Seen with a target, by the target",
         "Please type at most 75 characters."},
    };
    install({{"winking", "", "a", "b", "c", "d"}});  // seven letters: the longest name stored
    op = enter("Op", 'M', {"SYSOP"});
    for (const Case& c : cases) {
        open_editor();
        d.type(op, "a");
        for (const std::string& t : c.before) d.type(op, t);
        d.clear(op);
        d.type(op, c.refused);
        // rfind with position 0 can match just at the start, so this tests that the last text
        // begins with the question of the refused field.
        EXPECT_EQ(last_text(op).rfind(c.question, 0), 0u) << c.what << ": " << last_text(op);
        if (c.reason != nullptr) {
            EXPECT_NE(d.text(op).find(c.reason), std::string::npos) << c.what;
        }
        d.type(op, "/quit");
        EXPECT_THAT(numbered(op), ElementsAre(M_NOT_SAVED, M_PROMPT)) << c.what;
        d.type(op, "x");
        d.type(op, "");
    }
    // "winking" comes from the install above; no refused or abandoned answer may have added a
    // name.
    EXPECT_THAT(names(), ElementsAre("hug", "wink", "winking"));
}

TEST_F(EditorTest, EditingKeepsItsOwnNameAndQuittingWritesNothing) {
    open_editor();
    say(op, "e wink");
    d.type(op, "WINK");
    // Retyping the name of the action being edited is accepted, which shows as the form moving on
    // to the key field.
    EXPECT_EQ(last_text(op).rfind("Key needed to use it [", 0), 0u) << "its own name is no duplicate";
    d.type(op, "SECRET");
    // NAME and KEY are answered, so the four remaining fields get Enter before the closing choice.
    for (int i = 2; i < ACTION_FORM_FIELDS; ++i) d.type(op, "");
    d.clear(op);
    d.type(op, "quit");
    EXPECT_THAT(numbered(op), ElementsAre(M_NOT_SAVED, M_PROMPT));
    action_rec rec;
    ASSERT_TRUE(stored("wink", &rec));
    EXPECT_STREQ(rec.key, "");
}

// Two sysops: what the second one did between the first one's answers is
// not undone, and the table never gets a name twice.
TEST_F(EditorTest, TwoSysopsAtOnce) {
    const int other = enter("Other", 'F', {"SYSOP"});
    open_editor();
    d.type(other, "/action");

    // Both create "bow"; the second to save is refused.
    d.type(op, "a");
    d.type(op, "bow");
    d.type(other, "a");
    // Both sysops pass the name field while "bow" is not yet stored. The check made there cannot
    // settle the matter, so saving has to look for the name again.
    d.type(other, "bow");
    for (int i = 1; i < ACTION_FORM_FIELDS; ++i) d.type(other, "");
    d.type(other, "save");
    EXPECT_TRUE(d.got(other, M_SAVED));
    d.clear(op);
    // Starts at 1 because the name was typed before the other sysop saved.
    for (int i = 1; i < ACTION_FORM_FIELDS; ++i) d.type(op, "");
    d.type(op, "save");
    EXPECT_THAT(numbered(op), ElementsAre(M_NOT_SAVED, M_PROMPT));
    EXPECT_THAT(names(), ElementsAre("bow", "hug", "wink"));

    // One edits "hug" while the other deletes it: the edit stores it again.
    say(op, "e hug");
    d.type(other, "d hug");
    d.type(other, "y");
    EXPECT_FALSE(stored("hug"));
    // The open form still holds the answers of "hug", although its record is gone. Saving
    // therefore has to insert a record where it would normally rewrite one.
    answer_form({});
    EXPECT_TRUE(stored("hug"));
    EXPECT_THAT(names(), ElementsAre("bow", "hug", "wink"));

    // One renames "wink" while the other deletes it: the new name is stored
    // and indexed once, the old one stays gone.
    say(op, "e wink");
    d.type(other, "d wink");
    d.type(other, "y");
    answer_form({"blink"});
    EXPECT_TRUE(stored("blink"));
    EXPECT_FALSE(stored("wink"));
    EXPECT_THAT(names(), ElementsAre("blink", "bow", "hug"));
}

TEST_F(EditorTest, MenuAloneWithoutTheMenuTextWhileTheHostFlagIsSet) {
    open_editor();
    usroff(op)->flags = static_cast<uint16_t>(usroff(op)->flags | USR_HOSTBIT2);
    // With the flag set an empty line brings the prompt alone, while an explicit "?" still shows
    // the menu.
    EXPECT_THAT(say(op, ""), ElementsAre(M_PROMPT));
    EXPECT_THAT(say(op, "?"), ElementsAre(M_MENU, M_PROMPT));
}

// 255 names fill the 8-bit count: a new action is refused, a rename is not.
TEST_F(EditorTest, WithTheTableFullANewActionIsRefused) {
    std::vector<std::string> words;
    // The count starts at the names already stored: with two of them, act2 to act254 add 253 and
    // bring the table to 255.
    for (int i = static_cast<int>(names().size()); i < ACTION_MAX_COUNT; ++i) {
        words.push_back("act" + std::to_string(i));
    }
    std::vector<Action> more;
    // The words are complete before c_str() is taken, because a growing vector may move its
    // strings and leave earlier pointers dangling.
    for (const std::string& w : words) more.push_back({w.c_str(), "", "a", "b", "c", "d"});
    install(more);
    op = enter("Op", 'M', {"SYSOP"});
    // Without a table that is really full, the refusal below would prove nothing.
    ASSERT_EQ(names().size(), static_cast<std::size_t>(ACTION_MAX_COUNT));

    open_editor();
    say(op, "a");
    answer_form({"bow"});
    EXPECT_THAT(numbered(op), ElementsAre(M_NOT_SAVED, M_PROMPT));
    EXPECT_FALSE(stored("bow"));

    say(op, "e hug");
    answer_form({"cuddle"});
    // A rename replaces one name by another and needs no free slot, so it succeeds with the count
    // still at its limit.
    EXPECT_THAT(numbered(op), ElementsAre(M_SAVED, M_PROMPT));
    EXPECT_TRUE(stored("cuddle"));
    EXPECT_FALSE(stored("hug"));
    EXPECT_EQ(names().size(), static_cast<std::size_t>(ACTION_MAX_COUNT));
}

// A write that fails claims nothing and leaves the table matching the file.
TEST_F(EditorTest, FailedWritesChangeNothing) {
    open_editor();
    d.type(op, "d wink");
    d.core().inject_record_fault(2, false);  // the read of "y" succeeds, the deletion fails
    EXPECT_THAT(say(op, "y"), ElementsAre(M_NOT_SAVED, M_PROMPT));
    EXPECT_TRUE(stored("wink"));
    EXPECT_THAT(names(), ElementsAre("hug", "wink"));

    say(op, "e hug");
    // The six fields are typed here and not through answer_form, because the fault must be set
    // between the last field and "save". Set earlier, it could be used up by record accesses made
    // while the fields are checked.
    for (const char* answer : {"", "", "", "", "%f hugs the room.", ""}) d.type(op, answer);
    d.clear(op);
    d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
    d.type(op, "save");
    EXPECT_THAT(numbered(op), ElementsAre(M_NOT_SAVED, M_PROMPT));
    action_rec rec;
    ASSERT_TRUE(stored("hug", &rec));
    EXPECT_STREQ(rec.targno, "%f hugs everyone.");
    EXPECT_THAT(names(), ElementsAre("hug", "wink"));
}

TEST_F(EditorTest, HangingUpInsideTheEditorLosesNothing) {
    // Counts the departure list's entries for "Op", reading the list anew at every call.
    const auto departures = [&] {
        const departure_entry* list = *module_var<departure_entry*>("departure_list");
        int n = 0;
        for (int i = 0; i < DEPARTURE_SLOTS; ++i) n += std::strcmp(list[i].userid, "Op") == 0 ? 1 : 0;
        return n;
    };
    struct Case {
        const char* what;
        std::vector<std::string> typed;  // after "/action"
    };
    // The last case leaves "renamed" typed in the name field but not saved; the checks below
    // expect neither a record nor a table entry for it.
    const Case cases[] = {
        {"at a name step", {"e"}},
        {"at the confirmation", {"d hug"}},
        {"inside the form", {"e hug", "renamed"}},
    };
    for (const Case& c : cases) {
        open_editor();
        for (const std::string& t : c.typed) d.type(op, t);
        // Drops the output so far, so that a departure message found below can only come from the
        // hang-up.
        d.clear_all();
        d.hangup(op);
        d.settle();
        EXPECT_FALSE(d.got(onlooker, M_DEPARTURE)) << c.what << ": he had left chat already";
        // One visit must leave exactly one entry, although he left chat for the editor first and
        // hung up afterwards.
        EXPECT_EQ(departures(), 1) << c.what;
        EXPECT_THAT(names(), ElementsAre("hug", "wink")) << c.what;
        EXPECT_TRUE(stored("hug")) << c.what;
        EXPECT_FALSE(stored("renamed")) << c.what;

        // The next caller on that line enters chat as usual.
        const int next = enter("Next", 'M');
        // The new caller must get the very line that was hung up, or the check of his substate
        // would say nothing about leftovers of the editor.
        EXPECT_EQ(next, op) << c.what;
        EXPECT_EQ(substate(next), SS_CHAT) << c.what;
        d.hangup(next);
        d.settle();
        // Empties the list between cases, so that the count of the next one does not include this
        // one's entry.
        std::memset(*module_var<departure_entry*>("departure_list"), 0,
                    sizeof(departure_entry) * DEPARTURE_SLOTS);
        op = enter("Op", 'M', {"SYSOP"});
    }
}

}  // namespace
}  // namespace murm::test
