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

class TelnetTyping : public SysopsOnHost {
protected:
    TelnetTyping() : SysopsOnHost({"tess", "lou"}) {}

    // Into chat, with what came with the welcome read.
    void enter(Client& c, std::size_t who) {
        enter_chat(c, who);
        c.drain(Millis(200));
        c.mark();
    }
};

TEST_F(TelnetTyping, ATabPickedColourInMidLineReachesTheOthers) {
    Client tess(host_.port()), lou(host_.port());
    enter(tess, 0);
    enter(lou, 1);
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
