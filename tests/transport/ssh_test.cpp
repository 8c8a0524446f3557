// SSH callers with the OpenSSH client: a password logs straight into the
// menu and the caller talks in chat with a telnet caller; wrong passwords
// are refused and slow down the next try as at the telnet login; "new"
// signs up in the terminal; the pty's size and its changes reach the line's
// width; at log-off the host closes the channel and waits for the client to
// hang up; exec, sftp and forwarding are refused; garbage and a half key
// exchange end only that connection.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <poll.h>
#include <sys/socket.h>

#include <thread>

#include "tests/transport/transport_support.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

class Ssh : public TransportHost {
protected:
    void SetUp() override {
        if (on_path("ssh").empty() || on_path("sshpass").empty())
            GTEST_SKIP() << "ssh or sshpass is not installed (./test.sh installs them)";
        TransportHost::SetUp();
        ASSERT_GT(host_.ssh_port(), 0);
    }

    // Logs a telnet caller in as userids_[who] and takes him into chat.
    void telnet_chat(Client& c, std::size_t who) {
        ASSERT_TRUE(c.log_in(userids_[who], passwords_[who]));
        c.send("1\r");
        ASSERT_TRUE(telnet_sees(c, "Type ? for help.")) << c.text();
    }
};

TEST_F(Ssh, PasswordLogsIntoTheMenuAndTheCallerTalksWithATelnetCaller) {
    SshCaller alice(host_.ssh_port(), "Alice", passwords_[0]);
    ASSERT_TRUE(alice.expect("Welcome, Alice, on line")) << alice.text();
    ASSERT_TRUE(alice.expect(kMenuPrompt)) << alice.text();
    EXPECT_EQ(alice.text().find("User-id:"), std::string::npos) << "the login dialog was shown";
    alice.send("1\r");
    ASSERT_TRUE(alice.expect("Type ? for help.")) << alice.text();

    Client bob(host_.port());
    telnet_chat(bob, 1);
    ASSERT_TRUE(alice.expect("<Bob> arrives")) << alice.text();
    alice.send("hello from ssh\r");
    EXPECT_TRUE(telnet_sees(bob, "<Alice> hello from ssh")) << bob.text();
    bob.send("hi back\r");
    EXPECT_TRUE(alice.expect("<Bob> hi back")) << alice.text();

    // The sysop's account list and the audit trail say how each came.
    bob.send("x\r");
    ASSERT_TRUE(telnet_sees(bob, kMenuPrompt));
    bob.send("/admin list\r");
    ASSERT_TRUE(telnet_sees(bob, " accounts."));
    const std::string list = without_colour(bob.text());
    EXPECT_NE(list.find("on line 0 by ssh, screen 80x24"), std::string::npos) << list;
    EXPECT_NE(list.find("on line 1 by telnet"), std::string::npos) << list;
    EXPECT_TRUE(audited("Host: connect  |  ssh caller from 127.0.0.1"));
    EXPECT_TRUE(audited("Alice on line 0 from 127.0.0.1 by ssh"));

    alice.send("x\r");
    ASSERT_TRUE(alice.expect(kMenuPrompt));
    alice.send("x\r");
    EXPECT_EQ(alice.wait_exit(), 0) << alice.text();
}

// A libssh client, for what the OpenSSH client cannot be told to do: wait
// before answering the host's close of the channel.
class LibsshCaller {
public:
    LibsshCaller(int port, const char* user, const std::string& password) : s_(ssh_new()) {
        const int verbosity = SSH_LOG_NOLOG;
        const long timeout = 10;
        const int no = 0;
        ssh_options_set(s_, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(s_, SSH_OPTIONS_PORT, &port);
        ssh_options_set(s_, SSH_OPTIONS_USER, user);
        ssh_options_set(s_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        ssh_options_set(s_, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(s_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(s_, SSH_OPTIONS_STRICTHOSTKEYCHECK, &no);
        ok_ = ssh_connect(s_) == SSH_OK && ssh_userauth_password(s_, nullptr, password.c_str()) == SSH_AUTH_SUCCESS &&
              (ch_ = ssh_channel_new(s_)) != nullptr && ssh_channel_open_session(ch_) == SSH_OK &&
              ssh_channel_request_pty(ch_) == SSH_OK && ssh_channel_request_shell(ch_) == SSH_OK;
    }
    ~LibsshCaller() {
        if (ch_) ssh_channel_free(ch_);
        ssh_disconnect(s_);
        ssh_free(s_);
    }
    LibsshCaller(const LibsshCaller&) = delete;
    LibsshCaller& operator=(const LibsshCaller&) = delete;

    bool ok() const { return ok_; }
    bool send(const std::string& text) {
        return ssh_channel_write(ch_, text.data(), static_cast<uint32_t>(text.size())) == static_cast<int>(text.size());
    }
    // Reads until `what` has come (colour left out) or the host ended the
    // channel; false on time-out.
    bool expect(const std::string& what, Millis timeout = Millis(15000)) {
        const auto until = Clock::now() + timeout;
        while (Clock::now() < until) {
            if (without_colour(text_).find(what) != std::string::npos) return true;
            if (ssh_channel_is_eof(ch_) || ssh_channel_is_closed(ch_)) return false;
            char buf[4096];
            const int n = ssh_channel_read_timeout(ch_, buf, sizeof buf, 0, 100);
            if (n == SSH_ERROR) return false;
            if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
        }
        return false;
    }
    // Reads everything until the host ends the channel; false on time-out.
    bool read_to_end(Millis timeout) {
        const auto until = Clock::now() + timeout;
        char buf[65536];
        while (Clock::now() < until && !channel_ended()) {
            const int n = ssh_channel_read_timeout(ch_, buf, sizeof buf, 0, 100);
            if (n == SSH_ERROR) return false;
            if (n > 0) text_.append(buf, static_cast<std::size_t>(n));
        }
        return channel_ended();
    }
    // Takes what the host sends until it ends the channel or `period` passes.
    void listen(Millis period) {
        const auto until = Clock::now() + period;
        while (Clock::now() < until && !channel_ended()) {
            char buf[256];
            if (ssh_channel_read_timeout(ch_, buf, sizeof buf, 0, 50) == SSH_ERROR) break;
        }
    }
    bool channel_ended() const { return ssh_channel_is_eof(ch_) != 0; }
    int exit_status() const { return ssh_channel_get_exit_status(ch_); }
    // True once the host has closed its end of the connection, waiting up to `wait`.
    bool host_hung_up(Millis wait) const {
        pollfd p{ssh_get_fd(s_), POLLRDHUP, 0};
        return ::poll(&p, 1, static_cast<int>(wait.count())) > 0 && (p.revents & (POLLRDHUP | POLLHUP));
    }
    void close_channel() { ssh_channel_close(ch_); }
    const std::string& text() const { return text_; }

private:
    ssh_session s_;
    ssh_channel ch_ = nullptr;
    bool ok_ = false;
    std::string text_;
};

// Closing the socket with the client's packets unread would reset the
// connection, and the client's own disconnect would fail (a broken pipe and
// exit status 255 in the OpenSSH client). So the host closes the channel and
// waits for the client to hang up; one that never does is dropped soon after.
TEST_F(Ssh, AtLogOffTheHostClosesTheChannelAndWaitsForTheClientToHangUp) {
    for (const bool answers : {true, false}) {
        SCOPED_TRACE(answers ? "a client that hangs up" : "a client that never does");
        LibsshCaller alice(host_.ssh_port(), "Alice", passwords_[0]);
        ASSERT_TRUE(alice.ok());
        ASSERT_TRUE(alice.expect(kMenuPrompt)) << alice.text();
        alice.send("x\r");
        EXPECT_TRUE(alice.expect("Goodbye, Alice.")) << alice.text();
        alice.listen(Millis(3000));
        ASSERT_TRUE(alice.channel_ended());
        EXPECT_EQ(alice.exit_status(), 0);
        EXPECT_FALSE(alice.host_hung_up(Millis(300))) << "the host dropped the connection before the client answered";
        if (answers) {
            alice.close_channel();
            // The client's own disconnect (in its destructor) comes next.
            EXPECT_FALSE(alice.host_hung_up(Millis(300)));
        } else {
            EXPECT_TRUE(alice.host_hung_up(Millis(10000))) << "a client that never hangs up is kept";
        }
    }
    EXPECT_TRUE(audited("Alice on line 0 from 127.0.0.1 by ssh"));
}

TEST_F(Ssh, WrongPasswordsAreRefusedAndSlowTheNextTryLikeTelnet) {
    const auto t0 = Clock::now();
    SshCaller first(host_.ssh_port(), "Alice", "not-her-password");
    EXPECT_NE(first.wait_exit(), 0);
    SshCaller second(host_.ssh_port(), "Alice", "still-not-it");
    EXPECT_NE(second.wait_exit(), 0);
    // base 300 ms after the first failure; the audit has both.
    EXPECT_GE(std::chrono::duration_cast<Millis>(Clock::now() - t0).count(), 300);
    const std::string audit = host_.audit();
    std::size_t n = 0;
    for (std::size_t p = 0; (p = audit.find("login failed  |  Alice from 127.0.0.1", p)) != std::string::npos; ++p) ++n;
    EXPECT_EQ(n, 2u) << audit;

    // Telnet shares the throttle: after two failures the right password
    // waits before it is checked, and the caller is told so. (The wait runs
    // from the second failure, so its length seen from here depends on how
    // fast this machine is; the notice does not.)
    Client telnet(host_.port());
    ASSERT_TRUE(telnet.expect("User-id:"));
    telnet.line("Alice");
    ASSERT_TRUE(telnet.expect("Password:"));
    telnet.line(passwords_[0]);
    ASSERT_TRUE(telnet.expect(kMenuPrompt, Millis(20000)));
    EXPECT_NE(telnet.text().find("After the failed logins from your address, checking takes 1 second."),
              std::string::npos) << telnet.text();
}

TEST_F(Ssh, NewSignsUpInTheTerminalAndThePtySizeAndItsChangesReachTheWidth) {
    SshCaller carol(host_.ssh_port(), "new", "", {}, {}, 100, 30);
    ASSERT_TRUE(carol.expect("Choose a user-id")) << carol.text();
    carol.send("Carol\r");
    ASSERT_TRUE(carol.expect("Choose a password"));
    carol.send("carols-secret\r");
    ASSERT_TRUE(carol.expect("again"));
    carol.send("carols-secret\r");
    ASSERT_TRUE(carol.expect("Sex"));
    carol.send("F\r");
    ASSERT_TRUE(carol.expect("Age"));
    carol.send("33\r");
    ASSERT_TRUE(carol.expect("ANSI"));
    carol.send("Y\r");
    ASSERT_TRUE(carol.expect(kMenuPrompt)) << carol.text();
    EXPECT_EQ(carol.text().find("carols-secret"), std::string::npos) << "the password was echoed";

    Client sysop(host_.port());
    ASSERT_TRUE(sysop.log_in("Alice", passwords_[0]));
    sysop.mark();
    sysop.send("/admin show Carol\r");
    EXPECT_TRUE(telnet_sees(sysop, "by ssh, screen 100x30")) << sysop.text();

    carol.resize(132, 40);
    // The window change is asynchronous: asked again until it shows.
    bool wide = false;
    for (int i = 0; i < 50 && !wide; ++i) {
        sysop.mark();
        sysop.send("/admin show Carol\r");
        ASSERT_TRUE(telnet_sees(sysop, "calls"));
        wide = sysop.text().rfind("by ssh, screen 132x40") != std::string::npos;
        if (!wide) sysop.drain(Millis(100));
    }
    EXPECT_TRUE(wide) << sysop.text();
}

// What the client asks for, and what it says when refused.
struct Refused {
    const char* what;
    std::vector<std::string> options;  // before the destination
    std::vector<std::string> command;  // after it
    const char* client_says;
};

TEST_F(Ssh, ExecSftpAndForwardingAreRefused) {
    const Refused cases[] = {
        {"exec", {}, {"cat", "/etc/passwd"}, "exec request failed"},
        {"sftp", {"-s"}, {"sftp"}, "subsystem request failed"},
        {"remote forwarding", {"-N", "-o", "ExitOnForwardFailure=yes", "-R", "0:127.0.0.1:9"}, {},
         "forwarding failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SshCaller caller(host_.ssh_port(), "Alice", passwords_[0], c.options, c.command);
        EXPECT_NE(caller.wait_exit(Millis(20000)), 0) << caller.text();
        EXPECT_NE(caller.text().find(c.client_says), std::string::npos) << caller.text();
        EXPECT_EQ(caller.text().find("root:"), std::string::npos);
    }
    EXPECT_TRUE(audited("SSH request refused  |  exec from 127.0.0.1"));
    EXPECT_TRUE(audited("SSH request refused  |  subsystem sftp from 127.0.0.1"));
    EXPECT_TRUE(audited("SSH request refused  |  global request (forwarding)"));
}

TEST_F(Ssh, GarbageAndAHalfKeyExchangeEndOnlyThatConnection) {
    Client bob(host_.port());
    telnet_chat(bob, 1);

    Client garbage(host_.ssh_port(), false);
    ASSERT_TRUE(garbage.connected());
    garbage.send(std::string("GET / HTTP/1.0\r\n\r\n\x00\xff\xfe garbage", 25));
    EXPECT_TRUE(garbage.closed(Millis(10000)));

    Client half(host_.ssh_port(), false);
    ASSERT_TRUE(half.connected());
    half.send("SSH-2.0-OpenSSH_9.2\r\n");  // and no key exchange after it
    ASSERT_TRUE(half.expect("SSH-2.0-"));

    // Meanwhile everybody else is served at once.
    SshCaller alice(host_.ssh_port(), "Alice", passwords_[0]);
    ASSERT_TRUE(alice.expect(kMenuPrompt)) << alice.text();
    alice.send("1\r");
    ASSERT_TRUE(alice.expect("Type ? for help."));
    bob.send("still here\r");
    EXPECT_TRUE(alice.expect("<Bob> still here"));

    // The half key exchange is dropped at the login time (3 s here).
    EXPECT_TRUE(half.closed(Millis(10000)));
    EXPECT_TRUE(audited("SSH key exchange failed"));
    EXPECT_TRUE(audited("login timed out"));
}

// Connections not yet logged on wait in one pool, whatever their transport:
// two SSH connections in the middle of their key exchange fill this
// address's share, and a telnet caller from it is turned away until one goes.
class SshPool : public Ssh {
protected:
    SshPool() { extra_ = {{"unauth_per_address", "2"}, {"login_timeout", "30"}}; }
};

TEST_F(SshPool, ConnectionsNotLoggedOnShareThePoolWithTelnet) {
    auto half = std::make_unique<Client>(host_.ssh_port(), false);
    Client other(host_.ssh_port(), false);
    for (Client* c : {half.get(), &other}) {
        ASSERT_TRUE(c->connected());
        c->send("SSH-2.0-OpenSSH_9.2\r\n");
        ASSERT_TRUE(c->expect("SSH-2.0-"));
    }
    Client refused(host_.port());
    EXPECT_TRUE(refused.expect("Too many connections from your address are logging in"));
    EXPECT_TRUE(refused.closed());
    SshCaller also_refused(host_.ssh_port(), "Alice", passwords_[0]);
    EXPECT_NE(also_refused.wait_exit(), 0);

    half.reset();  // one of them hangs up
    bool in = false;
    for (int i = 0; i < 50 && !in; ++i) {
        Client bob(host_.port());
        in = bob.expect_any({"User-id:", "Too many"}) == 0;
        if (!in) bob.closed(Millis(2000));
    }
    EXPECT_TRUE(in) << "the pool did not let the telnet caller in once an SSH connection went";
}

// With every place taken by a caller who is typing, an SSH caller waits:
// the password his client offers is checked once a place is his.
class SshQueue : public Ssh {
protected:
    SshQueue() { extra_ = {{"unauth_max", "1"}, {"login_timeout", "30"}}; }
};

TEST_F(SshQueue, SshCallerWaitsForAPlaceAndIsCheckedThen) {
    auto typing = std::make_unique<Client>(host_.port());
    ASSERT_TRUE(typing->expect("User-id:"));
    typing->send("Bo");
    SshCaller alice(host_.ssh_port(), "Alice", passwords_[0]);
    EXPECT_FALSE(alice.expect(kMenuPrompt, Millis(1500))) << "no place is free yet";
    EXPECT_FALSE(typing->closed(Millis(100))) << "the typing caller keeps his place";
    typing.reset();
    EXPECT_TRUE(alice.expect(kMenuPrompt)) << alice.text();
}

}  // namespace

// An SSH client that logs in, asks for some 4 MB of menus and reads none of
// them: beyond the window the client grants (about 1.3 MB) and what the
// sockets hold, the rest piles up in the host.
class SshStopsReading : public Ssh {
protected:
    explicit SshStopsReading(const char* cap) {
        extra_ = {{"output_soft_cap", cap}, {"output_hard_cap", cap}, {"output_soft_seconds", "600"}};
    }
    void flood_unread(LibsshCaller& c) {
        ASSERT_TRUE(c.ok());
        ASSERT_TRUE(c.expect(kMenuPrompt)) << c.text();
        std::string flood;
        for (int i = 0; i < 20000; ++i) flood += "?\r";
        ASSERT_TRUE(c.send(flood));
    }
};

// He is cut off at the cap, while a telnet caller is served on.
class SshSlowReader : public SshStopsReading {
protected:
    SshSlowReader() : SshStopsReading("262144") {}
};

TEST_F(SshSlowReader, AClientThatStopsReadingIsCutOffAtTheCap) {
    LibsshCaller slow(host_.ssh_port(), "Alice", passwords_[0]);
    ASSERT_NO_FATAL_FAILURE(flood_unread(slow));
    Client bob(host_.port());
    ASSERT_TRUE(bob.log_in(userids_[1], passwords_[1]));
    EXPECT_TRUE(audited("slow reader cut off  |  line 0, ", Millis(30000))) << host_.audit();
    bob.mark();
    bob.send("\r");
    EXPECT_TRUE(telnet_sees(bob, kMenuPrompt));
}

// A stopping host writes what waited for him, then the goodbye, then closes
// the channel.
class SshShutdown : public SshStopsReading {
protected:
    SshShutdown() : SshStopsReading("16777216") {}
};

TEST_F(SshShutdown, TheGoodbyeFollowsWhatWaitedForAClientThatWasNotReading) {
    LibsshCaller slow(host_.ssh_port(), "Alice", passwords_[0]);
    ASSERT_NO_FATAL_FAILURE(flood_unread(slow));
    std::this_thread::sleep_for(Millis(1000));  // output piles up: the client reads none of it
    ASSERT_TRUE(host_.signal(SIGTERM));
    EXPECT_TRUE(slow.read_to_end(Millis(10000)));
    const std::string tail = slow.text().substr(slow.text().size() > 4096 ? slow.text().size() - 4096 : 0);
    EXPECT_NE(tail.find("The host is shutting down. Goodbye."), std::string::npos) << tail;
    EXPECT_GT(slow.text().size(), 2000000u);  // what waited came first
    EXPECT_EQ(slow.exit_status(), 0);
    EXPECT_EQ(host_.wait_exit(Millis(10000)), 0);
}
