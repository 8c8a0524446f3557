// The host's form engine for a caller with ANSI whose screen holds the form:
// the screen drawn with each field at its place, the editing keys, moving
// between fields in the screen's order, verification on leaving a field,
// multiple choices, the closing field, leaving with ESC ESC or Ctrl-C, and
// the line-by-line form for callers whose screen is too small.
#include <string>

#include "tests/forms/form_fixture.h"

namespace formtest {
namespace {

using murm::host::Key;

// Cursor addressing as the host sends it: row and column from 1.
std::string at(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// Test screen 1 laid out: fields start in column 10 (from 1) on rows 2 to
// 5; Colour and Note follow Mode on row 4. The message row is row 7.
const std::string kNameAt = at(2, 10), kCountAt = at(3, 10), kModeAt = at(4, 10), kColourAt = at(4, 22),
                  kNoteAt = at(4, 37), kDoneAt = at(5, 10), kMessageRow = at(7, 1);

class FormScreenTest : public FormTest {
protected:
    // An ANSI caller of an 80 by 24 screen with the test form open.
    int open_screen(int width = 80, int rows = 24, int screen = kScreen) {
        murm::test::Caller who{"Alice"};
        who.width = static_cast<uint8_t>(width);
        const int line = enter(who);
        d.core().account_rec(line).scnlen = static_cast<uint8_t>(rows);
        arm_form(answers({"NAME=bob", "COUNT=5", "MODE=ON", "COLOUR=RED"}), screen);
        d.type(line, "open");
        return line;
    }
    void keys(int line, std::initializer_list<Key> ks) {
        for (Key k : ks) d.key(line, k);
    }
    // The bytes sent since the last clear end with the cursor at `where`.
    bool in_form_line(int line) const { return usroff(line)->module_no == 0 && d.connected(line); }
    static bool cursor_at(const std::string& out, const std::string& where) {
        return out.size() >= where.size() && out.compare(out.size() - where.size(), where.size(), where) == 0;
    }
};

TEST_F(FormScreenTest, TheScreenIsDrawnWithEveryAnswerInPlaceAndTheCursorInTheFirstField) {
    const int line = open_screen();
    const std::string out = d.output(line);
    EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
    EXPECT_NE(out.find("Test form\r\n Name .. bob"), std::string::npos) << out;
    // Fields followed by more on their row take their whole room: Mode 3, Colour 8.
    EXPECT_NE(out.find(" Mode .. ON   Colour RED       Note      "), std::string::npos) << out;
    EXPECT_NE(out.find(at(6, 1)), std::string::npos);  // the keys' help below the form
    EXPECT_TRUE(cursor_at(out, at(2, 13))) << out;      // after "bob"
    EXPECT_TRUE(in_form_line(line));
    EXPECT_TRUE(d.got(line, kScreen));
}

TEST_F(FormScreenTest, EditingKeysWorkInsideTheField) {
    const int line = open_screen();
    struct Step {
        const char* what;
        std::string chars;  // typed (empty: the key below)
        Key key;
        std::string cursor;  // where the cursor is after it; empty: nothing is sent
    };
    const Step steps[] = {
        {"Home", "", Key::home, at(2, 10)},
        {"a typed character goes in at the cursor", "a", Key::f1, at(2, 11)},  // "abob"
        {"Right", "", Key::right, at(2, 12)},
        {"Delete takes the character under the cursor", "", Key::del, at(2, 12)},  // "abb"
        {"End", "", Key::end, at(2, 13)},
        {"Backspace takes the one before it", "\x7f", Key::f1, at(2, 12)},  // "ab"
        {"Left", "", Key::left, at(2, 11)},
        {"Backspace as ^H", "\b", Key::f1, at(2, 10)},  // "b"
        {"Left stops at the field's start: nothing to draw", "", Key::left, ""},
        {"a sequence the front end did not decode is passed over", "\x1b[A", Key::f1, ""},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        d.clear(line);
        if (s.chars.empty()) keys(line, {s.key});
        else d.chars(line, s.chars);
        const std::string out = d.output(line);
        if (s.cursor.empty()) {
            EXPECT_EQ(out, "");
        } else {
            EXPECT_TRUE(cursor_at(out, s.cursor)) << out;
        }
    }
    d.chars(line, "x");  // "xb"
    d.clear(line);
    d.chars(line, "\t");
    EXPECT_EQ(probe.verified.back(), (std::pair<int, std::string>{F_NAME, "xb"}));
    EXPECT_EQ(area_entries(line)[0], "NAME=xb");
    EXPECT_TRUE(cursor_at(d.output(line), at(3, 11))) << d.output(line);  // after "5"
    EXPECT_TRUE(probe.done_calls.empty());
}

TEST_F(FormScreenTest, ARefusalShowsOnTheMessageRowAndTheCursorStays) {
    const int line = open_screen();
    d.chars(line, "\r");             // Name kept
    d.chars(line, "\x15" "0");       // Ctrl-U empties Count, then 0
    d.clear(line);
    d.chars(line, "\r");
    std::string out = d.output(line);
    EXPECT_NE(out.find(kMessageRow + "\x1b[0m\x1b[K" + "Please type a number from 1 to 99."), std::string::npos) << out;
    EXPECT_TRUE(cursor_at(out, at(3, 11))) << out;
    EXPECT_EQ(area_entries(line)[1], "COUNT=5");  // nothing taken

    d.chars(line, "\x7f" "42");
    d.clear(line);
    keys(line, {Key::down});
    out = d.output(line);
    EXPECT_NE(out.find(kMessageRow + "\x1b[0m\x1b[K" + kModeAt), std::string::npos) << out;  // row cleared
    EXPECT_TRUE(cursor_at(out, kModeAt)) << out;  // a choice has the cursor at its start
    EXPECT_EQ(area_entries(line)[1], "COUNT=42");
}

TEST_F(FormScreenTest, ChoicesCycleWithSpaceAndFirstLettersAndFieldsGoInScreenOrder) {
    const int line = open_screen();
    keys(line, {Key::down, Key::down});  // to Mode
    d.clear(line);
    d.chars(line, " ");
    EXPECT_NE(d.output(line).find(kModeAt + "OFF"), std::string::npos) << d.output(line);
    d.chars(line, "o");  // the next choice beginning with O
    EXPECT_NE(d.output(line).find(kModeAt + "ON "), std::string::npos);
    d.chars(line, "x");  // no choice begins with X: nothing changes
    d.chars(line, " \t");
    EXPECT_EQ(area_entries(line)[2], "MODE=OFF");

    d.chars(line, "l");
    d.clear(line);
    d.chars(line, "l");  // LT.BLUE, then LT.GREEN
    EXPECT_NE(d.output(line).find(kColourAt + "LT.GREEN"), std::string::npos) << d.output(line);
    d.chars(line, "\r");
    EXPECT_EQ(area_entries(line)[3], "COLOUR=LT.GREEN");
    d.clear(line);
    d.chars(line, "toolong");  // Note takes 5; the two past them ring the bell
    EXPECT_TRUE(cursor_at(d.output(line), at(4, 42) + "\a\a")) << d.output(line);
    keys(line, {Key::back_tab});
    EXPECT_EQ(area_entries(line)[4], "NOTE=toolo");
    EXPECT_TRUE(cursor_at(d.output(line), kColourAt)) << d.output(line);  // a choice keeps the cursor at its start
    keys(line, {Key::up, Key::up, Key::up, Key::up});  // Mode, Count, Name, then round to Done
    EXPECT_TRUE(cursor_at(d.output(line), kDoneAt)) << d.output(line);
    d.chars(line, "\t");
    EXPECT_TRUE(cursor_at(d.output(line), at(2, 13)));  // and round again to Name
}

TEST_F(FormScreenTest, TheClosingFieldSavesQuitsOrGoesBackToTheStart) {
    {
        SCOPED_TRACE("Enter on an empty closing field is refused; S and Enter save");
        const int line = open_screen();
        keys(line, {Key::up});
        d.clear(line);
        d.chars(line, "\r");
        EXPECT_NE(d.output(line).find("Please choose one of: SAVE, QUIT, EDIT."), std::string::npos) << d.output(line);
        EXPECT_TRUE(probe.done_calls.empty());
        d.chars(line, "s\r");
        ASSERT_EQ(probe.done_calls.size(), 1u);
        EXPECT_EQ(probe.done_calls[0].save, 1);
        EXPECT_EQ(probe.done_calls[0].completed, 1);
        EXPECT_EQ(probe.done_calls[0].texts, (std::vector<std::string>{"bob", "5", "ON", "RED", "", "SAVE"}));
        EXPECT_NE(d.output(line).find("\x1b[2J"), std::string::npos);  // the chat goes on on a clean screen
        d.type(line, "hello");
        EXPECT_EQ(mod.inputs.back(), "hello");  // the module has the line again
        d.hangup(line);
    }
    probe.done_calls.clear();
    {
        SCOPED_TRACE("SAVE checks every field: the refused one gets the cursor");
        const int line = open_screen();
        d.chars(line, "\x15");  // Name emptied, not left
        keys(line, {Key::home});
        probe.verify = [](int field, char* answer) { return field == F_NOTE ? VFYREJ : vfyadn(field, answer); };
        d.chars(line, "x");  // "x": too short, but the field is not left
        d.clear(line);
        keys(line, {Key::up});
        EXPECT_NE(d.output(line).find("at least 2 characters"), std::string::npos) << d.output(line);
        d.chars(line, "yz");
        keys(line, {Key::up});  // Name "xyz" accepted
        d.clear(line);
        d.chars(line, "s\r");
        EXPECT_TRUE(probe.done_calls.empty());
        EXPECT_TRUE(cursor_at(d.output(line), kNoteAt)) << d.output(line);
        probe.verify = nullptr;
        keys(line, {Key::down});  // on to Done
        d.chars(line, "\r");   // SAVE is still chosen
        ASSERT_EQ(probe.done_calls.size(), 1u);
        EXPECT_EQ(probe.done_calls[0].texts[0], "xyz");
        d.hangup(line);
    }
    probe.done_calls.clear();
    {
        SCOPED_TRACE("EDIT goes back to the first field; QUIT leaves unsaved");
        const int line = open_screen();
        keys(line, {Key::up});
        d.chars(line, "e");
        d.clear(line);
        d.chars(line, "\r");
        EXPECT_TRUE(cursor_at(d.output(line), at(2, 13)));
        EXPECT_TRUE(probe.done_calls.empty());
        keys(line, {Key::up});
        d.chars(line, "q\r");
        ASSERT_EQ(probe.done_calls.size(), 1u);
        EXPECT_EQ(probe.done_calls[0].save, 0);
        EXPECT_EQ(probe.done_calls[0].completed, 0);
    }
}

TEST_F(FormScreenTest, EscapeTwiceOrCtrlCLeavesWithoutSaving) {
    for (const std::string& leave : std::vector<std::string>{"\x1b\x1b", "\x03"}) {
        SCOPED_TRACE(leave.size() == 2 ? "ESC ESC" : "Ctrl-C");
        probe.done_calls.clear();
        const int line = open_screen();
        d.chars(line, "changed");
        d.chars(line, leave);
        ASSERT_EQ(probe.done_calls.size(), 1u);
        EXPECT_EQ(probe.done_calls[0].save, 0);
        EXPECT_EQ(probe.done_calls[0].texts[0], "bob");
        d.hangup(line);
    }
    // One ESC and then a character is no way out.
    probe.done_calls.clear();
    const int line = open_screen();
    d.chars(line, "\x1bz");
    EXPECT_TRUE(probe.done_calls.empty());
    EXPECT_TRUE(in_form_line(line));
}

// A character typed into a full field is refused with a bell, as at the
// end of a full chat line, so it is never lost unnoticed.
TEST_F(FormScreenTest, AFullFieldRingsTheBell) {
    const int line = open_screen();
    d.chars(line, "\t");  // Count: 5, room for two digits
    d.chars(line, "1");
    d.clear(line);
    d.chars(line, "2");
    EXPECT_EQ(d.output(line), "\a");
    d.chars(line, "\r");
    EXPECT_EQ(area_entries(line)[1], "COUNT=51");
}

TEST_F(FormScreenTest, AFormThatDoesNotFitTheScreenIsAskedLineByLine) {
    struct Case {
        const char* what;
        int width, rows;
        bool full;
    };
    const Case cases[] = {
        {"80 by 24", 80, 24, true},
        {"width not known", 0, 24, true},
        {"height not known", 80, 0, true},
        {"40 columns: the Name field reaches column 79", 40, 24, false},
        {"6 rows: the form, its help and message rows need 7", 80, 6, false},
        {"7 rows", 80, 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int line = open_screen(c.width, c.rows);
        EXPECT_EQ(last_question(line) == "Name [bob]: ", !c.full) << last_question(line);
        d.hangup(line);
    }
}

// The caller's terminal changes size while the form is on his screen.
TEST_F(FormScreenTest, AResizedScreenGetsTheFormDrawnAgainOrLineByLine) {
    auto resize = [this](int line, int width, int rows) {
        d.core().account_rec(line).scnwid = static_cast<uint8_t>(width);
        d.core().account_rec(line).scnlen = static_cast<uint8_t>(rows);
        d.core().screen_resized(line);
        d.settle();
    };
    // The form open, the caller in the Count field having typed a 7 after its 5.
    auto typing_in_count = [this] {
        const int line = open_screen();
        keys(line, {Key::down});
        d.chars(line, "7");
        d.clear(line);
        return line;
    };
    {
        SCOPED_TRACE("wider: drawn again, the cursor where it was, the keys still work");
        const int line = typing_in_count();
        resize(line, 120, 40);
        const std::string out = d.output(line);
        EXPECT_NE(out.find("\x1b[2J"), std::string::npos) << out;
        EXPECT_NE(out.find(" Count . 57"), std::string::npos) << out;  // the field's edit is kept
        EXPECT_TRUE(cursor_at(out, at(3, 12))) << out;
        d.clear(line);
        keys(line, {Key::down});
        EXPECT_TRUE(cursor_at(d.output(line), kModeAt)) << d.output(line);  // a choice: its start
        d.hangup(line);
    }
    {
        SCOPED_TRACE("narrower than the form: the rest is asked line by line from the field he was in");
        const int line = typing_in_count();
        resize(line, 40, 24);
        EXPECT_NE(d.text(line).find("too small for this form"), std::string::npos) << d.text(line);
        EXPECT_EQ(last_question(line), "Count [5]: ");
        d.type(line, "9");
        EXPECT_EQ(last_question(line), "Mode (OFF/ON) [ON]: ");
        d.hangup(line);
    }
    {
        SCOPED_TRACE("a line-by-line form stays so when the screen grows");
        const int line = open_screen(40, 24);
        ASSERT_EQ(last_question(line), "Name [bob]: ");
        d.clear(line);
        resize(line, 80, 24);
        EXPECT_EQ(d.output(line), "");
        d.type(line, "carl");
        EXPECT_EQ(last_question(line), "Count [5]: ");
        d.hangup(line);
    }
}

TEST_F(FormScreenTest, ChoicesShowInTheColourTheScreensPaletteGivesThem) {
    const int line = open_screen(80, 24, 4);
    const std::string out = d.output(line);
    // Colour is drawn in red (its palette entry), then the row's own colour again.
    EXPECT_NE(out.find(" Colour \x1b[0;31mRED\x1b[0m      of "), std::string::npos) << out;
    d.clear(line);
    d.chars(line, "l");
    EXPECT_NE(d.output(line).find(at(1, 9) + "\x1b[1;34mLT.BLUE\x1b[0m"), std::string::npos) << d.output(line);
    // Fields the screen does not show keep their answers and are not visited.
    d.chars(line, "\t");
    EXPECT_TRUE(cursor_at(d.output(line), at(2, 10))) << d.output(line);
    d.chars(line, "\t");
    EXPECT_TRUE(cursor_at(d.output(line), at(1, 9))) << d.output(line);
    EXPECT_EQ(area_entries(line)[1], "COUNT=5");
}

TEST_F(FormScreenTest, KeysOutsideAFormAreDropped) {
    const int line = enter();
    d.clear(line);
    d.key(line, Key::up);
    EXPECT_TRUE(d.output(line).empty());
    EXPECT_TRUE(mod.inputs.empty());
}

}  // namespace
}  // namespace formtest
