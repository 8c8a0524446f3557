// Loopback test support: the host as a child process, its data directory
// seeded, and scripted callers.
#include "tests/support/net_client.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "config/config_rec.h"
#include "host/host.h"
#include "server/core/host_core.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {
namespace {

using Clock = std::chrono::steady_clock;

// A file that does not exist or cannot be opened reads as an empty string, which the polling loops
// below take as "nothing yet".
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A bounded pause inside a wait loop (no socket to wait on).
void nap() { ::poll(nullptr, 0, 20); }

// Clamped at 0 because poll() takes a negative timeout as "wait for ever": a deadline passed 5 ms
// ago gives 0, not -5.
int remaining_ms(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<Millis>(deadline - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Telnet command bytes. decode() tests WILL to DONT as one range, so these four must stay
// consecutive (251 to 254).
constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, WONT = 252, DO = 253, DONT = 254;
constexpr unsigned char OPT_ECHO = 1, OPT_SGA = 3, OPT_NAWS = 31, OPT_TTYPE = 24, OPT_CHARSET = 42;

}  // namespace

// Each pair becomes one "key = value" line of the configuration file in configure(); a suite that
// needs another value can change the entry in its copy of the map before it starts the host.
std::map<std::string, std::string> test_host_settings() {
    return {
        {"argon2_memory_kib", "8"},  // test speed only; the default is 19 MiB
        {"argon2_iterations", "1"},
        {"throttle_base_ms", "300"},
        {"throttle_max_ms", "2000"},
        {"nterms", "8"},
        {"audit_console", "yes"},
        {"signups_per_address", "0"},  // the suites sign up many callers from 127.0.0.1
        {"ssh_port", "0"},             // SSH and the web terminal only where a suite asks
        {"web_port", "0"},
    };
}

// When no temporary directory can be made dir_ stays empty. The destructor and SysopsOnHost::SetUp
// test for that, so keep it empty on failure.
HostProcess::HostProcess() : bin_(MURM_SERVER_BIN) {
    char tmpl[] = "/tmp/murm-net-XXXXXX";
    if (const char* p = ::mkdtemp(tmpl)) dir_ = p;
    conf_ = dir_ + "/test.conf";
}

HostProcess::~HostProcess() {
    // The child is killed and reaped before the directory goes, so that it cannot write files
    // there while they are being removed. After running() or wait_exit() has reaped it, pid_ is -1
    // and no signal goes to a pid that may belong to another process.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty() && !keep_) std::filesystem::remove_all(dir_, ec);
}

// Rewrites the whole file, so settings of an earlier start do not linger. Port 0 lets the system
// pick a free port, which is why both start methods have to find out afterwards which one it was.
// The stream closes, and so flushes, on return, before the caller forks.
void HostProcess::configure(const std::map<std::string, std::string>& settings) {
    std::ofstream conf(conf_);
    conf << "data_dir = " << dir_ << "\nport = 0\n";
    for (const auto& [k, v] : settings) conf << k << " = " << v << "\n";
}

// Forks the server with its output appended to console.log. The child leaves through _exit so that
// it does not run the test process's exit handlers: 126 means it could not enter workdir_, 127
// that the program could not be executed. A failed fork leaves pid_ at -1, which running() reports
// as not running.
void HostProcess::launch() {
    pid_ = ::fork();
    if (pid_ == 0) {
        // O_APPEND keeps the lines of earlier runs; start_reading_console() relies on that when it
        // skips them by length.
        const int fd = ::open((dir_ + "/console.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        if (!workdir_.empty() && ::chdir(workdir_.c_str()) != 0) ::_exit(126);
        ::execl(bin_.c_str(), "murmhost", "--config", conf_.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
}

// Learns the port from the console line instead of the port file that start() reads. It gives up
// as soon as the child has exited, without waiting out the timeout.
bool HostProcess::start_reading_console(const std::map<std::string, std::string>& settings, Millis timeout) {
    configure(settings);
    const std::size_t seen = console().size();  // earlier runs' lines do not count
    launch();
    const std::string marker = "Murmelan host listening on ";
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::string text = console();
        const auto at = text.find(marker, seen);
        // The line counts only once its newline is there; otherwise a half-written "40" could be
        // taken for port 4023.
        const auto end = at == std::string::npos ? at : text.find('\n', at);
        if (end != std::string::npos) {
            // The last colon of the line is the one before the port, even if the address in front
            // has colons itself. A colon at or before the marker belongs to other text and gives
            // port 0, a failed start.
            const auto colon = text.rfind(':', end);
            port_ = colon != std::string::npos && colon > at ? std::atoi(text.c_str() + colon + 1) : 0;
            return port_ > 0;
        }
        if (!running()) return false;
        nap();
    }
    return false;
}

bool HostProcess::start(const std::map<std::string, std::string>& settings, Millis timeout) {
    configure(settings);
    // The old port file has to go before the launch, or a restart would read the previous run's
    // port and return before the new host listens.
    const std::string port_file = dir_ + "/murmhost.port";
    ::unlink(port_file.c_str());
    launch();
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        const std::string text = slurp(port_file);
        // A final newline marks the text as completely written; until then the loop reads the file
        // again.
        if (!text.empty() && text.back() == '\n') {
            port_ = std::atoi(text.c_str());
            // Further lines name the other transports' ports: "ssh 2222".
            for (const char* name : {"\nssh ", "\nweb "}) {
                // The leading newline ties the name to the start of a line, and 5 is the length of
                // "\nssh " or "\nweb ". In "4000\nssh 2222\n" the match is at 4, so the number is
                // read from 9.
                const auto at = text.find(name);
                if (at != std::string::npos)
                    (name[1] == 's' ? ssh_port_ : web_port_) = std::atoi(text.c_str() + at + 5);
            }
            return port_ > 0;
        }
        if (!running()) return false;
        nap();
    }
    return false;
}

// Also reaps: once the child has exited this drops its status and sets pid_ to -1, so a later
// wait_exit() returns -1 and not the exit code. Call wait_exit() alone where the code matters.
bool HostProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == 0) return true;
    pid_ = -1;
    return false;
}

// Returns the exit code, or 128 plus the signal number for a killed child (SIGKILL, 9, gives 137).
// -1 means no child or a timeout; after a timeout pid_ is kept, so the caller can wait again and
// the destructor still kills the process.
int HostProcess::wait_exit(Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (pid_ > 0) {
        int status = 0;
        const pid_t r = ::waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) return WEXITSTATUS(status);
            return 128 + WTERMSIG(status);
        }
        if (Clock::now() >= deadline) return -1;
        nap();
    }
    return -1;
}

// Reports that the signal was sent, not that the host acted on it; stop() is the one that waits
// for the exit.
bool HostProcess::signal(int sig) { return pid_ > 0 && ::kill(pid_, sig) == 0; }

int HostProcess::stop(int sig, Millis timeout) {
    if (pid_ <= 0) return -1;
    ::kill(pid_, sig);
    return wait_exit(timeout);
}

// Runs one admin command on the same configuration file and collects its output and errors
// together in out. Returns its exit code, or -1 when it was killed or ran out of time. One
// deadline of 60 seconds covers both the reading and the exit.
int HostProcess::admin(const std::vector<std::string>& words, std::string* out) {
    int pipefd[2];
    if (::pipe(pipefd) != 0) return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipefd[1], 1);
        ::dup2(pipefd[1], 2);
        ::close(pipefd[0]);
        if (!workdir_.empty() && ::chdir(workdir_.c_str()) != 0) ::_exit(126);
        std::vector<std::string> args = {"murmhost", "admin", "--config", conf_};
        args.insert(args.end(), words.begin(), words.end());
        // argv points into the strings of args, so it is built after the last insert; a later
        // growth of args would leave the pointers dangling.
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(bin_.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipefd[1]);
    out->clear();
    const auto deadline = Clock::now() + Millis(60000);
    char buf[4096];
    while (Clock::now() < deadline) {
        pollfd p{pipefd[0], POLLIN, 0};
        if (::poll(&p, 1, remaining_ms(deadline)) <= 0) break;
        const ssize_t n = ::read(pipefd[0], buf, sizeof buf);
        // The parent closed its own write end above, so a read of 0 bytes comes when the child's
        // side is closed. Without that close the loop would sit until the deadline.
        if (n <= 0) break;
        out->append(buf, static_cast<std::size_t>(n));
    }
    ::close(pipefd[0]);
    int status = 0;
    while (Clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        nap();
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return -1;
}

// Returns the generated password, or an empty string with the command's output in why. The
// configuration file must exist already, as admin() passes its path. An account whose key grant
// fails stays created.
std::string HostProcess::add_account(const std::string& userid, const std::vector<std::string>& keys,
                                     std::string* why, bool ansi) {
    std::string out;
    if (admin({"create", userid, "M", "30", ansi ? "yes" : "no"}, &out) != 0) {
        *why = out;
        return "";
    }
    const std::size_t at = out.find("with password ");
    if (at == std::string::npos) {
        *why = out;
        return "";
    }
    // 14 is the length of "with password "; the rest is cut at the line end. The copy is taken now
    // because the grants below overwrite out.
    std::string password = out.substr(at + 14);
    password = password.substr(0, password.find_first_of("\r\n"));
    for (const std::string& key : keys) {
        if (admin({"grant", userid, key}, &out) != 0) {
            *why = out;
            return "";
        }
    }
    return password;
}

std::string HostProcess::console() const { return slurp(dir_ + "/console.log"); }
std::string HostProcess::audit() const { return slurp(dir_ + "/AUDIT.LOG"); }

// The password is the second line of the file. With a first line of 5 characters and a password of
// 8, nl is 5 and end is 14, so 14 - 5 - 1 = 8 characters are taken from position 6. A last line
// without a newline is taken whole.
std::string HostProcess::sysop_password() const {
    const std::string text = slurp(dir_ + "/sysop-password.txt");
    const auto nl = text.find('\n');
    if (nl == std::string::npos) return "";
    const auto end = text.find('\n', nl + 1);
    return text.substr(nl + 1, end == std::string::npos ? std::string::npos : end - nl - 1);
}

// Connects over loopback; from, when given, is the local address the host sees the caller come
// from, so it must be bound before the connect. Any failure leaves fd_ at -1, which send(), pump()
// and the destructor check. The socket turns non-blocking only after the connect, which may
// therefore block.
Client::Client(int port, bool telnet, int width, const char* from) : telnet_(telnet), width_(width) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (from != nullptr) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        if (::inet_pton(AF_INET, from, &local.sin_addr) != 1 ||
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
    }
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_port = htons(static_cast<uint16_t>(port));
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

Client::~Client() {
    if (fd_ >= 0) ::close(fd_);
}

// Bounds what the kernel holds unread for this client; with reading_ off, a small buffer makes the
// host's output back up sooner.
void Client::set_receive_buffer(int bytes) {
    if (fd_ >= 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
}

// Sends all the bytes or returns false, after 10 seconds at most. MSG_NOSIGNAL turns a write to a
// closed connection into an error instead of a SIGPIPE that would end the test process. An empty
// string is a success without a write, which answer() uses.
bool Client::send(const std::string& bytes) {
    std::size_t off = 0;
    const auto deadline = Clock::now() + Millis(10000);
    while (fd_ >= 0 && off < bytes.size() && Clock::now() < deadline) {
        const ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<std::size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // The socket buffer is full: wait up to 100 ms for room, then go round again so that
            // the deadline is checked.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        } else {
            return false;  // the host closed the connection
        }
    }
    return off == bytes.size();
}

// Replies to one option command of the host. An offer (WILL) is taken for echo, suppress-go-ahead
// and, if a set is chosen, charset; a request (DO) for terminal type and window size. WONT and
// DONT leave reply empty, so nothing is sent and no negotiation loop can start.
void Client::answer(unsigned char cmd, unsigned char opt) {
    if (!telnet_) return;
    std::string reply;
    const bool charset = opt == OPT_CHARSET && !charset_.empty();
    if (cmd == WILL)
        reply = {char(IAC), char(opt == OPT_ECHO || opt == OPT_SGA || charset ? DO : DONT), char(opt)};
    // This merely agrees; the name follows when the host asks for it in a subnegotiation. Without
    // a terminal type the request falls through to the WONT below.
    if (cmd == DO && opt == OPT_TTYPE && !terminal_type_.empty()) {
        reply = {char(IAC), char(WILL), char(OPT_TTYPE)};
        send(reply);
        return;
    }
    // Agrees and sends the size in the same reply, high byte first: 80 by 24 goes out as 0 80 0
    // 24.
    if (cmd == DO && opt == OPT_NAWS) {
        reply = {char(IAC), char(WILL), char(OPT_NAWS), char(IAC), char(SB), char(OPT_NAWS)};
        for (int v : {width_ >> 8, width_ & 0xff, height_ >> 8, height_ & 0xff}) {
            reply.push_back(char(v));
            // A size byte of 255 would read as IAC, so it is doubled: width 255 is sent as 0 255
            // 255.
            if (v == 0xff) reply.push_back(char(IAC));
        }
        reply += {char(IAC), char(SE)};
    } else if (cmd == DO) {
        reply = {char(IAC), char(WONT), char(opt)};
    }
    send(reply);
}

// Splits the stream into text_ and telnet commands. States: 0 text, 1 after IAC, 2 waiting for the
// option of a WILL to DONT, 3 inside a subnegotiation, 4 after IAC inside one. The state lives in
// members because a sequence may be cut between two reads. raw_ keeps all bytes as they came.
void Client::decode(const char* p, std::size_t n) {
    raw_.append(p, n);
    for (std::size_t i = 0; i < n; ++i) {
        const auto c = static_cast<unsigned char>(p[i]);
        switch (state_) {
        case 0:
            // A CR on the wire is followed by LF or NUL; the NUL is no text.
            if (c == '\0' && last_cr_) {
                last_cr_ = false;
                break;
            }
            last_cr_ = c == '\r';
            if (c == IAC) state_ = 1;
            else if (c != '\r' || !drop_cr_) text_.push_back(static_cast<char>(c));
            break;
        case 1:
            // A doubled IAC is one data byte 255. Commands other than SB and WILL to DONT carry no
            // option byte, so they are dropped and text resumes.
            if (c == IAC) { text_.push_back(static_cast<char>(c)); state_ = 0; }
            else if (c == SB) state_ = 3;
            else if (c >= WILL && c <= DONT) { cmd_ = c; state_ = 2; }
            else state_ = 0;
            break;
        case 2: answer(cmd_, c); state_ = 0; break;
        case 3:
            if (c == IAC) state_ = 4;
            else sub_.push_back(static_cast<char>(c));
            break;
        case 4:
            if (c == SE) {
                subnegotiation();
                sub_.clear();
                state_ = 0;
            } else {
                // A doubled IAC here is a data byte 255 as well; any other byte after IAC is
                // dropped and the subnegotiation goes on until IAC SE.
                if (c == IAC) sub_.push_back(static_cast<char>(c));
                state_ = 3;
            }
            break;
        }
    }
}

// TTYPE SEND gets the terminal type; a CHARSET REQUEST that lists the
// set this client takes is accepted, any other refused.
void Client::subnegotiation() {
    // sub_ starts with the option and the subcommand; anything shorter cannot be answered.
    if (sub_.size() < 2) return;
    const auto opt = static_cast<unsigned char>(sub_[0]);
    std::string reply;
    if (opt == OPT_TTYPE && sub_[1] == 1 && !terminal_type_.empty()) {
        // The braces build the string byte by byte, so the 0 (IS) is kept and does not end it.
        reply = {char(IAC), char(SB), char(OPT_TTYPE), 0};
        reply += terminal_type_;
    } else if (opt == OPT_CHARSET && sub_[1] == 1 && sub_.size() > 2) {
        const char sep = sub_[2];
        // The list begins with its own separator, and one more is added at the end so that a name
        // matches whole: ";UTF-8;CP437" becomes ";UTF-8;CP437;", in which ";CP437;" is found but
        // ";CP43;" is not.
        const std::string list = sub_.substr(2) + sep;
        const bool listed = !charset_.empty() && list.find(sep + charset_ + sep) != std::string::npos;
        reply = {char(IAC), char(SB), char(OPT_CHARSET), char(listed ? 2 : 3)};
        if (listed) reply += charset_;
    } else {
        return;
    }
    reply += {char(IAC), char(SE)};
    send(reply);
}

// Waits for input and decodes at most one read of it; true means bytes arrived. With reading_ off
// nothing is taken from the socket, so the host sees a caller who does not read.
bool Client::pump(Millis timeout) {
    if (fd_ < 0 || eof_) return false;
    pollfd p{fd_, static_cast<short>(reading_ ? POLLIN : 0), 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    if (!reading_) return false;
    char buf[8192];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    if (n > 0) {
        decode(buf, static_cast<std::size_t>(n));
        return true;
    }
    // A closed connection or a real error ends the input for good; a read that would merely block
    // does not.
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) eof_ = true;
    return false;
}

bool Client::expect(const std::string& what, Millis timeout) {
    return expect_any({what}, timeout) == 0;
}

// Returns the index of the text that comes first after mark_, not the first in the list; at the
// same position the lower index wins. The mark moves past the match, so the next call looks at
// later text only. -1, at end of input or timeout, leaves the mark alone.
int Client::expect_any(const std::vector<std::string>& texts, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        std::size_t best = std::string::npos;
        int which = -1;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            const auto at = text_.find(texts[i], mark_);
            if (at < best) {
                best = at;
                which = static_cast<int>(i);
            }
        }
        if (which >= 0) {
            mark_ = best + texts[static_cast<std::size_t>(which)].size();
            return which;
        }
        // Checked after the search, so text that came in just before the close or the deadline is
        // still found.
        if (eof_ || Clock::now() >= deadline) return -1;
        pump(Millis(remaining_ms(deadline)));
    }
}

// Returns everything from the old mark through the match, so an empty string means that the text
// did not come.
std::string Client::until(const std::string& what, Millis timeout) {
    const std::size_t from = mark_;
    if (!expect(what, timeout)) return "";
    return text_.substr(from, mark_ - from);
}

bool Client::closed(Millis timeout) {
    // The end of the connection shows up in a read, so reading has to be on again even if the
    // suite had paused it.
    reading_ = true;
    const auto deadline = Clock::now() + timeout;
    while (!eof_ && Clock::now() < deadline) pump(Millis(remaining_ms(deadline)));
    return eof_;
}

// Reads until nothing has come for the length of quiet. The text is kept and mark_ stays, so a
// later expect() still finds it.
void Client::drain(Millis quiet) {
    while (pump(quiet)) {
    }
}

bool Client::sign_up(const std::string& userid, const std::string& password, char sex, int age,
                     bool ansi) {
    if (!expect("User-id:")) return false;
    line("NEW");
    if (!expect("Choose a user-id")) return false;
    line(userid);
    if (!expect("Choose a password")) return false;
    line(password);
    if (!expect("again")) return false;
    line(password);
    if (!expect("Sex")) return false;
    line(std::string(1, sex));
    if (!expect("Age")) return false;
    line(std::to_string(age));
    if (!expect("ANSI")) return false;
    line(ansi ? "Y" : "N");
    return expect(kMenuPrompt, Millis(20000));
}

// The two refusals are in the list so that a failed login returns at once and not after 20
// seconds; only the menu prompt, index 0, counts as success.
bool Client::log_in(const std::string& userid, const std::string& password) {
    if (!expect("User-id:")) return false;
    line(userid);
    if (!expect("Password:")) return false;
    line(password);
    return expect_any({kMenuPrompt, "Login incorrect", "already on line"}, Millis(20000)) == 0;
}

// Runs fn against a host core inside the test process, without a server child. Once started, the
// core is stopped whether the module load and fn succeed or not; fn is skipped when the load
// fails.
bool with_host_core(const std::string& dir, bool load_module, std::string* why,
                    const std::function<bool(std::string*)>& fn) {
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

bool seed_normal_key(const std::string& dir, std::string* why) {
    // The module has to be loaded here, as both symbols are looked up in it. A missing symbol
    // skips the save call and counts as a failure, as does a save that does not return 1.
    return with_host_core(dir, true, why, [](std::string* reason) {
        auto* cfg = static_cast<config_rec*>(find_module_symbol("config"));
        auto* save = reinterpret_cast<int (*)()>(find_module_symbol("config_save"));
        const bool ok = cfg != nullptr && save != nullptr;
        if (ok) stzcpy(cfg->nmlkey, NORMAL_KEY, sizeof cfg->nmlkey);
        if (!ok || save() != 1) {
            *reason = "cannot reach the module's configuration";
            return false;
        }
        return true;
    });
}

LineCaller::LineCaller(std::string userid, Millis wait) : userid_(std::move(userid)), wait_(wait) {}

// Plain connection without telnet replies; carriage returns are dropped so that expected texts can
// span lines with a bare newline.
bool LineCaller::connect_to(int port) {
    client_ = std::make_unique<Client>(port, false);
    client_->drop_carriage_returns();
    return client_->connected();
}

void LineCaller::send_line(const std::string& text) {
    EXPECT_TRUE(client_ != nullptr && client_->line(text)) << userid_ << " could not send \"" << text << "\"";
}

std::string LineCaller::expect(const std::string& what) {
    if (client_ == nullptr) {
        ADD_FAILURE() << userid_ << " is not connected";
        return "";
    }
    std::string got = client_->until(what, wait_);
    // The failure shows the text received since the last match, which tells what the host said
    // instead.
    if (got.empty()) ADD_FAILURE() << userid_ << " never got \"" << what << "\"; last text: " << client_->since_mark();
    return got;
}

// Answers each prompt in turn and stops at the first that does not come. It returns once the menu
// choice is typed, so the caller must still wait for the chat's own text.
bool LineCaller::sign_up_and_chat(char sex) {
    const std::pair<const char*, std::string> dialog[] = {
        {"User-id: ", "NEW"},
        {"Choose a user-id", userid_},
        {"Choose a password", "password-" + userid_},
        {"Type the password again", "password-" + userid_},
        {"Sex (M or F)", std::string(1, sex)},
        {"Age: ", "30"},
        {"ANSI colour", "N"},
        {"your choice: ", "1"},
    };
    for (const auto& [prompt, answer] : dialog) {
        if (expect(prompt).empty()) return false;
        send_line(answer);
    }
    return true;
}

void SysopsOnHost::SetUp() {
    ASSERT_FALSE(host_.dir().empty());
    // The configuration file is written first because add_account() runs the admin command on it;
    // the accounts are made before the server starts.
    host_.configure();
    for (const std::string& who : userids_) {
        std::string why;
        const std::string password = host_.add_account(who, {"SYSOP"}, &why);
        ASSERT_FALSE(password.empty()) << why;
        // Kept in step with userids_: enter_chat() uses one index for both.
        passwords_.push_back(password);
    }
    ASSERT_TRUE(host_.start()) << "the server did not start";
}

// A failed ASSERT leaves just this function, so a test that must not go on has to check for a
// fatal failure after the call.
void SysopsOnHost::enter_chat(Client& c, std::size_t who) {
    ASSERT_LT(who, passwords_.size());
    ASSERT_TRUE(c.connected());
    ASSERT_FALSE(c.until("User-id: ").empty());
    c.send(userids_[who] + "\r");
    ASSERT_FALSE(c.until("Password: ").empty());
    c.send(passwords_[who] + "\r");
    ASSERT_FALSE(c.until("your choice: ").empty()) << "no menu for " << userids_[who];
    c.send("1\r");
    ASSERT_FALSE(c.until("Type ? for help.").empty()) << userids_[who] << " did not get into chat";
}

}  // namespace murm::test
