// Input parsing and the host's text helpers: parsin/rstrin, the command
// concatenation helpers, the comparisons and the bounded copy.
#include <cstring>

#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

void set_line(const char* text) {
    stzcpy(input, text, HOST_INPSIZ);
    parsin();
}

std::vector<std::string> words() {
    std::vector<std::string> w;
    for (int i = 0; i < margc; ++i) w.emplace_back(margv[i]);
    return w;
}

TEST(Input, ParsinSplitsAndRstrinRejoins) {
    set_line("  /h   New  Name  ");
    EXPECT_EQ(words(), (std::vector<std::string>{"/h", "New", "Name"}));
    EXPECT_EQ(*margn[1], '\0');
    EXPECT_STREQ(margv[3], "");  // past the last word: an empty text
    rstrin();
    EXPECT_STREQ(input, "  /h   New  Name  ");
    EXPECT_STREQ(margv[1], "New  Name  ");  // the rest of the line from word 1
    rstrin();                               // a second rstrin changes nothing
    EXPECT_STREQ(input, "  /h   New  Name  ");
    set_line("");
    EXPECT_EQ(margc, 0);
}

TEST(Input, ConcatenationHelpers) {
    set_line("/sm  bob  y  rest of it ");
    bgncnc();
    EXPECT_EQ(cncchr(), '/');
    EXPECT_EQ(cncchr(), 'S');  // upper case
    EXPECT_EQ(cncchr(), 'M');
    EXPECT_STREQ(cncuid(), "bob");
    EXPECT_EQ(cncyesno(), 'Y');
    EXPECT_EQ(cncyesno(), 0);  // "rest" is neither; nothing taken
    EXPECT_EQ(endcnc(), 0);
    EXPECT_STREQ(cncall(), "rest of it ");
    EXPECT_EQ(endcnc(), 1);
    EXPECT_EQ(cncchr(), 0);

    set_line("no more");
    bgncnc();
    clrxrf();
    EXPECT_EQ(endcnc(), 1);

    std::string long_uid = std::string(40, 'u') + " next";
    set_line(long_uid.c_str());
    bgncnc();
    EXPECT_EQ(std::strlen(cncuid()), static_cast<std::size_t>(HOST_UIDSIZ - 1));
    EXPECT_STREQ(cncuid(), "next");  // the rest of the long word was skipped
}

// Only yes and no, or their beginnings, are answers: a confirmation must not
// take "yogurt" for a yes.
TEST(Input, YesNoTakesOnlyYesOrNo) {
    struct Case {
        const char* line;
        int answer;
        const char* left;  // what the next helper sees
    };
    const Case cases[] = {
        {"y", 'Y', ""},        {"Yes please", 'Y', " please"}, {"YE", 'Y', ""},
        {"n l", 'N', " l"},    {"NO", 'N', ""},                {"yogurt", 0, "yogurt"},
        {"nope", 0, "nope"},   {"yess", 0, "yess"},            {"maybe y", 0, "maybe y"},
        {"   ", 0, ""},
    };
    for (const Case& c : cases) {
        set_line(c.line);
        bgncnc();
        EXPECT_EQ(cncyesno(), c.answer) << c.line;
        EXPECT_STREQ(nxtcmd, c.left) << c.line;
    }
}

TEST(Input, Comparisons) {
    struct Case {
        const char* a;
        const char* b;
        int as, to, in;  // sameas, sameto, samein
    };
    const Case cases[] = {
        {"Bob", "bOB", 1, 1, 1},
        {"bo", "Bob", 0, 1, 1},
        {"Bob", "bo", 0, 0, 0},
        {"ob", "BOB", 0, 0, 1},
        {"", "x", 0, 1, 1},
        {"", "", 1, 1, 1},
        {"x", "", 0, 0, 0},
        {nullptr, "", 1, 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sameas(c.a, c.b), c.as) << (c.a ? c.a : "null") << " / " << c.b;
        EXPECT_EQ(sameto(c.a, c.b), c.to) << (c.a ? c.a : "null") << " / " << c.b;
        EXPECT_EQ(samein(c.a, c.b), c.in) << (c.a ? c.a : "null") << " / " << c.b;
    }
}

TEST(Input, BoundedCopyAndBlanks) {
    char dst[6];
    std::memset(dst, 'z', sizeof dst);
    stzcpy(dst, "abcdefgh", sizeof dst);
    EXPECT_STREQ(dst, "abcde");
    stzcpy(dst, nullptr, sizeof dst);
    EXPECT_STREQ(dst, "");
    dst[0] = 'q';
    stzcpy(dst, "abc", 0);  // no room at all: untouched
    EXPECT_EQ(dst[0], 'q');

    char padded[] = "text \t  ";
    EXPECT_STREQ(depad(padded), "text");
    EXPECT_STREQ(skpwht(" \t word "), "word ");
}

// The line a module's input routine sees: parsed, the whole text in input.
TEST_F(HostTest, InputRoutineSeesTheParsedLine) {
    int line = enter();
    std::vector<std::string> seen;
    mod.on_input = [&] {
        seen.emplace_back(std::to_string(margc) + ":" + margv[0] + ":" + std::to_string(inplen));
        rstrin();
        seen.emplace_back(margv[1]);
        return 1;
    };
    d.type(line, "say hello there");
    EXPECT_EQ(seen, (std::vector<std::string>{"3:say:15", "hello there"}));
}

}  // namespace
}  // namespace hosttest
