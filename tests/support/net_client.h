// Loopback test support: the built murmhost run as a child process on a
// temporary data directory with its own settings file and any free port,
// and telnet (or raw TCP) callers that talk to it over 127.0.0.1. Every wait
// is bounded by a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <sys/types.h>
#include <vector>

namespace murm::test {

using Millis = std::chrono::milliseconds;

// Settings a test host starts with: fast hashing and short delays; a test
// overrides what it needs.
std::map<std::string, std::string> test_host_settings();

class HostProcess {
public:
    // Makes a fresh data directory (removed by the destructor).
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Writes the settings file and starts the host; true once it listens.
    bool start(const std::map<std::string, std::string>& settings = test_host_settings(),
               Millis timeout = Millis(30000));
    // Sends a signal and waits for the exit; the exit status or -1 on time-out.
    int stop(int sig, Millis timeout = Millis(30000));
    // Waits for the host to exit by itself; its exit code, -1 if it did not.
    int wait_exit(Millis timeout);
    bool running();

    // Runs `murmhost admin ...` on the data directory; output in *out.
    int admin(const std::vector<std::string>& words, std::string* out);

    int port() const { return port_; }
    const std::string& dir() const { return dir_; }
    std::string console() const;  // what the host printed so far
    std::string audit() const;    // the audit trail file
    std::string sysop_password() const;

private:
    std::string dir_;
    std::string conf_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// One caller. In telnet mode it answers the host's option offers as a
// telnet client does (DO ECHO, DO SGA, WILL NAWS with its width); in raw
// mode it answers nothing, like netcat.
class Client {
public:
    explicit Client(int port, bool telnet = true, int width = 80);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    void send(const std::string& bytes);
    void line(const std::string& text) { send(text + "\r\n"); }

    // Waits until the text received since the last mark() contains `what`.
    bool expect(const std::string& what, Millis timeout = Millis(10000));
    // Waits for the first of several texts; its index, or -1 on time-out.
    int expect_any(const std::vector<std::string>& texts, Millis timeout = Millis(10000));
    // Waits until the host closes the connection.
    bool closed(Millis timeout = Millis(10000));
    // Reads whatever arrives within `quiet`.
    void drain(Millis quiet = Millis(200));
    void mark() { mark_ = text_.size(); }
    void rewind() { mark_ = 0; }  // the next expect looks at everything received
    std::string since_mark() const { return text_.substr(mark_); }
    const std::string& text() const { return text_; }  // telnet commands removed
    const std::string& raw() const { return raw_; }    // every byte received

    // Sign-up and login dialogs; true when the host menu is shown.
    bool sign_up(const std::string& userid, const std::string& password, char sex = 'M',
                 int age = 30, bool ansi = true);
    bool log_in(const std::string& userid, const std::string& password);

    void set_receive_buffer(int bytes);  // before anything is read
    void stop_reading() { reading_ = false; }

private:
    bool pump(Millis timeout);  // reads once; false on time-out or close
    void decode(const char* p, std::size_t n);
    void answer(unsigned char cmd, unsigned char opt);

    int fd_ = -1;
    bool telnet_;
    int width_;
    bool reading_ = true;
    bool eof_ = false;
    std::string raw_, text_;
    std::size_t mark_ = 0;
    int state_ = 0;        // telnet decoder state
    unsigned char cmd_ = 0;
};

// The host menu's marker text, the same for every module.
inline const char* const kMenuPrompt = "Main Menu -- your choice:";

}  // namespace murm::test
