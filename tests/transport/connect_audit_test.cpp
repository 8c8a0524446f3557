// Every admitted connection, by any transport, is in the audit trail: one by
// one up to a number a second, the rest counted in one entry, none left out.
#include <gtest/gtest.h>

#include <regex>

#include "tests/transport/transport_support.h"

using namespace murm::test;

namespace {

class ConnectAudit : public TransportHost {
protected:
    ConnectAudit() {
        extra_ = {{"exempt_addresses", "127.0.0.1"}, {"unauth_max", "200"}, {"unauth_start", "200"},
                  {"login_timeout", "30"}};
    }
};

TEST_F(ConnectAudit, EveryConnectionOfAFloodIsListedOrCounted) {
    constexpr int kCallers = 30;  // more than the entries allowed in one second
    std::vector<std::unique_ptr<Client>> callers;
    for (int i = 0; i < kCallers; ++i) callers.push_back(std::make_unique<Client>(host_.port(), false));
    for (auto& c : callers) ASSERT_TRUE(c->connected());
    ASSERT_TRUE(callers[0]->expect("User-id:"));
    // Counted ones are told at the next second's housekeeping.
    const std::regex counted("Host: connections  \\|  (\\d+) more");
    int listed = 0, summed = 0;
    for (int tries = 0; tries < 100; ++tries) {
        const std::string audit = host_.audit();
        listed = 0;
        for (std::size_t p = 0; (p = audit.find("Host: connect  |  telnet caller", p)) != std::string::npos; ++p)
            ++listed;
        summed = 0;
        for (std::sregex_iterator it(audit.begin(), audit.end(), counted), end; it != end; ++it)
            summed += std::stoi((*it)[1]);
        if (listed + summed == kCallers) break;
        callers[0]->drain(Millis(50));
    }
    EXPECT_EQ(listed + summed, kCallers) << host_.audit();
    EXPECT_LE(listed, kCallers);
}

}  // namespace
