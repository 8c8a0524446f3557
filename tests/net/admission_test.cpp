// Admission over loopback: a flood of silent connections from many
// networks, each reconnecting as soon as it is closed, leaves room for a
// real caller from elsewhere; a burst of real callers waits its turn
// instead of being turned away. The attacking addresses are 127.x.y.z in
// networks of their own (Linux routes all of 127/8 to the loopback).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/net_client.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

// Connections that never send a byte, or only `answer` once the host has
// spoken and then nothing more (with `again` above 0: the same answer again
// after again plus 0 to 4 s, spread over them, so that none is ever quiet
// long enough to be put out as stalled): `per_address` from each address,
// each opened again at once when the host closes it. Runs on a thread of
// its own until stopped (or for at most two minutes).
class SilentFlood {
public:
    SilentFlood(int port, const std::vector<std::string>& addresses, int per_address, std::string answer = "",
                Millis again = Millis(0))
        : port_(port), answer_(std::move(answer)), again_(again) {
        for (const auto& a : addresses)
            for (int i = 0; i < per_address; ++i) conns_.push_back({a, -1, false, {}});
        thread_ = std::thread([this] { run(); });
    }
    ~SilentFlood() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (auto& c : conns_)
            if (c.fd >= 0) ::close(c.fd);
        conns_.clear();
    }
    long reconnects() const { return reconnects_; }

private:
    struct Conn {
        std::string from;
        int fd;
        bool answered;
        Clock::time_point next;  // with `again`: when it answers again
    };

    int open_from(const std::string& from) const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd < 0) return -1;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(static_cast<uint16_t>(port_));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 ||
            (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    void run() {
        const auto deadline = Clock::now() + std::chrono::minutes(2);
        std::vector<pollfd> fds;
        char sink[4096];
        while (!stop_ && Clock::now() < deadline) {
            fds.clear();
            const auto now = Clock::now();
            for (std::size_t i = 0; i < conns_.size(); ++i) {
                Conn& c = conns_[i];
                if (c.fd >= 0 && c.answered && again_ > Millis(0) && now >= c.next) {
                    (void)!::send(c.fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                    c.next = now + again_ + Millis(1000 * static_cast<long>(i % 5));
                }
                if (c.fd < 0) {
                    c.fd = open_from(c.from);
                    c.answered = answer_.empty();
                    c.next = now + again_ + Millis(1000 * static_cast<long>(i % 5));
                    ++reconnects_;
                }
                fds.push_back({c.fd, POLLIN, 0});
            }
            if (::poll(fds.data(), fds.size(), 20) <= 0) continue;
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0) continue;
                // Whatever the host says is read and ignored; once it closes,
                // the connection is made again.
                const ssize_t n = ::recv(fds[i].fd, sink, sizeof sink, 0);
                if (n > 0 && !conns_[i].answered) {
                    conns_[i].answered = true;
                    (void)!::send(fds[i].fd, answer_.data(), answer_.size(), MSG_NOSIGNAL);
                }
                if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) || (fds[i].revents & POLLERR)) {
                    ::close(conns_[i].fd);
                    conns_[i].fd = -1;
                }
            }
        }
    }

    int port_;
    std::string answer_;
    Millis again_;
    std::vector<Conn> conns_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<long> reconnects_{0};
};

// n addresses, each in a /24 network of its own.
std::vector<std::string> attackers(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back("127.10." + std::to_string(i) + ".7");
    return out;
}

// A caller from `from` logs in within `budget`; true when he reached the menu in it.
bool logs_in_within(int port, const std::string& from, const std::string& password, Millis budget) {
    const auto start = Clock::now();
    const auto left = [&] {
        return std::max(Millis(1), budget - std::chrono::duration_cast<Millis>(Clock::now() - start));
    };
    Client c(port, true, 80, from.c_str());
    if (!c.connected() || !c.expect("User-id:", left())) return false;
    c.line("Real");
    if (!c.expect("Password:", left())) return false;
    c.line(password);
    if (!c.expect(kMenuPrompt, left())) return false;
    c.line("X");  // off again, for the next try
    c.closed(Millis(5000));
    return true;
}

// A host on a fresh data directory with the account Real.
struct Admission : testing::Test {
    std::unique_ptr<HostProcess> host;
    std::string password;

    void start(std::map<std::string, std::string> extra = {}) {
        auto settings = test_host_settings();
        for (auto& [k, v] : extra) settings[k] = v;
        host = std::make_unique<HostProcess>();
        host->configure(settings);
        std::string why;
        password = host->add_account("Real", {}, &why);
        ASSERT_FALSE(password.empty()) << why;
        ASSERT_TRUE(host->start(settings)) << host->console();
    }
};

}  // namespace

// Silent connections from 64 or 256 networks, 4 from each address, fill the
// pool and come back as fast as they are closed; a real caller from a fresh
// address reaches the menu within 5 s in most tries.
TEST_F(Admission, SilentFloodFromManyNetworksLeavesRoomForARealCaller) {
    const struct {
        int addresses;
        int tries;
        int at_least;  // of the tries
    } cases[] = {{64, 10, 9}, {256, 10, 5}};
    for (const auto& c : cases) {
        start();
        int in = 0;
        long reconnects = 0;
        {
            SilentFlood flood(host->port(), attackers(c.addresses), 4);
            std::this_thread::sleep_for(Millis(3000));  // the pool is full and the flood churns
            for (int t = 0; t < c.tries; ++t)
                if (logs_in_within(host->port(), "127.200." + std::to_string(t) + ".9", password, Millis(5000))) ++in;
            reconnects = flood.reconnects();
        }
        std::cout << c.addresses << " addresses x 4 silent connections: " << in << " of " << c.tries
                  << " tries reached the menu within 5 s; " << reconnects << " reconnections\n";
        EXPECT_GE(in, c.at_least) << c.addresses << " addresses: " << in << " of " << c.tries
                                  << " tries logged in; the flood reconnected " << reconnects << " times\n"
                                  << host->audit().substr(0, 4000);
        EXPECT_GT(reconnects, 4 * c.addresses) << "the flood was put out and came back";
        const std::string trail = host->audit();
        EXPECT_NE(trail.find("Host: connection put out"), std::string::npos);
        EXPECT_NE(trail.find("Host: source penalised  |  network 127.10."), std::string::npos) << trail.substr(0, 4000);
        ASSERT_EQ(host->stop(SIGTERM), 0);
    }
}

// Connections that answer one telnet option (IAC WONT ECHO) and then stall,
// from 64 networks, 4 from each address: once only, or again every 4 to 8 s
// (never quiet long enough to be put out as stalled). A real caller from a
// fresh address, who types his user-id while he waits, reaches the menu
// within 5 s in most tries.
TEST_F(Admission, StallingFloodLeavesRoomForACallerWhoTypes) {
    const struct {
        const char* what;
        Millis again;
    } cases[] = {{"answering once", Millis(0)}, {"answering every 4 to 8 s", Millis(4000)}};
    for (const auto& c : cases) {
        start();
        constexpr int kTries = 10;
        int in = 0;
        long reconnects = 0;
        {
            SilentFlood flood(host->port(), attackers(64), 4, "\xff\xfc\x01", c.again);
            std::this_thread::sleep_for(Millis(3000));  // the pool and the queue fill with stalled connections
            // Spread over several of the flood's answers.
            for (int t = 0; t < kTries; ++t) {
                if (logs_in_within(host->port(), "127.201." + std::to_string(t) + ".9", password, Millis(5000))) ++in;
                std::this_thread::sleep_for(Millis(600));
            }
            reconnects = flood.reconnects();
        }
        std::cout << "64 addresses x 4 stalling connections, " << c.what << ": " << in << " of " << kTries
                  << " tries reached the menu within 5 s; " << reconnects << " reconnections\n";
        EXPECT_GE(in, 9) << c.what << ": " << in << " of " << kTries << " tries logged in\n"
                         << host->audit().substr(0, 4000);
        EXPECT_NE(host->audit().find("back to the queue for a caller who types"), std::string::npos)
            << c.what << ": the callers took stalled places";
        ASSERT_EQ(host->stop(SIGTERM), 0);
    }
}

// 256 callers connect at once, from as many addresses: those beyond the
// pool's places are told how many are ahead of them and are asked for their
// user-id in turn as the ones before them finish; none is turned away.
TEST_F(Admission, BurstOfCallersWaitsItsTurn) {
    start({{"unauth_max", "64"}});
    constexpr int kCallers = 256;
    std::vector<std::unique_ptr<Client>> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.push_back(std::make_unique<Client>(host->port(), true, 80,
                                                   ("127.20." + std::to_string(i / 200) + "." +
                                                    std::to_string(i % 200 + 1)).c_str()));
    int waited = 0;
    std::vector<bool> waits;
    for (auto& c : callers) {
        const int first = c->expect_any(
            {"User-id:", "You may type your user-id while you wait.\r\nUser-id: ", "Too many callers"},
            Millis(10000));
        ASSERT_TRUE(first == 0 || first == 1) << c->text();
        waits.push_back(first == 1);
        if (first == 1) ++waited;
    }
    EXPECT_GE(waited, kCallers - 64) << "all beyond the pool's places wait";
    int greeted = 0;
    for (std::size_t i = 0; i < callers.size(); ++i) {
        auto& c = callers[i];
        // One who waited is told when it is his turn, and asked again.
        if (!waits[i] || c->expect("Your turn.\r\nUser-id: ", Millis(10000))) ++greeted;
        EXPECT_EQ(c->text().find("Too many callers"), std::string::npos) << c->text();
        c.reset();  // he leaves, and the next one in the queue is asked
    }
    EXPECT_EQ(greeted, kCallers);
}

// Callers of a burst who type their user-id while they wait take the places
// of callers before them who have not typed for a while; those are sent
// back to the queue, asked for their user-id there, never disconnected.
TEST_F(Admission, WaitingCallersWhoTypeSendIdleOnesBackNotOut) {
    start({{"unauth_max", "16"}});
    constexpr int kCallers = 32;
    std::vector<std::unique_ptr<Client>> callers;
    for (int i = 0; i < kCallers; ++i)
        callers.push_back(
            std::make_unique<Client>(host->port(), true, 80, ("127.21.0." + std::to_string(i + 1)).c_str()));
    std::vector<Client*> placed, waiting;
    for (auto& c : callers) {
        const int first = c->expect_any({"Type your user-id", "You may type your user-id while you wait"}, Millis(10000));
        ASSERT_GE(first, 0) << c->text();
        (first == 0 ? placed : waiting).push_back(c.get());
    }
    ASSERT_EQ(placed.size(), 16U);
    for (Client* c : placed) c->drain(Millis(0));
    std::this_thread::sleep_for(Millis(2500));  // the placed ones have been idle past the host's two seconds
    for (std::size_t i = 0; i < waiting.size(); ++i) {
        waiting[i]->mark();
        waiting[i]->line("Caller" + std::to_string(i));
    }
    for (Client* c : waiting) {
        EXPECT_TRUE(c->expect("You will be asked for your password in turn.", Millis(5000))) << c->since_mark();
        EXPECT_TRUE(c->expect("Your turn.\r\nPassword: ", Millis(5000))) << c->since_mark();
    }
    for (Client* c : placed) {
        EXPECT_TRUE(c->expect("The host needs your place for a caller who is typing.", Millis(5000))) << c->text();
        EXPECT_TRUE(c->expect("You may type your user-id while you wait.\r\nUser-id: ", Millis(5000))) << c->text();
    }
    for (auto& c : callers) {
        c->drain(Millis(100));
        EXPECT_EQ(c->text().find("Goodbye"), std::string::npos) << c->text();
        EXPECT_FALSE(c->closed(Millis(0)));
    }
}
