// A caller's own password change at the host menu, over loopback: the old
// password, the new one twice, never echoed, stored for the next login; a
// wrong old password is refused, slowed down and in the end hangs him up.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>

#include "tests/support/net_client.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

class Passwd : public ::testing::Test {
protected:
    void SetUp() override {
        host.configure(settings);
        std::string why;
        password = host.add_account("Bob", {"NORMAL"}, &why);
        ASSERT_FALSE(password.empty()) << why;
        ASSERT_TRUE(host.start(settings)) << host.console();
    }

    // Logs Bob in with `pw` and asks for the change; true at "Old password:".
    bool begin(Client& c, const std::string& pw) {
        if (!c.log_in("Bob", pw)) return false;
        c.line("p");
        return c.expect("Old password: ");
    }

    std::map<std::string, std::string> settings = test_host_settings();
    HostProcess host;
    std::string password;
};

// A throttle slow enough that no round trip of the test comes near it.
class PasswdThrottled : public Passwd {
protected:
    PasswdThrottled() {
        settings["throttle_base_ms"] = "1500";
        settings["throttle_max_ms"] = "4000";
    }
};

TEST_F(Passwd, ChangedAtTheMenuThenLogsInWithTheNewOne) {
    const std::string fresh = "new-secret-42";
    {
        Client c(host.port());
        ASSERT_TRUE(begin(c, password)) << c.text();
        const std::size_t from = c.text().size();
        c.line(password);
        ASSERT_TRUE(c.expect("New password (at least 8 characters): ")) << c.text();
        c.line("short");
        ASSERT_TRUE(c.expect("A password has at least 8 characters.")) << c.text();
        ASSERT_TRUE(c.expect("New password: "));
        c.line(fresh);
        ASSERT_TRUE(c.expect("Type the new password again: "));
        c.line("something-else");
        ASSERT_TRUE(c.expect("The two passwords differ."));
        ASSERT_TRUE(c.expect("New password: "));
        c.send("new-sec\x1b[Dret-42\r\n");  // a terminal key (Left) is no part of it
        ASSERT_TRUE(c.expect("again: "));
        c.line(fresh);
        ASSERT_TRUE(c.expect("Your password is changed")) << c.text();
        ASSERT_TRUE(c.expect(kMenuPrompt));
        const std::string shown = c.text().substr(from);
        EXPECT_EQ(shown.find(password), std::string::npos) << "the old password was echoed";
        EXPECT_EQ(shown.find(fresh), std::string::npos) << "the new password was echoed";
        EXPECT_EQ(shown.find("something-else"), std::string::npos);
        // Back at the menu: a menu choice works again.
        c.line("?");
        EXPECT_TRUE(c.expect("Type the number of a module"));
        c.line("x");
        EXPECT_TRUE(c.closed());
    }
    const std::string audit = host.audit();
    EXPECT_NE(audit.find("Host: password changed  |  Bob on line "), std::string::npos) << audit;
    EXPECT_EQ(audit.find(fresh), std::string::npos);
    EXPECT_EQ(audit.find(password), std::string::npos);

    Client old(host.port());
    EXPECT_FALSE(old.log_in("Bob", password));
    EXPECT_NE(old.text().find("Login incorrect"), std::string::npos) << old.text();
    Client now(host.port());
    EXPECT_TRUE(now.log_in("Bob", fresh)) << now.text();
}

TEST_F(Passwd, EnterAloneGivesUpAndKeepsThePassword) {
    Client c(host.port());
    ASSERT_TRUE(begin(c, password)) << c.text();
    c.line("");
    EXPECT_TRUE(c.expect("Your password is not changed."));
    EXPECT_TRUE(c.expect(kMenuPrompt));
    c.line("p");
    ASSERT_TRUE(c.expect("Old password: "));
    c.line(password);
    ASSERT_TRUE(c.expect("New password"));
    c.line("");
    EXPECT_TRUE(c.expect("Your password is not changed."));
    c.line("x");
    EXPECT_TRUE(c.closed());
    Client again(host.port());
    EXPECT_TRUE(again.log_in("Bob", password)) << again.text();
}

// A line-mode client (netcat) types whole lines; the dialog takes them too.
TEST_F(Passwd, LineModeCallerChangesHisPassword) {
    Client c(host.port(), false);
    ASSERT_TRUE(begin(c, password)) << c.text();
    c.line(password);
    ASSERT_TRUE(c.expect("New password"));
    c.line("line-mode-pw");
    ASSERT_TRUE(c.expect("again: "));
    c.line("line-mode-pw");
    ASSERT_TRUE(c.expect("Your password is changed")) << c.text();
    c.line("x");
    EXPECT_TRUE(c.closed());
    Client now(host.port());
    EXPECT_TRUE(now.log_in("Bob", "line-mode-pw")) << now.text();
}

// Throttled like a login: the second wrong old password is answered no
// sooner than the base delay after the first failure, the third
// (login_attempts) hangs up; the password stays what it was.
TEST_F(PasswdThrottled, WrongOldPasswordIsRefusedThrottledAndHangsUp) {
    Client c(host.port());
    ASSERT_TRUE(begin(c, password)) << c.text();
    const auto t0 = Clock::now();  // before the first failure
    c.line("wrong-password-1");
    ASSERT_TRUE(c.expect("Wrong password; your password is not changed.")) << c.text();
    ASSERT_TRUE(c.expect(kMenuPrompt));
    c.line("p");
    ASSERT_TRUE(c.expect("Old password: "));
    c.line("wrong-password-2");
    ASSERT_TRUE(c.expect("Wrong password")) << c.text();
    EXPECT_GE(std::chrono::duration_cast<Millis>(Clock::now() - t0).count(), 1500) << "not throttled";
    c.line("p");
    ASSERT_TRUE(c.expect("Old password: "));
    c.line("wrong-password-3");
    EXPECT_TRUE(c.expect("Too many attempts; goodbye.", Millis(15000))) << c.text();
    EXPECT_TRUE(c.closed());

    const std::string audit = host.audit();
    std::size_t refused = 0;
    for (auto at = audit.find("Host: password change refused  |  Bob on line"); at != std::string::npos;
         at = audit.find("Host: password change refused", at + 1))
        ++refused;
    EXPECT_EQ(refused, 3u) << audit;
    EXPECT_EQ(audit.find("wrong-password"), std::string::npos) << "a typed password reached the audit trail";

    Client again(host.port());
    EXPECT_TRUE(again.log_in("Bob", password)) << again.text();
}

}  // namespace
