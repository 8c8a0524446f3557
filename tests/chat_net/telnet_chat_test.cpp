// Chat over the wire: the built host server on a loopback port and a
// temporary data directory, three callers signing up and entering chat.
// They see each other arrive, talk, address each other, send a private
// message and leave with departure notices; SIGTERM then stores the
// permanent channels. Every wait is bounded.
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
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "host/host.h"
#include "server/core/host_core.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;     // longest wait for any one expected text
constexpr int kStartupMs = 20000;  // longest wait for the server to listen or to stop
constexpr int kPollMs = 50;        // step of the bounded waits for the child process
constexpr int kPermanentChannels = 21;  // records "a".."u" of MURMBB.DAT

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/murm-chatnet-XXXXXX";
        if (const char* p = mkdtemp(tmpl)) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs fn with a host core started in-process on dir (the module loaded when
// asked), then stops it. False with a reason when the core cannot start.
template <class Fn>
bool with_core(const std::string& dir, bool load_module, std::string* why, Fn fn) {
    murm::host::Settings cs;
    cs.nterms = 4;
    cs.data_dir = dir;
    cs.module_dir = MURM_MODULE_DIR;
    cs.catalogue = murm::host::default_catalogue();
    cs.audit_to_console = false;
    murm::host::Core& core = murm::host::Core::instance();
    if (!core.start(cs, why)) return false;
    bool ok = !load_module || core.load_module(MURM_MODULE_DIR "/libmurmelan.so", "murmelan", why);
    if (ok) ok = fn(why);
    core.stop();
    return ok;
}

// The channel record stored under "a" + slot, when there is one.
bool stored_channel(int slot, channel_rec* out) {
    host_dfafile* bb = dfaOpen("MURMBB.DAT", 1022, nullptr);
    if (bb == nullptr) return false;
    char key[CHANNEL_KEY_SIZE] = {static_cast<char>('a' + slot), 0};
    dfaSetBlk(bb);
    const bool found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1;
    if (found && out != nullptr) {
        std::memcpy(out, static_cast<const char*>(dfaBuffer()) + CHANNEL_KEY_SIZE, sizeof *out);
    }
    dfaRstBlk();
    dfaClose(bb);
    return found;
}

// A configuration under which the key NORMAL (which new accounts get) makes
// a normal user, and no stored channel: whatever is in MURMBB.DAT afterwards
// was written by the server.
bool seed(const std::string& dir, std::string* why) {
    const bool configured = with_core(dir, true, why, [](std::string* reason) {
        void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
        auto* cfg = h != nullptr ? static_cast<config_rec*>(dlsym(h, "config")) : nullptr;
        auto* save = h != nullptr ? reinterpret_cast<int (*)(void)>(dlsym(h, "config_save")) : nullptr;
        bool ok = cfg != nullptr && save != nullptr;
        if (ok) {
            stzcpy(cfg->nmlkey, "NORMAL", sizeof cfg->nmlkey);
            ok = save() == 1;
        }
        if (!ok) *reason = "cannot reach the module's configuration";
        if (h != nullptr) dlclose(h);
        return ok;
    });
    if (!configured) return false;
    // The module's own shutdown just stored the channels; take them away.
    return with_core(dir, false, why, [](std::string* reason) {
        host_dfafile* bb = dfaOpen("MURMBB.DAT", 1022, nullptr);
        if (bb == nullptr) {
            *reason = "cannot open MURMBB.DAT";
            return false;
        }
        dfaSetBlk(bb);
        for (int slot = 0; slot < kPermanentChannels; ++slot) {
            char key[CHANNEL_KEY_SIZE] = {static_cast<char>('a' + slot), 0};
            if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1) dfaDelete();
        }
        dfaRstBlk();
        dfaClose(bb);
        return !stored_channel(0, nullptr);
    });
}

// The host server as a child process.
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
    // SIGTERM and a bounded wait; true when the server exited cleanly.
    bool terminate() {
        if (pid_ <= 0) return false;
        kill(pid_, SIGTERM);
        for (int waited = 0; waited < kStartupMs; waited += kPollMs) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                pid_ = -1;
                return WIFEXITED(status) && WEXITSTATUS(status) == 0;
            }
            poll(nullptr, 0, kPollMs);
        }
        return false;
    }
    ~ServerProcess() {
        if (pid_ <= 0) return;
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
    // Signs up with a fresh account and selects chat from the host menu.
    bool sign_up_and_chat() {
        const std::pair<const char*, std::string> dialog[] = {
            {"User-id: ", "NEW"},
            {"Choose a user-id", name_},
            {"Choose a password", "password-" + name_},
            {"Type the password again", "password-" + name_},
            {"Sex (M or F)", "F"},
            {"Age: ", "30"},
            {"ANSI colour", "N"},
            {"your choice: ", "1"},
        };
        for (const auto& [prompt, answer] : dialog) {
            if (expect(prompt).empty()) return false;
            send_line(answer);
        }
        return !expect("Welcome to chat, " + name_ + "!").empty() && !expect(kWhoFooter).empty();
    }
    static constexpr const char* kWhoFooter = "invisible\n";  // end of every who listing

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

TEST(TelnetChat, ThreeCallersMeetTalkAndLeaveAndShutdownStoresTheChannels) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    ASSERT_TRUE(seed(dir.path, &why)) << why;
    ServerProcess server;
    ASSERT_TRUE(server.start(dir.path)) << "server did not start; see " << dir.path << "/server.log";

    Caller alice("Alice"), bob("Bob"), carol("Carol");
    ASSERT_TRUE(alice.connect_to(server.port()));
    ASSERT_TRUE(alice.sign_up_and_chat());

    // Each arrival reaches everybody already there, with the hello text.
    ASSERT_TRUE(bob.connect_to(server.port()));
    ASSERT_TRUE(bob.sign_up_and_chat());
    EXPECT_FALSE(alice.expect("*** [Bob] arrives: Hello everyone!").empty());
    ASSERT_TRUE(carol.connect_to(server.port()));
    ASSERT_TRUE(carol.sign_up_and_chat());
    for (Caller* c : {&alice, &bob}) EXPECT_FALSE(c->expect("*** [Carol] arrives: Hello everyone!").empty());

    carol.send_line("/s");
    const std::string listing = carol.expect(Caller::kWhoFooter);
    std::size_t from = 0;
    for (const char* row : {"Main      Alice", "Main      Bob", "Main      Carol"}) {
        const std::size_t at = listing.find(row, from);
        EXPECT_NE(at, std::string::npos) << row << " missing or out of order in:\n" << listing;
        if (at != std::string::npos) from = at;
    }

    alice.send_line("hello everyone");
    for (Caller* c : {&bob, &carol}) EXPECT_FALSE(c->expect("[Alice] hello everyone").empty());

    bob.send_line(">alice nice to see you");
    EXPECT_FALSE(alice.expect("[Bob] to you: nice to see you").empty());
    EXPECT_FALSE(carol.expect("[Bob] to Alice: nice to see you").empty());

    carol.send_line("/bob psst");
    EXPECT_FALSE(bob.expect("[Carol] privately: psst").empty());
    EXPECT_FALSE(carol.expect("Sent to Bob.").empty());

    carol.send_line("x");
    EXPECT_FALSE(carol.expect("minutes in chat").empty());
    for (Caller* c : {&alice, &bob}) {
        const std::string before = c->expect("*** [Carol] leaves chat: Seeya some other time!");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before.find("psst"), std::string::npos) << "the private message reached a third caller";
    }

    bob.send_line("/sp");
    EXPECT_FALSE(bob.expect("Carol").empty());

    ASSERT_TRUE(server.terminate()) << "no clean exit on SIGTERM; see " << dir.path << "/server.log";
    channel_rec main_channel{};
    bool stored = false;
    ASSERT_TRUE(with_core(dir.path, false, &why, [&](std::string*) {
        stored = stored_channel(0, &main_channel);
        return true;
    })) << why;
    ASSERT_TRUE(stored) << "channel \"a\" was not stored at shutdown";
    EXPECT_STREQ(main_channel.name, "Main");
    EXPECT_EQ(+main_channel.moderator, -1);
}

}  // namespace
