// Bulletins over the wire: the built host server on a loopback port and a
// temporary data directory, two callers signing up, one posting, the other
// told of the unread bulletins at entry, reading them with "/rg" and Enter
// and replying. Every wait is bounded.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

// The shipped message file, read here so that the test follows its wording:
// entry number -> text with escapes resolved.
std::map<int, std::string> load_messages() {
    std::map<int, std::string> out;
    std::ifstream in(MURM_SOURCE_DIR "/config/MURMELAN.MCV");
    std::string line, body;
    int current = -1;
    bool joined = true;  // the next body line follows without a break
    auto finish = [&] {
        if (current < 0) return;
        while (!body.empty() && body.back() == '\n') body.pop_back();  // blank lines between entries
        out[current] = body;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        if (!line.empty() && line[0] == '@') {
            finish();
            current = std::atoi(line.c_str() + 1);
            body.clear();
            joined = true;
            continue;
        }
        if (!joined) body += '\n';
        joined = !line.empty() && line.back() == '\\' && (line.size() < 2 || line[line.size() - 2] != '\\');
        if (joined) line.pop_back();
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                body += line[i];
                continue;
            }
            const char e = line[++i];
            body += e == 'n' ? '\n' : e == 'e' ? '\x1b' : e == 'a' ? '\a' : e == 't' ? '\t' : e;
        }
    }
    finish();
    return out;
}

constexpr char kAny = '\x01';  // an argument the test does not know (a date, a time)

// A message as a caller without colour sees it: colour variables vanish,
// placeholders take the arguments (positional ones too).
std::string render(const std::string& fmt, const std::vector<std::string>& args) {
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < fmt.size(); ++i) {
        if (fmt[i] != '%' || i + 1 == fmt.size()) {
            out += fmt[i];
            continue;
        }
        if (fmt[i + 1] == '%') {
            out += '%';
            ++i;
            continue;
        }
        if (fmt[i + 1] == '{') {
            i = fmt.find('}', i);
            continue;
        }
        std::size_t j = i + 1;
        std::size_t k = j;
        while (k < fmt.size() && std::isdigit(static_cast<unsigned char>(fmt[k]))) ++k;
        if (k < fmt.size() && fmt[k] == '$' && k > j) {
            next = static_cast<std::size_t>(std::atoi(fmt.c_str() + j)) - 1;
            j = k + 1;
        }
        std::string spec = "%";
        while (j < fmt.size() && std::strchr("-0123456789.l", fmt[j]) != nullptr) {
            if (fmt[j] != 'l') spec += fmt[j];
            ++j;
        }
        const char conv = fmt[j];
        const std::string arg = next < args.size() ? args[next] : "";
        ++next;
        char buf[512];
        if (!arg.empty() && arg[0] == kAny) {
            out += kAny;
        } else if (conv == 's') {
            std::snprintf(buf, sizeof buf, (spec + "s").c_str(), arg.c_str());
            out += buf;
        } else {
            std::snprintf(buf, sizeof buf, (spec + "lld").c_str(), std::atoll(arg.c_str()));
            out += buf;
        }
        i = j;
    }
    return out;
}

// Waits for message msgno rendered with args, piece by piece (a line break
// or an unknown argument separates the pieces).
bool expect_message(LineCaller& c, int msgno, const std::vector<std::string>& args) {
    static const std::map<int, std::string> messages = load_messages();
    const auto it = messages.find(msgno);
    if (it == messages.end()) {
        ADD_FAILURE() << "message " << msgno << " is not in the message file";
        return false;
    }
    std::string piece;
    for (char ch : render(it->second, args) + '\n') {
        if (ch != '\n' && ch != '\r' && ch != kAny) {
            piece += ch;
            continue;
        }
        if (!piece.empty() && c.expect(piece).empty()) return false;
        piece.clear();
    }
    return true;
}

// Signs up a new account, selects the chat module from the menu and waits
// for the greeting.
bool sign_up_and_chat(LineCaller& c, char sex) {
    return c.sign_up_and_chat(sex) && expect_message(c, 11, {c.userid(), std::string(1, kAny)});
}

TEST(BulletinsOverTelnet, PostedBulletinsAreAnnouncedReadWithEnterAndAnswered) {
    HostProcess server;
    ASSERT_FALSE(server.dir().empty());
    std::string why;
    ASSERT_TRUE(seed_normal_key(server.dir(), &why)) << why;
    ASSERT_TRUE(server.start()) << "the server did not come up";

    const std::string any(1, kAny);
    LineCaller alice("alice");
    ASSERT_TRUE(alice.connect_to(server.port()));
    ASSERT_TRUE(sign_up_and_chat(alice, 'F'));
    alice.send_line("/bp First post from Alice");
    ASSERT_TRUE(expect_message(alice, 231, {"1", "0", "Main"}));
    alice.send_line("/bp Second post^with a second line");
    ASSERT_TRUE(expect_message(alice, 231, {"2", "0", "Main"}));

    LineCaller bob("bob");
    ASSERT_TRUE(bob.connect_to(server.port()));
    ASSERT_TRUE(sign_up_and_chat(bob, 'M'));
    ASSERT_TRUE(expect_message(bob, 257, {"2"}));
    bob.send_line("/rg");
    const std::string topic = "Anything goes!";
    ASSERT_TRUE(expect_message(bob, 232, {"0", topic, "#001", "alice", "alice", any, any, "First post from Alice"}));
    bob.send_line("");
    ASSERT_TRUE(expect_message(bob, 232, {"0", topic, "#002", "alice", "alice", any, any,
                                       "Second post\r with a second line"}));
    bob.send_line("");
    ASSERT_TRUE(expect_message(bob, 238, {}));
    bob.send_line("/br Thanks, Alice");
    ASSERT_TRUE(expect_message(bob, 231, {"3", "0", "Main"}));

    alice.send_line("/r3");
    ASSERT_TRUE(expect_message(alice, 233, {"0", topic, "#003", "bob", "bob", any, any, "#002", "Thanks, Alice"}));
}

}  // namespace
