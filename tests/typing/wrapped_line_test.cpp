// A half-typed line that wrapped onto several rows of the typist's screen:
// other output clears it from its first row (the cursor taken up over the
// rows it wrapped onto, then the screen erased below), and it is redrawn
// after the output as it was. Checked by the exact bytes and on a terminal
// emulator that renders what the typist was sent.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/typing/typing_fixture.h"

namespace murm::test {
namespace {

constexpr int kWidth = 30;
constexpr int kRows = 24;

// Digits, which nothing the chat writes holds: each row of them on the
// screen is the typing's.
std::string digits(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
    return s;
}

// The clear of a row whose cursor stands `up` screen rows below its first.
std::string clear_from(int up) {
    return "\r" + (up > 0 ? "\x1b[" + std::to_string(up) + "A" : std::string()) + "\x1b[J";
}

struct Screen {
    std::vector<std::string> rows;
    int x = -1, y = -1;
};

// What a terminal of kWidth x kRows shows after `bytes`, with the cursor
// starting on its bottom row as a caller's usually is.
Screen render(const std::string& dir, const std::string& bytes) {
    const std::string path = dir + "/screen.bin";
    {
        std::ofstream f(path, std::ios::binary);
        for (int i = 0; i < kRows - 1; ++i) f << "\r\n";
        f << bytes;
    }
    const std::string cmd = std::string("/usr/bin/python3 ") + MURM_SOURCE_DIR + "/tests/typing/render_screen.py " +
                            std::to_string(kWidth) + " " + std::to_string(kRows) + " " + path;
    Screen s;
    FILE* p = popen(cmd.c_str(), "r");
    if (p == nullptr) return s;
    std::string text;
    char buf[512];
    while (std::fgets(buf, sizeof buf, p) != nullptr) text += buf;
    const int rc = pclose(p);
    if (rc != 0) return s;
    std::istringstream in(text);
    for (std::string row; std::getline(in, row);) {
        if (row.rfind("cursor ", 0) == 0) {
            std::istringstream(row.substr(7)) >> s.x >> s.y;
        } else {
            s.rows.push_back(row);
        }
    }
    return s;
}

// Rows from the first holding a digit down to the cursor's: the typing as
// shown. `from` is the row it is looked for from.
std::vector<std::string> typing_rows(const Screen& s, std::size_t from) {
    std::vector<std::string> rows;
    for (std::size_t i = from; i < s.rows.size() && static_cast<int>(i) <= s.y; ++i)
        if (!rows.empty() || s.rows[i].find_first_of("0123456789") != std::string::npos) rows.push_back(s.rows[i]);
    return rows;
}

// Index of the last row holding `text`, or the number of rows.
std::size_t last_row_with(const Screen& s, const std::string& text) {
    for (std::size_t i = s.rows.size(); i-- > 0;)
        if (s.rows[i].find(text) != std::string::npos) return i;
    return s.rows.size();
}

class WrappedLineTest : public TypingTest {
protected:
    void set_width(int w) { d.core().account_rec(typist).scnwid = static_cast<uint8_t>(w); }

    // Lou talks; returns what the typist was sent for it.
    std::string talk(const std::string& said) {
        d.clear(typist);
        area(listener)->flood_count = 0;
        d.type(listener, said);
        return d.output(typist);
    }

    // A fresh row on the typist's screen: Lou talks while nothing is typed.
    void fresh_row() {
        fresh_line();
        talk("hello");
    }
};

TEST_F(WrappedLineTest, TheRowIsClearedFromItsFirstScreenRowAndRedrawnAsItWas) {
    struct Case {
        const char* what;
        std::string keys;
        int up;  // screen rows the cursor stands below the typing's first
    };
    const std::string tab = "\t";
    const Case cases[] = {
        {"shorter than the width", digits(12), 0},
        {"one less than the width", digits(kWidth - 1), 0},
        {"exactly the width: the wrap waits for the next character", digits(kWidth), 0},
        {"one past the width", digits(kWidth + 1), 1},
        {"wrapped once", digits(kWidth + 9), 1},
        {"exactly twice the width", digits(2 * kWidth), 1},
        {"wrapped twice", digits(2 * kWidth + 1), 2},
        {"a colour pick inside takes no room", digits(20) + tab + digits(kWidth - 10), 1},
        {"two picks, up to exactly the width", digits(10) + tab + tab + digits(kWidth - 10), 0},
        // At the bottom of the screen the preview's wrap scrolls it, so the
        // cursor it restores is one row down, and the typing goes on there.
        {"a pick's preview past the edge", digits(kWidth - 2) + tab + "7", 1},
        // There the cursor it restores is on the last column, with no wrap
        // due: the next character takes that column.
        {"a pick at exactly the width", digits(kWidth) + tab + "7", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_width(kWidth);
        fresh_line();
        d.clear(typist);
        talk("hello");
        const std::string before = d.output(typist);
        keys(c.keys);
        const std::string echo = d.output(typist).substr(before.size());
        const std::string out = talk("more words");

        // Exact bytes: the clear from the first row, the line, the echo again.
        const std::string clear = clear_from(c.up);
        EXPECT_EQ(out.substr(0, clear.size()), clear) << testing::PrintToString(out);
        ASSERT_GE(out.size(), clear.size() + echo.size());
        EXPECT_EQ(out.substr(out.size() - echo.size()), echo) << testing::PrintToString(out);
        const std::string between = out.substr(clear.size(), out.size() - clear.size() - echo.size());
        EXPECT_NE(between.find("more words"), std::string::npos) << testing::PrintToString(out);

        // On the screen: the typing shows after the line exactly as before,
        // the cursor where it was, and nothing of it above the line.
        const Screen typed = render(d.data_dir(), before + echo);
        const Screen now = render(d.data_dir(), before + echo + out);
        ASSERT_FALSE(typed.rows.empty()) << "the terminal emulator (python3-pyte) did not run";
        ASSERT_FALSE(now.rows.empty());
        const std::size_t hello = last_row_with(typed, "hello");
        const std::size_t more = last_row_with(now, "more words");
        ASSERT_LT(more, now.rows.size());
        const std::vector<std::string> was = typing_rows(typed, hello);
        const std::vector<std::string> is = typing_rows(now, more);
        EXPECT_EQ(is, was);
        EXPECT_EQ(static_cast<int>(was.size()), c.up + 1);
        EXPECT_EQ(now.x, typed.x);
        for (std::size_t i = 0; i < more; ++i)
            EXPECT_EQ(now.rows[i].find_first_of("0123456789"), std::string::npos)
                << "row " << i << " above the line: " << now.rows[i];
        // The typist finishes the line and Lou hears all of it.
        const std::string heard = enter_and_heard();
        const std::string tail = c.keys.substr(c.keys.rfind('\t') + 1);
        EXPECT_TRUE(heard.size() >= tail.size() && heard.compare(heard.size() - tail.size(), tail.size(), tail) == 0)
            << testing::PrintToString(heard);
    }
}

// His screen changes width while he types. Some terminals leave what they
// drew as it was, others wrap it again at the new width: the clear takes
// the fewer rows of the two, so it never erases a row of earlier output.
TEST_F(WrappedLineTest, AWidthChangeMidLineNeverClearsMoreRowsThanTheTypingTakes) {
    set_width(kWidth);
    fresh_row();
    keys(digits(kWidth + 5));  // two rows at 30 columns
    set_width(2 * kWidth);     // one row at 60, wrapped again
    const std::string wider = talk("more words");
    EXPECT_EQ(wider.substr(0, clear_from(0).size()), clear_from(0)) << testing::PrintToString(wider);
    EXPECT_EQ(wider.substr(wider.size() - kWidth - 5), digits(kWidth + 5)) << "redrawn";

    // Narrower: what was drawn at 60 stays one row on a terminal that
    // leaves it; what he types on wraps from the last column.
    set_width(kWidth);
    keys("ab");
    const std::string narrower = talk("and more");
    EXPECT_EQ(narrower.substr(0, clear_from(1).size()), clear_from(1)) << testing::PrintToString(narrower);

    // Redrawn at 30 columns, the row is counted as drawn there again.
    const std::string again = talk("still more");
    EXPECT_EQ(again.substr(0, clear_from(1).size()), clear_from(1)) << testing::PrintToString(again);
}

}  // namespace
}  // namespace murm::test
