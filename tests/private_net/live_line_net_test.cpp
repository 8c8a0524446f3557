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

class LiveLineNet : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(MURM_SERVER_BIN).empty()) GTEST_SKIP() << "the host server is not built";
        ASSERT_FALSE(host_.dir().empty());
        host_.configure();
        for (const char* who : {"alice", "bob"}) {
            // Chat sysops, so that the default configuration lets them ask for lines.
            std::string why;
            const std::string password = host_.add_account(who, {"SYSOP"}, &why);
            ASSERT_FALSE(password.empty()) << why;
            passwords_.push_back(password);
        }
        ASSERT_TRUE(host_.start()) << "the server did not start";
    }

    // Logs a caller on and takes him into chat.
    void enter_chat(Client& c, const std::string& userid, const std::string& password) {
        ASSERT_TRUE(c.connected());
        ASSERT_FALSE(c.until("User-id: ").empty());
        c.send(userid + "\r");
        ASSERT_FALSE(c.until("Password: ").empty());
        c.send(password + "\r");
        ASSERT_FALSE(c.until("your choice: ").empty()) << "no menu for " << userid;
        c.send("1\r");
        ASSERT_FALSE(c.until("Type ? for help.").empty()) << userid << " did not get into chat";
    }

    // Reads what arrives within 200 ms and moves the mark past it.
    static void skip_output(Client& c) {
        c.drain(Millis(200));
        c.mark();
    }

    HostProcess host_;
    std::vector<std::string> passwords_;
};

TEST_F(LiveLineNet, CharactersArriveAtOnceAndCtrlXBringsBothToLineMode) {
    Client alice(host_.port()), bob(host_.port());
    enter_chat(alice, "alice", passwords_[0]);
    enter_chat(bob, "bob", passwords_[1]);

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
