// murm_loadgen: load on the real telnet host over 127.0.0.1.
//
// Starts the built murmhost on a temporary data directory (or uses a running
// host given by --port), logs N callers in, puts them into chat and has them
// talk for a fixed time in one of two workloads: paced (T of them talk, R
// lines a second in all, or each at --rate) or saturated (every caller says
// his next line as soon as fewer than W of his lines are still on their way
// to somebody). Every line carries a
// unique token; each copy that reaches another caller is timed from the
// moment the line was written. The callers are dealt out to --threads
// threads, each running its own Boost.Asio loop, so that the generator is not
// what limits a saturated server; they talk in line mode (telnet offers are
// read past and never answered).
// The host started here is the loopback tests' HostProcess (tests/support).
//
// With --irc HOST:PORT (or --protocol irc --port P) the same workloads run
// against an IRC server: every caller registers (NICK, USER), joins one
// channel and talks there with PRIVMSG, carrying the same tokens. The
// server's CPU time and memory are read from /proc for the process given by
// --pid.
//
// Every phase is bounded: log-in and entry by --login-timeout, talk by
// --seconds, the drain afterwards by --drain; the host is stopped with
// SIGTERM and, failing that within a few seconds, SIGKILL.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net_client.h"

namespace {

namespace asio = boost::asio;

// Set by SIGINT or SIGTERM: every phase ends at once and a host started
// here is stopped.
volatile std::sig_atomic_t g_stop = 0;
extern "C" void on_stop(int) { g_stop = 1; }
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// ------------------------------------------------------------------ options

struct Options {
    int clients = 32;
    double rate = 1.0;      // lines per second per client
    double seconds = 10.0;  // talk time
    double drain = 3.0;     // longest wait for late copies after the talk
    double login_timeout = 60.0;
    int port = 0;           // 0: start a host here
    std::string host_bin;   // empty: the murmhost built with this program
    bool keep = false;      // keep the temporary data directory
    int talkers = 0;        // paced: callers who talk (0: all)
    double total_rate = 0;  // paced: lines per second in all (0: --rate each)
    int window = 0;         // saturated: lines of a caller on their way at most (0: paced)
    bool irc = false;       // talk IRC to a running server instead of telnet
    std::string address = "127.0.0.1";  // the running server's address
    pid_t pid = -1;         // the running server's process, for its CPU time and memory
    int sources = 1;        // callers connect from 127.0.0.1 to 127.0.0.<sources>, in turn
    int argon2_kib = 0;     // a host started here: argon2id memory per hash (0: the tests' 8 KiB)
    int threads = 0;        // generator threads (0: default_threads())
    std::map<std::string, std::string> host_settings;  // a host started here: more settings
};

void usage() {
    std::cout << "usage: murm_loadgen [--clients N] [--rate R] [--seconds S] [--port P]\n"
                 "                    [--drain D] [--login-timeout T] [--host-bin PATH] [--keep]\n"
                 "                    [--talkers T --total-rate R | --saturate W]\n"
                 "                    [--irc HOST:PORT | --protocol irc|telnet] [--pid PID] [--sources K]\n"
                 "                    [--threads N] [--argon2-kib K] [--host-setting NAME=VALUE]...\n\n"
                 "  --clients N        callers in chat (default 32; 2 to 256)\n"
                 "  --rate R           lines per second each caller says (default 1). A normal\n"
                 "                     user may say 5 lines per 2-second tick; more disconnects\n"
                 "                     him, so keep R at 2 or below\n"
                 "  --seconds S        how long they talk (default 10)\n"
                 "  --drain D          longest wait for late copies afterwards (default 3)\n"
                 "  --login-timeout T  longest wait for every caller to be in chat (default 60)\n"
                 "  --port P           use the host already listening on 127.0.0.1:P; it must\n"
                 "                     allow sign-ups and connections from one address\n"
                 "                     (signups_per_address 0, max_per_address 0), and the chat\n"
                 "                     must make new accounts normal users (NMLKEY NORMAL),\n"
                 "                     and have been up for 12 s (the chat's first tick)\n"
                 "  --talkers T        paced: only the first T callers talk (default: all)\n"
                 "  --total-rate R     paced: R lines per second in all, shared by the talkers\n"
                 "                     (overrides --rate)\n"
                 "  --saturate W       saturated: every caller talks, saying his next line as\n"
                 "                     soon as fewer than W of his lines are unreceived by\n"
                 "                     somebody (callers are chat sysops: no flood limit)\n"
                 "  --host-bin PATH    the host to start (default: the built murmhost)\n"
                 "  --keep             keep the started host's data directory\n"
                 "  --irc HOST:PORT    talk IRC to the server already listening there: each\n"
                 "                     caller registers (NICK, USER), joins #murmload and\n"
                 "                     talks with PRIVMSG; the server must not throttle\n"
                 "                     its clients' commands\n"
                 "  --protocol P       irc or telnet (default); irc needs --port\n"
                 "  --pid PID          the running server's process: its CPU time and memory\n"
                 "                     (/proc/PID/stat, /proc/PID/status) are reported\n"
                 "  --sources K        callers connect from 127.0.0.1 to 127.0.0.K in turn\n"
                 "                     (default 1), for a server limiting connections per address\n"
                 "  --threads N        threads the callers are shared out to, each with its own\n"
                 "                     loop (default 2; 1 on a single CPU)\n"
                 "  --argon2-kib K     a host started here hashes passwords with K KiB and 2\n"
                 "                     passes (default: the test settings, 8 KiB and 1 pass)\n"
                 "  --host-setting NAME=VALUE\n"
                 "                     one more setting for a host started here (repeatable),\n"
                 "                     e.g. outbsz=65536\n";
}

bool parse_number(const char* text, double lo, double hi, double* out) {
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(v) || v < lo || v > hi) return false;
    *out = v;
    return true;
}

bool parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage();
            std::exit(0);
        }
        if (a == "--keep") {
            o->keep = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "murm_loadgen: " << a << " needs a value\n";
            return false;
        }
        const char* v = argv[++i];
        double d = 0;
        bool ok = true;
        if (a == "--clients") {
            ok = parse_number(v, 2, 256, &d);
            o->clients = static_cast<int>(d);
            ok = ok && d == o->clients;
        } else if (a == "--rate") {
            ok = parse_number(v, 0.01, 1000, &o->rate);
        } else if (a == "--seconds") {
            ok = parse_number(v, 0.1, 3600, &o->seconds);
        } else if (a == "--drain") {
            ok = parse_number(v, 0, 60, &o->drain);
        } else if (a == "--login-timeout") {
            ok = parse_number(v, 1, 600, &o->login_timeout);
        } else if (a == "--port") {
            ok = parse_number(v, 1, 65535, &d);
            o->port = static_cast<int>(d);
            ok = ok && d == o->port;
        } else if (a == "--talkers") {
            ok = parse_number(v, 1, 255, &d);
            o->talkers = static_cast<int>(d);
            ok = ok && d == o->talkers;
        } else if (a == "--total-rate") {
            ok = parse_number(v, 0.01, 100000, &o->total_rate);
        } else if (a == "--saturate") {
            ok = parse_number(v, 1, 1000, &d);
            o->window = static_cast<int>(d);
            ok = ok && d == o->window;
        } else if (a == "--host-bin") {
            o->host_bin = v;
        } else if (a == "--irc") {
            const std::string hp = v;
            const std::size_t colon = hp.rfind(':');
            ok = colon != std::string::npos && colon > 0 && parse_number(hp.c_str() + colon + 1, 1, 65535, &d);
            if (ok) {
                o->irc = true;
                o->address = hp.substr(0, colon);
                o->port = static_cast<int>(d);
                ok = d == o->port;
            }
        } else if (a == "--protocol") {
            const std::string p = v;
            ok = p == "irc" || p == "telnet";
            o->irc = p == "irc";
        } else if (a == "--pid") {
            ok = parse_number(v, 1, 4194304, &d);
            o->pid = static_cast<pid_t>(d);
            ok = ok && d == o->pid;
        } else if (a == "--argon2-kib") {
            ok = parse_number(v, 8, 4194304, &d);
            o->argon2_kib = static_cast<int>(d);
            ok = ok && d == o->argon2_kib;
        } else if (a == "--threads") {
            ok = parse_number(v, 1, 64, &d);
            o->threads = static_cast<int>(d);
            ok = ok && d == o->threads;
        } else if (a == "--host-setting") {
            const std::string nv = v;
            const std::size_t eq = nv.find('=');
            ok = eq != std::string::npos && eq > 0;
            if (ok) o->host_settings[nv.substr(0, eq)] = nv.substr(eq + 1);
        } else if (a == "--sources") {
            ok = parse_number(v, 1, 254, &d);
            o->sources = static_cast<int>(d);
            ok = ok && d == o->sources;
        } else {
            std::cerr << "murm_loadgen: unknown option " << a << " (try --help)\n";
            return false;
        }
        if (!ok) {
            std::cerr << "murm_loadgen: bad value for " << a << ": " << v << "\n";
            return false;
        }
    }
    if (o->irc && o->port == 0) {
        std::cerr << "murm_loadgen: IRC needs a running server (--irc HOST:PORT or --port P)\n";
        return false;
    }
    return true;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::string load_average() {
    const std::string text = slurp("/proc/loadavg");
    std::size_t end = 0;
    for (int field = 0; field < 3 && end != std::string::npos; ++field) end = text.find(' ', end + 1);
    return text.substr(0, end);
}

// ------------------------------------------------------ the host, run here

// The settings of a host started here: the loopback tests' settings (fast
// hashing, no sign-up limit per address) with a line for every caller and
// one spare, no connection limit per address and no audit trail on the
// console.
std::map<std::string, std::string> load_host_settings(int clients, int argon2_kib,
                                                      const std::map<std::string, std::string>& more) {
    auto settings = murm::test::test_host_settings();
    settings["nterms"] = std::to_string(std::min(clients + 1, 256));
    if (argon2_kib > 0) {
        // The host's own hashing: this memory and two passes.
        settings["argon2_memory_kib"] = std::to_string(argon2_kib);
        settings["argon2_iterations"] = "2";
    }
    for (const auto& [name, value] : more) settings[name] = value;
    settings["max_per_address"] = "0";
    settings["unauth_per_address"] = "0";  // every caller logs in at once, from one address
    settings["unauth_max"] = "1024";
    settings["unauth_start"] = "1024";
    settings["audit_console"] = "no";
    return settings;
}

// Seeds the host's data directory so that NORMAL (the key of every new
// account) makes a normal user, makes an account without ANSI for each
// user-id (the admin tool refuses a data directory a host holds, so this
// comes first) and starts the host. False with the reason in *why.
bool start_host(murm::test::HostProcess& host, const std::map<std::string, std::string>& settings,
                const std::vector<std::string>& userids, std::vector<std::string>* passwords, std::string* why,
                bool sysops) {
    if (host.dir().empty()) {
        *why = "cannot make a temporary directory";
        return false;
    }
    host.configure(settings);
    if (!murm::test::seed_normal_key(host.dir(), why)) return false;
    for (const std::string& userid : userids) {
        std::string out;
        passwords->push_back(host.add_account(userid, sysops ? std::vector<std::string>{"SYSOP"}
                                                             : std::vector<std::string>{}, &out, false));
        if (passwords->back().empty()) {
            *why = "admin create " + userid + ": " + out;
            return false;
        }
    }
    if (host.start(settings)) return true;
    *why = std::string(host.running() ? "the host wrote no port file in time" : "the host exited at start") +
           "; see " + host.dir() + "/console.log";
    return false;
}

// SIGTERM and a wait of ten seconds; the exit status, or -1 when the host
// had not exited by then (the HostProcess destructor kills it).
int stop_host(murm::test::HostProcess& host) { return host.stop(SIGTERM, Millis(10000)); }

// ------------------------------------------------------------ measurement

// One line said. The sender's thread fills it in before the line goes out and
// then marks it ready; every thread whose caller reads a copy finds it by the
// line's number.
struct Said {
    std::atomic<bool> ready{false};
    int sender = 0;
    Clock::time_point at{};
    std::atomic<int> missing{0};                  // copies still owed to other callers
    std::array<std::atomic<uint64_t>, 4> got{};  // callers who have had a copy (one bit each)
};

// Every line said, by number, in chunks that never move: a reader on one
// thread never sees the table grow under it. Bounded: past kChunks chunks
// no more lines are said.
class SaidTable {
public:
    static constexpr std::size_t kChunk = 16384;
    static constexpr std::size_t kChunks = 1024;  // 16.7 M lines
    static constexpr std::size_t kMax = kChunk * kChunks;

    SaidTable() = default;
    SaidTable(const SaidTable&) = delete;
    SaidTable& operator=(const SaidTable&) = delete;
    ~SaidTable() {
        for (auto& c : chunks_) delete[] c.load();
    }

    // A new line's entry and its number; nullptr when the table is full.
    Said* claim(std::size_t* id) {
        const std::size_t n = next_.fetch_add(1, std::memory_order_relaxed);
        if (n >= kMax) {
            full_.store(true, std::memory_order_relaxed);
            return nullptr;
        }
        auto& slot = chunks_[n / kChunk];
        Said* chunk = slot.load(std::memory_order_acquire);
        if (chunk == nullptr) {
            const std::lock_guard<std::mutex> lock(grow_);
            chunk = slot.load(std::memory_order_relaxed);
            if (chunk == nullptr) {
                chunk = new Said[kChunk];
                slot.store(chunk, std::memory_order_release);
            }
        }
        *id = n;
        return &chunk[n % kChunk];
    }
    // The line with that number once its sender has filled it in.
    Said* find(std::size_t id) const {
        if (id >= kMax) return nullptr;
        Said* chunk = chunks_[id / kChunk].load(std::memory_order_acquire);
        if (chunk == nullptr) return nullptr;
        Said* s = &chunk[id % kChunk];
        return s->ready.load(std::memory_order_acquire) ? s : nullptr;
    }
    std::size_t size() const { return std::min(next_.load(std::memory_order_relaxed), kMax); }
    bool full() const { return full_.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<Said*>, kChunks> chunks_{};
    std::atomic<std::size_t> next_{0};
    std::atomic<bool> full_{false};
    std::mutex grow_;
};

// One generator thread: its loop, and the figures of the copies its callers
// received. Only this thread writes them; the main thread reads the
// counters while it runs and everything else after it has stopped.
struct Worker {
    asio::io_context io{1};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard{io.get_executor()};
    std::thread thread;
    std::atomic<bool> done{false};
    std::vector<double> latency_us;  // one per copy received
    std::atomic<std::size_t> copies{0};
    std::atomic<std::size_t> cut{0};         // copies that arrived without their whole text
    std::atomic<std::size_t> duplicates{0};  // a copy a caller had already had
    Clock::time_point last_copy{};
};

class Caller;

// What all threads share; set up before the callers start and read-only
// afterwards, but for the table of lines.
struct Shared {
    SaidTable said;
    int listeners = 0;               // callers in chat when the talk began
    std::vector<Caller*> callers;    // to tell a saturated caller his window has room
    std::vector<std::string> tails;  // per caller: the text after the token of his lines
};

// The talk text carries "zq<line number>qz": letters the chat's filters and
// word wrap leave alone, and a shape no other text of the chat has.
constexpr const char* kTokenOpen = "zq";
constexpr const char* kTokenClose = "qz";
// The channel IRC callers join.
constexpr const char* kIrcChannel = "#murmload";

std::string tail_text(int sender) { return " load line from caller " + std::to_string(sender); }

// --------------------------------------------------------------- a caller

enum class Phase { Connecting, Dialog, InChat, Closed };

// A caller lives on one worker thread: everything he does runs on its loop.
// Other threads read his phase, and post to his loop what he is to do.
class Caller {
public:
    // An IRC caller's user-id is his nick; he has no password.
    Caller(Worker& worker, Shared& shared, int index, std::string userid, std::string password, bool sign_up,
           bool irc)
        : sock_(worker.io), timer_(worker.io), worker_(worker), shared_(shared), index_(index),
          userid_(std::move(userid)), password_(std::move(password)), irc_(irc) {
        if (irc_) return;
        if (sign_up) {
            dialog_ = {{"User-id: ", "NEW"},
                       {"Choose a user-id", userid_},
                       {"Choose a password", password_},
                       {"Type the password again", password_},
                       {"Sex (M or F)", "M"},
                       {"Age: ", "30"},
                       {"ANSI colour", "N"}};
        } else {
            dialog_ = {{"User-id: ", userid_}, {"Password: ", password_}};
        }
        // The menu answer is filled in from the menu itself (see advance()).
        dialog_.push_back({"Main Menu -- your choice: ", ""});
        dialog_.push_back({"Welcome to chat, " + userid_ + "!", ""});
        dialog_.push_back({"invisible\n", ""});  // the end of the entry's who listing
    }

    // His thread's loop: what other threads ask of him is posted there.
    asio::io_context::executor_type executor() { return worker_.io.get_executor(); }

    // Connects from `source` (any port) to the server.
    void connect(const asio::ip::address& server, int port, const asio::ip::address& source) {
        boost::system::error_code bound;
        sock_.open(tcp::v4(), bound);
        if (!bound) sock_.bind(tcp::endpoint(source, 0), bound);
        if (bound) {
            fail("bind to " + source.to_string() + ": " + bound.message());
            return;
        }
        const tcp::endpoint ep(server, static_cast<unsigned short>(port));
        sock_.async_connect(ep, [this](const boost::system::error_code& ec) {
            if (ec) {
                fail("connect: " + ec.message());
                return;
            }
            sock_.set_option(tcp::no_delay(true));
            phase_ = Phase::Dialog;
            if (irc_) send("NICK " + userid_ + "\r\nUSER " + userid_ + " 0 * :murm load\r\n");
            read();
        });
    }

    // Says a line every `period` from `first` on, the last one before `end`.
    void talk(Clock::time_point first, Clock::duration period, Clock::time_point end) {
        first_ = first;
        period_ = period;
        end_ = end;
        next_ = 0;
        schedule();
    }

    // Saturated talk: keeps `window` of his lines on their way until `end`.
    void saturate(int window, Clock::time_point end) {
        end_ = end;
        window_.store(window);
        window_room();
    }

    void close() {
        timer_.cancel();
        boost::system::error_code ec;
        sock_.shutdown(tcp::socket::shutdown_both, ec);
        sock_.close(ec);
        phase_ = Phase::Closed;
    }

    Phase phase() const { return phase_; }
    bool in_chat() const { return phase_ == Phase::InChat; }
    // These three once his thread has stopped.
    bool lost() const { return lost_; }
    const std::string& why() const { return why_; }
    // What the caller received last (for a report on a caller that failed).
    std::string tail() const { return recent_.size() > 300 ? recent_.substr(recent_.size() - 300) : recent_; }
    const std::string& userid() const { return userid_; }

private:
    void fail(const std::string& why) {
        if (phase_ == Phase::InChat) lost_ = true;
        why_ = why;
        phase_ = Phase::Closed;
        timer_.cancel();
        boost::system::error_code ec;
        sock_.close(ec);
    }

    void read() {
        sock_.async_read_some(asio::buffer(buf_), [this](const boost::system::error_code& ec, std::size_t n) {
            if (phase_ == Phase::Closed) return;
            if (ec) {
                fail(ec == asio::error::eof ? std::string("the host closed the connection") : ec.message());
                return;
            }
            std::string& into = irc_ ? raw_ : text_;
            const std::size_t before = into.size();
            decode(buf_.data(), n, into);
            recent_.append(into, before);
            if (recent_.size() > 600) recent_.erase(0, recent_.size() - 300);
            if (irc_) irc_lines();
            else if (phase_ == Phase::Dialog) advance();
            if (phase_ == Phase::InChat) scan();
            if (phase_ != Phase::Closed) read();
        });
    }

    // Telnet commands are skipped (never answered, so the host keeps the
    // line in line mode); carriage returns are dropped. IRC has no telnet
    // commands. Runs of plain text are appended whole.
    void decode(const char* p, std::size_t n, std::string& into) {
        constexpr unsigned char IAC = 255, SB = 250, SE = 240, WILL = 251, DONT = 254;
        std::size_t i = 0;
        while (i < n) {
            if (telnet_ == 0) {
                std::size_t j = i;
                while (j < n && p[j] != '\r' && (irc_ || static_cast<unsigned char>(p[j]) != IAC)) ++j;
                into.append(p + i, j - i);
                if (j < n && p[j] != '\r') telnet_ = 1;  // IAC
                i = j + 1;
                continue;
            }
            const auto c = static_cast<unsigned char>(p[i++]);
            switch (telnet_) {
            case 1:
                if (c == IAC) { into.push_back(static_cast<char>(c)); telnet_ = 0; }
                else if (c == SB) telnet_ = 3;
                else if (c >= WILL && c <= DONT) telnet_ = 2;
                else telnet_ = 0;
                break;
            case 2: telnet_ = 0; break;  // the option byte
            case 3: if (c == IAC) telnet_ = 4; break;
            case 4: telnet_ = (c == SE) ? 0 : 3; break;
            }
        }
    }

    // The log-in dialog: each prompt that has arrived is answered in turn.
    void advance() {
        while (step_ < dialog_.size()) {
            const auto& [prompt, answer] = dialog_[step_];
            const std::size_t at = text_.find(prompt);
            if (at == std::string::npos) return;
            std::string reply = answer;
            if (prompt.rfind("Main Menu", 0) == 0) reply = menu_choice(text_.substr(0, at));
            text_.erase(0, at + prompt.size());
            if (!reply.empty()) send(reply + "\r\n");
            ++step_;
        }
        phase_ = Phase::InChat;
    }

    // IRC, whole lines only. PING is answered. Registration ends with the
    // welcome (001), which the JOIN follows; the end of the channel's names
    // (366) puts the caller in the channel; an error reply before that ends
    // him. Once he is in, the channel's talk goes on to scan().
    void irc_lines() {
        std::size_t from = 0;
        for (;;) {
            const std::size_t nl = raw_.find('\n', from);
            if (nl == std::string::npos) break;
            const std::string line = raw_.substr(from, nl - from);
            from = nl + 1;
            if (line.rfind("PING ", 0) == 0) {
                send("PONG " + line.substr(5) + "\r\n");
                continue;
            }
            if (line.rfind("ERROR ", 0) == 0) {
                fail("the server said " + line);
                return;
            }
            const std::string command = irc_command(line);
            if (phase_ == Phase::Dialog) {
                if (command == "001") {
                    send(std::string("JOIN ") + kIrcChannel + "\r\n");
                } else if (command == "366") {
                    phase_ = Phase::InChat;
                } else if (command.size() == 3 && (command[0] == '4' || command[0] == '5')) {
                    fail("the server refused: " + line);
                    return;
                }
                continue;
            }
            if (command == "PRIVMSG") {
                text_.append(line);
                text_.push_back('\n');
            }
        }
        raw_.erase(0, from);
    }

    // The command word of an IRC message, past its prefix.
    static std::string irc_command(const std::string& line) {
        std::size_t b = 0;
        if (!line.empty() && line[0] == ':') {
            b = line.find(' ');
            if (b == std::string::npos) return {};
            ++b;
        }
        const std::size_t e = line.find(' ', b);
        return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
    }

    // The number of the chat in the host menu ("  1  Murmelan Teleconference").
    static std::string menu_choice(const std::string& menu) {
        const std::size_t at = menu.rfind("Teleconference");
        if (at == std::string::npos) return "1";
        std::size_t line = menu.rfind('\n', at);
        line = line == std::string::npos ? 0 : line + 1;
        std::size_t b = menu.find_first_not_of(' ', line);
        std::size_t e = b;
        while (e < at && menu[e] >= '0' && menu[e] <= '9') ++e;
        return e > b ? menu.substr(b, e - b) : std::string("1");
    }

    // Finds the tokens of lines said by others in what arrived.
    void scan() {
        const auto now = Clock::now();
        std::size_t pos = 0;
        for (;;) {
            const std::size_t open = text_.find(kTokenOpen, pos);
            if (open == std::string::npos) {
                // Keep a last byte that may begin a token.
                pos = text_.empty() ? 0 : text_.size() - 1;
                break;
            }
            std::size_t p = open + 2;
            std::size_t id = 0;
            const std::size_t digits_at = p;
            while (p < text_.size() && text_[p] >= '0' && text_[p] <= '9' && p - digits_at < 12) {
                id = id * 10 + static_cast<std::size_t>(text_[p] - '0');
                ++p;
            }
            if (p + 2 > text_.size()) {
                pos = open;  // the token may be cut off: wait for the rest
                break;
            }
            if (p > digits_at && text_.compare(p, 2, kTokenClose) == 0) {
                // The whole copy carries the sender's text after the token.
                Said* s = shared_.said.find(id);
                const std::string empty;
                const std::string& rest = s != nullptr ? shared_.tails[static_cast<std::size_t>(s->sender)] : empty;
                if (p + 2 + rest.size() > text_.size() && text_.find('\n', p) == std::string::npos) {
                    pos = open;  // the rest is on its way
                    break;
                }
                if (text_.compare(p + 2, rest.size(), rest) != 0) worker_.cut.fetch_add(1, std::memory_order_relaxed);
                if (s != nullptr) record(*s, now);
            }
            pos = open + 2;
        }
        text_.erase(0, pos);
    }

    void record(Said& s, Clock::time_point now) {
        if (s.sender == index_) return;  // his own echo
        const uint64_t bit = uint64_t{1} << (index_ & 63);
        if ((s.got[static_cast<std::size_t>(index_ >> 6)].fetch_or(bit, std::memory_order_relaxed) & bit) != 0) {
            worker_.duplicates.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        worker_.copies.fetch_add(1, std::memory_order_relaxed);
        worker_.latency_us.push_back(std::chrono::duration<double, std::micro>(now - s.at).count());
        worker_.last_copy = now;
        if (s.missing.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            // The last copy: the sender (on whatever thread) may say his next line.
            shared_.callers[static_cast<std::size_t>(s.sender)]->line_received();
        }
    }

    // One of his lines has reached everybody. Called on any thread.
    void line_received() {
        in_flight_.fetch_sub(1, std::memory_order_acq_rel);
        if (window_.load() > 0 && !room_posted_.exchange(true)) asio::post(executor(), [this] { window_room(); });
    }

    void window_room() {
        room_posted_.exchange(false);  // (a read: it sees the in_flight_ of whoever posted it)
        while (window_.load() > 0 && phase_ == Phase::InChat && Clock::now() < end_ &&
               in_flight_.load(std::memory_order_acquire) < window_.load())
            say();
    }

    void schedule() {
        const auto at = first_ + next_ * period_;
        if (at >= end_ || phase_ != Phase::InChat) return;
        timer_.expires_at(at);
        timer_.async_wait([this](const boost::system::error_code& ec) {
            if (ec || phase_ != Phase::InChat) return;
            say();
            ++next_;
            schedule();
        });
    }

    void say() {
        std::size_t id = 0;
        Said* s = shared_.said.claim(&id);
        if (s == nullptr) {  // the table is full: he falls silent
            window_.store(0);
            end_ = Clock::now();
            return;
        }
        s->sender = index_;
        s->missing.store(shared_.listeners - 1, std::memory_order_relaxed);
        in_flight_.fetch_add(1, std::memory_order_acq_rel);
        s->at = Clock::now();
        s->ready.store(true, std::memory_order_release);
        send((irc_ ? std::string("PRIVMSG ") + kIrcChannel + " :" : std::string()) + kTokenOpen +
             std::to_string(id) + kTokenClose + shared_.tails[static_cast<std::size_t>(index_)] + "\r\n");
    }

    void send(std::string bytes) {
        out_.push_back(std::move(bytes));
        if (out_.size() == 1) write();
    }

    void write() {
        asio::async_write(sock_, asio::buffer(out_.front()), [this](const boost::system::error_code& ec, std::size_t) {
            if (phase_ == Phase::Closed) return;
            if (ec) {
                fail("write: " + ec.message());
                return;
            }
            out_.pop_front();
            if (!out_.empty()) write();
        });
    }

    tcp::socket sock_;
    asio::steady_timer timer_;
    Worker& worker_;
    Shared& shared_;
    int index_;
    std::string userid_, password_;
    std::vector<std::pair<std::string, std::string>> dialog_;
    std::size_t step_ = 0;
    std::atomic<Phase> phase_{Phase::Connecting};
    bool lost_ = false;
    std::string why_;
    std::array<char, 16384> buf_{};
    bool irc_;
    std::string raw_;     // IRC: received, not yet a whole line
    std::string text_;    // received, not yet matched
    std::string recent_;  // the last few hundred bytes received
    int telnet_ = 0;
    std::deque<std::string> out_;
    Clock::time_point first_{}, end_{};
    Clock::duration period_{};
    long next_ = 0;
    std::atomic<int> window_{0};          // saturated: his lines on their way at most (0: paced)
    std::atomic<int> in_flight_{0};       // his lines not yet received by all
    std::atomic<bool> room_posted_{false};  // a window_room() is on its way to his loop
};

double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
    return sorted[std::min(sorted.size() - 1, rank == 0 ? 0 : rank - 1)];
}

double cpu_seconds() {
    rusage ru{};
    ::getrusage(RUSAGE_SELF, &ru);
    return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// The host's CPU time (user, system) in seconds, from /proc/<pid>/stat.
struct HostCpu {
    double user = 0, sys = 0;
};
HostCpu host_cpu(pid_t pid) {
    HostCpu c;
    if (pid <= 0) return c;
    const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) return c;
    // Fields after the name: state is field 3; utime and stime are 14 and 15.
    std::size_t pos = paren + 2;
    for (int field = 3; field < 14 && pos != std::string::npos; ++field) pos = stat.find(' ', pos) + 1;
    const double tick = static_cast<double>(::sysconf(_SC_CLK_TCK));
    char* end = nullptr;
    c.user = static_cast<double>(std::strtoull(stat.c_str() + pos, &end, 10)) / tick;
    c.sys = static_cast<double>(std::strtoull(end, nullptr, 10)) / tick;
    return c;
}

// A field of /proc/<pid>/status in KiB (VmRSS, VmHWM), or of /proc/<pid>/io
// (syscw); -1 when it cannot be read.
long proc_field(pid_t pid, const char* file, const std::string& name) {
    if (pid <= 0) return -1;
    const std::string text = slurp("/proc/" + std::to_string(pid) + "/" + file);
    const std::size_t at = text.find("\n" + name + ":");
    const std::size_t from = at == std::string::npos ? (text.rfind(name + ":", 0) == 0 ? 0 : std::string::npos) : at + 1;
    if (from == std::string::npos) return -1;
    return std::strtol(text.c_str() + from + name.size() + 1, nullptr, 10);
}

// Two threads (one on a single CPU): room to spare when a saturated server
// sends millions of copies a second, while a paced run's copies still find
// a reader mostly awake (every extra thread that sleeps in epoll costs the
// server a wake-up per send).
int default_threads() {
    const unsigned cpus = std::thread::hardware_concurrency();
    return static_cast<int>(std::clamp(cpus, 1u, 2u));
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse_options(argc, argv, &opt)) return 2;
    if (opt.total_rate > 0) opt.rate = opt.total_rate / (opt.talkers > 0 ? opt.talkers : opt.clients);
    const bool sysops = opt.window > 0 || opt.rate > 2.0;  // chat sysops: no flood limit
    if (sysops && opt.port != 0 && !opt.irc) {
        std::cerr << "murm_loadgen: at more than 2 lines/s a normal user can pass the chat's flood limit"
                     " (5 lines per 2-second tick) and is disconnected; signed-up callers are normal users\n";
    }
    const std::string load_before = load_average();
    std::signal(SIGINT, on_stop);
    std::signal(SIGTERM, on_stop);

    // Accounts: made with the admin tool on a host started here, signed up
    // over the wire on a running host (user-ids unique to this run).
    std::unique_ptr<murm::test::HostProcess> host;
    std::vector<std::string> userids, passwords;
    const bool sign_up = opt.port != 0 && !opt.irc;
    int port = opt.port;
    std::string why;
    Clock::time_point listening_at{};
    boost::system::error_code bad_address;
    const auto server_address = asio::ip::make_address(opt.address, bad_address);
    if (bad_address) {
        std::cerr << "murm_loadgen: bad server address " << opt.address << ": " << bad_address.message() << "\n";
        return 2;
    }
    if (opt.irc) {
        const std::string tag = std::to_string(::getpid() % 1000);
        for (int i = 0; i < opt.clients; ++i) userids.push_back("l" + tag + "n" + std::to_string(i));
        passwords.assign(userids.size(), "");
    } else if (sign_up) {
        const std::string tag = std::to_string(::getpid() % 100000);
        for (int i = 0; i < opt.clients; ++i) {
            userids.push_back("Lg" + tag + "n" + std::to_string(i));
            passwords.push_back("load-" + userids.back());
        }
    } else {
        host = std::make_unique<murm::test::HostProcess>();
        if (!opt.host_bin.empty()) host->use_binary(opt.host_bin);
        if (opt.keep) host->keep_dir();
        for (int i = 0; i < opt.clients; ++i) userids.push_back("Load" + std::to_string(i));
        const auto settings = load_host_settings(opt.clients, opt.argon2_kib, opt.host_settings);
        if (!start_host(*host, settings, userids, &passwords, &why, sysops)) {
            std::cerr << "murm_loadgen: " << why << "\n";
            if (host->running()) stop_host(*host);
            return 1;
        }
        port = host->port();
        listening_at = Clock::now();
        if (opt.keep) std::cout << "murm_loadgen: the host's data directory is " << host->dir() << "\n";
    }
    if (opt.window > 0)
        std::cout << "murm_loadgen: " << opt.clients << " clients, saturated, at most " << opt.window
                  << " lines unreceived each, for " << opt.seconds << " s";
    else
        std::cout << "murm_loadgen: " << opt.clients << " clients, " << (opt.talkers > 0 ? opt.talkers : opt.clients)
                  << " talking " << opt.rate << " lines/s each for " << opt.seconds << " s";
    std::cout << ", " << (opt.irc ? "IRC server" : "host") << " on " << opt.address << ":" << port
              << (host ? " (started here)" : " (running)") << "\n";
    const pid_t host_pid = host ? host->pid() : opt.pid;

    // The callers are dealt out to the threads in turn; each thread runs its
    // own loop until the end. (Declared before the callers, so that these
    // outlive them.)
    const int threads = std::min(opt.threads > 0 ? opt.threads : default_threads(), opt.clients);
    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < threads; ++t) workers.push_back(std::make_unique<Worker>());
    Shared shared;
    std::vector<std::unique_ptr<Caller>> callers;
    for (int i = 0; i < opt.clients; ++i) {
        shared.tails.push_back(tail_text(i));
        callers.push_back(std::make_unique<Caller>(*workers[static_cast<std::size_t>(i % threads)], shared, i,
                                                   userids[static_cast<std::size_t>(i)],
                                                   passwords[static_cast<std::size_t>(i)], sign_up, opt.irc));
        shared.callers.push_back(callers.back().get());
    }
    for (auto& w : workers) {
        Worker* p = w.get();
        p->thread = std::thread([p] {
            p->io.run();
            p->done = true;
        });
    }
    // Every caller closed and every thread stopped (bounded: a loop that has
    // not run out of work within two seconds is stopped).
    bool stopped = false;
    auto stop_callers = [&] {
        if (stopped) return;
        stopped = true;
        for (auto& c : callers) asio::post(c->executor(), [p = c.get()] { p->close(); });
        for (auto& w : workers) w->guard.reset();
        const auto by = Clock::now() + Millis(2000);
        while (Clock::now() < by &&
               !std::all_of(workers.begin(), workers.end(), [](const auto& w) { return w->done.load(); }))
            std::this_thread::sleep_for(Millis(5));
        for (auto& w : workers) w->io.stop();
        for (auto& w : workers) w->thread.join();
    };
    // Waits until `done` or the deadline, looking every few milliseconds.
    auto run_until = [](Clock::time_point deadline, const auto& done) {
        while (!done() && g_stop == 0) {
            const auto now = Clock::now();
            if (now >= deadline) return;
            std::this_thread::sleep_for(std::min<Clock::duration>(deadline - now, Millis(5)));
        }
    };
    auto copies_now = [&workers] {
        std::size_t n = 0;
        for (const auto& w : workers) n += w->copies.load(std::memory_order_relaxed);
        return n;
    };
    auto count_in_chat = [&callers] {
        return std::count_if(callers.begin(), callers.end(), [](const auto& c) { return c->in_chat(); });
    };
    auto settled = [&callers] {
        return std::all_of(callers.begin(), callers.end(), [](const auto& c) {
            return c->phase() == Phase::InChat || c->phase() == Phase::Closed;
        });
    };

    // Log-in and entry, all callers at once on our host. An IRC server's
    // listen queue can be short (ngIRCd's overflows when some 150 connect at
    // once, and the rest never get in), so there at most 16 callers are
    // registering at a time.
    const auto login_start = Clock::now();
    const int connecting_at_most = opt.irc ? 16 : opt.clients;
    int connected = 0;
    auto connect_more = [&] {
        const auto busy = std::count_if(callers.begin(), callers.begin() + connected, [](const auto& c) {
            return c->phase() == Phase::Connecting || c->phase() == Phase::Dialog;
        });
        for (auto n = busy; n < connecting_at_most && connected < opt.clients; ++n, ++connected) {
            const auto source = asio::ip::address_v4(asio::ip::address_v4::loopback().to_uint() +
                                                     static_cast<unsigned>(connected % opt.sources));
            Caller* c = callers[static_cast<std::size_t>(connected)].get();
            asio::post(c->executor(), [c, server_address, port, source] { c->connect(server_address, port, source); });
        }
        return connected == opt.clients && settled();
    };
    run_until(login_start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.login_timeout)),
              connect_more);
    const double login_secs = std::chrono::duration<double>(Clock::now() - login_start).count();
    const auto entered = count_in_chat();
    // Who did not get in is told once the threads have stopped (his state is his thread's).
    std::vector<Caller*> not_in;
    for (const auto& c : callers)
        if (!c->in_chat() && not_in.size() < 3) not_in.push_back(c.get());
    auto tell_not_in = [&not_in] {
        for (const Caller* c : not_in)
            std::cerr << "  " << c->userid() << " not in chat (" << (c->why().empty() ? "timed out" : c->why())
                      << "); last text: " << c->tail() << "\n";
    };
    std::cout << "in chat          " << entered << " of " << opt.clients << " after " << login_secs << " s\n";
    if (entered < 2 || g_stop != 0) {
        stop_callers();
        tell_not_in();
        if (host) stop_host(*host);
        return 1;
    }

    // Arrival notices settle (and a host started here has had its first
    // tick), then everybody talks, each with a random phase. The chat's
    // first tick comes 10 s after its start-up (then every 2 s), and only a
    // tick resets a caller's flood count: talk that starts earlier runs into
    // the flood limit after a handful of lines. The port file is written
    // after the module has started; the tick is due within the tenth second
    // after that, on the host's whole-second timer.
    auto talk_from = Clock::now() + Millis(1000);
    if (host) talk_from = std::max(talk_from, listening_at + Millis(11500));
    run_until(talk_from, [] { return false; });
    const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / opt.rate));
    const auto t0 = Clock::now() + Millis(50);
    const auto t_end = t0 + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.seconds));
    std::mt19937 rng(12345);
    std::uniform_int_distribution<long> phase_dist(0, std::max<long>(0, static_cast<long>(period.count()) - 1));
    shared.listeners = static_cast<int>(count_in_chat());
    // Callers in chat, the log-ins over, before the talk: the steady RSS, and
    // the peak so far (start-up and the log-ins with their password hashing).
    const long rss_steady_kib = proc_field(host_pid, "status", "VmRSS");
    const long rss_login_peak_kib = proc_field(host_pid, "status", "VmHWM");
    const HostCpu host_before = host_cpu(host_pid);
    const long syscw_before = proc_field(host_pid, "io", "syscw");
    const double cpu_before = cpu_seconds();
    int talking = 0;
    if (opt.window > 0) run_until(t0, [] { return false; });
    for (auto& c : callers) {
        if (!c->in_chat()) continue;
        Caller* p = c.get();
        if (opt.window > 0) {
            asio::post(p->executor(), [p, window = opt.window, t_end] { p->saturate(window, t_end); });
        } else if (opt.talkers == 0 || talking < opt.talkers) {
            const auto first = t0 + Clock::duration(phase_dist(rng));
            asio::post(p->executor(), [p, first, period, t_end] { p->talk(first, period, t_end); });
        }
        ++talking;
    }
    run_until(t_end, [] { return false; });
    const HostCpu host_talk = host_cpu(host_pid);
    const long syscw_talk = proc_field(host_pid, "io", "syscw");
    const std::size_t copies_talk = copies_now();

    // Late copies: until each line has reached every other caller still in
    // chat, or the drain time is up.
    const auto listeners = static_cast<std::size_t>(count_in_chat());
    auto all_copies = [&] {
        std::size_t live = static_cast<std::size_t>(count_in_chat());
        return live > 0 && copies_now() >= shared.said.size() * (live - 1) && live == listeners;
    };
    run_until(Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(opt.drain)),
              all_copies);
    const double cpu_used = cpu_seconds() - cpu_before;
    const std::string load_after = load_average();
    stop_callers();
    tell_not_in();
    const long lost = std::count_if(callers.begin(), callers.end(), [](const auto& c) { return c->lost(); });
    for (const auto& c : callers) {
        if (c->lost()) {
            std::cerr << "  " << c->userid() << " lost (" << c->why() << "); last text: " << c->tail() << "\n";
            break;  // one is enough to see why
        }
    }

    // The threads' figures, together.
    std::size_t copies = 0, cut = 0, duplicates = 0;
    Clock::time_point last_copy{};
    std::vector<double> latency_us;
    for (auto& w : workers) {
        copies += w->copies;
        cut += w->cut;
        duplicates += w->duplicates;
        last_copy = std::max(last_copy, w->last_copy);
        latency_us.insert(latency_us.end(), w->latency_us.begin(), w->latency_us.end());
        std::vector<double>().swap(w->latency_us);
    }
    const std::size_t lines = shared.said.size();
    if (shared.said.full())
        std::fprintf(stderr, "murm_loadgen: the table of lines said was full (%zu); the callers fell silent\n", lines);
    // Each line said is owed one copy by every other caller that was in chat.
    const std::size_t expected = lines * static_cast<std::size_t>(entered - 1);
    std::sort(latency_us.begin(), latency_us.end());
    const double span = copies > 0 ? std::chrono::duration<double>(last_copy - t0).count() : opt.seconds;
    std::printf("clients          %d (%ld in chat, %ld lost during the run)\n", opt.clients, static_cast<long>(entered),
                lost);
    std::printf("lines said       %zu (%.1f lines/s offered)\n", lines, static_cast<double>(lines) / opt.seconds);
    std::printf("copies received  %zu of %zu\n", copies, expected);
    std::printf("copies missing   %zu\n", expected - std::min(expected, copies));
    if (duplicates > 0) std::printf("duplicate copies %zu\n", duplicates);
    std::printf("throughput       %.0f copies/s (over %.2f s, start of the talk to the last copy)\n",
                static_cast<double>(copies) / span, span);
    std::printf("latency ms       p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n",
                percentile(latency_us, 0.50) / 1000, percentile(latency_us, 0.90) / 1000,
                percentile(latency_us, 0.99) / 1000,
                latency_us.empty() ? 0.0 : latency_us.back() / 1000);
    std::printf("copies cut       %zu\n", cut);
    if (host_pid > 0 && copies_talk > 0) {
        const double per_m = 1e6 / static_cast<double>(copies_talk);
        const double user = host_talk.user - host_before.user, sys = host_talk.sys - host_before.sys;
        std::printf("deliveries/s     %.0f (during the talk)\n", static_cast<double>(copies_talk) / opt.seconds);
        std::printf("host cpu         %.2f s user, %.2f s system during the talk\n", user, sys);
        std::printf("host CPU-s / 1M  %.3f (user %.3f / sys %.3f)\n", (user + sys) * per_m, user * per_m,
                    sys * per_m);
        // The process's syscw counts its write(2), writev(2) and pwrite(2)
        // calls, whatever the descriptor (the audit trail's too); send(2),
        // sendto(2) and sendmsg(2) are not among them. Both murmhost's
        // telnet connections and ngIRCd write with write(2).
        if (syscw_before >= 0 && syscw_talk > syscw_before)
            std::printf("write calls      %.4f per delivery (syscw: write, writev, pwrite)\n",
                        static_cast<double>(syscw_talk - syscw_before) / static_cast<double>(copies_talk));
        else
            std::printf("write calls      not counted (no write calls in syscw: the server writes with send or sendmsg)\n");
        std::printf("host rss         %.1f MiB steady (in chat, before the talk), %.1f MiB at the end; peak %.1f MiB"
                    " by the end of the log-ins, %.1f MiB peak\n",
                    static_cast<double>(rss_steady_kib) / 1024,
                    static_cast<double>(proc_field(host_pid, "status", "VmRSS")) / 1024,
                    static_cast<double>(rss_login_peak_kib) / 1024,
                    static_cast<double>(proc_field(host_pid, "status", "VmHWM")) / 1024);
    }
    std::printf("generator cpu    %.2f s during talk and drain, %d threads\n", cpu_used, threads);
    std::printf("load average     %s (start), %s (end)\n", load_before.c_str(), load_after.c_str());
    std::fflush(stdout);

    if (host) {
        const int rc = stop_host(*host);
        if (rc != 0) std::fprintf(stderr, "murm_loadgen: the host did not exit cleanly (%d)\n", rc);
    }
    return entered == opt.clients && lost == 0 ? 0 : 1;
}
