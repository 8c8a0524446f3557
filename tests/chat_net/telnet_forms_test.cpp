// Forms over the wire: a caller with ANSI on an 80-column telnet client fills
// "/set" in place (two switches and his prompt, with Space, Tab, an arrow
// key and typing) and sees his new prompt at once, and leaves it with ESC
// ESC; a caller whose client reports 40 columns, or 80 columns but 10 rows,
// is asked the same form one question per line.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

class TelnetForms : public SysopsOnHost {
protected:
    TelnetForms() : SysopsOnHost({"wide", "narrow", "low"}) {}
};

TEST_F(TelnetForms, AnAnsiCallerFillsSetInPlaceAndANarrowOneLineByLine) {
    Client wide(host_.port(), true, 80);
    enter_chat(wide, 0);
    wide.drain(Millis(200));
    wide.mark();
    wide.send("/set\r");
    const std::string screen = wide.until("ESC ESC: leave");
    ASSERT_FALSE(screen.empty()) << wide.since_mark();
    EXPECT_NE(screen.find("\x1b[2J"), std::string::npos);
    EXPECT_EQ(screen.find("Double spacing ["), std::string::npos) << "asked line by line";
    wide.drain(Millis(200));
    EXPECT_NE(wide.text().rfind("\x1b[2;32H"), std::string::npos) << "the cursor is not in the first field";

    // Double spacing and beep each the other way, then down to the prompt
    // (Tab, and the Down arrow as the terminal sends it).
    wide.send(" \t \t\t\t\t\t\t\t\x1b[B\t");
    wide.send("\x15" "Now> ");
    EXPECT_FALSE(wide.until("Now> ").empty());
    wide.mark();
    wide.send("\t\t\ts\r");
    // Saved (289), and the new prompt shows at once.
    EXPECT_FALSE(wide.until("saved").empty()) << wide.since_mark();
    EXPECT_FALSE(wide.until("Now> ").empty()) << wide.since_mark();
    // ESC twice leaves a form unsaved.
    wide.send("/set\r");
    ASSERT_FALSE(wide.until("ESC ESC: leave").empty());
    wide.send("\x1b\x1b");
    EXPECT_FALSE(wide.until("Nothing was changed.").empty()) << wide.since_mark();

    Client narrow(host_.port(), true, 40);
    enter_chat(narrow, 1);
    narrow.drain(Millis(200));
    narrow.mark();
    narrow.send("/set\r");
    const std::string question = narrow.until("Double spacing (OFF/ON) [");
    ASSERT_FALSE(question.empty()) << narrow.since_mark();
    EXPECT_EQ(question.find("\x1b[2J"), std::string::npos);
    narrow.send("/quit\r");
    EXPECT_FALSE(narrow.until("Nothing was changed.").empty()) << narrow.since_mark();

    // A screen of 80 columns but too few rows for the form (its NAWS
    // height) also gets the form a question at a time.
    Client low(host_.port(), true, 80);
    low.set_height(10);
    enter_chat(low, 2);
    low.drain(Millis(200));
    low.mark();
    low.send("/set\r");
    const std::string asked = low.until("Double spacing (OFF/ON) [");
    ASSERT_FALSE(asked.empty()) << low.since_mark();
    EXPECT_EQ(asked.find("\x1b[2J"), std::string::npos);
    low.send("/quit\r");
    EXPECT_FALSE(low.until("Nothing was changed.").empty()) << low.since_mark();
}

}  // namespace
