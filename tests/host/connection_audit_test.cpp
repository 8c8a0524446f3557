// The audit entries of one connection: a few a second as they come, the
// rest as one count per caption when the second ends; captions past the
// table's cap are counted together, none of them lost.
#include <string>
#include <vector>

#include "server/core/host_core.h"
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

using murm::host::ConnectionAudit;

TEST_F(HostTest, AConnectionsEntriesPastAFewASecondAreCountedPerCaption) {
    ConnectionAudit gate;
    const std::size_t from = d.audit().size();
    auto since = [&] {
        std::vector<std::string> got;
        for (std::size_t i = from; i < d.audit().size(); ++i)
            got.push_back(d.audit()[i].first + " | " + d.audit()[i].second);
        return got;
    };
    for (int i = 0; i < ConnectionAudit::kOneByOne + 20; ++i) gate.entry("Refused", "request " + std::to_string(i));
    for (int i = 0; i < 3; ++i) gate.entry("Login failed", "Bob");
    // More captions than are counted apart.
    for (std::size_t i = 0; i < ConnectionAudit::kCaptions + 2; ++i) gate.entry("Kind " + std::to_string(i), "x");
    EXPECT_EQ(gate.held(), 20u + 3u + ConnectionAudit::kCaptions + 2);
    EXPECT_EQ(since().size(), static_cast<std::size_t>(ConnectionAudit::kOneByOne));

    gate.tick("the ssh caller at 10.0.0.5");
    const std::string tail = " more in the last second from the ssh caller at 10.0.0.5, not audited one by one";
    std::vector<std::string> want;
    for (int i = 0; i < ConnectionAudit::kOneByOne; ++i) want.push_back("Refused | request " + std::to_string(i));
    want.push_back("Refused | 20" + tail);
    want.push_back("Login failed | 3" + tail);
    for (std::size_t i = 0; i + 2 < ConnectionAudit::kCaptions; ++i)
        want.push_back("Kind " + std::to_string(i) + " | 1" + tail);
    want.push_back("Host: entries held back | 4 of other kinds" + tail);
    EXPECT_EQ(since(), want);
    EXPECT_EQ(gate.held(), 0u);

    // A new second: written as they come again; a quiet second writes nothing.
    gate.entry("Refused", "again");
    gate.tick("the ssh caller at 10.0.0.5");
    gate.tick("the ssh caller at 10.0.0.5");
    want.push_back("Refused | again");
    EXPECT_EQ(since(), want);
}

}  // namespace
}  // namespace hosttest
