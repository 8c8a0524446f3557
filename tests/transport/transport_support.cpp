// Transport suites' support: the host, an OpenSSH caller on a pty, a raw
// WebSocket client.
#include "tests/transport/transport_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <random>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murm::test {
namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait for ever". Part of a
// millisecond is cut off, so 0.9 ms left gives 0.
int left_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

}  // namespace

// Only ESC [, then digits and semicolons, then m is dropped: "\x1b[1;31mHi\r" becomes "Hi". Any
// other sequence, such as ESC [ 2 J, stays in the text, as does one cut off at the end.
std::string without_colour(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
            if (j < s.size() && s[j] == 'm') {
                // i now stands on the 'm'; the loop's own step moves past it.
                i = j;
                continue;
            }
        }
        if (s[i] != '\r') out.push_back(s[i]);
    }
    return out;
}

bool telnet_sees(Client& c, const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        // The whole text since the mark is stripped afresh each round, so a colour sequence split
        // between two reads still goes once its rest has come. On a time-out the mark stays where
        // it was.
        if (without_colour(c.since_mark()).find(what) != std::string::npos) {
            c.mark();
            return true;
        }
        c.drain(Millis(50));
    }
    return false;
}

std::string on_path(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::stringstream ss(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        const std::string p = dir + "/" + program;
        if (::access(p.c_str(), X_OK) == 0) return p;
    }
    return "";
}

std::string missing_page_library() {
    const std::string web = std::filesystem::path(MURM_SERVER_BIN).parent_path() / "web";
    std::string missing;
    for (const char* f : {"node_modules/@xterm/xterm/lib/xterm.js", "node_modules/@xterm/xterm/css/xterm.css",
                          "node_modules/@xterm/addon-fit/lib/addon-fit.js"})
        if (::access((web + "/" + f).c_str(), R_OK) != 0) missing += (missing.empty() ? "" : ", ") + web + "/" + f;
    return missing;
}

void TransportHost::SetUp() {
    start_with(extra_);
}

void TransportHost::start_with(const std::map<std::string, std::string>& extra) {
    ASSERT_FALSE(host_.dir().empty());
    host_.configure();
    for (const std::string& who : userids_) {
        std::string why;
        const std::string password = host_.add_account(who, {"SYSOP"}, &why);
        ASSERT_FALSE(password.empty()) << why;
        // Kept in step with userids_: passwords_[i] belongs to userids_[i], and the tests index
        // both with the same number.
        passwords_.push_back(password);
    }
    auto settings = test_host_settings();
    settings["ssh_port"] = "-1";
    settings["web_port"] = "-1";
    settings["login_timeout"] = "3";
    settings["web_ping_seconds"] = "2";
    // Applied last, so that a suite's value wins over the defaults above, for example another
    // login_timeout.
    for (const auto& [k, v] : extra) settings[k] = v;
    ASSERT_TRUE(host_.start(settings)) << "the server did not start; see " << host_.dir() << "/console.log";
}

bool TransportHost::audited(const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    // The whole trail is searched, so an entry written earlier in the same test counts too. The
    // search comes before the deadline check, so an entry already there is found even with a
    // timeout of zero.
    while (host_.audit().find(what) == std::string::npos) {
        if (Clock::now() >= deadline) return false;
        ::poll(nullptr, 0, 20);
    }
    return true;
}

// ------------------------------------------------------------------ ssh

SshCaller::SshCaller(int port, const std::string& user, const std::string& password,
                     const std::vector<std::string>& options, const std::vector<std::string>& command, int cols,
                     int rows) {
    std::vector<std::string> argv;
    // With -e sshpass takes the password from the environment variable SSHPASS, which keeps it off
    // the command line.
    if (!password.empty()) argv = {"sshpass", "-e"};
    // The caller's options come first: ssh takes the first value it is given.
    argv.emplace_back("ssh");
    argv.insert(argv.end(), options.begin(), options.end());
    // -F /dev/null keeps the user's own ssh configuration out of the test, and -tt asks for a
    // remote terminal even when a command is given. "BatchMode=" must stay the last element, as
    // its value is appended to argv.back() below.
    for (const char* a : {"-F", "/dev/null", "-tt", "-o", "StrictHostKeyChecking=no", "-o",
                          "UserKnownHostsFile=/dev/null", "-o", "LogLevel=ERROR", "-o", "PubkeyAuthentication=no",
                          "-o", "NumberOfPasswordPrompts=1", "-o", "ConnectTimeout=10", "-o", "BatchMode=" })
        argv.emplace_back(a);
    // Without a password ssh must fail rather than stop at a prompt nobody answers; with one, the
    // prompt has to appear for sshpass to fill in.
    argv.back() += password.empty() ? "yes" : "no";
    argv.push_back("-p");
    argv.push_back(std::to_string(port));
    argv.push_back(user + "@127.0.0.1");
    argv.insert(argv.end(), command.begin(), command.end());
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    // The size goes in with the fork, so ssh finds it on its terminal from the start. In the child
    // pid_ is 0 and the pty is its standard input, output and error.
    pid_ = ::forkpty(&fd_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        // Set in the child alone; the test process's environment does not change.
        if (!password.empty()) ::setenv("SSHPASS", password.c_str(), 1);
        std::vector<char*> av;
        // These pointers lead into argv's strings, so argv must not change before the exec.
        for (auto& a : argv) av.push_back(a.data());
        av.push_back(nullptr);
        ::execvp(av[0], av.data());
        ::_exit(127);
    }
}

SshCaller::~SshCaller() {
    // wait_exit() sets pid_ to -1 once it has reaped the child, so no signal goes to a process
    // number that may have been reused.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (fd_ >= 0) ::close(fd_);
}

bool SshCaller::send(const std::string& bytes) {
    return fd_ >= 0 && ::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

// False means either that nothing came in time or that the pty has ended; callers tell them apart
// by fd_, which is -1 after the end.
bool SshCaller::pump(Millis timeout) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[4096];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    // On Linux, reading the master side fails with EIO once the other side is closed, so an error
    // here is also the usual end of a session.
    if (n <= 0) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    raw_.append(buf, static_cast<std::size_t>(n));
    // Rebuilt from all the raw bytes, since a colour sequence may arrive in two reads and can be
    // recognised only when whole.
    text_ = without_colour(raw_);
    return true;
}

bool SshCaller::expect(const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        const auto at = text_.find(what, mark_);
        if (at != std::string::npos) {
            // The next search starts after this match, so successive calls match in order: in "a b
            // a", expecting "a" twice leaves the mark at 1, then at 5.
            mark_ = at + what.size();
            return true;
        }
        if (Clock::now() >= deadline) return false;
        // Once fd_ is closed no more text can come, so the wait ends early. A pump that merely
        // timed out leaves fd_ open and goes round to the deadline check.
        if (!pump(Millis(left_ms(deadline))) && fd_ < 0) return text_.find(what, mark_) != std::string::npos;
    }
}

void SshCaller::resize(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(fd_, TIOCSWINSZ, &ws);  // the kernel signals the pty's foreground group
}

int SshCaller::wait_exit(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Tells the destructor there is nothing left to kill, and lets a later call skip the
            // loop and return the stored status.
            pid_ = -1;
            // A death by signal is reported as a shell does it: signal 9 gives 137.
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            break;
        }
        if (Clock::now() >= deadline) return -1;
        // Output is read while waiting, because a child blocked on a full pty would never exit.
        // With the pty closed pump() returns at once, and the short sleep keeps the loop from
        // spinning.
        if (!pump(Millis(20)) && fd_ < 0) ::poll(nullptr, 0, 20);
    }
    // Output may still lie in the pty after the exit; it is gathered until 50 ms pass in silence
    // or the pty ends, so that text() has the last lines.
    while (pump(Millis(50))) {
    }
    return status_;
}

// ------------------------------------------------------------ WebSocket

WsClient::WsClient(int port, const std::string& origin, const std::string& host_header) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    const std::string host = host_header.empty() ? "127.0.0.1:" + std::to_string(port) : host_header;
    const std::string req = "GET /ws HTTP/1.1\r\nHost: " + host +
                            "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
                            (origin.empty() ? "" : "Origin: " + origin + "\r\n") + "\r\n";
    if (::write(fd_, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return;
    const auto deadline = Clock::now() + Millis(10000);
    // While answer_ is empty pump() only collects bytes; otherwise the HTTP headers would be
    // parsed as frames.
    while (in_.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline)
        if (!pump(Millis(left_ms(deadline)))) break;
    const auto end = in_.find("\r\n\r\n");
    if (end == std::string::npos) return;
    answer_ = in_.substr(0, in_.find("\r\n"));
    in_.erase(0, end + 4);
    // The host's first frames may have come in the same read as the headers, and no later read
    // need follow to get them parsed.
    parse();
}

WsClient::~WsClient() {
    if (fd_ >= 0) ::close(fd_);
}

bool WsClient::frame(int opcode, const std::string& payload, bool fin) {
    if (fd_ < 0) return false;
    std::string f;
    // The high bit marks the last fragment: a whole text message starts with 0x81, an unfinished
    // one with 0x01, and its final continuation with 0x80.
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    const std::size_t n = payload.size();
    // The second byte holds the mask flag 0x80 and a 7-bit length, where 126 and 127 announce a
    // 2-byte or 8-byte length, high byte first. A payload of 5 gives 0x85; one of 300 gives 0xFE
    // 0x01 0x2C.
    if (n < 126) {
        f.push_back(static_cast<char>(0x80 | n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(0x80 | 126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xff));
    } else {
        f.push_back(static_cast<char>(0x80 | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    }
    const char mask[4] = {0x12, 0x34, 0x56, 0x78};
    f.append(mask, 4);
    for (std::size_t i = 0; i < n; ++i) f.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    // A host that has closed may refuse the rest; that is not the test's failure.
    return ::send(fd_, f.data(), f.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(f.size());
}

bool WsClient::pump(Millis timeout) {
    if (fd_ < 0 || eof_) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char buf[8192];
    const ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) {
        // The socket stays open on this side until closed() or the destructor closes it; eof_
        // alone stops further reading.
        eof_ = true;
        return false;
    }
    in_.append(buf, static_cast<std::size_t>(n));
    if (!answer_.empty()) parse();
    return true;
}

// The host's frames are not masked.
void WsClient::parse() {
    for (;;) {
        // Each pass takes one whole frame off in_. An incomplete one is left untouched until
        // pump() brings more and calls again.
        if (in_.size() < 2) return;
        const auto b0 = static_cast<unsigned char>(in_[0]), b1 = static_cast<unsigned char>(in_[1]);
        std::size_t len = b1 & 0x7f, at = 2;
        if (len == 126) {
            if (in_.size() < 4) return;
            // For the bytes 82 7E 01 2C this gives 300, and the frame is whole once in_ holds 304
            // bytes.
            len = (static_cast<unsigned char>(in_[2]) << 8) | static_cast<unsigned char>(in_[3]);
            at = 4;
        } else if (len == 127) {
            if (in_.size() < 10) return;
            len = 0;
            for (int i = 0; i < 8; ++i) len = (len << 8) | static_cast<unsigned char>(in_[2 + i]);
            at = 10;
        }
        if (in_.size() < at + len) return;
        const int opcode = b0 & 0x0f;
        // Continuations (0) are appended like text (1) and binary (2), so a fragmented message
        // comes out joined.
        if (opcode == 0 || opcode == 1 || opcode == 2) output_ += in_.substr(at, len);
        const std::string payload = in_.substr(at, len);
        in_.erase(0, at + len);
        if (opcode == 9 && answer_pings_) frame(10, payload);
        // Only the first close frame is answered. Its first two payload bytes, the status code,
        // are sent back; an empty payload gives an empty answer.
        if (opcode == 8 && !got_close_) {
            got_close_ = true;
            frame(8, payload.substr(0, 2));  // the answer a browser gives
        }
    }
}

bool WsClient::expect(const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        // mark_ counts in this stripped text, not in output_, so the two must not be mixed.
        const std::string seen = without_colour(output_);
        const auto at = seen.find(what, mark_);
        if (at != std::string::npos) {
            mark_ = at + what.size();
            return true;
        }
        if (Clock::now() >= deadline || !pump(Millis(left_ms(deadline)))) {
            // A pump that failed for any other reason than the deadline or the end goes round
            // again.
            if (Clock::now() >= deadline || eof_) return false;
        }
    }
}

bool WsClient::closed(Millis timeout) {
    // After a time-out the connection is left as it is, so a caller may ask again in short steps,
    // as the bad-input test does with 50 ms.
    const auto deadline = Clock::now() + timeout;
    while (!eof_ && Clock::now() < deadline) pump(Millis(left_ms(deadline)));
    // The host's end is closed: the browser closes its own.
    if (eof_ && fd_ >= 0) {
        ::close(fd_);
        // Keeps the destructor from closing the descriptor twice and makes any later frame()
        // return false.
        fd_ = -1;
    }
    return eof_;
}

}  // namespace murm::test
