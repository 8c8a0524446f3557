// The browser terminal in a real browser: Debian's chromium, headless,
// driven by tests/browser/web_terminal.cjs. The page loads, the caller logs
// in and enters chat, sees a telnet caller's green word in green and talks
// back; a page of another origin cannot open the terminal. A page left for
// another address ends its call, and Back offers a new one.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/transport/transport_support.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

#ifndef MURM_BROWSER_DIR
#define MURM_BROWSER_DIR ""
#endif

// The driver as a child process; its stdout read line by line.
class Driver {
public:
    // When pipe or fork fails, no child is there to read from: line_with gives "" and wait_exit
    // gives -1, so a test fails at its first check. A program that cannot be started ends with
    // status 127.
    explicit Driver(const std::vector<std::string>& args) {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::setenv("NODE_PATH", MURM_BROWSER_DIR "/node_modules", 1);
            // execvp wants writable, null-ended strings, so av points into this copy, which must
            // stay unchanged until the call.
            std::vector<std::string> a = args;
            std::vector<char*> av;
            for (auto& s : a) av.push_back(s.data());
            av.push_back(nullptr);
            ::execvp(av[0], av.data());
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent's write end is closed by now, so read returns 0 once no process holds the
        // pipe open, and line_with need not wait for its time-out.
        fd_ = out[0];
    }
    ~Driver() {
        // wait_exit sets pid_ to -1 after reaping, so a process number the system may have given
        // out again is not killed here.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fd_ >= 0) ::close(fd_);
    }
    // The next line that starts with `prefix` (FAIL lines end the wait), or "".
    std::string line_with(const std::string& prefix, Millis timeout = Millis(60000)) {
        // One deadline covers the whole call, however many lines are skipped.
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                // Lines are used up whether they match or not, so calls must follow the order in
                // which the driver prints. From "READY\nIN_CH" the first line is taken and "IN_CH"
                // stays until a later read completes it.
                buf_.erase(0, nl + 1);
                seen_ += line + "\n";
                if (line.rfind(prefix, 0) == 0) return line;
                if (line.rfind("FAIL", 0) == 0) return "";
                continue;
            }
            const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
            if (left <= 0 || fd_ < 0) return "";
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) return "";
            char b[4096];
            const ssize_t n = ::read(fd_, b, sizeof b);
            if (n <= 0) return "";
            buf_.append(b, static_cast<std::size_t>(n));
        }
    }
    // Looks every 20 ms without blocking. A child killed by a signal gives 128 plus its number, so
    // SIGKILL (9) gives 137; a time-out or a child already reaped gives -1.
    int wait_exit(Millis timeout = Millis(30000)) {
        const auto deadline = Clock::now() + timeout;
        while (pid_ > 0 && Clock::now() < deadline) {
            int st = 0;
            if (::waitpid(pid_, &st, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
            }
            ::poll(nullptr, 0, 20);
        }
        return -1;
    }
    const std::string& seen() const { return seen_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    // buf_ holds bytes not yet split into lines; seen_ keeps every line taken, for failure
    // messages.
    std::string buf_, seen_;
};

class Browser : public TransportHost {
protected:
    void SetUp() override {
        if (on_path("chromium").empty() || on_path("node").empty())
            GTEST_SKIP() << "chromium or node is not installed (./test.sh installs them)";
        if (::access(MURM_BROWSER_DIR "/node_modules/playwright-core/package.json", R_OK) != 0)
            GTEST_SKIP() << "playwright-core is not fetched (npm ci in " MURM_BROWSER_DIR ")";
        if (const std::string missing = missing_page_library(); !missing.empty())
            GTEST_SKIP() << "the terminal library was not fetched at build time (npm ci failed; no registry "
                            "reachable?): "
                         << missing << " missing";
        // GTEST_SKIP returns from SetUp, so the host is started only when all the checks above
        // have passed.
        TransportHost::SetUp();
        // The page's own pings keep it alive; a real browser answers them.
        ASSERT_GT(host_.web_port(), 0);
    }
};

TEST_F(Browser, ThePageLogsInTalksInChatAndSeesColour) {
    Client bob(host_.port());
    // Bob must be in chat before the browser starts, or he would miss Alice's arrival.
    ASSERT_TRUE(bob.log_in("Bob", passwords_[1]));
    bob.send("1\r");
    ASSERT_TRUE(telnet_sees(bob, "Type ? for help.", Millis(20000)));

    const std::string url = "http://127.0.0.1:" + std::to_string(host_.web_port()) + "/";
    Driver chromium({"node", MURM_SOURCE_DIR "/tests/browser/web_terminal.cjs", url, "Alice", passwords_[0]});
    ASSERT_FALSE(chromium.line_with("READY").empty()) << chromium.seen();
    // Bob sends his coloured word only after this, when the page is there to receive it.
    ASSERT_FALSE(chromium.line_with("IN_CHAT").empty()) << chromium.seen();
    ASSERT_TRUE(telnet_sees(bob, "<Alice> arrives", Millis(20000)));

    // A word in green, picked with TAB (red, then green).
    bob.send("plain \t\tgrass\r");
    const std::string colour = chromium.line_with("COLOUR");
    ASSERT_FALSE(colour.empty()) << chromium.seen();
    // The number in fg is a colour index only when the palette is in use. One TAB would have given
    // red, which is 1.
    EXPECT_NE(colour.find("\"palette\":true"), std::string::npos) << colour;
    EXPECT_NE(colour.find("\"fg\":2"), std::string::npos) << colour << " (green is colour 2)";

    ASSERT_FALSE(chromium.line_with("SENT").empty()) << chromium.seen();
    EXPECT_TRUE(telnet_sees(bob, "<Alice> hello from chromium", Millis(20000))) << bob.text();
    bob.send("see you, browser\r");
    ASSERT_FALSE(chromium.line_with("GOT_REPLY").empty()) << chromium.seen();

    // A FAIL line or a time-out gives "", which fails the comparison too.
    const std::string other = chromium.line_with("OTHER_ORIGIN");
    EXPECT_EQ(other, "OTHER_ORIGIN refused") << chromium.seen();
    EXPECT_EQ(chromium.wait_exit(), 0) << chromium.seen();
    // The refusal is checked on both sides: the driver reported it above, and the host must have
    // logged it.
    EXPECT_TRUE(audited("WebSocket refused  |  origin \"null\" is not the page's own"));
    EXPECT_TRUE(audited("Alice on line 1 from 127.0.0.1 by web"));
}

// A caller who leaves the page for another address in the same tab frees
// his line at once (his account may call again), and Back shows that the
// call is over; Enter calls again, and a call the host ends shows the same.
TEST_F(Browser, LeavingThePageEndsTheCallAndBackOffersANewOne) {
    const std::string url = "http://127.0.0.1:" + std::to_string(host_.web_port()) + "/";
    const std::string go = host_.dir() + "/go-back";
    Driver chromium({"node", MURM_SOURCE_DIR "/tests/browser/web_terminal.cjs", url, "Alice", passwords_[0], "leave", go});
    ASSERT_FALSE(chromium.line_with("LOGGED_IN").empty()) << chromium.seen();
    ASSERT_TRUE(audited("Alice on line 0 from 127.0.0.1 by web"));
    ASSERT_FALSE(chromium.line_with("LEFT").empty()) << chromium.seen();

    EXPECT_TRUE(audited("hang-up  |  Alice on line 0", Millis(2000))) << "the page left, its line is still held";
    Client again(host_.port());
    EXPECT_TRUE(again.log_in("Alice", passwords_[0])) << again.text();
    EXPECT_EQ(again.text().find("already on line"), std::string::npos) << again.text();

    ASSERT_TRUE(std::ofstream(go).good());
    const std::string back = chromium.line_with("BACK");
    ASSERT_FALSE(back.empty()) << chromium.seen();
    EXPECT_EQ(back, "BACK restored") << "the page was not kept for Back, so this did not try a kept one";
    EXPECT_FALSE(chromium.line_with("NOTICE").empty()) << back << "\n" << chromium.seen();
    EXPECT_FALSE(chromium.line_with("RECONNECTED").empty()) << chromium.seen();
    EXPECT_FALSE(chromium.line_with("HOST_CLOSED").empty()) << chromium.seen();
    EXPECT_EQ(chromium.wait_exit(), 0) << chromium.seen();
}

}  // namespace
