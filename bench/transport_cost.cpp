// murm_transport_cost: what one copy of a line of talk costs the host when
// it goes to a telnet, an SSH or a browser (WebSocket) caller. For each
// transport a fresh host is started, N callers of that transport enter chat
// beside one telnet talker, the talker says M lines, and the host process's
// CPU time (user + system, from /proc) over the talk, less the same span of
// idle time measured before it, is divided by the N * M copies delivered.
//   murm_transport_cost [--listeners N] [--lines M]
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/transport/transport_support.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

// CPU seconds the process has used (user + system).
double cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    const auto close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream rest(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

bool sees(Client& c, const std::string& what, Millis timeout) {
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        if (without_colour(c.since_mark()).find(what) != std::string::npos) {
            c.mark();
            return true;
        }
        c.drain(Millis(20));
    }
    return false;
}

// A caller of one transport, in chat, who can wait for a text.
struct Listener {
    std::unique_ptr<Client> telnet;
    std::unique_ptr<SshCaller> ssh;
    std::unique_ptr<WsClient> web;
    bool wait_for(const std::string& what, Millis t) {
        if (telnet) return sees(*telnet, what, t);
        if (ssh) return ssh->expect(what, t);
        return web->expect(what, t);
    }
};

struct Result {
    bool ok = false;
    double cpu_us_per_copy = 0;
    double talk_seconds = 0;
};

Result run(const std::string& transport, int listeners, int lines) {
    Result r;
    HostProcess host;
    host.configure();
    std::vector<std::string> names, passwords;
    for (int i = 0; i <= listeners; ++i) {
        std::string why;
        names.push_back("User" + std::to_string(i));
        passwords.push_back(host.add_account(names.back(), {"SYSOP"}, &why));
        if (passwords.back().empty()) {
            std::cerr << why;
            return r;
        }
    }
    auto settings = test_host_settings();
    settings["ssh_port"] = "-1";
    settings["web_port"] = "-1";
    settings["nterms"] = std::to_string(listeners + 2);
    settings["max_per_address"] = "0";
    settings["unauth_per_address"] = "0";
    settings["audit_console"] = "no";
    if (!host.start(settings)) return r;

    std::vector<Listener> ls(static_cast<std::size_t>(listeners));
    for (int i = 0; i < listeners; ++i) {
        Listener& l = ls[static_cast<std::size_t>(i)];
        const std::string& who = names[static_cast<std::size_t>(i + 1)];
        const std::string& pw = passwords[static_cast<std::size_t>(i + 1)];
        if (transport == "telnet") {
            l.telnet = std::make_unique<Client>(host.port());
            if (!l.telnet->log_in(who, pw)) return r;
            l.telnet->send("1\r");
        } else if (transport == "ssh") {
            l.ssh = std::make_unique<SshCaller>(host.ssh_port(), who, pw);
            if (!l.ssh->expect(kMenuPrompt, Millis(20000))) return r;
            l.ssh->send("1\r");
        } else {
            l.web = std::make_unique<WsClient>(host.web_port(), "http://127.0.0.1:" + std::to_string(host.web_port()));
            if (!l.web->expect("User-id: ") || !l.web->text("d" + who + "\r") || !l.web->expect("Password: ") ||
                !l.web->text("d" + pw + "\r") || !l.web->expect(kMenuPrompt) || !l.web->text("d1\r"))
                return r;
        }
        if (!l.wait_for("Type ? for help.", Millis(20000))) return r;
    }
    Client talker(host.port());
    if (!talker.log_in(names[0], passwords[0])) return r;
    talker.send("1\r");
    if (!sees(talker, "Type ? for help.", Millis(20000))) return r;
    for (auto& l : ls) l.wait_for("arrives", Millis(20000));

    // The lines go out paced (a burst would be cut by the chat's flood
    // check); the idle cost of the same span is measured first.
    const auto pace = Millis(20);
    const double idle0 = cpu_seconds(host.pid());
    std::this_thread::sleep_for(pace * lines);
    const double idle = cpu_seconds(host.pid()) - idle0;

    const double cpu0 = cpu_seconds(host.pid());
    const auto t0 = Clock::now();
    for (int k = 1; k <= lines; ++k) {
        talker.send("copy " + std::to_string(k) + " of the line\r");
        talker.drain(pace);
    }
    for (auto& l : ls)
        if (!l.wait_for("copy " + std::to_string(lines) + " of the line", Millis(30000))) return r;
    const double busy = cpu_seconds(host.pid()) - cpu0;
    r.talk_seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    r.cpu_us_per_copy = (busy - idle) * 1e6 / (static_cast<double>(listeners) * lines);
    r.ok = true;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    int listeners = 16, lines = 200;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--listeners") listeners = std::atoi(argv[i + 1]);
        else if (a == "--lines") lines = std::atoi(argv[i + 1]);
    }
    std::cout << listeners << " listeners, " << lines << " lines each way\n";
    int rc = 0;
    for (const char* t : {"telnet", "ssh", "web"}) {
        const Result r = run(t, listeners, lines);
        if (!r.ok) {
            std::cout << t << ": failed\n";
            rc = 1;
            continue;
        }
        std::cout << t << ": " << r.cpu_us_per_copy << " us of host CPU per copy delivered (talk took "
                  << r.talk_seconds << " s)\n";
    }
    return rc;
}
