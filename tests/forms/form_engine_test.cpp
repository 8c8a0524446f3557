// The host's form engine through the driver, without the chat module: the
// screen and the questions, the standard verification, refusal and retry,
// the closing choices and the escape words, the answers the completion
// routine reads, and a hang-up in the middle of a form.
#include <cctype>
#include <cstring>

#include "tests/forms/form_fixture.h"

namespace formtest {
namespace {

int global_calls = 0;
int take_every_line() {
    ++global_calls;
    return 1;
}

TEST_F(FormTest, OpeningShowsTheScreenAndTheFormTakesTheLine) {
    const int line = open_form();
    const murm::host::TraceEntry* screen = d.last(line, kScreen);
    ASSERT_NE(screen, nullptr);
    EXPECT_NE(screen->text.find(" Name .. bob\n Count . 5\n Mode .. ON  Colour RED  Note \n Done .. \n"),
              std::string::npos)
        << screen->text;
    EXPECT_EQ(last_question(line), "Name [bob]: ");
    EXPECT_EQ(area_entries(line),
              (std::vector<std::string>{"NAME=bob", "COUNT=5", "MODE=ON", "COLOUR=RED", "NOTE=", "DONE="}));
    EXPECT_EQ(usroff(line)->module_no, 0);  // outside the module while it runs
    EXPECT_EQ(usroff(line)->substate, 0);

    // Lines go to the form: neither the global commands nor the module see them.
    globalcmd(take_every_line);
    global_calls = 0;
    d.type(line, "alice");
    EXPECT_EQ(global_calls, 0);
    EXPECT_TRUE(mod.inputs.empty());
    EXPECT_EQ(probe.verified, (std::vector<std::pair<int, std::string>>{{F_NAME, "alice"}}));
    EXPECT_EQ(last_question(line), "Count [5]: ");
    EXPECT_EQ(area_entries(line)[0], "NAME=alice");
    d.type(line, "");
    EXPECT_EQ(last_question(line), "Mode (OFF/ON) [ON]: ");
}

TEST_F(FormTest, SavingHandsTheAnswersToTheCompletionRoutine) {
    const int line = open_form();
    answer(line, {"", "42", "of", "lt.g", "", "s"});
    ASSERT_EQ(probe.done_calls.size(), 1u);
    const DoneCall& c = probe.done_calls[0];
    EXPECT_EQ(c.save, 1);
    EXPECT_EQ(c.completed, 1);
    EXPECT_EQ(c.line, line);
    EXPECT_EQ(c.module_no, 0);
    EXPECT_EQ(c.texts, (std::vector<std::string>{"bob", "42", "OFF", "LT.GREEN", "", "SAVE"}));
    EXPECT_EQ(c.count, 42);
    EXPECT_EQ(c.mode, 0);
    EXPECT_EQ(c.colour, 1);
    // Every answer, kept or typed, went through the verify routine.
    EXPECT_EQ(probe.verified.size(), 6u);
    EXPECT_EQ(probe.verified.back(), (std::pair<int, std::string>{F_DONE, "s"}));

    // The completion routine put the line back: its lines reach the module again.
    EXPECT_EQ(usroff(line)->module_no, mod.modno);
    d.type(line, "hello");
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"hello"}));
}

TEST_F(FormTest, StandardVerificationAppliesTheFieldOptions) {
    const int line = open_form();
    struct Case {
        int field;
        const char* typed;
        int result;
        const char* after;   // the answer once checked
        const char* reason;  // part of fsdemg on a refusal
    };
    const Case cases[] = {
        {F_NAME, "x", VFYREJ, "x", "at least 2 characters"},
        {F_NAME, "a b", VFYREJ, "a b", "without blanks"},
        {F_NAME, "ab", VFYOK, "ab", ""},
        {F_COUNT, "0", VFYREJ, "0", "from 1 to 99"},
        {F_COUNT, "100", VFYREJ, "100", "from 1 to 99"},
        {F_COUNT, "1x", VFYREJ, "1x", "from 1 to 99"},
        {F_COUNT, "", VFYREJ, "", "from 1 to 99"},
        {F_COUNT, " 007 ", VFYOK, "7", ""},
        {F_COUNT, "99", VFYOK, "99", ""},
        {F_MODE, "o", VFYREJ, "o", "could be OFF, ON"},
        {F_MODE, "of", VFYOK, "OFF", ""},
        {F_MODE, "on", VFYOK, "ON", ""},
        {F_MODE, "maybe", VFYREJ, "maybe", "one of: OFF, ON"},
        {F_MODE, "", VFYREJ, "", "one of: OFF, ON"},
        {F_COLOUR, "lt.", VFYREJ, "lt.", "could be LT.BLUE, LT.GREEN"},
        {F_COLOUR, "Lt.G", VFYOK, "LT.GREEN", ""},
        {F_COLOUR, "r", VFYOK, "RED", ""},
        {F_NOTE, "abcdef", VFYREJ, "abcdef", "at most 5"},
        {F_NOTE, "abcde", VFYOK, "abcde", ""},
        {F_NOTE, "", VFYOK, "", ""},
        {F_DONE, "e", VFYOK, "EDIT", ""},
    };
    curusr(line);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.field) + " \"" + c.typed + "\"");
        char buf[4096];
        stzcpy(buf, c.typed, sizeof buf);
        fsdemg[0] = '\0';
        EXPECT_EQ(vfyadn(c.field, buf), c.result);
        EXPECT_STREQ(buf, c.after);
        EXPECT_NE(std::string(fsdemg).find(c.reason), std::string::npos) << fsdemg;
    }
    curusr(-1);
}

TEST_F(FormTest, RefusalsAreExplainedAndTheFieldAskedAgain) {
    const int line = open_form(answers({"NAME=bob", "COUNT=0", "MODE=ON", "COLOUR=RED"}));
    probe.verify = [](int field, char* a) {
        if (field == F_NAME && std::strcmp(a, "eve") == 0) {
            stzcpy(fsdemg, "No Eves here.", sizeof fsdemg);
            return VFYREJ;
        }
        if (field == F_NAME) {
            for (char* p = a; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
        }
        return vfyadn(field, a);
    };
    d.clear(line);
    d.type(line, "x");  // the host's own refusal
    EXPECT_NE(seen(line).find("Please type at least 2 characters.\nName [bob]: "), std::string::npos) << seen(line);
    d.type(line, "eve");  // the module's refusal with its text
    EXPECT_NE(seen(line).find("No Eves here.\nName [bob]: "), std::string::npos) << seen(line);
    d.type(line, "ann");  // accepted as the verify routine rewrote it
    EXPECT_EQ(last_question(line), "Count [0]: ");
    EXPECT_EQ(area_entries(line)[0], "NAME=ANN");
    d.type(line, "");  // a kept answer is checked too: 0 is out of range
    EXPECT_EQ(last_question(line), "Count [0]: ");
    EXPECT_NE(seen(line).find("from 1 to 99"), std::string::npos);
    answer(line, {"12", "", "", "", "save"});
    ASSERT_EQ(probe.done_calls.size(), 1u);
    EXPECT_EQ(probe.done_calls[0].texts[F_NAME], "ANN");
    EXPECT_EQ(probe.done_calls[0].count, 12);
}

TEST_F(FormTest, ClosingChoicesAndEscapeWords) {
    struct Case {
        const char* name;
        std::vector<std::string> typed;  // from the first field on
        int done_calls;
        int save;  // of the one call
        int screens;  // times the screen was shown
    };
    const Case cases[] = {
        {"quit", {"", "", "", "", "", "q"}, 1, 0, 1},
        {"escape word at a middle field", {"", "/QUIT"}, 1, 0, 1},
        {"edit starts over", {"", "", "", "", "", "edit"}, 0, -1, 2},
        {"edit, then save", {"", "", "", "", "", "e", "", "", "", "", "", "sa"}, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        probe.done_calls.clear();
        const int line = open_form();
        answer(line, c.typed);
        EXPECT_EQ(static_cast<int>(probe.done_calls.size()), c.done_calls);
        if (c.done_calls == 1) {
            EXPECT_EQ(probe.done_calls[0].save, c.save);
            EXPECT_EQ(probe.done_calls[0].completed, c.save);
        } else {
            EXPECT_EQ(last_question(line), "Name [bob]: ");
            EXPECT_EQ(usroff(line)->module_no, 0);
        }
        EXPECT_EQ(d.count(line, kScreen), c.screens);
        d.hangup(line);
    }
}

TEST_F(FormTest, ClearWordEmptiesAField) {
    const int line = open_form(answers({"NAME=bob", "COUNT=5", "MODE=ON", "COLOUR=RED", "NOTE=abc"}));
    d.clear(line);
    d.type(line, "/clear");  // NAME needs two characters: refused
    EXPECT_EQ(last_question(line), "Name [bob]: ");
    answer(line, {"", "", "", "", "/clear", "save"});
    ASSERT_EQ(probe.done_calls.size(), 1u);
    EXPECT_EQ(probe.done_calls[0].texts[F_NOTE], "");
    EXPECT_EQ(probe.done_calls[0].texts[F_NAME], "bob");
}

TEST_F(FormTest, HangupEndsTheFormUnsavedBeforeTheModuleHearsOfIt) {
    const int line = open_form();
    d.type(line, "alice");
    d.hangup(line);
    EXPECT_EQ(probe.events, (std::vector<std::string>{"done", "hangup"}));
    ASSERT_EQ(probe.done_calls.size(), 1u);
    EXPECT_EQ(probe.done_calls[0].save, 0);
    EXPECT_EQ(probe.done_calls[0].completed, 0);
    EXPECT_EQ(probe.done_calls[0].line, line);
    EXPECT_EQ(mod.hangups, (std::vector<int>{line}));
}

TEST_F(FormTest, FaultsOfTheFormAreAudited) {
    const int line = enter();
    arm_form(answers({"X=1", "GHOST=2"}), 2, "X");
    d.type(line, "open");
    EXPECT_NE(seen(line).find("Broken <?NOPE> screen"), std::string::npos) << seen(line);
    EXPECT_TRUE(audited("form", "shows %[NOPE], which is no field"));
    EXPECT_TRUE(audited("form", "\"GHOST=2\" names no field"));
    // A form without a DONE field is saved after its last answer.
    d.type(line, "7");
    ASSERT_EQ(probe.done_calls.size(), 1u);
    EXPECT_EQ(probe.done_calls[0].save, 1);
}

// Each question names its field as the screen does: the text before it on
// its line (from the previous field on), the line above when it stands
// alone, its own name when the screen does not show it.
TEST_F(FormTest, QuestionsUseTheScreensWordsForTheirFields) {
    struct row {
        const char* field;
        const char* question;
    };
    {
        SCOPED_TRACE("the test form's screen");
        const int line = open_form(answers({"NAME=bob", "COUNT=5", "MODE=ON", "COLOUR=RED", "NOTE=hi"}));
        const row rows[] = {
            {"NAME", "Name [bob]: "},
            {"COUNT", "Count [5]: "},
            {"MODE", "Mode (OFF/ON) [ON]: "},
            {"COLOUR", "Colour (LT.BLUE/LT.GREEN/RED) [RED]: "},  // after another field on its line
            {"NOTE", "Note [hi]: "},
            {"DONE", "Done (SAVE/QUIT/EDIT) []: "},
        };
        for (const row& r : rows) {
            SCOPED_TRACE(r.field);
            EXPECT_EQ(last_question(line), r.question);
            d.type(line, "");
        }
    }
    {
        SCOPED_TRACE("a screen with a field alone on its line, colours and a missing field");
        murm::test::Caller plain{"Carol"};
        plain.ansi = false;
        const int line = enter(plain);
        arm_form(answers({"A=1", "B=2", "C=3"}), 3, "A B C");
        d.type(line, "open");
        EXPECT_EQ(last_question(line), "Seen by the channel [1]: ");
        d.type(line, "");
        EXPECT_EQ(last_question(line), "Lines per 2 seconds [2]: ");  // escapes and leader dots go
        d.type(line, "");
        EXPECT_EQ(last_question(line), "C [3]: ");  // not on the screen
    }
}

TEST_F(FormTest, DefaultStatusHandlingAsksTheQuestionAgain) {
    const int line = open_form();
    d.type(line, "alice");
    d.clear(line);
    curusr(line);
    dfsthn();
    curusr(-1);
    EXPECT_EQ(seen(line), "Count [5]: ");
}

}  // namespace
}  // namespace formtest
