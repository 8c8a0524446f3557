// A burst into one channel over the wire: 250 callers in chat each type 16
// lines at once, with the host's default output buffer. Every caller gets
// every other caller's 16 lines whole and in order; nothing is audited as
// cut or dropped and nobody is cut off. Every wait is bounded.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;
using Clock = std::chrono::steady_clock;

constexpr int kCallers = 250;
constexpr int kLines = 16;
const std::string kPad = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string userid(int i) { return "Burst" + std::to_string(i); }

// The text caller i types as his line k: its id at both ends, so that a
// copy cut anywhere is seen.
std::string token(int i, int k) {
    const std::string id = std::to_string(i) + "q" + std::to_string(k);
    return "Q" + id + "Z" + kPad + "Z" + id + "Q";
}

struct Seen {
    int whole = 0;         // other callers' lines that arrived whole
    int broken = 0;        // a start of a line without its whole text
    int out_of_order = 0;  // a caller's line arriving before an earlier one of his
};

// Reads what caller `me` received: the other callers' lines, each whole.
Seen count(const std::string& text, int me) {
    Seen s;
    std::vector<int> next(kCallers, 0);
    for (std::size_t at = text.find('Q'); at != std::string::npos; at = text.find('Q', at + 1)) {
        std::size_t p = at + 1;
        int i = 0, k = 0, digits = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            i = i * 10 + (text[p++] - '0');
            ++digits;
        }
        if (digits == 0 || p >= text.size() || text[p] != 'q') continue;  // the closing Q of a token
        ++p;
        digits = 0;
        while (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) {
            k = k * 10 + (text[p++] - '0');
            ++digits;
        }
        if (digits == 0 || i >= kCallers || k >= kLines) continue;
        if (text.compare(at, token(i, k).size(), token(i, k)) != 0) {
            ++s.broken;
            continue;
        }
        at += token(i, k).size() - 1;
        if (i == me) continue;  // his own echo
        if (k != next[static_cast<std::size_t>(i)]) ++s.out_of_order;
        next[static_cast<std::size_t>(i)] = k + 1;
        ++s.whole;
    }
    return s;
}

TEST(ChannelBurst, TwoHundredFiftyTalkersOfSixteenLinesLoseAndCutNoCopy) {
    HostProcess host;
    auto settings = test_host_settings();
    settings["nterms"] = "256";
    settings["max_per_address"] = "0";
    settings["unauth_per_address"] = "0";
    settings["new_account_keys"] = "SYSOP";  // chat sysops: the flood limit lets 16 lines through
    settings["audit_console"] = "no";
    settings["idle_timeout"] = "0";
    ASSERT_TRUE(host.start(settings));

    std::vector<std::unique_ptr<Client>> callers;
    for (int i = 0; i < kCallers; ++i) {
        auto c = std::make_unique<Client>(host.port(), false);
        c->drop_carriage_returns();
        ASSERT_TRUE(c->sign_up(userid(i), "password-" + std::to_string(i), 'F', 30, false))
            << userid(i) << ": " << c->text();
        c->mark();
        c->line("1");
        ASSERT_TRUE(c->expect("Welcome to chat, " + userid(i) + "!", Millis(20000))) << c->since_mark();
        ASSERT_TRUE(c->expect(kWhoFooter, Millis(20000)));
        callers.push_back(std::move(c));
        // The others read what they are told of his arrival meanwhile.
        for (auto& o : callers) o->drain(Millis(0));
    }
    for (auto& c : callers) {
        c->drain(Millis(50));
        c->mark();
    }

    // Everybody types his 16 lines in one go, then all read.
    for (int i = 0; i < kCallers; ++i) {
        std::string burst;
        for (int k = 0; k < kLines; ++k) burst += token(i, k) + "\r\n";
        ASSERT_TRUE(callers[static_cast<std::size_t>(i)]->send(burst)) << userid(i);
    }
    const std::string last_of_first = token(0, kLines - 1), last_of_second = token(1, kLines - 1);
    const auto deadline = Clock::now() + Millis(300000);
    auto last_data = Clock::now();
    std::vector<std::size_t> sizes(kCallers, 0);
    while (Clock::now() < deadline && Clock::now() - last_data < Millis(5000)) {
        bool any = false;
        for (std::size_t i = 0; i < callers.size(); ++i) {
            callers[i]->drain(Millis(0));
            if (callers[i]->text().size() != sizes[i]) {
                sizes[i] = callers[i]->text().size();
                any = true;
            }
        }
        if (any) last_data = Clock::now();
        else std::this_thread::sleep_for(Millis(5));
    }

    const int expected = (kCallers - 1) * kLines;
    for (int i = 0; i < kCallers; ++i) {
        const Seen s = count(callers[static_cast<std::size_t>(i)]->since_mark(), i);
        EXPECT_EQ(s.whole, expected) << userid(i);
        EXPECT_EQ(s.broken, 0) << userid(i);
        EXPECT_EQ(s.out_of_order, 0) << userid(i);
        if (s.whole != expected || s.broken != 0) break;  // one caller's figures tell the fault
    }
    const std::string audit = host.audit();
    EXPECT_EQ(audit.find("output overflow"), std::string::npos);
    EXPECT_EQ(audit.find("slow reader cut off"), std::string::npos);
    EXPECT_EQ(audit.find("hang-up"), std::string::npos);
}

}  // namespace
