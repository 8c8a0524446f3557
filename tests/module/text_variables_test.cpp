// The module's text variables as the host expands them: each colour variable
// renders the viewer's own choice (or the configured default), and CHXCMD /
// GUYCMD the current global command words.
#include <string>

#include "tests/module/module_fixture.h"

namespace murm::test {
namespace {

// Colour number -> sequence, in the colour form's order.
const char* const SEQUENCE[16] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};

// The thirteen colour variables and the profile entry each renders.
struct variable {
    const char* name;
    int entry;
};
const variable COLOUR_VARIABLES[] = {
    {"HDL", 0},     {"TLKHDL", 1}, {"TLKMSG", 2}, {"PRIHDL", 3}, {"PRIMSG", 4},
    {"SYSHDR", 5},  {"SYSMSG", 6}, {"BULHDR", 7}, {"BULMSG", 8}, {"WATHDL", 9},
    {"WATMSG", 10}, {"ACTHDR", 11}, {"ACTMSG", 12},
};

std::string expand(const char* name) { return spr(("%{" + std::string(name) + "}").c_str()); }

int32_t& viewer() { return *module_var<int32_t>("colour_viewer"); }

TEST(TextVariables, ColourVariablesRenderTheViewersChoice) {
    Driver d;
    const int a = d.enter(caller("Alice"));  // the input routine makes Alice the viewer
    ASSERT_EQ(viewer(), a);
    const int b = d.logon(caller("Bob"));
    for (const variable& v : COLOUR_VARIABLES) {
        area(a)->profile.colors[v.entry] = static_cast<uint8_t>(1 + v.entry);  // all different
        area(b)->profile.colors[v.entry] = static_cast<uint8_t>(15 - v.entry);
    }
    for (const variable& v : COLOUR_VARIABLES) EXPECT_EQ(expand(v.name), SEQUENCE[1 + v.entry]) << v.name;

    viewer() = b;  // as delivery does for each recipient
    for (const variable& v : COLOUR_VARIABLES) EXPECT_EQ(expand(v.name), SEQUENCE[15 - v.entry]) << v.name;
}

TEST(TextVariables, NumberAbove15FallsBackToTheDefault) {
    Driver d;
    const int a = d.enter(caller("Alice"));
    area(a)->profile.colors[1] = 200;
    EXPECT_EQ(expand("TLKHDL"), SEQUENCE[10]);  // def_colors entry 1: LT.GREEN
    area(a)->profile.colors[0] = 8;
    EXPECT_EQ(expand("HDL"), "\x1b[1;30m");     // MED.GRAY

    module_config().def_colors[1] = 99;         // a broken default is never used as an index
    EXPECT_EQ(expand("TLKHDL"), SEQUENCE[7]);
}

TEST(TextVariables, WithoutAViewerTheDefaultsRender) {
    Driver d;
    ASSERT_EQ(viewer(), -1);
    for (const variable& v : COLOUR_VARIABLES) {
        EXPECT_EQ(expand(v.name), SEQUENCE[module_config().def_colors[v.entry]]) << v.name;
    }
}

TEST(TextVariables, CommandWordsFollowTheConfiguration) {
    Driver d;
    EXPECT_EQ(expand("CHXCMD"), "/chix");
    EXPECT_EQ(expand("GUYCMD"), "/guyz");
    stzcpy(module_config().chxcmd, "/girls", sizeof module_config().chxcmd);
    EXPECT_EQ(expand("CHXCMD"), "/girls");  // at once, no restart
}

}  // namespace
}  // namespace murm::test
