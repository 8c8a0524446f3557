// The built host over loopback TCP: several callers at once sign up, log in,
// reach the module and leave; wrong passwords are refused and slowed down;
// a stop signal runs the shutdown routines; hostile bytes change nothing
// for anybody else.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

#include "tests/support/net_client.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

// The module's menu description, from its shipped definition file.
std::string module_description() {
    std::ifstream in(std::string(MURM_MODULE_DIR) + "/MURMELAN.MDF");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("Description:", 0) == 0) {
            line = line.substr(12);
            while (!line.empty() && (line.front() == ' ')) line.erase(line.begin());
            while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
            return line;
        }
    return "";
}

std::map<std::string, std::string> with(std::map<std::string, std::string> extra) {
    auto s = test_host_settings();
    for (auto& [k, v] : extra) s[k] = v;
    return s;
}

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<Millis>(Clock::now() - t).count();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The line number the welcome at logon names ("Welcome, alice, on line 3.").
int greeted_line(const Client& c) {
    const auto welcome = c.text().find("Welcome, ");
    const auto at = welcome == std::string::npos ? welcome : c.text().find(", on line ", welcome);
    return at == std::string::npos ? -1 : std::atoi(c.text().c_str() + at + 10);
}

// Length of the host's own clearing of a half-typed line at s[i] (after a
// CR: ESC "[" n "A" up to its first row, then ESC "[J"), 0 if none is there.
std::size_t host_row_clear_at(const std::string& s, std::size_t i) {
    if (i == 0 || s[i - 1] != '\r' || s.compare(i, 2, "\x1b[") != 0) return 0;
    std::size_t j = i + 2;
    while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
    if (j > i + 2) {
        if (j >= s.size() || s[j] != 'A') return 0;
        j += 1;
        if (s.compare(j, 2, "\x1b[") != 0) return 0;
        j += 2;
    }
    return j < s.size() && s[j] == 'J' ? j + 1 - i : 0;
}

// First byte sequence that could do more on a terminal than show text in
// colour: ESC is allowed only as ESC "[" digits ";" "m" (and ESC "[K", and
// the host's own clearing of a half-typed line). Empty when clean.
std::string terminal_control_in(const std::string& s, bool allow_backspace) {
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (const std::size_t n = host_row_clear_at(s, i); n > 0) {
            i += n - 1;
            continue;
        }
        if (c == 0x1b) {
            std::size_t j = i + 1;
            if (j < s.size() && s[j] == '[') {
                ++j;
                while (j < s.size() && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == ';')) ++j;
                // Colour, and the erasing of a colour pick's preview.
                if (j < s.size() && (s[j] == 'm' || (s[j] == 'K' && j == i + 2))) {
                    i = j;
                    continue;
                }
            }
            return "ESC sequence " + testing::PrintToString(s.substr(i, 8));
        }
        if (c == '\r' || c == '\n' || (allow_backspace && c == '\b')) continue;
        if (c < 0x20 || c == 0x7f) return "control byte " + std::to_string(c);
        if (c >= 0x80 && c < 0xa0) return "C1 byte " + std::to_string(c);
        if (c == 0xc2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(s[i + 1]) < 0xa0)
            return "UTF-8 C1 character";
    }
    return "";
}

// Typed text that would take over a terminal if it reached one.
const std::pair<const char*, std::string> kHostileTyping[] = {
    {"OSC window title", "\x1b]0;owned\x07"},
    {"OSC clipboard", "\x1b]52;c;ZWNobyBoaQ==\x07"},
    {"DCS request", "\x1bP+q544e\x1b\\"},
    {"CSI clear and home", "\x1b[2J\x1b[1;1H"},
    {"CSI cursor report", "\x1b[6n"},
    {"CSI device attributes", "\x1b[c"},
    {"colour-looking cursor move", "\x1b[31;1H"},
    {"8-bit CSI", "\x9b" "6n"},
    {"C1 DCS and ST", "\x90q\x9c"},
    {"C1 OSC", "\x9d" "0;t\x9c"},
    {"UTF-8 encoded CSI", "\xc2\x9b" "2J"},
    {"BEL", "\x07\x07\x07"},
    {"form feed and vertical tab", "\x0c\x0b"},
    {"truncated ESC", "\x1b"},
};

struct Loopback : testing::Test {
    HostProcess host;
    void start(const std::map<std::string, std::string>& settings = test_host_settings()) {
        ASSERT_TRUE(host.start(settings)) << host.console();
    }
};

}  // namespace

TEST_F(Loopback, SeveralCallersSignUpReachTheModuleAndComeBack) {
    start();
    const std::string desc = module_description();
    ASSERT_FALSE(desc.empty());
    auto a = std::make_unique<Client>(host.port());
    Client b(host.port()), c(host.port());
    ASSERT_TRUE(a->sign_up("alice", "alice-pass", 'F', 31)) << a->text();
    ASSERT_TRUE(b.sign_up("bobby", "bobby-pass", 'M', 40)) << b.text();
    ASSERT_TRUE(c.sign_up("carol", "carol-pass", 'F', 22, false)) << c.text();
    const std::set<int> lines = {greeted_line(*a), greeted_line(b), greeted_line(c)};
    EXPECT_EQ(lines.size(), 3u) << "each caller has a line of his own";
    EXPECT_FALSE(lines.count(-1));
    for (Client* cl : {a.get(), &b, &c}) EXPECT_NE(cl->text().find("1  " + desc), std::string::npos);

    // Selecting the module leaves the menu: its prompt does not come back
    // and the host's own help no longer answers.
    for (Client* cl : {a.get(), &b}) {
        cl->mark();
        cl->line("1");
        cl->drain();
        cl->line("?");
        cl->drain();
        EXPECT_EQ(cl->since_mark().find(kMenuPrompt), std::string::npos) << cl->since_mark();
        EXPECT_EQ(cl->since_mark().find("Type the number of a module"), std::string::npos);
    }
    // Hanging up frees the line; the account logs in again beside the others.
    // (the module has the line now, so the caller just hangs up)
    const int alice_line = greeted_line(*a);
    a.reset();
    auto again = std::make_unique<Client>(host.port());
    bool back = again->log_in("ALICE", "alice-pass");
    for (int i = 0; i < 20 && !back && again->text().find("already on line") != std::string::npos; ++i) {
        again = std::make_unique<Client>(host.port());  // the hang-up was not seen yet
        back = again->log_in("ALICE", "alice-pass");
    }
    ASSERT_TRUE(back) << again->text();
    EXPECT_EQ(greeted_line(*again), alice_line);
    c.line("X");
    EXPECT_TRUE(c.expect("Goodbye"));
    EXPECT_TRUE(c.closed());
    const std::string audit = host.audit();
    for (const char* who : {"alice", "bobby", "carol"}) {
        EXPECT_NE(audit.find(std::string("new account  |  ") + who), std::string::npos) << who;
        EXPECT_EQ(audit.find(std::string(who) + "-pass"), std::string::npos) << "password in the audit trail";
    }
    EXPECT_EQ(host.console().find("alice-pass"), std::string::npos);
}

// A global command typed at the host menu leaves the caller at the menu with
// its prompt after the listing; typed in a module it brings no menu prompt.
TEST_F(Loopback, GlobalCommandAtTheMenuEndsWithTheMenuPrompt) {
    start();
    Client c(host.port());
    ASSERT_TRUE(c.sign_up("gina", "gina-pass", 'F', 28)) << c.text();
    c.mark();
    c.line("/chix");
    const std::string listed = c.until(kMenuPrompt, Millis(5000));
    ASSERT_FALSE(listed.empty()) << c.since_mark();
    EXPECT_NE(listed.find("gina"), std::string::npos) << listed;  // the female listing came first

    c.line("1");
    c.drain();
    c.mark();
    c.line("/chix");
    c.drain();
    EXPECT_NE(c.since_mark().find("gina"), std::string::npos) << c.since_mark();
    EXPECT_EQ(c.since_mark().find(kMenuPrompt), std::string::npos) << c.since_mark();
}

TEST_F(Loopback, SameAccountCannotBeOnTwoLines) {
    start();
    Client a(host.port());
    ASSERT_TRUE(a.sign_up("dora", "dora-pass"));
    Client b(host.port());
    EXPECT_FALSE(b.log_in("dora", "dora-pass"));
    EXPECT_NE(b.text().find("already on line"), std::string::npos) << b.text();
    a.line("X");
    ASSERT_TRUE(a.closed());
    b.line("dora");
    ASSERT_TRUE(b.expect("Password:"));
    b.line("dora-pass");
    EXPECT_TRUE(b.expect(kMenuPrompt));
}

TEST_F(Loopback, WrongPasswordIsRefusedSlowedDownAndEndsTheCall) {
    start();
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("erin", "right-pass"));
    }
    Client x(host.port());
    EXPECT_FALSE(x.log_in("erin", "wrong-one"));
    ASSERT_NE(x.text().find("Login incorrect"), std::string::npos) << x.text();
    auto t0 = Clock::now();
    x.line("erin");
    ASSERT_TRUE(x.expect("Password:"));
    x.line("wrong-two");
    ASSERT_TRUE(x.expect("Login incorrect"));
    EXPECT_GE(ms_since(t0), 250) << "the second attempt waits for the first delay (300 ms)";
    t0 = Clock::now();
    x.line("erin");
    ASSERT_TRUE(x.expect("Password:"));
    x.line("wrong-three");
    ASSERT_TRUE(x.expect("Too many attempts"));
    EXPECT_GE(ms_since(t0), 550) << "the delay doubles";
    EXPECT_TRUE(x.closed());

    // An unknown user-id gets the same answer.
    Client y(host.port());
    EXPECT_FALSE(y.log_in("nobody-here", "whatever1"));
    EXPECT_NE(y.text().find("Login incorrect"), std::string::npos);
    // The right password still works once the delay has passed.
    Client z(host.port());
    EXPECT_TRUE(z.log_in("erin", "right-pass")) << z.text();
    const std::string audit = host.audit();
    EXPECT_NE(audit.find("login failed  |  erin from 127.0.0.1"), std::string::npos) << audit;
    EXPECT_NE(audit.find("login failed  |  an unknown user-id from 127.0.0.1"), std::string::npos) << audit;
    // What was typed as an unknown user-id may be a password typed too early.
    for (const char* pw : {"wrong-one", "wrong-two", "wrong-three", "whatever1", "nobody-here"}) {
        EXPECT_EQ(audit.find(pw), std::string::npos) << pw;
        EXPECT_EQ(host.console().find(pw), std::string::npos) << pw;
    }
}

// Each refused sign-up answer is asked again with the reason; ages run from
// 1 to 120.
TEST_F(Loopback, SignUpAsksAgainWithAReason) {
    start();
    Client c(host.port());
    ASSERT_TRUE(c.expect("User-id:"));
    c.line("NEW");
    ASSERT_TRUE(c.expect("Choose a user-id"));
    // A letter with an accent (UTF-8 u-umlaut) cannot stand in a user-id:
    // asked again, never taken with the letter left out ("drra").
    c.line("d\xc3\xbcrra");
    ASSERT_TRUE(c.expect("plain letters only"));
    ASSERT_TRUE(c.expect("Choose a user-id"));
    c.line("dora");
    ASSERT_TRUE(c.expect("Choose a password"));
    c.line("dora-pass");
    ASSERT_TRUE(c.expect("again"));
    c.line("dora-pass");
    const struct {
        const char* typed;
        const char* reason;  // empty: taken
        const char* next;    // the question that comes next
    } steps[] = {
        {"X", "Please answer M or F.", "Sex"},
        {"\xc3\xa9", "plain letters only", "Sex"},
        {"f", "", "Age"},
        {"0", "a number from 1 to 120", "Age"},
        {"121", "a number from 1 to 120", "Age"},
        {"12a", "a number from 1 to 120", "Age"},
        {"120", "", "ANSI"},
        {"maybe", "Please answer Y or N.", "ANSI"},
    };
    ASSERT_TRUE(c.expect("Sex"));
    for (const auto& st : steps) {
        SCOPED_TRACE(st.typed);
        const std::size_t from = c.text().size();
        c.line(st.typed);
        ASSERT_TRUE(c.expect(st.next)) << c.text().substr(from);
        const std::string answer = c.text().substr(from);
        if (st.reason[0] != '\0') {
            EXPECT_NE(answer.find(st.reason), std::string::npos) << answer;
        } else {
            EXPECT_EQ(answer.find("Please"), std::string::npos) << answer;
        }
    }
    c.line("N");
    ASSERT_TRUE(c.expect(kMenuPrompt, Millis(20000))) << c.text();
    EXPECT_NE(c.text().find("Welcome, dora,"), std::string::npos) << c.text();
}

TEST_F(Loopback, StopSignalRunsTheShutdownRoutinesAndExitsZero) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        HostProcess h;
        ASSERT_TRUE(h.start()) << h.console();
        Client a(h.port()), b(h.port());
        ASSERT_TRUE(a.sign_up("frank", "frank-pass"));
        a.line("1");
        a.drain();
        ASSERT_TRUE(b.expect("User-id:"));  // b never logs in
        EXPECT_EQ(h.stop(sig), 0) << h.console();
        EXPECT_TRUE(a.closed());
        EXPECT_TRUE(b.closed());
        const auto told = a.text().find("shutting down");
        EXPECT_NE(told, std::string::npos);
        EXPECT_EQ(a.text().find("shutting down", told + 1), std::string::npos) << "told once\n" << a.text();
        const std::string audit = h.audit();
        const auto hangup = audit.find("hang-up  |  frank");
        const auto done = audit.find("Murmelan: Done with cleanup.");
        EXPECT_NE(hangup, std::string::npos) << audit;
        EXPECT_NE(done, std::string::npos) << "the module's shutdown routine ran\n" << audit;
        EXPECT_LT(hangup, done) << "callers are hung up before the modules shut down";
        EXPECT_FALSE(std::ifstream(h.dir() + "/murmhost.port").good());
    }
}

// SIGUSR1 after the trail was moved away (log rotation): the host serves on
// and writes its entries to a new file; a trail that cannot be opened afresh
// keeps the old file in use and says so there.
TEST_F(Loopback, Sigusr1ReopensTheAuditTrail) {
    start();
    const std::string trail = host.dir() + "/AUDIT.LOG", rotated = trail + ".1";
    ASSERT_EQ(std::rename(trail.c_str(), rotated.c_str()), 0);
    ASSERT_TRUE(host.signal(SIGUSR1));
    const auto deadline = Clock::now() + Millis(10000);
    while (host.audit().find("audit trail reopened") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(Millis(20));
    EXPECT_NE(host.audit().find("audit trail reopened  |  " + trail), std::string::npos) << host.audit();
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("ruth", "ruth-pass")) << a.text();
    }
    EXPECT_NE(host.audit().find("logon  |  ruth"), std::string::npos) << host.audit();
    EXPECT_EQ(slurp(rotated).find("ruth"), std::string::npos) << "nothing more in the moved file";
    EXPECT_NE(slurp(rotated).find("Host: started"), std::string::npos);

    // The trail's place is taken by a directory: the new file cannot be made.
    ASSERT_EQ(std::rename(trail.c_str(), (trail + ".2").c_str()), 0);
    ASSERT_TRUE(std::filesystem::create_directory(trail));
    ASSERT_TRUE(host.signal(SIGUSR1));
    const auto later = Clock::now() + Millis(10000);
    while (slurp(trail + ".2").find("audit trail not reopened") == std::string::npos && Clock::now() < later)
        std::this_thread::sleep_for(Millis(20));
    EXPECT_NE(slurp(trail + ".2").find("audit trail not reopened  |  cannot open " + trail), std::string::npos)
        << slurp(trail + ".2");
    ASSERT_TRUE(host.running());
    std::filesystem::remove(trail);
    EXPECT_EQ(host.stop(SIGTERM), 0) << host.console();
    EXPECT_NE(slurp(trail + ".2").find("Host: stopped"), std::string::npos) << "the old file stayed in use";
}

// Failed logins count against the address they come from: the owner of an
// account logs in at once from an address without failures while others
// fail his password, even once their failures pass the account's ceiling;
// an address that has failed waits.
TEST_F(Loopback, OthersFailuresDoNotKeepTheOwnerWaiting) {
    start(with({{"throttle_base_ms", "3000"}, {"throttle_max_ms", "12000"}, {"throttle_account_ceiling", "3"}}));
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("walt", "walt-pass"));
    }
    for (const char* from : {"127.0.0.2", "127.0.0.3"}) {
        Client x(host.port(), true, 80, from);
        const auto t0 = Clock::now();
        EXPECT_FALSE(x.log_in("walt", "not-his-pass"));
        EXPECT_NE(x.text().find("Login incorrect"), std::string::npos) << x.text();
        EXPECT_LT(ms_since(t0), 3000) << from << ": its first attempt is not delayed";
    }
    auto t0 = Clock::now();
    {
        Client owner(host.port());
        EXPECT_TRUE(owner.log_in("walt", "walt-pass")) << owner.text();
    }
    EXPECT_LT(ms_since(t0), 3000) << "the owner's address has no failures";
    {
        // The third failure reaches the ceiling.
        Client x(host.port(), true, 80, "127.0.0.4");
        EXPECT_FALSE(x.log_in("walt", "guess-three"));
        t0 = Clock::now();
        x.line("walt");
        ASSERT_TRUE(x.expect("Password:"));
        x.line("guess-four");
        ASSERT_TRUE(x.expect("Login incorrect"));
        EXPECT_GE(ms_since(t0), 2800);
        // He is told of the wait, so it does not look like a host that hangs.
        EXPECT_NE(x.text().find("from your address, checking takes 3 seconds."), std::string::npos) << x.text();
    }
    t0 = Clock::now();
    Client fresh(host.port(), true, 80, "127.0.0.5");
    EXPECT_TRUE(fresh.log_in("walt", "walt-pass")) << fresh.text();
    EXPECT_LT(ms_since(t0), 3000) << "a right password from an address without failures, past the ceiling";
    EXPECT_NE(host.audit().find("login failed  |  walt from 127.0.0.2"), std::string::npos) << host.audit();
}

TEST_F(Loopback, MalformedTelnetLeavesTheHostServing) {
    start();
    Client canary(host.port());
    ASSERT_TRUE(canary.sign_up("gina", "gina-pass"));
    auto iac = [](std::initializer_list<int> b) {
        std::string s;
        for (int c : b) s.push_back(static_cast<char>(c));
        return s;
    };
    std::string noise;
    uint32_t seed = 12345;
    for (int i = 0; i < 65536; ++i) {
        seed = seed * 1103515245u + 12345u;
        noise.push_back(static_cast<char>(seed >> 16));
    }
    struct Case {
        const char* what;
        std::string bytes;
        bool host_closes;  // the host hangs up on it
    } cases[] = {
        {"endless NAWS subnegotiation", iac({255, 250, 31}) + std::string(100000, 'x'), true},
        {"endless unknown subnegotiation", iac({255, 250, 24}) + std::string(100000, '\xff'), true},
        {"escaped IACs in a subnegotiation", iac({255, 250, 31}) + std::string(2000, '\xff'), true},
        {"truncated subnegotiation", iac({255, 250, 31, 0}), false},
        {"IAC at the end", "abc" + iac({255}), false},
        {"empty subnegotiation", iac({255, 250, 255, 240}) + "x\r\n", false},
        {"compression start", iac({255, 250, 86, 255, 240}) + "plain\r\n", false},
        {"NAWS width 0", iac({255, 251, 31, 255, 250, 31, 0, 0, 0, 0, 255, 240}), false},
        {"NAWS width 65535", iac({255, 251, 31, 255, 250, 31, 255, 255, 255, 255, 255, 255, 255, 255, 255, 240}), false},
        {"short NAWS", iac({255, 250, 31, 1, 255, 240}), false},
        {"option flood", [] {
             std::string s;
             for (int i = 0; i < 3000; ++i) s += std::string{'\xff', '\xfd', 'c', '\xff', '\xfe', 'c'};
             return s;
         }(), true},
        {"random bytes", noise, false},
        {"NULs", std::string(5000, '\0'), false},
    };
    for (const auto& c : cases) {
        Client h(host.port(), false);
        ASSERT_TRUE(h.connected()) << c.what;
        h.send(c.bytes);
        if (c.host_closes) {
            EXPECT_TRUE(h.closed()) << c.what;
        } else {
            h.drain(Millis(100));
        }
        canary.mark();
        canary.line("");
        EXPECT_TRUE(canary.expect(kMenuPrompt)) << "host stopped serving after: " << c.what;
        ASSERT_TRUE(host.running()) << c.what << "\n" << host.console();
    }
}

TEST_F(Loopback, NawsWidthIsTheAccountsScreenWidth) {
    start();
    const struct {
        int naws;
        int width;
    } cases[] = {{0, 80}, {65535, 255}, {132, 132}, {5, 20}};
    int i = 0;
    for (const auto& c : cases) {
        Client a(host.port(), true, c.naws);
        ASSERT_TRUE(a.sign_up("wide" + std::to_string(i++), "wide-pass"));
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    i = 0;
    for (const auto& c : cases) {
        std::string out;
        ASSERT_EQ(host.admin({"show", "wide" + std::to_string(i++)}, &out), 0) << out;
        EXPECT_NE(out.find("width " + std::to_string(c.width) + " "), std::string::npos)
            << "NAWS " << c.naws << ": " << out;
    }
}

// A caller can put colour on another caller's screen, nothing more.
TEST_F(Loopback, HostileTypingNeverReachesAnotherScreen) {
    start(with({{"new_account_keys", "NORMAL,SYSOP"}}));  // chat sysops: no flood limit
    Client a(host.port()), b(host.port()), plain(host.port()), nc(host.port(), false);
    ASSERT_TRUE(a.sign_up("harry", "harry-pass"));
    ASSERT_TRUE(b.sign_up("irene", "irene-pass"));
    ASSERT_TRUE(plain.sign_up("jack", "jack-pass", 'M', 30, false));
    ASSERT_TRUE(nc.sign_up("kate", "kate-pass"));
    for (Client* c : {&a, &b, &plain, &nc}) {
        c->line("1");
        c->line("");
        c->drain();
    }
    for (const auto& [what, bytes] : kHostileTyping) {
        a.send("<" + bytes + ">\r");
        nc.send("[" + bytes + "]\n");
        b.send("{" + bytes + "}\r");
    }
    a.line("harry-done");
    nc.line("kate-done");
    // Talk reaches the others, so the lines above did too (or were dropped).
    for (const char* done : {"harry-done", "kate-done"}) {
        for (Client* c : {&b, &plain}) {
            c->rewind();
            EXPECT_TRUE(c->expect(done)) << done << ": " << testing::PrintToString(c->text());
        }
    }
    for (Client* c : {&a, &nc, &plain}) c->drain();
    EXPECT_EQ(terminal_control_in(b.text(), false), "") << testing::PrintToString(b.text());
    EXPECT_EQ(terminal_control_in(plain.text(), false), "");
    EXPECT_EQ(terminal_control_in(nc.text(), false), "");
    EXPECT_EQ(terminal_control_in(a.text(), true), "") << "own echo";
    EXPECT_EQ(plain.text().find('\x1b'), std::string::npos) << "no colour without ANSI";

    // The same at the host menu and at the login prompt.
    a.line("/q");
    a.drain();
    a.mark();
    for (const auto& [what, bytes] : kHostileTyping) a.send(bytes + "\r");
    a.drain();
    EXPECT_EQ(terminal_control_in(a.since_mark(), true), "");
    Client d(host.port());
    ASSERT_TRUE(d.expect("User-id:"));
    for (const auto& [what, bytes] : kHostileTyping) d.send("x" + bytes + "\r\r");
    d.drain();
    EXPECT_EQ(terminal_control_in(d.text(), true), "");
}

TEST_F(Loopback, LineModeClientWorksWithoutEcho) {
    start();
    Client nc(host.port(), false);
    ASSERT_TRUE(nc.expect("User-id:"));
    nc.mark();
    nc.send("NEW\n");
    ASSERT_TRUE(nc.expect("Choose a user-id"));
    EXPECT_EQ(nc.text().find("NEW\r\n"), std::string::npos) << "the client shows its own typing";
    nc.send("liam\n");
    ASSERT_TRUE(nc.expect("Choose a password"));
    nc.send("liam-pass\n");
    ASSERT_TRUE(nc.expect("again"));
    nc.send("liam-pass\n");
    ASSERT_TRUE(nc.expect("Sex"));
    nc.send("M\n30\nY\n");
    ASSERT_TRUE(nc.expect(kMenuPrompt));
    nc.mark();
    nc.send("1\n");
    nc.drain();
    EXPECT_EQ(nc.since_mark().find(kMenuPrompt), std::string::npos);
}

// Lines are for callers who have logged on: connections that never log on
// (from several addresses, more of them than there are lines) keep nobody
// out; when every line is held by a caller on line, the next one to log on
// is told so.
TEST_F(Loopback, OnlyCallersWhoLogOnHoldLines) {
    start(with({{"nterms", "2"}}));
    std::vector<std::unique_ptr<Client>> silent;
    for (const char* from : {"127.0.0.2", "127.0.0.3", "127.0.0.4"})
        for (int i = 0; i < 2; ++i) {
            silent.push_back(std::make_unique<Client>(host.port(), true, 80, from));
            ASSERT_TRUE(silent.back()->expect("User-id:")) << from;
        }
    auto a = std::make_unique<Client>(host.port());
    ASSERT_TRUE(a->sign_up("abby", "abby-pass")) << a->text();
    Client b(host.port());
    ASSERT_TRUE(b.sign_up("bart", "bart-pass")) << b.text();
    Client c(host.port());
    c.line("NEW");
    const std::pair<const char*, const char*> dialog[] = {
        {"cleo", "Choose a password"}, {"cleo-pass", "again"}, {"cleo-pass", "Sex"}, {"F", "Age"}, {"30", "ANSI"},
    };
    for (const auto& [answer, next] : dialog) {
        c.line(answer);
        ASSERT_TRUE(c.expect(next)) << answer;
    }
    c.line("Y");
    EXPECT_TRUE(c.expect("Your account is made, but all lines are busy")) << c.text();
    EXPECT_TRUE(c.closed());
    for (auto& s : silent) EXPECT_FALSE(s->closed(Millis(50))) << "still at the login";
    // Once a caller leaves, the account just made logs on.
    a->line("X");
    ASSERT_TRUE(a->closed());
    bool on = false;
    for (int attempt = 0; attempt < 20 && !on; ++attempt) {
        Client d(host.port());
        on = d.log_in("cleo", "cleo-pass");
        if (!on) {
            EXPECT_NE(d.text().find("All lines are busy"), std::string::npos) << d.text();
        }
    }
    EXPECT_TRUE(on);
    const std::string audit = host.audit();
    EXPECT_NE(audit.find("logon refused  |  all lines busy, cleo from 127.0.0.1"), std::string::npos) << audit;
}

// The pool of connections not yet logged on has a cap per address (exempt
// addresses aside) and in all; without a queue behind it, a newcomer finds
// no place while everybody in it has answered; callers already on line are
// not counted.
TEST_F(Loopback, ConnectionsNotLoggedOnArePooledWithCaps) {
    start(with({{"unauth_max", "4"}, {"unauth_per_address", "2"}, {"unauth_wait_max", "0"},
                {"exempt_addresses", "127.0.0.9"}}));
    Client on(host.port());
    ASSERT_TRUE(on.sign_up("olga", "olga-pass"));
    Client a1(host.port()), a2(host.port());
    ASSERT_TRUE(a1.expect("User-id:"));
    ASSERT_TRUE(a2.expect("User-id:"));
    Client a3(host.port());
    EXPECT_TRUE(a3.expect("Too many connections from your address are logging in")) << a3.text();
    EXPECT_TRUE(a3.closed());
    Client e1(host.port(), true, 80, "127.0.0.9"), e2(host.port(), true, 80, "127.0.0.9");
    ASSERT_TRUE(e1.expect("User-id:")) << "exempt from the per-address cap";
    ASSERT_TRUE(e2.expect("User-id:"));
    Client full(host.port(), true, 80, "127.0.0.5");
    EXPECT_TRUE(full.expect("Too many callers are logging in")) << full.text();
    EXPECT_TRUE(full.closed());
    // A caller who logs on leaves the pool and makes room.
    a1.rewind();  // its prompt was read above
    ASSERT_TRUE(a1.sign_up("pete", "pete-pass"));
    Client next(host.port(), true, 80, "127.0.0.5");
    EXPECT_TRUE(next.expect("User-id:")) << next.text();
    const std::string audit = host.audit();
    EXPECT_NE(audit.find("connection refused  |  too many connections logging in from 127.0.0.1"), std::string::npos)
        << audit;
    EXPECT_NE(audit.find("connection refused  |  connections logging in: 4 of at most 4 and 0 waiting, none without "
                         "progress; caller from 127.0.0.5"),
              std::string::npos)
        << audit;
    ASSERT_EQ(host.stop(SIGTERM), 0);

    // A flood of refusals is audited one by one only up to ten a second,
    // the rest by their number.
    start(with({{"unauth_max", "1"}, {"unauth_wait_max", "0"}}));
    Client first(host.port());
    ASSERT_TRUE(first.expect("User-id:"));
    constexpr int kFlood = 40;
    {
        std::vector<std::unique_ptr<Client>> flood;
        for (int i = 0; i < kFlood; ++i) flood.push_back(std::make_unique<Client>(host.port(), false, 80, "127.0.0.6"));
        for (auto& late : flood) ASSERT_TRUE(late->expect("Too many callers are logging in")) << late->text();
    }
    const std::string one = "connections logging in: 1 of at most 1 and 0 waiting, none without progress; caller from "
                            "127.0.0.6";
    const std::string more = "Host: connections refused  |  ";
    auto count = [&](int* single, int* summed) {
        const std::string trail = host.audit();
        *single = *summed = 0;
        for (auto at = trail.find(one); at != std::string::npos; at = trail.find(one, at + 1)) ++*single;
        for (auto at = trail.find(more); at != std::string::npos; at = trail.find(more, at + 1))
            *summed += std::atoi(trail.c_str() + at + more.size());
    };
    int single = 0, summed = 0;
    const auto deadline = Clock::now() + Millis(10000);
    for (count(&single, &summed); single + summed < kFlood && Clock::now() < deadline; count(&single, &summed))
        std::this_thread::sleep_for(Millis(100));
    EXPECT_EQ(single + summed, kFlood) << host.audit();
    EXPECT_GE(single, 10);
    EXPECT_GT(summed, 0) << host.audit();
    first.rewind();
    ASSERT_TRUE(first.sign_up("quin", "quin-pass"));
    Client again(host.port());
    EXPECT_TRUE(again.expect("User-id:")) << "the pool is empty again";
}

TEST_F(Loopback, ConnectionsPerAddressAreLimitedUnlessExempt) {
    start(with({{"max_per_address", "2"}}));
    Client a(host.port()), b(host.port());
    ASSERT_TRUE(a.expect("User-id:"));
    ASSERT_TRUE(b.expect("User-id:"));
    Client c(host.port());
    EXPECT_TRUE(c.expect("Too many connections"));
    EXPECT_TRUE(c.closed());
    ASSERT_EQ(host.stop(SIGTERM), 0);
    start(with({{"max_per_address", "2"}, {"exempt_addresses", "127.0.0.1"}}));
    Client d(host.port()), e(host.port()), f(host.port());
    for (Client* cl : {&d, &e, &f}) EXPECT_TRUE(cl->expect("User-id:"));
}

TEST_F(Loopback, SignUpsPerAddressAreLimitedUnlessExempt) {
    start(with({{"signups_per_address", "2"}}));
    {
        Client a(host.port()), b(host.port());
        ASSERT_TRUE(a.sign_up("abel", "abel-pass"));
        // One more begins while one account is still allowed, but another
        // connection takes it before he is done.
        Client c(host.port());
        ASSERT_TRUE(c.expect("User-id:"));
        c.line("NEW");
        ASSERT_TRUE(c.expect("Choose a user-id"));
        ASSERT_TRUE(b.sign_up("bert", "bert-pass"));
        const std::pair<const char*, const char*> dialog[] = {
            {"carl", "Choose a password"}, {"carl-pass", "again"}, {"carl-pass", "Sex"},
            {"M", "Age"},                  {"30", "ANSI"},
        };
        for (const auto& [answer, next] : dialog) {
            c.line(answer);
            ASSERT_TRUE(c.expect(next)) << answer;
        }
        c.line("Y");
        std::string said = c.until("User-id:");
        EXPECT_NE(said.find("No more new accounts can be made from your address"), std::string::npos) << said;
        EXPECT_EQ(said.find(kMenuPrompt), std::string::npos) << said;
        // Typed at the prompt, NEW is refused at once; logging in still works.
        Client d(host.port());
        ASSERT_TRUE(d.expect("User-id:"));
        d.line("NEW");
        said = d.until("User-id:");
        EXPECT_NE(said.find("No more new accounts can be made from your address"), std::string::npos) << said;
        EXPECT_EQ(said.find("Choose a user-id"), std::string::npos) << said;
        a.line("X");
        ASSERT_TRUE(a.closed());
        d.line("abel");
        ASSERT_TRUE(d.expect("Password:"));
        d.line("abel-pass");
        EXPECT_EQ(d.expect_any({kMenuPrompt, "already on line"}, Millis(20000)), 0) << d.text();
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    EXPECT_NE(host.audit().find("sign-up refused  |  too many new accounts from 127.0.0.1"), std::string::npos)
        << host.audit();
    std::string out;
    EXPECT_EQ(host.admin({"show", "carl"}, &out), 1) << "no account was made: " << out;
    start(with({{"signups_per_address", "1"}, {"exempt_addresses", "127.0.0.1"}}));
    for (const char* who : {"cora", "dina"}) {
        Client a(host.port());
        EXPECT_TRUE(a.sign_up(who, "some-pass")) << who << ": " << a.text();
    }
}

TEST_F(Loopback, SlowCallersAreCutOff) {
    start(with({{"login_timeout", "2"}, {"idle_timeout", "2"}}));
    Client idle(host.port());
    ASSERT_TRUE(idle.sign_up("mona", "mona-pass"));  // NEW gives time to sign up
    Client silent(host.port());
    const auto t0 = Clock::now();
    EXPECT_TRUE(silent.expect("Time is up", Millis(10000)));
    EXPECT_TRUE(silent.closed());
    EXPECT_GE(ms_since(t0), 1500);
    EXPECT_TRUE(idle.expect("idle too long", Millis(10000)));
    EXPECT_TRUE(idle.closed());
    EXPECT_NE(host.audit().find("hang-up  |  mona on line"), std::string::npos);
}

// A reader who stops is cut off once what waits for him passes the hard
// cap, counting what the kernel holds for his socket: the kernel alone
// would take megabytes before the host's own queue grew at all.
TEST_F(Loopback, ReaderWhoStopsIsCutOffAtTheCapCountingTheKernelsQueue) {
    constexpr std::size_t kCap = 262144;
    start(with({{"output_soft_cap", "262144"}, {"output_hard_cap", "262144"}, {"output_soft_seconds", "600"}}));
    Client slow(host.port());
    slow.set_receive_buffer(4096);
    ASSERT_TRUE(slow.sign_up("oscar", "oscar-pass"));
    slow.stop_reading();
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += "?\r";  // some 800 KB of menus
    slow.send(flood);
    const auto deadline = Clock::now() + Millis(30000);
    while (host.audit().find("slow reader cut off") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(Millis(50));
    const std::string audit = host.audit();
    const auto at = audit.find("slow reader cut off  |  line 0, ");
    ASSERT_NE(at, std::string::npos) << audit;
    std::size_t ours = 0, kernel = 0;
    ASSERT_EQ(std::sscanf(audit.c_str() + at, "slow reader cut off  |  line 0, %zu bytes unsent, %zu in the socket",
                          &ours, &kernel),
              2)
        << audit.substr(at);
    EXPECT_GT(kernel, 0u);
    EXPECT_GT(ours + kernel, kCap);
    EXPECT_LE(ours + kernel, kCap + 65536) << "cut off late";
    EXPECT_TRUE(slow.closed(Millis(30000)));
}

TEST_F(Loopback, CallerWhoStopsReadingIsCutOffOthersGoOn) {
    start(with({{"output_soft_cap", "8192"}, {"output_hard_cap", "65536"}, {"output_soft_seconds", "2"}}));
    Client other(host.port());
    ASSERT_TRUE(other.sign_up("nina", "nina-pass"));
    Client slow(host.port());
    slow.set_receive_buffer(4096);
    ASSERT_TRUE(slow.sign_up("oscar", "oscar-pass"));
    slow.stop_reading();
    std::string flood;
    for (int i = 0; i < 4000; ++i) flood += "?\r";
    slow.send(flood);
    // The other caller is answered all the while.
    for (int i = 0; i < 5; ++i) {
        other.mark();
        other.line("");
        ASSERT_TRUE(other.expect(kMenuPrompt, Millis(5000))) << "round " << i;
    }
    // His lines are taken one per pass, so his output piles up while he
    // still does not read; he is cut off before he reads again.
    const auto deadline = Clock::now() + Millis(30000);
    while (host.audit().find("slow reader cut off") == std::string::npos && Clock::now() < deadline)
        std::this_thread::sleep_for(Millis(50));
    EXPECT_TRUE(slow.closed(Millis(30000)));
    EXPECT_NE(host.audit().find("slow reader cut off"), std::string::npos) << host.audit();
    other.mark();
    other.line("");
    EXPECT_TRUE(other.expect(kMenuPrompt));
}

// With port 0 the port file is how callers learn the port: when it cannot be
// written (here a directory is in its place) the host serves on and says so.
TEST_F(Loopback, PortFileThatCannotBeWrittenIsAudited) {
    const std::string port_file = host.dir() + "/murmhost.port";
    ASSERT_TRUE(std::filesystem::create_directory(port_file));
    ASSERT_TRUE(host.start_reading_console()) << host.console();
    Client a(host.port());
    EXPECT_TRUE(a.expect("User-id:"));
    EXPECT_NE(host.audit().find("port file not written  |  " + port_file), std::string::npos) << host.audit();
}

TEST_F(Loopback, FirstStartMakesASysopWithARandomPassword) {
    start();
    const std::string pw = host.sysop_password();
    ASSERT_EQ(pw.size(), 16u);
    struct stat st {};
    ASSERT_EQ(::stat((host.dir() + "/sysop-password.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "owner only";
    EXPECT_NE(host.console().find(pw), std::string::npos) << "shown on the console";
    EXPECT_EQ(host.audit().find(pw), std::string::npos) << "never in the audit trail";
    Client s(host.port());
    ASSERT_TRUE(s.log_in("Sysop", pw)) << s.text();
    EXPECT_NE(s.text().find("/admin"), std::string::npos);
    s.mark();
    s.line("/admin list");
    EXPECT_TRUE(s.expect("1 account."));
    EXPECT_NE(s.text().find("Sysop                "), std::string::npos) << s.text();
    EXPECT_NE(s.text().find(" operator           NORMAL,SYSOP"), std::string::npos) << s.text();
    ASSERT_EQ(host.stop(SIGTERM), 0);
    // A second start keeps the account and its password.
    start();
    EXPECT_EQ(host.sysop_password(), pw);
    Client again(host.port());
    EXPECT_TRUE(again.log_in("sysop", pw));
}

// The host menu's own texts, its help with the sysop's part and the
// character set's, stay within 79 columns on an 80-column screen.
TEST_F(Loopback, MenuHelpAndCharsetFitEightyColumns) {
    start();
    Client s(host.port());
    ASSERT_TRUE(s.log_in("Sysop", host.sysop_password())) << s.text();
    s.drain();
    const std::size_t from = s.text().size();
    s.mark();
    s.line("?");
    ASSERT_TRUE(s.expect("delete USERID"));
    s.line("CHARSET");
    ASSERT_TRUE(s.expect("CHARSET AUTO to change it."));
    const std::string shown = s.text().substr(from);
    EXPECT_NE(shown.find("CHARSET shows your character set"), std::string::npos) << shown;
    std::size_t start_of_row = 0;
    for (std::size_t end; (end = shown.find("\r\n", start_of_row)) != std::string::npos; start_of_row = end + 2)
        EXPECT_LE(end - start_of_row, 79u) << shown.substr(start_of_row, end - start_of_row);
}

TEST_F(Loopback, AdministrationFromTheToolAndTheMenu) {
    start();
    ASSERT_EQ(host.stop(SIGTERM), 0);
    std::string out;
    ASSERT_EQ(host.admin({"create", "paul", "M", "44", "no"}, &out), 0) << out;
    const auto at = out.find("with password ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string pw = out.substr(at + 14, 16);
    ASSERT_EQ(host.admin({"grant", "Paul", "sysop"}, &out), 0) << out;
    ASSERT_EQ(host.admin({"operator", "paul", "on"}, &out), 0) << out;
    ASSERT_EQ(host.admin({"create", "quinn"}, &out), 0) << out;
    EXPECT_NE(host.admin({"create", "QUINN"}, &out), 0) << "user-ids are unique ignoring case";
    EXPECT_NE(host.admin({"grant", "nobody", "X"}, &out), 0);
    EXPECT_NE(host.admin({"frobnicate"}, &out), 0);
    ASSERT_EQ(host.admin({"list"}, &out), 0);
    // One row per account in columns, every row within 79 columns.
    EXPECT_NE(out.find("User-id              Sex Age ANSI Width  Calls Flags              Keys\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("paul                 M    44 no      80      0 operator           NORMAL,SYSOP\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("3 accounts."), std::string::npos) << out;
    for (std::size_t b = 0, e; b < out.size(); b = e + 1) {
        e = out.find('\n', b);
        if (e == std::string::npos) e = out.size();
        EXPECT_LE(e - b, 79u) << out.substr(b, e - b);
    }

    start();
    EXPECT_EQ(host.admin({"list"}, &out), 1) << "refused while the host runs";
    EXPECT_NE(out.find("in use"), std::string::npos) << out;
    Client p(host.port()), q(host.port());
    ASSERT_TRUE(p.log_in("paul", pw)) << p.text();
    ASSERT_EQ(host.admin({"passwd", "quinn"}, &out), 1);
    p.line("/admin passwd quinn");
    ASSERT_TRUE(p.expect("Password of quinn is now "));
    ASSERT_TRUE(p.expect("\r\n"));
    const std::string qpw = p.text().substr(p.text().rfind("is now ") + 7, 16);
    ASSERT_TRUE(q.log_in("quinn", qpw)) << q.text();
    EXPECT_EQ(q.text().find("/admin"), std::string::npos) << "not a sysop";
    q.mark();
    q.line("/admin list");
    EXPECT_TRUE(q.expect("Unknown choice"));
    p.line("/admin grant quinn CHAT");
    EXPECT_TRUE(p.expect("quinn now holds CHAT."));
    p.line("/admin delete paul");
    EXPECT_TRUE(p.expect("cannot delete your own account"));
    p.line("/admin delete quinn");
    EXPECT_TRUE(p.expect("Deleted quinn."));
    EXPECT_TRUE(q.expect("being deleted"));
    EXPECT_TRUE(q.closed());
    Client q2(host.port());
    EXPECT_FALSE(q2.log_in("quinn", qpw));
    ASSERT_EQ(host.stop(SIGTERM), 0);
    ASSERT_EQ(host.admin({"delete", "paul"}, &out), 0) << out;
    ASSERT_EQ(host.admin({"list"}, &out), 0);
    EXPECT_EQ(out.find("paul"), std::string::npos) << out;
    EXPECT_NE(out.find("Sysop"), std::string::npos);
}

TEST_F(Loopback, DamagedFilesStopTheStartAndAreKept) {
    start();
    ASSERT_EQ(host.stop(SIGTERM), 0);
    for (const char* file : {"murmhost-auth.db", "ACCOUNTS.DAT"}) {
        const std::string path = host.dir() + "/" + file;
        const std::string saved = slurp(path);
        const std::string junk = "not a database at all\n" + std::string(8000, 'j');
        for (const char* suffix : {"-wal", "-shm"}) ::unlink((path + suffix).c_str());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << junk;
        EXPECT_FALSE(host.start()) << file;
        EXPECT_NE(host.wait_exit(Millis(10000)), 0);
        EXPECT_NE(host.console().find(file), std::string::npos) << host.console();
        EXPECT_EQ(slurp(path), junk) << file << " must not be overwritten";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << saved;
    }
}

TEST_F(Loopback, PasswordsAreRehashedWhenTheSettingsChange) {
    start();
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("rita", "rita-pass"));
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    start(with({{"argon2_memory_kib", "16"}}));
    {
        Client a(host.port());
        ASSERT_TRUE(a.log_in("rita", "rita-pass"));
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    EXPECT_NE(host.audit().find("password rehashed  |  rita"), std::string::npos) << host.audit();
    // The new hash is the one checked from now on.
    start(with({{"argon2_memory_kib", "16"}}));
    Client a(host.port());
    EXPECT_TRUE(a.log_in("rita", "rita-pass"));
}

// A rehash that cannot be stored is reported as such, not as done, and the
// old hash keeps working.
TEST_F(Loopback, RehashThatCannotBeStoredIsNotReportedAsDone) {
    start();
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("rhea", "rhea-pass"));
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    start(with({{"argon2_memory_kib", "16"}}));
    {
        // Another writer holds the credentials database: reads go on, the
        // host's write of the new hash times out.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2((host.dir() + "/murmhost-auth.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                                  nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        {
            Client a(host.port());
            EXPECT_TRUE(a.log_in("rhea", "rhea-pass"));
        }
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_EQ(host.stop(SIGTERM), 0);
    EXPECT_EQ(host.audit().find("password rehashed  |  rhea"), std::string::npos) << host.audit();
    EXPECT_NE(host.audit().find("password not rehashed  |  rhea"), std::string::npos) << host.audit();
    start(with({{"argon2_memory_kib", "16"}}));
    Client a(host.port());
    EXPECT_TRUE(a.log_in("rhea", "rhea-pass"));
}

// A credentials lookup that fails refuses the caller and says so in the
// audit trail instead of passing for a wrong password.
TEST_F(Loopback, FailedCredentialsLookupIsAudited) {
    start();
    {
        Client a(host.port());
        ASSERT_TRUE(a.sign_up("uma", "uma-passw"));
    }
    // Somebody moves the table away under the running host: its lookups fail.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((host.dir() + "/murmhost-auth.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "ALTER TABLE accounts RENAME TO accounts_away", nullptr, nullptr, nullptr),
              SQLITE_OK);
    {
        Client a(host.port());
        EXPECT_FALSE(a.log_in("uma", "uma-passw"));
    }
    EXPECT_EQ(sqlite3_exec(db, "ALTER TABLE accounts_away RENAME TO accounts", nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    ASSERT_EQ(host.stop(SIGTERM), 0);
    EXPECT_NE(host.audit().find("credentials database failed  |  looking up uma: "), std::string::npos)
        << host.audit();
}

// A module that ends a call (the flood limit's byenow) gets the line hung up.
TEST_F(Loopback, ModuleCanEndTheCall) {
    start();
    Client a(host.port()), b(host.port());
    ASSERT_TRUE(a.sign_up("sam", "sam-pass"));  // NORMAL only: a visitor with a flood limit
    ASSERT_TRUE(b.sign_up("tina", "tina-pass"));
    for (Client* c : {&a, &b}) {
        c->line("1");
        c->line("");
        c->drain();
    }
    for (int i = 0; i < 10; ++i) a.line("flood " + std::to_string(i));
    EXPECT_TRUE(a.closed(Millis(15000)));
    b.mark();
    b.line("/q");
    EXPECT_TRUE(b.expect(kMenuPrompt)) << "the others are served on";
    const std::string audit = host.audit();
    const auto at = audit.find("hang-up  |  sam on line");
    ASSERT_NE(at, std::string::npos) << audit;
    EXPECT_NE(audit.substr(at, audit.find('\n', at) - at).find("disconnected by the host"),
              std::string::npos)
        << audit;
}

// Backspace edits whether the terminal sends BS or DEL, in chat too.
TEST_F(Loopback, BackspaceAndDelBothEdit) {
    start();
    Client a(host.port()), b(host.port());
    ASSERT_TRUE(a.sign_up("uma", "uma-pass"));
    ASSERT_TRUE(b.sign_up("vic", "vic-pass"));
    a.send("x\x7f?\r");  // at the menu: "?" is the help
    EXPECT_TRUE(a.expect("Type the number of a module"));
    for (Client* c : {&a, &b}) {
        c->line("1");
        c->line("");
        c->drain();
    }
    a.send("abx\x7f" "c-del\r");
    a.send("abx\b" "c-bs\r");
    EXPECT_TRUE(b.expect("abc-del")) << b.text();
    EXPECT_TRUE(b.expect("abc-bs")) << b.text();
}
