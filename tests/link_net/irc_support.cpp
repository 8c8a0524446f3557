// Loopback IRC servers for the link tests; see irc_support.h.
#include "tests/link_net/irc_support.h"

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/stat.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace murm::test {

namespace {

using Clock = std::chrono::steady_clock;

// Runs real ngIRCd child processes and a scripted in-process listener for tests to link to. Ngircd
// stores what peer() and tls() are given until start() writes it into the settings file and forks
// the server, so both must be called before start(); after kill_now() the same object can be
// started again. FakeIrc splits a connection between the test thread, which accepts and sends, and
// a reader thread, which gathers input under a mutex and reports its end through an atomic flag.
void nap() { std::this_thread::sleep_for(Millis(50)); }

bool can_connect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

// A file that cannot be opened reads as an empty string, so log_has() simply counts zero until the
// log exists.
std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

// The port is left at zero in the bind, which makes the kernel pick one; getsockname then tells
// which.
int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

Ngircd::Ngircd(const std::string& dir, const std::string& name, int port)
    : dir_(dir), name_(name), conf_(dir + "/" + name + ".conf"), log_(dir + "/" + name + ".log"), port_(port) {}

Ngircd::~Ngircd() { kill_now(); }

bool make_certificate(const std::string& dir, std::string* cert, std::string* key) {
    *cert = dir + "/cert.pem";
    *key = dir + "/key.pem";
    const pid_t pid = ::fork();
    if (pid == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("openssl", "openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key->c_str(),
                 "-out", cert->c_str(), "-days", "2", "-subj", "/CN=127.0.0.1", "-addext",
                 "subjectAltName=IP:127.0.0.1", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    // Polling with WNOHANG instead of a blocking wait lets a stuck tool be killed and reaped at
    // the deadline.
    const auto until = Clock::now() + Millis(30000);
    int status = 0;
    while (Clock::now() < until) {
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            // The server reads them after giving up root.
            ::chmod(cert->c_str(), 0644);
            ::chmod(key->c_str(), 0644);
            // A tool that could not be executed ends in 127 and so counts as a failure too.
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        }
        nap();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void Ngircd::tls(int port, const std::string& cert, const std::string& key) {
    tls_port_ = port;
    cert_ = cert;
    key_ = key;
}

// Takes the short name, such as "b"; start() builds both the server name and the link password
// from it.
void Ngircd::peer(const std::string& name, int port, bool passive) {
    peer_name_ = name;
    peer_port_ = port;
    passive_ = passive;
}

bool Ngircd::start() {
    // The settings are rewritten at each start, whereas the log is appended to.
    std::ofstream c(conf_, std::ios::trunc);
    // Run as nobody: the server gives up root itself, in the foreground.
    c << "[Global]\nName = " << name_ << ".murm.test\nInfo = link test\nListen = 127.0.0.1\nPorts = " << port_
      << "\nServerUID = 65534\nServerGID = 65534\nPidFile = " << dir_ << "/" << name_
      << ".pid\nMotdPhrase = test\n[Limits]\nPingTimeout = 120\nPongTimeout = 20\nConnectRetry = 5\n"
         "MaxNickLength = 30\n[Options]\nPAM = no\nIdent = no\nDNS = no\n";
    // The two passwords mirror each other: "a" with peer "b" writes MyPassword link-a and
    // PeerPassword link-b, and "b" writes the reverse, so the pairs match.
    if (!peer_name_.empty()) {
        c << "[Server]\nName = " << peer_name_ << ".murm.test\nHost = 127.0.0.1\nPort = " << peer_port_
          << "\nMyPassword = link-" << name_ << "\nPeerPassword = link-" << peer_name_
          << "\nPassive = " << (passive_ ? "yes" : "no") << "\n";
    }
    if (tls_port_ != 0) c << "[SSL]\nCertFile = " << cert_ << "\nKeyFile = " << key_ << "\nPorts = " << tls_port_ << "\n";
    // Closing flushes the settings to disk before the child reads them.
    c.close();
    pid_ = ::fork();
    if (pid_ == 0) {
        // Appending keeps earlier runs in the log, so a test waits for a message after a restart
        // by asking log_has() for a count of 2.
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execl(kNgircd, kNgircd, "-n", "-f", conf_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    const auto until = Clock::now() + Millis(15000);
    while (Clock::now() < until) {
        if (can_connect(port_)) return true;
        // A child that exits early ends the wait at once. It has been reaped here, so its pid is
        // forgotten and kill_now() cannot signal an unrelated process that got the same number.
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        nap();
    }
    // On a time-out the child may still be running; pid_ stays set so that kill_now() or the
    // destructor ends it.
    return false;
}

void Ngircd::kill_now() {
    // The guard matters beyond saving a call: kill() with -1 would signal every process the user
    // may signal, and with 0 the test's own group.
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

bool Ngircd::log_has(const std::string& text, int times, Millis timeout) const {
    const auto until = Clock::now() + timeout;
    do {
        const std::string log = read_file(log_);
        int n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        if (n >= times) return true;
        nap();
    } while (Clock::now() < until);
    return false;
}

FakeIrc::FakeIrc() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_fd_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
}

FakeIrc::~FakeIrc() {
    close_conn();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

// Drops the previous connection first, so one reader thread at most exists.
bool FakeIrc::accept(bool answer_pings, Millis timeout) {
    close_conn();
    pollfd p{listen_fd_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) return false;
    conn_fd_ = ::accept(listen_fd_, nullptr, nullptr);
    if (conn_fd_ < 0) return false;
    {
        std::lock_guard<std::mutex> lock(mu_);
        in_.clear();
    }
    // close_conn() left stop_ set, so the flags must be reset before the thread starts or the
    // reader would quit immediately.
    stop_ = false;
    eof_ = false;
    reading_ = true;
    reader_ = std::thread([this, fd = conn_fd_, answer_pings] { reader(fd, answer_pings); });
    return true;
}

void FakeIrc::reader(int fd, bool answer_pings) {
    std::string pending;
    char buf[4096];
    while (!stop_) {
        // While reading is off, the peer's closing goes unnoticed as well, since eof_ is set from
        // a read; stop_ is still checked between naps.
        if (!reading_) {
            nap();
            continue;
        }
        pollfd p{fd, POLLIN, 0};
        // The 100 ms limit lets an idle reader notice stop_, which bounds how long close_conn()
        // waits in its join.
        if (::poll(&p, 1, 100) != 1) continue;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            eof_ = true;
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mu_);
            in_.append(buf, static_cast<std::size_t>(n));
        }
        if (!answer_pings) continue;
        pending.append(buf, static_cast<std::size_t>(n));
        // TCP may split a line anywhere, so an incomplete tail waits in pending: "PING :x\r\nPI"
        // is answered with "PONG :x" and leaves "PI" for the next read.
        for (std::size_t end = pending.find("\r\n"); end != std::string::npos; end = pending.find("\r\n")) {
            const std::string line = pending.substr(0, end);
            pending.erase(0, end + 2);
            if (line.rfind("PING ", 0) == 0) {
                const std::string pong = "PONG " + line.substr(5) + "\r\n";
                if (::send(fd, pong.data(), pong.size(), MSG_NOSIGNAL) < 0) return;
            }
        }
    }
}

bool FakeIrc::send(const std::string& bytes) {
    std::size_t done = 0;
    const auto until = Clock::now() + Millis(10000);
    while (done < bytes.size() && Clock::now() < until) {
        // A send may take just part of the bytes, so the loop continues from done. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a SIGPIPE that would end the test.
        const ssize_t n = ::send(conn_fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n < 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return done == bytes.size();
}

std::string FakeIrc::received() {
    std::lock_guard<std::mutex> lock(mu_);
    return in_;
}

// Searches everything received since accept() and consumes nothing, so text that matched once
// matches again on the same connection.
bool FakeIrc::expect(const std::string& text, Millis timeout) {
    const auto until = Clock::now() + timeout;
    do {
        if (received().find(text) != std::string::npos) return true;
        nap();
    } while (Clock::now() < until);
    return false;
}

bool FakeIrc::peer_closed(Millis timeout) {
    const auto until = Clock::now() + timeout;
    while (!eof_ && Clock::now() < until) nap();
    return eof_;
}

// The reader is joined before the descriptor is closed; otherwise it could read from a new file
// that was given the same number. Calling this with no connection open does no harm, and
// received() still returns the old input until the next accept().
void FakeIrc::close_conn() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    if (conn_fd_ >= 0) ::close(conn_fd_);
    conn_fd_ = -1;
}

}  // namespace murm::test
