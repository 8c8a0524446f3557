// The host server's audit helper: the trail shows the detail it is given.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "server/driver/driver.h"
#include "server/net/audit.h"

// A detail carries what callers and peers typed (names, refused requests):
// a '%' in it is text, never a directive of the format.
TEST(NetAudit, DetailIsWrittenAsItIs) {
    murm::test::Driver d(1, false);
    d.clear_audit();
    const std::string detail = "from Bob%s%d: 100% done %n";
    murm::net::audit("Host: login failed", detail);
    ASSERT_FALSE(d.audit().empty());
    EXPECT_EQ(d.audit().back(), std::make_pair(std::string("Host: login failed"), detail));
}
