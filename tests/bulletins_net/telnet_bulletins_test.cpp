// Bulletins over the wire: the built host server on a loopback port and a
// temporary data directory, two callers signing up, one posting, the other
// told of the unread bulletins at entry, reading them with "/rg" and Enter
// and replying. Every wait is bounded.
#include <arpa/inet.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <vector>
#include <string>

#include "config/config_rec.h"
#include "host/host.h"
#include "server/core/host_core.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 20000;     // longest wait for any one expected text
constexpr int kStartupMs = 20000;  // longest wait for the server's port file
constexpr int kPollMs = 50;

// The shipped message file, read here so that the test follows its wording:
// entry number -> text with escapes resolved.
std::map<int, std::string> load_messages() {
    std::map<int, std::string> out;
    std::ifstream in(MURM_SOURCE_DIR "/config/MURMELAN.MCV");
    std::string line, body;
    int current = -1;
    bool joined = true;  // the next body line follows without a break
    auto finish = [&] {
        if (current < 0) return;
        while (!body.empty() && body.back() == '\n') body.pop_back();  // blank lines between entries
        out[current] = body;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '@') {
            finish();
            current = std::atoi(line.c_str() + 1);
            body.clear();
            joined = true;
            continue;
        }
        if (!joined) body += '\n';
        joined = !line.empty() && line.back() == '\\' && (line.size() < 2 || line[line.size() - 2] != '\\');
        if (joined) line.pop_back();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                body += line[i];
                continue;
            }
            const char e = line[++i];
            body += e == 'n' ? '\n' : e == 'e' ? '\x1b' : e == 'a' ? '\a' : e == 't' ? '\t' : e;
        }
    }
    finish();
    return out;
}

constexpr char kAny = '\x01';  // an argument the test does not know (a date, a time)

// A message as a caller without colour sees it: colour variables vanish,
// placeholders take the arguments (positional ones too).
std::string render(const std::string& fmt, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        if (fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (fmt[i + 1] == '{') {
            i = fmt.find('}', i);
            continue;
        }
        std::size_t j = i + 1;
        std::size_t k = j;
        while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k]))) ++k;
        if (k < fmt.size() && fmt[k] == '$' && k > j) {
            next = static_cast<std::size_t>(std::atoi(fmt.c_str() + j)) - 1;
            j = k + 1;
        }
        std::string spec = "%";
        while (j < fmt.size() && std::strchr("-0123456789.l", fmt[j]) != nullptr) {
            if (fmt[j] != 'l') spec += fmt[j];
            ++j;
        }
        const char conv = fmt[j];
        const std::string arg = next < args.size() ? args[next] : "";
        ++next;
        char buf[512];
        if (!arg.empty() && arg[0] == kAny) {
            out += kAny;
        } else if (conv == 's') {
            std::snprintf(buf, sizeof buf, (spec + "s").c_str(), arg.c_str());
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), std::atoll(arg.c_str()));
            out += buf;
        }
        i = j;
    }
    return out;
}

// A data directory of its own, removed afterwards.
struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/murm-bbnet-XXXXXX";
        const char* p = mkdtemp(tmpl);
        if (p != nullptr) path = p;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Creates the module's files in dir with a configuration in which holders
// of NORMAL (what a new account gets) are normal users, not demo users.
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

// The host server as a child process.
class ServerProcess {
public:
    bool start(const std::string& dir) {
        pid_ = fork();
        if (pid_ == 0) {
            const std::string log = dir + "/server.log";
            FILE* f = std::freopen(log.c_str(), "w", stdout);
            (void)f;
            dup2(STDOUT_FILENO, STDERR_FILENO);
            execl(MURM_SERVER_BIN, MURM_SERVER_BIN, "--data_dir", dir.c_str(), "--module_dir", MURM_MODULE_DIR,
                  "--listen", "127.0.0.1", "--port", "0", "--argon2_memory_kib", "8", "--argon2_iterations", "1",
                  "--audit_console", "no", static_cast<char*>(nullptr));
            _exit(127);
        }
        if (pid_ < 0) return false;
        const std::string port_file = dir + "/murmhost.port";
        for (int waited = 0; waited < kStartupMs; waited += kPollMs) {
            std::ifstream in(port_file);
            if (in >> port_ && port_ > 0) return true;
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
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
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) return;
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
    bool connect_to(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Caller() {
        if (fd_ >= 0) close(fd_);
    }
    void send_line(const std::string& text) {
        const std::string bytes = text + "\r\n";
        ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        EXPECT_EQ(n, static_cast<ssize_t>(bytes.size()));
    }
    // Waits until `what` has arrived; what came before it is consumed.
    bool expect(const std::string& what) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
        for (;;) {
            const std::size_t at = seen_.find(what);
            if (at != std::string::npos) {
                seen_.erase(0, at + what.size());
                return true;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) break;
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) break;
            char buf[4096];
            const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
            if (n <= 0) break;
            take(buf, static_cast<std::size_t>(n));
        }
        ADD_FAILURE() << "never got \"" << what << "\"; last text: " << seen_;
        return false;
    }
    // Waits for message msgno rendered with args, piece by piece (a line
    // break or an unknown argument separates the pieces).
    bool expect_message(int msgno, const std::vector<std::string>& args) {
        static const std::map<int, std::string> messages = load_messages();
        const auto it = messages.find(msgno);
        if (it == messages.end()) {
            ADD_FAILURE() << "message " << msgno << " is not in the message file";
            return false;
        }
        std::string piece;
        for (char c : render(it->second, args) + '\n') {
            if (c != '\n' && c != '\r' && c != kAny) {
                piece += c;
                continue;
            }
            if (!piece.empty() && !expect(piece)) return false;
            piece.clear();
        }
        return true;
    }
    // Signs up a new account and selects the chat module from the menu.
    bool sign_up_and_chat(const std::string& userid, char sex) {
        const std::pair<const char*, std::string> dialog[] = {
            {"User-id: ", "NEW"},
            {"Choose a user-id", userid},
            {"Choose a password", "password-" + userid},
            {"Type the password again", "password-" + userid},
            {"Sex (M or F)", std::string(1, sex)},
            {"Age: ", "30"},
            {"ANSI colour", "N"},
            {"your choice: ", "1"},
        };
        for (const auto& [prompt, answer] : dialog) {
            if (!expect(prompt)) return false;
            send_line(answer);
        }
        return expect_message(11, {userid, std::string(1, kAny)});
    }

private:
    // Keeps the text, dropping telnet commands (IAC and what follows it).
    void take(const char* data, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char c = static_cast<unsigned char>(data[i]);
            if (skip_ > 0) {
                --skip_;
                continue;
            }
            if (c == 255) {
                skip_ = 2;
                continue;
            }
            if (c != '\r') seen_ += static_cast<char>(c);
        }
    }
    int fd_ = -1;
    int skip_ = 0;
    std::string seen_;
};

TEST(BulletinsOverTelnet, PostedBulletinsAreAnnouncedReadWithEnterAndAnswered) {
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    ASSERT_TRUE(seed_configuration(dir.path, &why)) << why;
    ServerProcess server;
    ASSERT_TRUE(server.start(dir.path)) << "the server did not come up";

    const std::string any(1, kAny);
    Caller alice;
    ASSERT_TRUE(alice.connect_to(server.port()));
    ASSERT_TRUE(alice.sign_up_and_chat("alice", 'F'));
    alice.send_line("/bp First post from Alice");
    ASSERT_TRUE(alice.expect_message(231, {"1", "0", "Main"}));
    alice.send_line("/bp Second post^with a second line");
    ASSERT_TRUE(alice.expect_message(231, {"2", "0", "Main"}));

    Caller bob;
    ASSERT_TRUE(bob.connect_to(server.port()));
    ASSERT_TRUE(bob.sign_up_and_chat("bob", 'M'));
    ASSERT_TRUE(bob.expect_message(257, {"2"}));
    bob.send_line("/rg");
    const std::string topic = "Anything goes!";
    ASSERT_TRUE(bob.expect_message(232, {"0", topic, "#001", "alice", "alice", any, any, "First post from Alice"}));
    bob.send_line("");
    ASSERT_TRUE(bob.expect_message(232, {"0", topic, "#002", "alice", "alice", any, any,
                                         "Second post\r with a second line"}));
    bob.send_line("");
    ASSERT_TRUE(bob.expect_message(238, {}));
    bob.send_line("/br Thanks, Alice");
    ASSERT_TRUE(bob.expect_message(231, {"3", "0", "Main"}));

    alice.send_line("/r3");
    ASSERT_TRUE(alice.expect_message(233, {"0", topic, "#003", "bob", "bob", any, any, "#002", "Thanks, Alice"}));
}

}  // namespace
