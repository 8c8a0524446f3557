// Every form of the chat filled in place by an ANSI caller on an 80 by 24
// screen, by keystrokes: moving between fields, editing, a refusal shown on
// the message row and put right, multiple choices cycled, and SAVE, QUIT or
// ESC ESC, with the stored result and the cursor positions on the screen.
#include <gmock/gmock.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/config_forms/forms_fixture.h"

namespace murm::test {
namespace {

using murm::host::Key;

std::string at(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

// One keystroke: characters as typed, or a decoded key.
struct Stroke {
    std::string chars;
    Key key = Key::f12;
    Stroke(const char* c) : chars(c) {}  // NOLINT: a script reads as a list of what is typed
    Stroke(Key k) : key(k) {}            // NOLINT
};
std::vector<Stroke> repeat(Key k, int n) { return std::vector<Stroke>(static_cast<std::size_t>(n), Stroke(k)); }
std::vector<Stroke> operator+(std::vector<Stroke> a, const std::vector<Stroke>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FullScreenTest : public FormsTest {
protected:
    FullScreenTest() {
        line_by_line_forms = false;
        stzcpy(channels()[3].name, "Three", sizeof channels()[3].name);
        ansi_op = sysop("Ansi", USR_OPERATOR);
    }
    void strokes(int line, const std::vector<Stroke>& s) {
        for (const Stroke& k : s) {
            if (k.chars.empty()) d.key(line, k.key);
            else d.chars(line, k.chars);
        }
    }
    static bool ends_at(const std::string& out, const std::string& where) {
        return out.size() >= where.size() && out.compare(out.size() - where.size(), where.size(), where) == 0;
    }
    user_profile& own(int line) { return area(line)->profile; }
    int ansi_op = -1;
};

// A caller whose screen is too narrow for a form's screen (40 columns) is
// asked line by line, and nothing he is sent runs past his right edge: the
// screen's rows are broken at their blanks and each question keeps within
// his width.
TEST_F(FullScreenTest, ANarrowCallerIsAskedWithinHisWidth) {
    Caller who = caller("Narrow", SYSOP_KEYS, USR_OPERATOR);
    who.width = 40;
    const int narrow = enter(who);
    for (const char* command : {"/config", "/set", "/color", "/dw", "/createchan", "/createbb"}) {
        SCOPED_TRACE(command);
        d.clear_all();
        d.type(narrow, command);
        ASSERT_TRUE(in_form(narrow));
        EXPECT_EQ(d.output(narrow).find("\x1b[2J"), std::string::npos) << "not drawn in place";
        for (int i = 0; i < 25 && in_form(narrow); ++i) d.type(narrow, "");
        const std::string out = d.output(narrow);
        d.type(narrow, "/quit");
        EXPECT_TRUE(in_chat(narrow));
        std::string visible;  // the text without its colour sequences
        for (std::size_t i = 0; i < out.size(); ++i) {
            if (out[i] != '\x1b') {
                visible += out[i];
                continue;
            }
            while (i + 1 < out.size() && !(out[i + 1] >= '@' && out[i + 1] <= '~' && out[i + 1] != '[')) ++i;
            ++i;
        }
        EXPECT_NE(visible.find(" .."), std::string::npos) << "the screen's rows with their leader dots";
        std::size_t from = 0;
        for (std::size_t end; (end = visible.find('\n', from)) != std::string::npos; from = end + 1) {
            std::string row = visible.substr(from, end - from);
            if (!row.empty() && row.back() == '\r') row.pop_back();
            EXPECT_LE(row.size(), 39u) << row;
        }
    }
}

// Opening draws the screen whole (not as questions) with the cursor in the
// first field; the fields the screen shows fourth and last are where they
// are drawn.
TEST_F(FullScreenTest, EachFormOpensOnItsScreenWithTheCursorInItsFirstField) {
    struct Case {
        const char* command;
        int screen;
        std::string first;  // the cursor after opening
    };
    const Case cases[] = {
        {"/config", SCREEN_CONFIG, at(2, 37 + 5)},  // after "SYSOP"
        {"/config2", SCREEN_DEF_PREFS, at(2, 32)},   // a choice: at its start
        {"/config3", SCREEN_DEF_COLOURS, at(4, 33)},
        {"/color", SCREEN_COLOURS, at(4, 33)},
        {"/set", SCREEN_PREFS, at(2, 32)},
        {"/dw", SCREEN_DIRTY, at(2, 40)},
        {"/createchan", 307, at(2, 28 + 4)},  // after "NAME"
        {"/createbb", 306, at(2, 28 + 4)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        d.clear_all();
        d.type(ansi_op, c.command);
        ASSERT_TRUE(in_form(ansi_op));
        EXPECT_TRUE(d.got(ansi_op, c.screen));
        const std::string out = d.output(ansi_op);
        EXPECT_NE(out.find("\x1b[2J"), std::string::npos);
        EXPECT_TRUE(ends_at(out, c.first)) << out.substr(out.size() > 40 ? out.size() - 40 : 0);
        EXPECT_EQ(out.find(" [SYSOP]: "), std::string::npos);  // no line-by-line question
        d.chars(ansi_op, "\x1b\x1b");
        EXPECT_TRUE(in_chat(ansi_op));
        EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_NOT_SAVED));
    }
}

TEST_F(FullScreenTest, ConfigIsEditedInPlaceInTheScreensOrder) {
    const config_rec before = module_config();
    d.type(ansi_op, "/config");
    // Three fields down is the ga action's key, fourth on the screen.
    strokes(ansi_op, {"\t", Key::down, "\r"});
    d.clear(ansi_op);
    strokes(ansi_op, {"\x15", "act"});
    EXPECT_TRUE(ends_at(d.output(ansi_op), at(5, 40))) << d.output(ansi_op);
    // On to the demo users' lines per 2 seconds (row 17): 1 is refused.
    strokes(ansi_op, repeat(Key::down, 12) + std::vector<Stroke>{"\x15", "1", "\t"});
    EXPECT_NE(d.output(ansi_op).find(at(24, 1) + "\x1b[0m\x1b[K" + "Please type a number from 2 to 255."),
              std::string::npos);
    EXPECT_TRUE(ends_at(d.output(ansi_op), at(17, 38)));  // the cursor stays
    EXPECT_EQ(value(module_config().flood_limit[0]), value(before.flood_limit[0]));  // nothing stored yet
    // Put right; Enable demo time cycled to YES with Space; on to DONE.
    strokes(ansi_op, {"\x7f", "4", "\t", "\t", " ", "\t", "\t", "\t"});
    d.clear(ansi_op);
    strokes(ansi_op, {"s"});
    EXPECT_NE(d.output(ansi_op).find(at(22, 37) + "SAVE"), std::string::npos);
    strokes(ansi_op, {"\r"});
    EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_SAVED));
    EXPECT_TRUE(in_chat(ansi_op));
    EXPECT_STREQ(module_config().gakey, "ACT");
    EXPECT_EQ(value(module_config().flood_limit[0]), 4);
    EXPECT_NE((value(module_config().flags) ^ value(before.flags)) & CFG_ENBLTIM, 0);
    EXPECT_STREQ(module_config().syskey, before.syskey);
}

TEST_F(FullScreenTest, PreferencesSwitchesAndPromptAreSavedInPlace) {
    const uint16_t before = own(ansi_op).prefs;
    d.type(ansi_op, "/set");
    // Double spacing and beep: each the other way; then down to the prompt.
    strokes(ansi_op, {" ", "\t", "o", "o", "o"});  // o cycles OFF/ON: three times is one change
    strokes(ansi_op, repeat(Key::down, 9));
    d.clear(ansi_op);
    strokes(ansi_op, {"\x15", "Say: "});
    EXPECT_TRUE(ends_at(d.output(ansi_op), at(12, 21))) << d.output(ansi_op);
    strokes(ansi_op, {Key::home, Key::del, "s", Key::end, "\t", "\t", "\t", "s", "\r"});
    EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_SAVED));
    EXPECT_EQ(own(ansi_op).prefs ^ before, PREF_DBLSPC | PREF_BEEPPR);
    EXPECT_STREQ(own(ansi_op).prompt, "say: ");
    EXPECT_NE(d.text(ansi_op).find("say: "), std::string::npos);  // the new prompt at once
}

TEST_F(FullScreenTest, ColourFormShowsColoursAndCyclesByFirstLetter) {
    d.clear(ansi_op);
    d.type(ansi_op, "/color");
    const std::string screen = d.output(ansi_op);
    // The palette shows every name in its colour; the field its own colour as a sample.
    EXPECT_NE(screen.find("\x1b[1;30mMED.GRAY \x1b[1;34mLT.BLUE"), std::string::npos);
    d.clear(ansi_op);
    strokes(ansi_op, {"l"});
    EXPECT_NE(d.output(ansi_op).find(at(4, 33) + "\x1b[1;34mLT.BLUE\x1b[0m"), std::string::npos) << d.output(ansi_op);
    strokes(ansi_op, {"l", "\t", "w", Key::back_tab, Key::back_tab});  // LT.GREEN, then TLKHDL WHITE; round to DONE
    d.clear(ansi_op);
    strokes(ansi_op, {" "});  // empty: the first choice
    EXPECT_NE(d.output(ansi_op).find(at(19, 33) + "SAVE"), std::string::npos);
    strokes(ansi_op, {"\r"});
    EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_SAVED));
    EXPECT_EQ(value(own(ansi_op).colors[0]), 10);  // LT.GREEN
    EXPECT_EQ(value(own(ansi_op).colors[1]), 15);  // WHITE
}

TEST_F(FullScreenTest, DefaultFormsAndDirtyWordsQuitAndSave) {
    const config_rec before = module_config();
    // /config3: a colour changed, then QUIT from its closing field.
    d.type(ansi_op, "/config3");
    strokes(ansi_op, {"w", Key::up, "q", "\r"});
    EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_NOT_SAVED));
    EXPECT_EQ(std::memcmp(&before, &module_config(), sizeof before), 0);
    // /config2: Ctrl-C.
    d.type(ansi_op, "/config2");
    strokes(ansi_op, {" ", "\x03"});
    EXPECT_EQ(std::memcmp(&before, &module_config(), sizeof before), 0);
    // /dw: two words typed and saved.
    d.type(ansi_op, "/dw");
    strokes(ansi_op, {"\t", "darn", Key::down, "heck", Key::up});
    EXPECT_TRUE(ends_at(d.output(ansi_op), at(3, 17))) << d.output(ansi_op);  // back on word 1, after "darn"
    strokes(ansi_op, {Key::back_tab, Key::back_tab, "s", "\r"});
    EXPECT_THAT(numbered(ansi_op), ::testing::Contains(MSG_SAVED));
    EXPECT_STREQ(module_config().dirty_words[0], "darn");
    EXPECT_STREQ(module_config().dirty_words[1], "heck");
}

TEST_F(FullScreenTest, EditorFormsStoreWhatWasTypedInPlace) {
    // Channel: a name with a blank is refused where it is typed.
    d.type(ansi_op, "/createchan");
    strokes(ansi_op, {"\x15", "Big room", "\t"});
    EXPECT_NE(d.output(ansi_op).find("without blanks"), std::string::npos);
    strokes(ansi_op, {Key::home, Key::right, Key::right, Key::right, Key::del, Key::end, "\t", "Come in", "\t", "vip",
                      "\t", "s", "\r"});
    EXPECT_STREQ(channels()[1].name, "Bigroom");
    EXPECT_STREQ(channels()[1].topic, "Come in");
    EXPECT_STREQ(channels()[1].key, "VIP");

    // Board: the most bulletins below 10 is refused and put right.
    d.clear_all();
    d.type(ansi_op, "/createbb");
    strokes(ansi_op, {"\x15", "Games", "\t", "Play", "\t", "\t", "\t", "\x15", "5", "\r"});
    EXPECT_NE(d.output(ansi_op).find("from 10 to 899"), std::string::npos);
    strokes(ansi_op, {"0", "\r", "s", "\r"});
    EXPECT_TRUE(in_chat(ansi_op));
    bool stored = false;
    for (int b = 0; b < 10; ++b)
        if (std::strcmp(boards()[b].name, "Games") == 0) stored = value(boards()[b].max_msgs) == 50;
    EXPECT_TRUE(stored);
}

}  // namespace
}  // namespace murm::test
