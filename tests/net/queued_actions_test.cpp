// The host's queued actions for a line (the core's disconnection and return
// to the menu) reach only the connection that held the line when the core
// asked. A server runs in this process and its loop is driven by hand, so a
// caller can hang up and another take his line before the queued action
// runs.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/net/server_test_access.h"

namespace murm::net {
namespace {


class QueuedActions : public InProcessServer {
protected:
    // Everything the server has written to the caller so far.
    std::string received(tcp::socket& client, const SessionPtr& s) {
        std::string out;
        for (int i = 0; i < 200; ++i) {
            drain();
            boost::system::error_code ec;
            const std::size_t n = client.available(ec);
            if (n > 0) {
                std::string chunk(n, '\0');
                client.read_some(asio::buffer(chunk));
                out += chunk;
                continue;
            }
            if (s->unsent() == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out;
    }

    static int count(const std::string& text, const std::string& what) {
        int n = 0;
        for (std::size_t p = 0; (p = text.find(what, p)) != std::string::npos; p += what.size()) ++n;
        return n;
    }
};

TEST_F(QueuedActions, DisconnectForAHungUpCallerLeavesTheNextCallerOnTheLine) {
    tcp::socket ca(client_ctx_), cb(client_ctx_);
    auto a = call(ca);
    ASSERT_TRUE(a);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, a, "Sysop"));
    ServerTestAccess::disconnect(*server_, 0);  // queued for A
    ServerTestAccess::hang_up(*server_, a);     // A is gone before it runs
    auto b = call(cb);
    ASSERT_TRUE(b);
    ASSERT_NE(b->id, a->id);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, b, "Sysop"));
    drain();
    EXPECT_EQ(ServerTestAccess::by_line(*server_, 0), b);
    EXPECT_FALSE(b->closed);
    EXPECT_NE(b->stage, Stage::closing);
}

TEST_F(QueuedActions, DisconnectStillClosesTheCallerItWasFor) {
    tcp::socket ca(client_ctx_);
    auto a = call(ca);
    ASSERT_TRUE(a);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, a, "Sysop"));
    ServerTestAccess::disconnect(*server_, 0);
    EXPECT_TRUE(a->logged_on);  // nothing happens inside the core's call
    drain();
    EXPECT_FALSE(a->logged_on);
    EXPECT_TRUE(a->closed || a->stage == Stage::closing);
    EXPECT_EQ(ServerTestAccess::by_line(*server_, 0), nullptr);
}

TEST_F(QueuedActions, MenuForAHungUpCallerIsNotShownToTheNextCaller) {
    tcp::socket ca(client_ctx_), cb(client_ctx_);
    auto a = call(ca);
    ASSERT_TRUE(a);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, a, "Sysop"));
    ServerTestAccess::back_to_menu(*server_, 0);  // queued for A
    ServerTestAccess::hang_up(*server_, a);
    auto b = call(cb);
    ASSERT_TRUE(b);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, b, "Sysop"));  // shows B the menu once
    const std::string seen = received(cb, b);
    EXPECT_EQ(count(seen, "Welcome, Sysop, on line 0."), 1) << seen;
    EXPECT_EQ(count(seen, "Main Menu\r\n"), 1) << seen;
    EXPECT_TRUE(b->logged_on);
}

TEST_F(QueuedActions, MenuIsStillShownToTheCallerItWasFor) {
    tcp::socket ca(client_ctx_);
    auto a = call(ca);
    ASSERT_TRUE(a);
    ASSERT_TRUE(ServerTestAccess::log_on(*server_, a, "Sysop"));
    ServerTestAccess::back_to_menu(*server_, 0);
    const std::string seen = received(ca, a);
    EXPECT_EQ(count(seen, "Main Menu\r\n"), 2) << seen;  // at logon and once more
}

}  // namespace
}  // namespace murm::net
