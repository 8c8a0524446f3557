// Channels over the wire: the built host server on a loopback port and a
// temporary data directory, four callers signing up. One opens a temporary
// channel and invites a second, who joins; a third is refused until the
// channel is made public; the fourth's who listing shows everyone where they
// are. Every wait is bounded.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>

#include "config/config_rec.h"
#include "host/host.h"
#include "server/core/host_core.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;     // longest wait for any one expected text
constexpr int kStartupMs = 20000;  // longest wait for the server's port file
constexpr int kPollMs = 50;        // step of the bounded waits for the child process

// A data directory of its own, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/murm-channet-XXXXXX";
        if (const char* p = mkdtemp(tmpl)) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Makes the module's files in dir with a configuration under which a new
// account's key NORMAL makes a normal user (by default it would be a demo
// user, who may not open channels).
bool seed_configuration(const std::string& dir, std::string* why) {
    murm::host::Settings cs;
    cs.nterms = 4;
    cs.data_dir = dir;
    cs.module_dir = MURM_MODULE_DIR;
    cs.catalogue = murm::host::default_catalogue();
    cs.audit_to_console = false;
    murm::host::Core& core = murm::host::Core::instance();
    if (!core.start(cs, why)) return false;
    bool ok = core.load_module(MURM_MODULE_DIR "/libmurmelan.so", "murmelan", why);
    if (ok) {
        void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
        auto* cfg = h != nullptr ? static_cast<config_rec*>(dlsym(h, "config")) : nullptr;
        auto* save = h != nullptr ? reinterpret_cast<int (*)(void)>(dlsym(h, "config_save")) : nullptr;
        ok = cfg != nullptr && save != nullptr;
        if (ok) {
            stzcpy(cfg->nmlkey, "NORMAL", sizeof cfg->nmlkey);
            ok = save() == 1;
        }
        if (!ok) *why = "cannot reach the module's configuration";
        if (h != nullptr) dlclose(h);
    }
    core.stop();
    return ok;
}

// The host server as a child process, stopped by the destructor.
class ServerProcess {
public:
    bool start(const std::string& dir) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = dir + "/server.log";
            if (std::freopen(log.c_str(), "w", stdout) != nullptr) dup2(STDOUT_FILENO, STDERR_FILENO);
            execl(MURM_SERVER_BIN, MURM_SERVER_BIN, "--data_dir", dir.c_str(), "--module_dir", MURM_MODULE_DIR,
                  "--listen", "127.0.0.1", "--port", "0", "--nterms", "8", "--argon2_memory_kib", "8",
                  "--argon2_iterations", "1", "--audit_console", "no", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        const std::string port_file = dir + "/murmhost.port";
        for (int waited = 0; waited < kStartupMs; waited += kPollMs) {
            std::ifstream in(port_file);
            if (in >> port_ && port_ > 0) return true;
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                return false;
            }
            poll(nullptr, 0, kPollMs);
        }
        return false;
    }
    int port() const { return port_; }
    ~ServerProcess() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < kStartupMs; waited += kPollMs) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
            poll(nullptr, 0, kPollMs);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
    int port_ = 0;
};

// One caller on a plain TCP connection (no telnet negotiation: line mode).
class Caller {
public:
    explicit Caller(std::string name) : name_(std::move(name)) {}
    ~Caller() {
        if (fd_ >= 0) close(fd_);
    }
    bool connect_to(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    void send_line(const std::string& text) {
        const std::string bytes = text + "\r\n";
        EXPECT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Waits until `what` has arrived and returns the text up to and
    // including it (consumed); empty after a failure.
    std::string expect(const std::string& what) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            const std::size_t at = seen_.find(what);
            if (at != std::string::npos) {
                std::string got = seen_.substr(0, at + what.size());
                seen_.erase(0, at + what.size());
                return got;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !read_some(static_cast<int>(left))) break;
        }
        ADD_FAILURE() << name_ << " never got \"" << what << "\"; last text: " << seen_;
        return {};
    }
    // Signs up, selects chat from the menu and reads the entry's who listing.
    bool sign_up_and_chat() {
        const std::pair<const char*, std::string> dialog[] = {
            {"User-id: ", "NEW"},
            {"Choose a user-id", name_},
            {"Choose a password", "password-" + name_},
            {"Type the password again", "password-" + name_},
            {"Sex (M or F)", "M"},
            {"Age: ", "30"},
            {"ANSI colour", "N"},
            {"your choice: ", "1"},
        };
        for (const auto& [prompt, answer] : dialog) {
            if (expect(prompt).empty()) return false;
            send_line(answer);
        }
        return !expect("Welcome to chat").empty() && !expect(kWhoFooter).empty();
    }
    // Text of the message that ends every who listing.
    static constexpr const char* kWhoFooter = "invisible\n";

private:
    // One read within timeout_ms; keeps the text, drops telnet commands.
    bool read_some(int timeout_ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeout_ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(buf[i]);
            if (skip_ > 0) {
                --skip_;
            } else if (c == 255) {
                skip_ = 2;  // IAC and its two bytes
            } else if (c != '\r') {
                seen_ += static_cast<char>(c);
            }
        }
        return true;
    }
    std::string name_;
    int fd_ = -1;
    int skip_ = 0;
    std::string seen_;
};

TEST(TelnetChannels, InvitationThenPublicAndTheWhoListingShowsEveryone) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    ASSERT_TRUE(seed_configuration(dir.path, &why)) << why;
    ServerProcess server;
    ASSERT_TRUE(server.start(dir.path)) << "server did not start; see " << dir.path << "/server.log";

    Caller alice("Alice"), bob("Bob"), carol("Carol"), dave("Dave");
    for (Caller* c : {&alice, &bob, &carol, &dave}) {
        ASSERT_TRUE(c->connect_to(server.port()));
        ASSERT_TRUE(c->sign_up_and_chat());
    }

    alice.send_line("/mod Den");
    EXPECT_FALSE(alice.expect("You are in channel Den: (private channel)").empty());
    EXPECT_FALSE(alice.expect("Your channel is private").empty());
    for (Caller* c : {&bob, &carol, &dave}) EXPECT_FALSE(c->expect("Alice leaves to open channel Den.").empty());

    alice.send_line("/invite bob");
    EXPECT_FALSE(alice.expect("You invited Bob.").empty());
    EXPECT_FALSE(bob.expect("Alice invites you to channel Den.").empty());

    bob.send_line("/join den");
    EXPECT_FALSE(bob.expect("You are in channel Den").empty());
    EXPECT_FALSE(bob.expect("Its moderator is Alice.").empty());
    EXPECT_FALSE(alice.expect("Bob joins the channel.").empty());
    for (Caller* c : {&carol, &dave}) EXPECT_FALSE(c->expect("Bob leaves the channel.").empty());

    carol.send_line("/join den");
    EXPECT_FALSE(carol.expect("That channel is private, and you are not invited.").empty());

    alice.send_line("/public");
    EXPECT_FALSE(alice.expect("The channel is now public").empty());
    carol.send_line("/join den");
    EXPECT_FALSE(carol.expect("You are in channel Den").empty());
    for (Caller* c : {&alice, &bob}) EXPECT_FALSE(c->expect("Carol joins the channel.").empty());
    EXPECT_FALSE(dave.expect("Carol leaves the channel.").empty());

    dave.send_line("/s");
    dave.expect("Who is in chat");
    const std::string listing = dave.expect(Caller::kWhoFooter);
    // Rows in line order: the channel column, then the name.
    std::size_t from = 0;
    for (const char* row : {"Den       Alice", "Den       Bob", "Den       Carol", "Main      Dave"}) {
        const std::size_t at = listing.find(row, from);
        EXPECT_NE(at, std::string::npos) << row << " missing or out of order in:\n" << listing;
        if (at != std::string::npos) from = at;
    }
}

}  // namespace
