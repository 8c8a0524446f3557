// The link's client connection in an event loop of the test's own, against
// the scripted server: what it reports to the host while it registers and
// joins (with the channel's key), whose lines it credits to a board's
// callers, and its bounded send queue, which drops what does not fit and
// then tells the channel once how much.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "host/link.h"
#include "server/link/irc_link.h"
#include "tests/link_net/irc_support.h"

namespace murm::test {
namespace {

using Event = std::tuple<int, int, std::string, std::string>;  // kind, slot, name, text
using Clock = std::chrono::steady_clock;

class LinkClient : public ::testing::Test {
protected:
    LinkClient() {
        link::LinkSettings s;
        s.server = "127.0.0.1";
        s.port = server.port();
        s.nick = "murm";
        s.rate = 20;
        s.timeout = 30;
        s.links.push_back({"Main", "#murm", 0, "k3y"});  // a keyed channel
        s.boards = {"boardA!*murm@a.example"};
        link::LinkEvents ev;
        ev.to_module = [this](int kind, int slot, const std::string& name, const std::string& text) {
            events.emplace_back(kind, slot, name, text);
        };
        ev.audit = [this](const std::string& detail) { audits.push_back(detail); };
        irc = std::make_unique<link::IrcLink>(ioc, s, ev);
    }
    ~LinkClient() override { irc->stop(); }

    // Runs the loop until pred holds or the time is up.
    template <class Pred>
    bool run_until(Pred pred, Millis timeout = Millis(10000)) {
        const auto until = Clock::now() + timeout;
        while (!pred() && Clock::now() < until) {
            ioc.restart();
            ioc.run_for(Millis(20));
        }
        return pred();
    }
    bool has_event(int kind, const std::string& text) const {
        for (const auto& e : events)
            if (std::get<0>(e) == kind && std::get<3>(e) == text) return true;
        return false;
    }
    int count_kind(int kind) const {
        int n = 0;
        for (const auto& e : events) n += std::get<0>(e) == kind;
        return n;
    }
    // Connects, registers and joins #murm.
    void join() {
        irc->start();
        run_until([] { return false; }, Millis(100));  // the connection is made
        ASSERT_TRUE(server.accept(true));
        ASSERT_TRUE(run_until([this] { return server.received().find("USER ") != std::string::npos; }));
        server.send(":fake 001 murm :Welcome\r\n");
        ASSERT_TRUE(run_until([this] { return server.received().find("JOIN #murm k3y\r\n") != std::string::npos; }));
        server.send(":murm!m@h JOIN #murm\r\n:fake 353 murm = #murm :murm eve\r\n:fake 366 murm #murm :End\r\n");
        ASSERT_TRUE(run_until([this] { return has_event(LINK_STATE, "up"); }));
    }

    FakeIrc server;
    boost::asio::io_context ioc;
    std::unique_ptr<link::IrcLink> irc;
    std::vector<Event> events;
    std::vector<std::string> audits;
};

TEST_F(LinkClient, ReportsItsStatesAndWhoIsThere) {
    EXPECT_EQ(irc->say(0, "Al", "too early", LINK_TALK), 0);  // not joined: nothing queued
    join();
    std::vector<std::string> states;
    for (const auto& e : events)
        if (std::get<0>(e) == LINK_STATE) states.push_back(std::get<3>(e));
    EXPECT_EQ(states, (std::vector<std::string>{"connecting", "registering", "joining", "up"}));
    EXPECT_TRUE(has_event(LINK_NAMES, "eve"));
    server.send(":bob!b@h JOIN #murm\r\n:eve!e@h PART #murm :bye\r\n");
    ASSERT_TRUE(run_until([this] { return count_kind(LINK_PART) == 1; }));
    EXPECT_TRUE(has_event(LINK_JOIN, "#murm"));
    EXPECT_TRUE(has_event(LINK_NAMES, "bob"));
    EXPECT_EQ(irc->say(1, "Al", "no such slot", LINK_TALK), 0);

    // Kicked: the channel is told, and the link joins again a while later.
    const std::size_t joins = std::count_if(events.begin(), events.end(), [](const Event& e) {
        return std::get<0>(e) == LINK_STATE && std::get<3>(e) == "up";
    });
    server.send(":bob!b@h KICK #murm murm :out\r\n");
    ASSERT_TRUE(run_until([this] { return has_event(LINK_STATE, "joining") && std::get<3>(events.back()) == "joining"; }));
    EXPECT_EQ(irc->say(0, "Al", "while out", LINK_TALK), 0);
    const auto sent_joins = [this] {
        const std::string r = server.received();
        int n = 0;
        const std::string join = "JOIN #murm k3y\r\n";
        for (auto at = r.find(join); at != std::string::npos; at = r.find(join, at + 1)) ++n;
        return n;
    };
    ASSERT_TRUE(run_until([&] { return sent_joins() == 2; }, Millis(15000)));
    server.send(":murm!m@h JOIN #murm\r\n");
    ASSERT_TRUE(run_until([&] {
        return static_cast<std::size_t>(std::count_if(events.begin(), events.end(), [](const Event& e) {
                   return std::get<0>(e) == LINK_STATE && std::get<3>(e) == "up";
               })) == joins + 1;
    }));
}

// Who speaks for a board's callers is decided by the whole prefix of the
// line: the board's nick from another connection is an IRC user.
TEST_F(LinkClient, OnlyTheBoardsConnectionSpeaksForItsCallers) {
    join();
    server.send(":boardA!~murm@a.example PRIVMSG #murm :<Ann> hi\r\n"
                ":boardA!~murm@a.example PRIVMSG #murm :\x01" "ACTION <Ann> waves\x01\r\n"
                ":boardA!~eve@b.example PRIVMSG #murm :<OpA> moved\r\n"
                ":boardA PRIVMSG #murm :<OpA> moved too\r\n");
    const auto heard = [this] {
        std::vector<Event> out;
        for (const auto& e : events)
            if (std::get<0>(e) == LINK_TALK || std::get<0>(e) == LINK_ACTION) out.push_back(e);
        return out;
    };
    ASSERT_TRUE(run_until([&] { return heard().size() == 4; }));
    EXPECT_EQ(heard(), (std::vector<Event>{{LINK_TALK, 0, "Ann@boardA", "hi"},
                                           {LINK_ACTION, 0, "Ann@boardA", "waves"},
                                           {LINK_TALK, 0, "boardA@127.0.0.1", "<OpA> moved"},
                                           {LINK_TALK, 0, "boardA@127.0.0.1", "<OpA> moved too"}}));
}

TEST_F(LinkClient, AFullQueueDropsTheRestAndTellsTheChannelOnce) {
    join();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(irc->say(0, "Al", "line " + std::to_string(i), LINK_TALK), 1);
    ASSERT_TRUE(run_until([this] { return count_kind(LINK_DROPPED) > 0; }));
    const std::string expected_last = "PRIVMSG #murm :<Al> line " + std::to_string(link::IrcLink::kQueueMax - 1) + "\r\n";
    ASSERT_TRUE(run_until([&] { return server.received().find(expected_last) != std::string::npos; }));
    run_until([] { return false; }, Millis(300));
    EXPECT_EQ(count_kind(LINK_DROPPED), 1);
    EXPECT_TRUE(has_event(LINK_DROPPED, std::to_string(100 - link::IrcLink::kQueueMax)));
    const std::string got = server.received();
    EXPECT_EQ(got.find("<Al> line " + std::to_string(link::IrcLink::kQueueMax) + "\r\n"), std::string::npos);
    bool audited = false;
    for (const auto& a : audits) audited = audited || a.find("the send queue is full") != std::string::npos;
    EXPECT_TRUE(audited);
}

}  // namespace
}  // namespace murm::test
