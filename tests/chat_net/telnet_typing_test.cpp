// The typing keys over the wire: a caller's keystrokes reach the chat's
// interceptor one by one as he types them (the colour preview comes back
// before he presses Enter), and a colour picked with TAB in the middle of a
// line reaches the other callers in the channel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

constexpr const char* RED = "\x1b[0;31m";
constexpr const char* GREEN = "\x1b[0;32m";

class TelnetTyping : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(MURM_SERVER_BIN).empty()) GTEST_SKIP() << "the host server is not built";
        ASSERT_FALSE(host_.dir().empty());
        host_.configure();
        for (const char* who : {"tess", "lou"}) {
            std::string why;
            const std::string password = host_.add_account(who, {"SYSOP"}, &why);
            ASSERT_FALSE(password.empty()) << why;
            passwords_.push_back(password);
        }
        ASSERT_TRUE(host_.start()) << "the server did not start";
    }

    void enter_chat(Client& c, const std::string& userid, const std::string& password) {
        ASSERT_TRUE(c.connected());
        ASSERT_FALSE(c.until("User-id: ").empty());
        c.send(userid + "\r");
        ASSERT_FALSE(c.until("Password: ").empty());
        c.send(password + "\r");
        ASSERT_FALSE(c.until("your choice: ").empty()) << "no menu for " << userid;
        c.send("1\r");
        ASSERT_FALSE(c.until("Type ? for help.").empty()) << userid << " did not get into chat";
        c.drain(Millis(200));
        c.mark();
    }

    HostProcess host_;
    std::vector<std::string> passwords_;
};

TEST_F(TelnetTyping, ATabPickedColourInMidLineReachesTheOthers) {
    Client tess(host_.port()), lou(host_.port());
    enter_chat(tess, "tess", passwords_[0]);
    enter_chat(lou, "lou", passwords_[1]);
    tess.drain(Millis(200));  // Lou's arrival notice
    tess.mark();

    // Each key is looked at as it arrives: the preview of each pick is back
    // while the line is still half typed.
    tess.send("plain ");
    EXPECT_FALSE(tess.until("plain ").empty());
    tess.send("\t");
    EXPECT_FALSE(tess.until(std::string("\x1b[s") + RED + "RED\x1b[u").empty()) << "no preview for the first TAB";
    tess.send("\t");
    EXPECT_FALSE(tess.until(std::string("\x1b[s") + GREEN + "GREEN\x1b[u").empty())
        << "no preview for the second TAB";
    tess.send("grass\r");

    // Lou reads the line with the green sequence just before the coloured word.
    const std::string heard = lou.until("grass");
    ASSERT_FALSE(heard.empty()) << "the line did not arrive";
    EXPECT_NE(heard.find(std::string("plain ") + GREEN + "grass"), std::string::npos) << heard;
}

}  // namespace
