// Two callers hold a live private line over telnet against the built host
// server: each character one types reaches the other at once, the colour
// changes only when the typist changes, and Ctrl-X brings both to line mode.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

constexpr const char* YOURS = "\x1b[1;36m";   // a new profile's colour for one's own typing
constexpr const char* THEIRS = "\x1b[1;32m";  // and for the partner's

class LiveLineNet : public SysopsOnHost {
protected:
    LiveLineNet() : SysopsOnHost({"alice", "bob"}) {}

    // Reads what arrives within 200 ms and moves the mark past it.
    static void skip_output(Client& c) {
        c.drain(Millis(200));
        c.mark();
    }
};

TEST_F(LiveLineNet, CharactersArriveAtOnceAndCtrlXBringsBothToLineMode) {
    Client alice(host_.port()), bob(host_.port());
    enter_chat(alice, 0);
    enter_chat(bob, 1);

    alice.send("/c bob\r");
    ASSERT_FALSE(bob.until("asks you for a private line").empty());
    bob.send("/c alice\r");
    ASSERT_FALSE(alice.until("live private line with").empty());
    ASSERT_FALSE(bob.until("live private line with").empty());
    ASSERT_FALSE(alice.until("leave.").empty());
    ASSERT_FALSE(bob.until("leave.").empty());
    skip_output(bob);  // his prompt after the notice
    skip_output(alice);

    // Alice types: the first character comes with the change of colour.
    alice.send("h");
    std::string got = bob.until("h");
    ASSERT_FALSE(got.empty()) << "the first character did not arrive";
    EXPECT_EQ(got, std::string(THEIRS) + "h");
    EXPECT_EQ(alice.until("h"), std::string(YOURS) + "h");  // her own echo in her colour
    alice.send("i");
    EXPECT_EQ(bob.until("i"), "i");
    EXPECT_EQ(alice.until("i"), "i");

    // Bob answers: both screens change colour once more.
    bob.send("y");
    EXPECT_EQ(alice.until("y"), std::string(THEIRS) + "y");
    EXPECT_EQ(bob.until("y"), std::string(YOURS) + "y");
    bob.send("o");
    EXPECT_EQ(alice.until("o"), "o");

    // Ctrl-X: both are told the line is in line mode now.
    alice.send("\x18");
    EXPECT_FALSE(alice.until("in line mode now").empty());
    EXPECT_FALSE(bob.until("in line mode now").empty());

    // In line mode a line of talk reaches the partner whole.
    skip_output(alice);
    skip_output(bob);
    alice.send("all at once\r");
    EXPECT_FALSE(bob.until("all at once").empty());
}

}  // namespace
