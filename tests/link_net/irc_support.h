// Loopback IRC for the link tests: ngIRCd servers run as child processes on
// generated settings in a temporary directory (never the system's), and a
// scripted server in the test itself that accepts the link, answers its
// PINGs from a reader thread and says whatever a test needs, good or bad.
// Every wait has a deadline.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

namespace murm::test {

using Millis = std::chrono::milliseconds;

inline constexpr const char* kNgircd = "/usr/sbin/ngircd";

// A free TCP port on 127.0.0.1 (bound once and let go).
int free_port();

// Makes a self-signed certificate for 127.0.0.1 and its key in dir with the
// openssl tool; false when it cannot.
bool make_certificate(const std::string& dir, std::string* cert, std::string* key);

// One ngIRCd server named <name>.murm.test on a loopback port, linked to a
// peer server when one is given.
class Ngircd {
public:
    Ngircd(const std::string& dir, const std::string& name, int port);
    ~Ngircd();
    Ngircd(const Ngircd&) = delete;
    Ngircd& operator=(const Ngircd&) = delete;

    // The server it links to; the passive side waits for the other.
    void peer(const std::string& name, int port, bool passive);
    // A TLS port too, with this certificate and key (PEM files).
    void tls(int port, const std::string& cert, const std::string& key);
    bool start();                                  // true once it accepts connections
    void kill_now();                               // SIGKILL and reaped
    bool log_has(const std::string& text, int times = 1, Millis timeout = Millis(20000)) const;
    int port() const { return port_; }

private:
    std::string dir_, name_, conf_, log_;
    int port_;
    std::string peer_name_;
    int peer_port_ = 0;
    bool passive_ = false;
    int tls_port_ = 0;
    std::string cert_, key_;
    pid_t pid_ = -1;
};

// The scripted server: one connection at a time.
class FakeIrc {
public:
    FakeIrc();
    ~FakeIrc();
    FakeIrc(const FakeIrc&) = delete;
    FakeIrc& operator=(const FakeIrc&) = delete;

    int port() const { return port_; }
    // Waits for the link to connect; answer_pings: PING gets its PONG.
    bool accept(bool answer_pings, Millis timeout = Millis(20000));
    bool send(const std::string& bytes);
    // Waits until what the link sent on this connection contains text.
    bool expect(const std::string& text, Millis timeout = Millis(15000));
    std::string received();
    // Whether the link closed its end (waits up to timeout).
    bool peer_closed(Millis timeout);
    void close_conn();
    // From now on nothing more is read on this connection (a server that
    // stopped reading); what the link sends piles up in the socket.
    void stop_reading() { reading_ = false; }

private:
    void reader(int fd, bool answer_pings);

    int listen_fd_ = -1;
    int conn_fd_ = -1;
    int port_ = 0;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> eof_{false};
    std::atomic<bool> reading_{true};
    std::mutex mu_;
    std::string in_;
};

}  // namespace murm::test
