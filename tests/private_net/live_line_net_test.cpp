// Two callers hold a live private line over telnet against the built host
// server: each character one types reaches the other at once, the colour
// changes only when the typist changes, and Ctrl-X brings both to line mode.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kWaitMs = 10000;           // longest wait for any expected output
constexpr unsigned char IAC = 255, DONT = 254, DO = 253, WONT = 252, WILL = 251, SB = 250, SE = 240;
constexpr unsigned char OPT_ECHO = 1, OPT_SGA = 3;
constexpr const char* YOURS = "\x1b[1;36m";   // a new profile's colour for one's own typing
constexpr const char* THEIRS = "\x1b[1;32m";  // and for the partner's

// Weak password hashing keeps the test quick; the host warns about it.
const std::vector<std::string> kHashArgs = {"--argon2_memory_kib", "8", "--argon2_iterations", "1"};

// Runs the server binary with arguments; returns its exit code and stdout.
int run_tool(const std::vector<std::string>& args, std::string* out) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        close(pipefd[1]);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(MURM_SERVER_BIN));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(MURM_SERVER_BIN, argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out->append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One telnet caller: answers the server's option offers so that the line is
// in character mode, and keeps everything received apart from telnet commands.
class Caller {
public:
    bool connect_to(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    }
    ~Caller() {
        if (fd_ >= 0) close(fd_);
    }

    void send(const std::string& s) {
        std::size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::write(fd_, s.data() + off, s.size() - off);
            if (n <= 0) return;
            off += static_cast<std::size_t>(n);
        }
    }

    // Reads until `what` appears after the mark; returns the text from the
    // mark up to and including it (empty on time-out) and moves the mark.
    std::string until(const std::string& what, int ms = kWaitMs) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const std::size_t at = data_.find(what, mark_);
            if (at != std::string::npos) {
                std::string got = data_.substr(mark_, at + what.size() - mark_);
                mark_ = at + what.size();
                return got;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) return {};
        }
    }

    // Everything that arrives within ms from the mark on (for "nothing else came").
    std::string drain(int ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0 || !read_some(static_cast<int>(left.count()))) break;
        }
        std::string got = data_.substr(mark_);
        mark_ = data_.size();
        return got;
    }

private:
    bool read_some(int ms) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        unsigned char buf[4096];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) return false;
        for (ssize_t i = 0; i < n; ++i) take(buf[i]);
        return true;
    }

    // Telnet decoding: options offered are accepted (ECHO, SGA) or refused.
    void take(unsigned char c) {
        switch (state_) {
        case 0:
            if (c == IAC) state_ = 1;
            else data_.push_back(static_cast<char>(c));
            return;
        case 1:
            if (c == IAC) {
                data_.push_back(static_cast<char>(c));
                state_ = 0;
            } else if (c == WILL || c == WONT || c == DO || c == DONT) {
                verb_ = c;
                state_ = 2;
            } else if (c == SB) {
                state_ = 3;
            } else {
                state_ = 0;
            }
            return;
        case 2: {
            std::string reply = {static_cast<char>(IAC)};
            if (verb_ == WILL) reply.push_back(static_cast<char>(c == OPT_ECHO || c == OPT_SGA ? DO : DONT));
            if (verb_ == DO) reply.push_back(static_cast<char>(c == OPT_SGA ? WILL : WONT));
            reply.push_back(static_cast<char>(c));
            if (verb_ == WILL || verb_ == DO) send(reply);
            state_ = 0;
            return;
        }
        default:  // inside a subnegotiation: up to IAC SE
            if (c == IAC) state_ = 4;
            else if (state_ == 4 && c == SE) state_ = 0;
            else state_ = 3;
            return;
        }
    }

    int fd_ = -1;
    int state_ = 0;
    unsigned char verb_ = 0;
    std::string data_;
    std::size_t mark_ = 0;
};

class LiveLineNet : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::string(MURM_SERVER_BIN).empty()) GTEST_SKIP() << "the host server is not built";
        char tmpl[] = "/tmp/murm-private-net-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        for (const char* who : {"alice", "bob"}) {
            std::string out;
            std::vector<std::string> create = {"admin", "--data_dir", dir_};
            create.insert(create.end(), kHashArgs.begin(), kHashArgs.end());
            std::vector<std::string> grant = create;
            create.insert(create.end(), {"create", who, "M", "30", "yes"});
            ASSERT_EQ(run_tool(create, &out), 0) << out;
            const std::size_t at = out.find("with password ");
            ASSERT_NE(at, std::string::npos) << out;
            std::string pw = out.substr(at + 14);
            pw = pw.substr(0, pw.find_first_of("\r\n"));
            passwords_.push_back(pw);
            // Chat sysops, so that the default configuration lets them ask for lines.
            grant.insert(grant.end(), {"grant", who, "SYSOP"});
            std::string ignored;
            ASSERT_EQ(run_tool(grant, &ignored), 0) << ignored;
        }
        start_server();
    }

    void TearDown() override {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            for (int i = 0; i < 500 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (waitpid(pid_, &status, WNOHANG) == 0) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
            }
        }
        if (!dir_.empty()) fs::remove_all(dir_);
    }

    void start_server() {
        std::vector<std::string> args = {"--data_dir", dir_, "--port", "0", "--audit_console", "no"};
        args.insert(args.end(), kHashArgs.begin(), kHashArgs.end());
        pid_ = fork();
        if (pid_ == 0) {
            const int devnull = open("/dev/null", O_WRONLY);
            dup2(devnull, STDOUT_FILENO);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>(MURM_SERVER_BIN));
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(MURM_SERVER_BIN, argv.data());
            _exit(127);
        }
        ASSERT_GT(pid_, 0);
        // The server writes its port once it listens.
        const fs::path port_file = fs::path(dir_) / "murmhost.port";
        for (int i = 0; i < 1000 && port_ == 0; ++i) {
            std::ifstream in(port_file);
            if (!(in >> port_)) {
                port_ = 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_NE(port_, 0) << "the server did not start";
    }

    // Logs a caller on and takes him into chat.
    void enter_chat(Caller& c, const std::string& userid, const std::string& password) {
        ASSERT_TRUE(c.connect_to(port_));
        ASSERT_FALSE(c.until("User-id: ").empty());
        c.send(userid + "\r");
        ASSERT_FALSE(c.until("Password: ").empty());
        c.send(password + "\r");
        ASSERT_FALSE(c.until("your choice: ").empty()) << "no menu for " << userid;
        c.send("1\r");
        ASSERT_FALSE(c.until("Type ? for help.").empty()) << userid << " did not get into chat";
    }

    std::string dir_;
    std::vector<std::string> passwords_;
    pid_t pid_ = -1;
    int port_ = 0;
};

TEST_F(LiveLineNet, CharactersArriveAtOnceAndCtrlXBringsBothToLineMode) {
    Caller alice, bob;
    enter_chat(alice, "alice", passwords_[0]);
    enter_chat(bob, "bob", passwords_[1]);

    alice.send("/c bob\r");
    ASSERT_FALSE(bob.until("asks you for a private line").empty());
    bob.send("/c alice\r");
    ASSERT_FALSE(alice.until("live private line with").empty());
    ASSERT_FALSE(bob.until("live private line with").empty());
    ASSERT_FALSE(alice.until("leave.").empty());
    ASSERT_FALSE(bob.until("leave.").empty());
    bob.drain(200);  // his prompt after the notice
    alice.drain(200);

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
    alice.drain(200);
    bob.drain(200);
    alice.send("all at once\r");
    EXPECT_FALSE(bob.until("all at once").empty());
}

}  // namespace
