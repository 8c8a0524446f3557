// What an SSH client without an account, or with a wrong password, can make
// the host do: ssh-audit finds only cheap, strong algorithms on offer; the
// last allowed wrong password ends the session with a reason the OpenSSH
// client shows, not another prompt; a flood of refused requests over SSH
// (forwardings, channel opens), of refused sign-ups over telnet or of
// failed key exchanges adds a few audit lines a second with the count of
// the rest, and the SSH session that keeps sending refused requests is
// ended.
#include <gtest/gtest.h>

#include <libssh/libssh.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <regex>
#include <sstream>
#include <vector>

#include "tests/transport/transport_support.h"

using namespace murm::test;

namespace {

std::size_t lines_of(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// Entries of `caption` in the trail: written one by one, and counted in
// "N more in the last second ..." entries.
struct Tally {
    int single = 0;
    long summed = 0;
};
Tally tally(const std::string& audit, const std::string& caption) {
    Tally t;
    const std::regex counted(caption + "  \\|  (\\d+) more in the last second from ");
    std::istringstream in(audit);
    for (std::string line; std::getline(in, line);) {
        if (line.find(caption + "  |  ") == std::string::npos) continue;
        std::smatch m;
        if (std::regex_search(line, m, counted))
            t.summed += std::stol(m[1]);
        else
            ++t.single;
    }
    return t;
}

// Seconds begun since `t0`, and one more: how many seconds' worth of
// one-by-one entries a flood that took that long may have had.
long seconds_spanned(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - t0).count() + 2;
}

class SshHardening : public TransportHost {
protected:
    void SetUp() override {
        if (on_path("ssh").empty()) GTEST_SKIP() << "ssh is not installed (./test.sh installs it)";
        TransportHost::SetUp();
        ASSERT_GT(host_.ssh_port(), 0);
    }
};

// ssh-audit (of Debian 12) cannot know two things: the strict key exchange
// marker, which came after it, and the version of libssh, which it compares
// as text ("0.10" before "0.7"), so it lists a fault of libssh before 0.7.3
// (in Diffie-Hellman, which is not offered at all). Anything else it warns
// of or fails is a fault of ours.
TEST_F(SshHardening, SshAuditFindsNoFailOrWarnBeyondWhatItCannotKnow) {
    if (on_path("ssh-audit").empty()) GTEST_SKIP() << "ssh-audit is not installed (./test.sh installs it)";
    const std::string cmd = "ssh-audit -b -n -t 10 -p " + std::to_string(host_.ssh_port()) + " 127.0.0.1 2>&1";
    std::FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string out;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
    ASSERT_NE(out.find("(kex) curve25519-sha256 "), std::string::npos) << out;
    const char* const unknowable[] = {"(kex) kex-strict-s-v00@openssh.com -- [warn] unknown algorithm",
                                      "(cve) CVE-2016-0739 "};
    std::istringstream in(out);
    int faults = 0;
    for (std::string line; std::getline(in, line);) {
        const bool flagged = line.find("[fail]") != std::string::npos ||
                             line.find("[warn]") != std::string::npos || line.rfind("(cve)", 0) == 0;
        if (!flagged) continue;
        bool known = false;
        for (const char* u : unknowable) known = known || line.rfind(u, 0) == 0;
        if (!known) {
            ADD_FAILURE() << line;
            ++faults;
        }
    }
    EXPECT_EQ(faults, 0) << out;
    for (const char* costly : {"diffie-hellman", "nistp", "hmac-sha1", "-cbc", "ssh-rsa", "hmac-sha2-256 "})
        EXPECT_EQ(out.find(costly), std::string::npos) << costly << " is offered:\n" << out;
}

// OpenSSH's client would ask for a password again after a refusal, however
// many the host allows: the last allowed one is answered with the
// disconnect and its reason instead.
TEST_F(SshHardening, TheLastWrongPasswordEndsTheSessionWithTheReasonNotAnotherPrompt) {
    SshCaller caller(host_.ssh_port(), "Alice", "", {"-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=5"});
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(caller.expect("password:")) << caller.text();
        caller.send("not-her-password\r");
    }
    EXPECT_TRUE(caller.expect("Too many attempts")) << caller.text();
    EXPECT_EQ(caller.wait_exit(), 255) << caller.text();
    const std::string& said = caller.text();
    EXPECT_EQ(said.find("password:", said.find("Too many attempts")), std::string::npos)
        << "another prompt followed:\n" << said;
    std::size_t prompts = 0;
    for (std::size_t at = said.find("password:"); at != std::string::npos; at = said.find("password:", at + 1))
        ++prompts;
    EXPECT_EQ(prompts, 3u) << said;
    EXPECT_EQ(tally(host_.audit(), "Host: login failed").single, 3) << host_.audit();
}

// A libssh client logged in as "new" (no account, no password).
class Flooder {
public:
    explicit Flooder(int port) : s_(ssh_new()) {
        const int verbosity = SSH_LOG_NOLOG;
        const long timeout = 10;
        const int no = 0;
        ssh_options_set(s_, SSH_OPTIONS_HOST, "127.0.0.1");
        ssh_options_set(s_, SSH_OPTIONS_PORT, &port);
        ssh_options_set(s_, SSH_OPTIONS_USER, "new");
        ssh_options_set(s_, SSH_OPTIONS_LOG_VERBOSITY, &verbosity);
        ssh_options_set(s_, SSH_OPTIONS_TIMEOUT, &timeout);
        ssh_options_set(s_, SSH_OPTIONS_KNOWNHOSTS, "/dev/null");
        ssh_options_set(s_, SSH_OPTIONS_STRICTHOSTKEYCHECK, &no);
        ok_ = ssh_connect(s_) == SSH_OK && ssh_userauth_none(s_, nullptr) == SSH_AUTH_SUCCESS;
    }
    ~Flooder() {
        ssh_disconnect(s_);
        ssh_free(s_);
    }
    Flooder(const Flooder&) = delete;
    Flooder& operator=(const Flooder&) = delete;

    bool ok() const { return ok_; }
    bool connected() const { return ssh_is_connected(s_) != 0; }
    enum class Ask { remote_forwarding, direct_channel };
    // Asks for up to `n` remote forwardings or forwarded channels, one after
    // the other; how many were sent before the host ended the session.
    int flood(Ask ask, int n) {
        int sent = 0;
        for (int i = 0; i < n && connected(); ++i) {
            ++sent;
            if (ask == Ask::remote_forwarding) {
                if (ssh_channel_listen_forward(s_, "127.0.0.1", 20000 + i % 20000, nullptr) == SSH_OK) ++granted_;
            } else {
                ssh_channel ch = ssh_channel_new(s_);
                if (ch && ssh_channel_open_forward(ch, "127.0.0.1", 9, "127.0.0.1", 5555) == SSH_OK) ++granted_;
                if (ch) ssh_channel_free(ch);
            }
        }
        return sent;
    }
    int granted() const { return granted_; }

private:
    ssh_session s_;
    bool ok_ = false;
    int granted_ = 0;
};

TEST_F(SshHardening, AFloodOfRefusedRequestsIsCountedNotListedAndEndsTheSession) {
    const std::pair<const char*, Flooder::Ask> cases[] = {
        {"tcpip-forward requests", Flooder::Ask::remote_forwarding},
        {"direct-tcpip channel opens", Flooder::Ask::direct_channel},
    };
    Tally seen;  // of the cases before
    for (const auto& [what, ask] : cases) {
        SCOPED_TRACE(what);
        const std::size_t before = lines_of(host_.audit());
        const auto t0 = std::chrono::steady_clock::now();
        Flooder flooder(host_.ssh_port());
        ASSERT_TRUE(flooder.ok());
        const int sent = flooder.flood(ask, 20000);
        EXPECT_EQ(flooder.granted(), 0);
        EXPECT_FALSE(flooder.connected()) << "the session was not ended";
        EXPECT_LT(sent, 200) << "the session was ended late";
        Tally t;
        for (int i = 0; i < 100 && t.single + t.summed - seen.single - seen.summed < sent - 1; ++i) {
            ::poll(nullptr, 0, 50);
            t = tally(host_.audit(), "Host: SSH request refused");
        }
        const std::string audit = host_.audit();
        // Every refusal is in the trail, most of them as a count (the
        // client may send one more before it reads the disconnect).
        const long total = t.single + t.summed - seen.single - seen.summed;
        EXPECT_GE(total, sent - 1) << audit;
        EXPECT_LE(total, sent) << audit;
        // Five a second one by one, a count a second, the connect and the close.
        const long spanned = seconds_spanned(t0);
        EXPECT_LE(t.single - seen.single, 5 * spanned) << audit;
        EXPECT_LE(static_cast<long>(lines_of(audit) - before), 6 * spanned + 2) << audit;
        seen = t;
    }
    // Each session was ended, and the trail says why.
    std::size_t ended = 0;
    const std::string audit = host_.audit();
    const std::string why = "connection closed  |  too many refused SSH requests (ssh from 127.0.0.1)";
    for (std::size_t at = audit.find(why); at != std::string::npos; at = audit.find(why, at + 1))
        ++ended;
    EXPECT_EQ(ended, 2u) << audit;
}

// Each connection that fails its key exchange has an entry with the reason,
// but a flood of them adds twenty a second and the count of the rest.
class HandshakeFlood : public SshHardening {
protected:
    HandshakeFlood() {
        extra_ = {{"exempt_addresses", "127.0.0.1"}, {"unauth_max", "200"}, {"unauth_start", "200"}};
    }
};

TEST_F(HandshakeFlood, FailedKeyExchangesAreListedOrCounted) {
    constexpr int kFlood = 100;
    const std::size_t before = lines_of(host_.audit());
    const auto t0 = std::chrono::steady_clock::now();
    {
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < kFlood; ++i) {
            flood.push_back(std::make_unique<Client>(host_.ssh_port(), false));
            ASSERT_TRUE(flood.back()->connected());
            // A version line, then a "packet" no key exchange can follow.
            flood.back()->send("SSH-2.0-OpenSSH_9.2\r\n" + std::string(64, '\xff'));
        }
        for (auto& c : flood) EXPECT_TRUE(c->closed());
    }
    Tally t;
    for (int i = 0; i < 100 && t.single + t.summed < kFlood; ++i) {
        ::poll(nullptr, 0, 50);
        t = tally(host_.audit(), "Host: connection closed");
    }
    const std::string audit = host_.audit();
    EXPECT_EQ(t.single + t.summed, kFlood) << audit;
    // Twenty closes and twenty connects a second one by one, and their counts.
    const long spanned = seconds_spanned(t0);
    EXPECT_LE(t.single, 20 * spanned) << audit;
    EXPECT_LE(static_cast<long>(lines_of(audit) - before), 42 * spanned) << audit;
}

// Each refused WebSocket upgrade has its entry, but of a flood of them
// twenty a second are written and the rest counted.
TEST_F(HandshakeFlood, RefusedWebSocketUpgradesAreListedOrCounted) {
    ASSERT_GT(host_.web_port(), 0);
    constexpr int kFlood = 100;
    const auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kFlood; ++i) {
        WsClient ws(host_.web_port(), "http://elsewhere.example");
        ASSERT_EQ(ws.answer().rfind("HTTP/1.1 403", 0), 0u) << ws.answer();
    }
    Tally t;
    for (int i = 0; i < 100 && t.single + t.summed < kFlood; ++i) {
        ::poll(nullptr, 0, 50);
        t = tally(host_.audit(), "Host: WebSocket refused");
    }
    const std::string audit = host_.audit();
    EXPECT_EQ(t.single + t.summed, kFlood) << audit;
    EXPECT_LE(t.single, 20 * seconds_spanned(t0)) << audit;
}

// Over telnet, NEW typed again and again while the address may make no
// more accounts: each is refused and told, and the trail holds a few
// entries a second and the count of the rest.
class TelnetRefusals : public TransportHost {
protected:
    TelnetRefusals() { extra_ = {{"signups_per_address", "1"}, {"login_timeout", "30"}}; }
};

TEST_F(TelnetRefusals, RepeatedSignUpRefusalsAreCountedPastAFewASecond) {
    {
        Client first(host_.port());
        ASSERT_TRUE(first.sign_up("abel", "abel-pass"));
    }
    constexpr int kTimes = 2000;
    const std::size_t before = lines_of(host_.audit());
    const auto t0 = std::chrono::steady_clock::now();
    {
        Client c(host_.port(), false);
        ASSERT_TRUE(c.expect("User-id:"));
        c.mark();
        std::string flood;
        for (int i = 0; i < kTimes; ++i) flood += "NEW\r\n";
        ASSERT_TRUE(c.send(flood));
        // The last refusal is answered too: all of them were taken.
        std::size_t told = 0;
        for (int i = 0; i < 600 && told < kTimes; ++i) {
            c.drain(Millis(50));
            told = 0;
            for (std::size_t at = c.since_mark().find("No more new accounts"); at != std::string::npos;
                 at = c.since_mark().find("No more new accounts", at + 1))
                ++told;
        }
        ASSERT_EQ(told, static_cast<std::size_t>(kTimes));
    }
    // The count of the last second is written when the connection goes.
    Tally t;
    for (int i = 0; i < 100 && t.single + t.summed < kTimes; ++i) {
        t = tally(host_.audit(), "Host: sign-up refused");
        ::poll(nullptr, 0, 50);
    }
    const std::string audit = host_.audit();
    EXPECT_EQ(t.single + t.summed, kTimes) << audit;
    // Five a second one by one and a count a second, the connect and the hang-up.
    const long spanned = seconds_spanned(t0);
    EXPECT_LE(t.single, 5 * spanned) << audit;
    EXPECT_LE(static_cast<long>(lines_of(audit) - before), 6 * spanned + 2) << audit;
}

}  // namespace
