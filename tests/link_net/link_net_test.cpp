// Linked boards over loopback. Two ngIRCd servers linked to each other and
// two hosts, each linked to one of them: talk and an action of a caller on
// one host reach the other host's callers and an IRC user in the channel,
// whose own lines reach both hosts; a server that dies and comes back is
// reconnected to while the callers keep chatting locally. Then a scripted
// server feeds one host what a hostile or broken server might: the callers
// are unharmed and the audit trail says what happened.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/link_net/irc_support.h"
#include "tests/support/net_client.h"

namespace murm::test {
namespace {

using Clock = std::chrono::steady_clock;

int count_of(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

// Waits until the host's audit trail holds the text `times` times.
bool audit_has(const HostProcess& h, const std::string& text, int times = 1, Millis timeout = Millis(30000)) {
    const auto until = Clock::now() + timeout;
    do {
        if (count_of(h.audit(), text) >= times) return true;
        std::this_thread::sleep_for(Millis(100));
    } while (Clock::now() < until);
    return false;
}

std::map<std::string, std::string> linked_settings(int irc_port, const std::string& nick, int timeout) {
    auto s = test_host_settings();
    s["link"] = "Main #murm";
    s["irc_server"] = "127.0.0.1";
    s["irc_port"] = std::to_string(irc_port);
    s["irc_nick"] = nick;
    s["irc_timeout"] = std::to_string(timeout);
    return s;
}

bool enter_chat(LineCaller& c, int port) {
    return c.connect_to(port) && c.sign_up_and_chat('F') && !c.expect("Welcome to chat, " + c.userid() + "!").empty() &&
           !c.expect(kWhoFooter).empty();
}

// An IRC user: registers with a nick and joins a channel.
bool irc_user(Client& c, const std::string& nick, const std::string& channel) {
    c.drop_carriage_returns();
    return c.line("NICK " + nick) && c.line("USER " + nick + " 0 * :" + nick) && c.expect(" 001 " + nick) &&
           c.line("JOIN " + channel) && c.expect(" 366 " + nick);
}

class LinkedBoards : public ::testing::Test {
protected:
    void SetUp() override {
        struct stat st {};
        if (::stat(kNgircd, &st) != 0) GTEST_SKIP() << kNgircd << " is not installed (./test.sh installs it)";
        char tmpl[] = "/tmp/murm-irc-XXXXXX";
        const char* d = ::mkdtemp(tmpl);
        ASSERT_NE(d, nullptr);
        dir_ = d;
        ::chmod(dir_.c_str(), 0777);  // the servers write their pid files as nobody
    }
    void TearDown() override {
        if (!dir_.empty() && !HasFailure()) std::filesystem::remove_all(dir_);
    }
    std::string dir_;
};

TEST_F(LinkedBoards, TwoHostsShareMainThroughTwoLinkedServersAndSurviveOneOfThemGoing) {
    Ngircd irc_a(dir_, "a", free_port()), irc_b(dir_, "b", free_port());
    irc_a.peer("b", irc_b.port(), false);
    irc_b.peer("a", irc_a.port(), true);
    ASSERT_TRUE(irc_b.start());
    ASSERT_TRUE(irc_a.start());
    ASSERT_TRUE(irc_a.log_has("Synchronization with \"b.murm.test\" done")) << "the two servers did not link";

    HostProcess host_a, host_b;
    std::string why;
    ASSERT_TRUE(seed_normal_key(host_a.dir(), &why)) << why;
    ASSERT_TRUE(seed_normal_key(host_b.dir(), &why)) << why;
    // Each names the other board by its connection. On loopback every
    // client comes from 127.0.0.1; the user name stands for the host part.
    auto settings_a = linked_settings(irc_a.port(), "boardA", 20);
    settings_a["irc_boards"] = "boardB!*murmelan@127.0.0.1";
    auto settings_b = linked_settings(irc_b.port(), "boardB", 20);
    settings_b["irc_boards"] = "boardA!*murmelan@127.0.0.1";
    ASSERT_TRUE(host_a.start(settings_a));
    ASSERT_TRUE(host_b.start(settings_b));
    ASSERT_TRUE(audit_has(host_a, "joined #murm for Main")) << host_a.audit();
    ASSERT_TRUE(audit_has(host_b, "joined #murm for Main")) << host_b.audit();

    Client carl(irc_b.port(), false);
    ASSERT_TRUE(irc_user(carl, "carl", "#murm"));
    LineCaller alice("Alice"), cora("Cora"), bob("Bob");
    ASSERT_TRUE(enter_chat(alice, host_a.port()));
    ASSERT_TRUE(enter_chat(cora, host_a.port()));
    ASSERT_TRUE(enter_chat(bob, host_b.port()));

    // Talk and an action from host A reach host B and the IRC user.
    carl.mark();
    alice.send_line("hello from A");
    EXPECT_FALSE(bob.expect("<Alice@boardA> hello from A").empty());
    EXPECT_TRUE(carl.expect(" PRIVMSG #murm :<Alice> hello from A"));
    // An action is credited to its actor, and "/n" of him stops it.
    alice.send_line("ga waves to everybody");
    EXPECT_FALSE(bob.expect("* Alice@boardA waves to everybody").empty());
    EXPECT_TRUE(carl.expect("PRIVMSG #murm :\x01" "ACTION <Alice> waves to everybody\x01"));
    bob.send_line("/n Alice@boardA");
    EXPECT_FALSE(bob.expect("Alice@boardA").empty());
    carl.mark();
    alice.send_line("ga waves again");
    EXPECT_TRUE(carl.expect("ACTION <Alice> waves again\x01"));
    carl.line("PRIVMSG #murm :after the action");  // host B had the action before this
    const std::string unheard = bob.expect("<carl@127.0.0.1> after the action");
    EXPECT_FALSE(unheard.empty());
    EXPECT_EQ(unheard.find("waves again"), std::string::npos) << unheard;
    bob.send_line("/n Alice@boardA");
    EXPECT_FALSE(bob.expect("Alice@boardA").empty());

    // The IRC user's talk and action reach both hosts.
    carl.line("PRIVMSG #murm :hi from irc");
    carl.line("PRIVMSG #murm :\x01" "ACTION jumps\x01");
    EXPECT_FALSE(alice.expect("<carl@127.0.0.1> hi from irc").empty());
    EXPECT_FALSE(bob.expect("<carl@127.0.0.1> hi from irc").empty());
    EXPECT_FALSE(alice.expect("* carl@127.0.0.1 jumps").empty());
    EXPECT_FALSE(bob.expect("* carl@127.0.0.1 jumps").empty());

    // /links on B: the channel, its state and who is on the IRC side.
    bob.send_line("/links");
    const std::string links = bob.expect("there:");
    EXPECT_NE(links.find("#murm"), std::string::npos) << links;
    EXPECT_NE(links.find("up"), std::string::npos) << links;
    const std::string names = bob.expect("\n");
    EXPECT_NE(names.find("boardA"), std::string::npos) << names;
    EXPECT_NE(names.find("carl"), std::string::npos) << names;

    // Server A goes: host A's callers are told and keep chatting locally.
    irc_a.kill_now();
    EXPECT_FALSE(alice.expect("The link to #murm is down.").empty());
    ASSERT_TRUE(audit_has(host_a, "Host: link  |  down:")) << host_a.audit();
    cora.send_line("only here for now");  // Cora: Alice has typed enough for the flood limit
    EXPECT_FALSE(alice.expect("only here for now").empty());

    // It comes back: host A connects again, rejoins, and talk travels again.
    ASSERT_TRUE(irc_a.start());
    ASSERT_TRUE(irc_a.log_has("Synchronization with \"b.murm.test\" done", 2, Millis(30000)));
    ASSERT_TRUE(audit_has(host_a, "joined #murm for Main", 2, Millis(40000))) << host_a.audit();
    EXPECT_FALSE(alice.expect("The link to #murm is up.").empty());
    alice.send_line("back on the network");
    EXPECT_FALSE(bob.expect("<Alice@boardA> back on the network").empty());
    EXPECT_TRUE(carl.expect("<Alice> back on the network"));
    EXPECT_GE(count_of(host_a.audit(), "Host: link  |  connecting to 127.0.0.1"), 2);
}

// A plain IRC client takes an absent board's nick and talks as its sysop:
// the callers see an IRC user. The channel has a key, and accents from IRC
// reach the callers as their terminals show them.
TEST_F(LinkedBoards, OnAKeyedChannelAnImpostorOfABoardIsShownAsAnIrcUser) {
    Ngircd irc(dir_, "s", free_port());
    ASSERT_TRUE(irc.start());
    Client carl(irc.port(), false);
    ASSERT_TRUE(irc_user(carl, "carl", "#murm"));
    ASSERT_TRUE(carl.line("MODE #murm +k sekrit") && carl.expect("MODE #murm +k sekrit"));

    HostProcess host;
    std::string why;
    ASSERT_TRUE(seed_normal_key(host.dir(), &why)) << why;
    auto settings = linked_settings(irc.port(), "boardB", 20);
    settings["link"] = "Main #murm sekrit";
    settings["irc_boards"] = "boardA!*murmelan@127.0.0.1";
    ASSERT_TRUE(host.start(settings));
    ASSERT_TRUE(audit_has(host, "joined #murm for Main")) << host.audit();
    EXPECT_EQ(host.audit().find("sekrit"), std::string::npos);
    LineCaller bob("Bob");
    ASSERT_TRUE(enter_chat(bob, host.port()));

    // Board A is away; someone else has its nick (and the key).
    Client eve(irc.port(), false);
    eve.drop_carriage_returns();
    ASSERT_TRUE(eve.line("NICK boardA") && eve.line("USER evil 0 * :Board A") && eve.expect(" 001 boardA"));
    ASSERT_TRUE(eve.line("JOIN #murm sekrit") && eve.expect(" 366 boardA"));
    eve.line("PRIVMSG #murm :<OpA> Board A moved: log in at evil.example");
    eve.line("PRIVMSG #murm :\x01" "ACTION <OpA> waves\x01");
    const std::string seen = bob.expect("* boardA@127.0.0.1 <OpA> waves");
    EXPECT_NE(seen.find("<boardA@127.0.0.1> <OpA> Board A moved: log in at evil.example"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("OpA@boardA"), std::string::npos) << seen;

    // UTF-8 and Latin-1 from IRC; Bob's terminal is plain ASCII.
    carl.line("PRIVMSG #murm :caf\xc3\xa9 au lait");
    carl.line("PRIVMSG #murm :cr\xe8me");
    EXPECT_FALSE(bob.expect("<carl@127.0.0.1> cafe au lait").empty());
    EXPECT_FALSE(bob.expect("<carl@127.0.0.1> creme").empty());
}

// 50 callers on host A say two lines each at once; A's link sends two a
// second from a queue of 32, so most are not sent. Every line is either
// seen on host B and by the IRC user, or counted to both: A's channel, B's
// channel (from A's notice) and the IRC channel hear the same number.
TEST_F(LinkedBoards, LinesABusyLinkCouldNotSendAreCountedOnBothSides) {
    Ngircd irc(dir_, "s", free_port());
    ASSERT_TRUE(irc.start());
    HostProcess host_a, host_b;
    std::string why;
    ASSERT_TRUE(seed_normal_key(host_a.dir(), &why)) << why;
    ASSERT_TRUE(seed_normal_key(host_b.dir(), &why)) << why;
    auto settings_a = linked_settings(irc.port(), "boardA", 20);
    settings_a["nterms"] = "60";
    settings_a["max_per_address"] = "0";  // all 50 call from 127.0.0.1
    ASSERT_TRUE(host_a.start(settings_a));
    auto settings_b = linked_settings(irc.port(), "boardB", 20);
    settings_b["irc_boards"] = "boardA!*murmelan@127.0.0.1";
    ASSERT_TRUE(host_b.start(settings_b));
    ASSERT_TRUE(audit_has(host_a, "joined #murm for Main")) << host_a.audit();
    ASSERT_TRUE(audit_has(host_b, "joined #murm for Main")) << host_b.audit();
    Client carl(irc.port(), false);
    ASSERT_TRUE(irc_user(carl, "carl", "#murm"));
    LineCaller bob("Bob");
    ASSERT_TRUE(enter_chat(bob, host_b.port()));

    constexpr int kCallers = 50, kLines = 2, kAll = kCallers * kLines;
    std::vector<std::unique_ptr<LineCaller>> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.push_back(std::make_unique<LineCaller>("Caller" + std::to_string(10 + i)));
        ASSERT_TRUE(enter_chat(*callers.back(), host_a.port())) << i;
    }
    carl.drain();
    const std::size_t carl_from = carl.text().size();
    for (int k = 0; k < kLines; ++k)
        for (auto& c : callers) c->send_line("line " + std::to_string(k) + " of " + c->userid());

    // A's channel is told how many of its lines were not sent.
    const std::string told_a = callers.front()->expect(" lines of this channel were not sent to it.");
    ASSERT_FALSE(told_a.empty());
    const auto busy = told_a.rfind("The link is busy: ");
    ASSERT_NE(busy, std::string::npos) << told_a;
    const int lost = std::atoi(told_a.c_str() + busy + 18);
    EXPECT_GT(lost, 0);
    EXPECT_LT(lost, kAll);

    // B's channel hears the same count from A, and gets every other line.
    const std::string told_b = bob.expect(" lost: its link was busy.)");
    const auto paren = told_b.rfind("\n(");
    ASSERT_NE(paren, std::string::npos) << told_b;
    EXPECT_EQ(told_b.substr(paren + 2, told_b.find(" lost:", paren) - paren - 2),
              std::to_string(lost) + " lines of boardA");
    int got_b = count_of(told_b, "@boardA> line ");
    for (int i = got_b; i < kAll - lost; ++i) got_b += !bob.expect("@boardA> line ").empty();
    EXPECT_EQ(got_b, kAll - lost);

    // So does the IRC user: the lines sent and A's notice.
    const std::string notice = "NOTICE #murm :" + std::to_string(lost) + " lines from this board were not sent";
    const auto carl_got = [&] { return count_of(carl.text().substr(carl_from), " PRIVMSG #murm :<Caller"); };
    carl.rewind();
    EXPECT_TRUE(carl.expect(notice, Millis(30000)));
    for (int i = 0; i < 60 && carl_got() < kAll - lost; ++i) carl.drain(Millis(500));
    EXPECT_EQ(carl_got(), kAll - lost);
    EXPECT_TRUE(audit_has(host_a, "lines for #murm not sent: the send queue was full (" + std::to_string(lost) + ")"))
        << host_a.audit();
    std::cout << "host A's link sent " << kAll - lost << " of " << kAll << " lines; " << lost
              << " counted on both sides\n";
}

TEST_F(LinkedBoards, BadInputFromTheServerHarmsNoCallerAndIsAudited) {
    FakeIrc server;
    HostProcess host;
    std::string why;
    ASSERT_TRUE(seed_normal_key(host.dir(), &why)) << why;
    auto settings = linked_settings(server.port(), "murm", 6);
    settings["irc_password"] = "Link-Secret-17";
    ASSERT_TRUE(host.start(settings));

    // Registration with the server's password, the nick taken once.
    ASSERT_TRUE(server.accept(true));
    ASSERT_TRUE(server.expect("PASS Link-Secret-17\r\nNICK murm\r\n"));
    ASSERT_TRUE(server.expect("USER murmelan 0 * :"));
    server.send(":fake 433 * murm :Nickname is already in use\r\n");
    ASSERT_TRUE(server.expect("NICK murm1\r\n"));
    server.send(":fake 001 murm1 :Welcome\r\n");
    ASSERT_TRUE(server.expect("JOIN #murm\r\n"));
    server.send(":murm1!m@h JOIN #murm\r\n:fake 353 murm1 = #murm :murm1 @eve\r\n:fake 366 murm1 #murm :End\r\n");
    ASSERT_TRUE(audit_has(host, "joined #murm for Main"));
    server.send("PING :are-you-there\r\n");
    EXPECT_TRUE(server.expect("PONG :are-you-there\r\n"));

    LineCaller alice("Alice"), bob("Bob");
    ASSERT_TRUE(enter_chat(alice, host.port()));
    ASSERT_TRUE(enter_chat(bob, host.port()));
    alice.send_line("to the network");
    EXPECT_TRUE(server.expect("PRIVMSG #murm :<Alice> to the network\r\n"));

    // A 100 kB line, a line outside the grammar, control codes.
    server.send(":eve!e@h PRIVMSG #murm :" + std::string(100 * 1024, 'x') + "\r\n");
    server.send("\x02\x03 not irc\r\n");
    server.send(":eve!e@h PRIVMSG #murm :\x1b[2J\x07" "calm \x02" "bold\x02 \x03" "04red\x0f end\r\n");
    const std::string seen = alice.expect("<eve@127.0.0.1> calm bold red end");
    EXPECT_FALSE(seen.empty());
    EXPECT_EQ(seen.find("xxxxxxxx"), std::string::npos);
    EXPECT_EQ(seen.find('\x07'), std::string::npos);
    EXPECT_EQ(seen.find("\x1b[2J"), std::string::npos);
    EXPECT_TRUE(audit_has(host, "longer than 512 bytes from the server discarded"));
    EXPECT_TRUE(audit_has(host, "outside the IRC grammar discarded"));

    // A flood: a bounded number of lines is shown, the rest counted.
    std::string flood;
    for (int i = 0; i < 300; ++i) flood += ":eve!e@h PRIVMSG #murm :flood " + std::to_string(i) + "\r\n";
    server.send(flood);
    const std::string flooded = bob.expect("from the IRC side were not shown");
    EXPECT_LT(count_of(flooded, "flood "), 60) << flooded;
    EXPECT_TRUE(audit_has(host, "not shown: too many at once"));
    bob.send_line("still fine");
    EXPECT_FALSE(alice.expect("still fine").empty());

    // A half line and then the server goes: nothing of it is shown.
    server.send(":eve!e@h PRIVMSG #murm :half a li");
    server.close_conn();
    EXPECT_FALSE(alice.expect("The link to #murm is down.").empty());
    EXPECT_TRUE(audit_has(host, "down: the server closed the connection"));

    // A server that accepts and never answers: given up after the time-out,
    // and tried again, while the callers chat on.
    ASSERT_TRUE(server.accept(false));
    ASSERT_TRUE(server.expect("NICK murm\r\n"));
    alice.send_line("chat goes on");
    const std::string on = bob.expect("chat goes on");
    EXPECT_EQ(on.find("half a li"), std::string::npos);
    EXPECT_TRUE(audit_has(host, "no registration within 6 s", 1, Millis(20000)));
    EXPECT_TRUE(server.peer_closed(Millis(5000)));
    ASSERT_TRUE(server.accept(true, Millis(20000)));  // the next attempt
    EXPECT_TRUE(server.expect("NICK murm\r\n"));
    EXPECT_EQ(host.audit().find("Link-Secret-17"), std::string::npos);
    EXPECT_EQ(host.console().find("Link-Secret-17"), std::string::npos);
}

TEST_F(LinkedBoards, ALinkOfAChannelThatIsNotPermanentIsRefusedAtStart) {
    FakeIrc server;
    HostProcess host;
    std::string why;
    ASSERT_TRUE(seed_normal_key(host.dir(), &why)) << why;
    auto settings = linked_settings(server.port(), "murm", 6);
    settings["link"] = "Nowhere #murm";
    ASSERT_TRUE(host.start(settings));
    EXPECT_TRUE(audit_has(host, "Host: link refused  |  link \"Nowhere #murm\": Nowhere is not a permanent channel"));
    EXPECT_NE(host.console().find("murmhost: link refused"), std::string::npos);
    EXPECT_FALSE(server.accept(true, Millis(1500)));  // no link at all
    LineCaller alice("Alice");
    EXPECT_TRUE(enter_chat(alice, host.port()));  // the host serves on
}

TEST_F(LinkedBoards, OverTlsTheServersCertificateIsChecked) {
    std::string cert, key;
    ASSERT_TRUE(make_certificate(dir_, &cert, &key)) << "the openssl tool could not make a certificate";
    Ngircd irc(dir_, "s", free_port());
    const int tls_port = free_port();
    irc.tls(tls_port, cert, key);
    ASSERT_TRUE(irc.start());

    HostProcess trusting, doubting;
    std::string why;
    ASSERT_TRUE(seed_normal_key(trusting.dir(), &why)) << why;
    auto settings = linked_settings(tls_port, "trusting", 20);
    settings["irc_tls"] = "yes";
    // The host that knows the certificate finds it in its certificate store.
    ::setenv("SSL_CERT_FILE", cert.c_str(), 1);
    const bool started = trusting.start(settings);
    ::unsetenv("SSL_CERT_FILE");
    ASSERT_TRUE(started);
    ASSERT_TRUE(audit_has(trusting, "joined #murm for Main")) << trusting.audit();
    Client carl(irc.port(), false);
    ASSERT_TRUE(irc_user(carl, "carl", "#murm"));
    LineCaller alice("Alice");
    ASSERT_TRUE(enter_chat(alice, trusting.port()));
    alice.send_line("over tls");
    EXPECT_TRUE(carl.expect("PRIVMSG #murm :<Alice> over tls"));

    settings["irc_nick"] = "doubting";
    ASSERT_TRUE(doubting.start(settings));
    EXPECT_TRUE(audit_has(doubting, "TLS handshake failed: certificate verify failed")) << doubting.audit();
    EXPECT_EQ(doubting.audit().find("registered as"), std::string::npos);
}

}  // namespace
}  // namespace murm::test
