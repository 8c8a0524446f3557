// Loopback test support: the built murmhost run as a child process on a
// temporary data directory with its own settings file and any free port,
// the data directory seeded beforehand (the module's configuration through
// a host core in this process, accounts through the admin tool), and telnet
// (or raw TCP) callers that talk to it over 127.0.0.1. Every wait is
// bounded by a deadline.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace murm::test {

using Millis = std::chrono::milliseconds;

// Settings a test host starts with: fast hashing and short delays; a test
// overrides what it needs.
std::map<std::string, std::string> test_host_settings();

class HostProcess {
public:
    // Makes a fresh data directory (removed by the destructor unless
    // keep_dir() was called).
    HostProcess();
    ~HostProcess();
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;

    // Writes the settings file (the data directory and any free port, then
    // the settings) without starting the host, for the admin tool.
    void configure(const std::map<std::string, std::string>& settings = test_host_settings());
    // Writes the settings file and starts the host; true once it listens.
    bool start(const std::map<std::string, std::string>& settings = test_host_settings(),
               Millis timeout = Millis(30000));
    // Starts the host like start() but learns its port from what it prints,
    // for a data directory where the port file cannot be written.
    bool start_reading_console(const std::map<std::string, std::string>& settings = test_host_settings(),
                               Millis timeout = Millis(30000));
    // Sends a signal to the running host; false when there is none.
    bool signal(int sig);
    // Sends a signal and waits for the exit; the exit status or -1 on time-out.
    int stop(int sig, Millis timeout = Millis(30000));
    // Waits for the host to exit by itself; its exit code, -1 if it did not.
    int wait_exit(Millis timeout);
    bool running();

    // Runs `murmhost admin ...` on the data directory; output in *out.
    int admin(const std::vector<std::string>& words, std::string* out);
    // Creates an account (sex M, age 30, ANSI unless ansi is false) and
    // grants it the keys; its password, or "" with the tool's output in *why.
    std::string add_account(const std::string& userid, const std::vector<std::string>& keys, std::string* why,
                            bool ansi = true);

    // Runs this program as the host and its admin tool instead of the built
    // murmhost (before start or admin).
    void use_binary(std::string path) { bin_ = std::move(path); }
    // Starts the host (and its admin tool) in this directory instead of ours.
    void use_workdir(std::string dir) { workdir_ = std::move(dir); }
    // Leaves the data directory in place when the object goes.
    void keep_dir() { keep_ = true; }

    int port() const { return port_; }
    pid_t pid() const { return pid_; }  // the running host's process, -1 when none
    int ssh_port() const { return ssh_port_; }  // 0 when SSH is off
    int web_port() const { return web_port_; }  // 0 when the web terminal is off
    const std::string& dir() const { return dir_; }
    std::string console() const;  // what the host printed so far
    std::string audit() const;    // the audit trail file
    std::string sysop_password() const;

private:
    void launch();  // forks and runs the host on the settings file

    std::string dir_;
    std::string conf_;
    std::string bin_;
    std::string workdir_;
    bool keep_ = false;
    pid_t pid_ = -1;
    int port_ = 0;
    int ssh_port_ = 0;
    int web_port_ = 0;
};

// One caller. In telnet mode it answers the host's option offers as a
// telnet client does (DO ECHO, DO SGA, WILL NAWS with its width); in raw
// mode it answers nothing, like netcat. `from` is the loopback address it
// calls from (127.0.0.1 when null), so that one test can be several callers'
// addresses.
class Client {
public:
    explicit Client(int port, bool telnet = true, int width = 80, const char* from = nullptr);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // What the client says of its terminal when the host asks (before
    // anything is read): its terminal type (TTYPE) and the one set it
    // accepts (CHARSET). Unset, it refuses both options.
    void set_terminal_type(std::string type) { terminal_type_ = std::move(type); }
    void accept_charset(std::string name) { charset_ = std::move(name); }
    // The screen rows its NAWS report gives (24 unless set).
    void set_height(int rows) { height_ = rows; }

    bool connected() const { return fd_ >= 0; }
    // False when not every byte could be sent.
    bool send(const std::string& bytes);
    bool line(const std::string& text) { return send(text + "\r\n"); }
    // Leaves carriage returns out of text(), so that "\n" ends a line (call
    // before anything is read).
    void drop_carriage_returns() { drop_cr_ = true; }

    // Waits until the text received since the last mark() contains `what`.
    bool expect(const std::string& what, Millis timeout = Millis(10000));
    // Waits for the first of several texts; its index, or -1 on time-out.
    int expect_any(const std::vector<std::string>& texts, Millis timeout = Millis(10000));
    // Waits for `what` like expect; the text from the mark up to and
    // including it, or "" on time-out.
    std::string until(const std::string& what, Millis timeout = Millis(10000));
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
    void subnegotiation();  // sub_ holds a whole one

    int fd_ = -1;
    bool telnet_;
    int width_;
    bool reading_ = true;
    bool drop_cr_ = false;
    bool eof_ = false;
    bool last_cr_ = false;  // the last text byte was CR (a NUL after it is dropped)
    std::string raw_, text_;
    std::size_t mark_ = 0;
    std::string terminal_type_, charset_;
    int height_ = 24;
    std::string sub_;      // subnegotiation being read
    int state_ = 0;        // telnet decoder state
    unsigned char cmd_ = 0;
};

// The host menu's marker text, the same for every module.
inline const char* const kMenuPrompt = "Main Menu -- your choice:";
// The text that ends every who listing of the chat, seen without colour.
inline const char* const kWhoFooter = "invisible\n";

// Runs fn with a host core started in this process on dir, the chat module
// loaded when asked, and stops the core again. False, with a reason in *why,
// when the core or the module cannot start or fn fails.
bool with_host_core(const std::string& dir, bool load_module, std::string* why,
                    const std::function<bool(std::string*)>& fn);

// Makes the module's files in dir with a configuration under which NORMAL,
// the key a new account gets, makes a normal user (by default it makes a
// demo user).
bool seed_normal_key(const std::string& dir, std::string* why);

// A caller of the chat suites: a line-mode connection (it answers no telnet
// offer), text without carriage returns, and a test failure for every text
// that does not arrive in time.
class LineCaller {
public:
    explicit LineCaller(std::string userid, Millis wait = Millis(20000));

    bool connect_to(int port);
    void send_line(const std::string& text);
    // Waits until `what` has arrived and returns the text up to and
    // including it, which is used up; empty after a failure.
    std::string expect(const std::string& what);
    // Signs up a new account (password "password-" + user-id, age 30, no
    // ANSI) and selects the chat at the host menu.
    bool sign_up_and_chat(char sex);

    const std::string& userid() const { return userid_; }

private:
    std::string userid_;
    Millis wait_;
    std::unique_ptr<Client> client_;
};

// A host started on a fresh data directory with an account holding the
// chat's sysop key for each of the given user-ids (chat sysops may do
// everything the default configuration allows), and the step that logs one
// of them in over telnet and takes him into chat.
class SysopsOnHost : public ::testing::Test {
protected:
    explicit SysopsOnHost(std::vector<std::string> userids) : userids_(std::move(userids)) {}
    void SetUp() override;

    // Logs userids_[who] in, selects the chat and reads past its welcome.
    void enter_chat(Client& c, std::size_t who);

    HostProcess host_;
    std::vector<std::string> userids_;
    std::vector<std::string> passwords_;
};

}  // namespace murm::test
