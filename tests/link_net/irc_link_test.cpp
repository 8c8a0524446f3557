// The link's client connection in an event loop of the test's own, against
// the scripted server: what it reports to the host while it registers and
// joins (with the channel's key), whose lines it credits to a board's
// callers; its bounded send queue, which drops what does not fit and then
// tells the channel and the IRC channel once how much; what it holds for a
// hostile server (a PING flood it never reads, endless names), which stays
// under its caps and gets the server dropped, with a growing back-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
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
        settings.server = "127.0.0.1";
        settings.port = server.port();
        settings.nick = "murm";
        settings.rate = 20;
        settings.timeout = 30;
        settings.links.push_back({"Main", "#murm", 0, "k3y"});  // a keyed channel
        settings.boards = {"boardA!*murm@a.example"};
        make_link();
    }
    ~LinkClient() override { irc->stop(); }

    void make_link() {
        link::LinkEvents ev;
        ev.to_module = [this](int kind, int slot, const std::string& name, const std::string& text) {
            events.emplace_back(kind, slot, name, text);
        };
        ev.audit = [this](const std::string& detail) { audits.push_back(detail); };
        irc = std::make_unique<link::IrcLink>(ioc, settings, ev);
    }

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
    // The same, looking after every handler the loop runs.
    template <class Pred>
    bool step_until(Pred pred, Millis timeout) {
        const auto until = Clock::now() + timeout;
        while (!pred() && Clock::now() < until) {
            ioc.restart();
            if (ioc.poll_one() == 0) ioc.run_one_for(Millis(20));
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
    bool audited(const std::string& text) const {
        return std::any_of(audits.begin(), audits.end(),
                           [&](const std::string& a) { return a.find(text) != std::string::npos; });
    }
    // Connects, registers and joins #murm.
    void join() {
        irc->start();
        run_until([] { return false; }, Millis(100));  // the connection is made
        ASSERT_TRUE(server.accept(true));
        register_and_join();
    }
    // The link's next attempt after a drop: accepted, registered, joined.
    void rejoin() {
        ASSERT_TRUE(run_until([this] { return irc->state() == "registering"; }, Millis(70000)));
        ASSERT_TRUE(server.accept(true, Millis(1000)));
        register_and_join();
    }
    void register_and_join() {
        const std::size_t ups = count_state("up");
        ASSERT_TRUE(run_until([this] { return server.received().find("USER ") != std::string::npos; }));
        server.send(":fake 001 murm :Welcome\r\n");
        ASSERT_TRUE(run_until([this] { return server.received().find("JOIN #murm k3y\r\n") != std::string::npos; }));
        server.send(":murm!m@h JOIN #murm\r\n:fake 353 murm = #murm :murm eve\r\n:fake 366 murm #murm :End\r\n");
        ASSERT_TRUE(run_until([&] { return count_state("up") == ups + 1; }));
    }
    std::size_t count_state(const std::string& word) const {
        return std::count_if(events.begin(), events.end(),
                             [&](const Event& e) { return std::get<0>(e) == LINK_STATE && std::get<3>(e) == word; });
    }

    FakeIrc server;
    link::LinkSettings settings;
    // Declared before irc, which uses it, and so destroyed after it.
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

TEST_F(LinkClient, AFullQueueDropsTheRestAndTellsBothSidesHowManyLines) {
    join();
    const std::size_t max = link::IrcLink::kQueueMax;
    for (std::size_t i = 0; i < 100; ++i)
        EXPECT_EQ(irc->say(0, "Al", "line " + std::to_string(i), LINK_TALK), i < max ? 1 : 0) << i;
    ASSERT_TRUE(run_until([this] { return count_kind(LINK_DROPPED) > 0; }));
    const std::string lost = std::to_string(100 - max);
    // The IRC channel hears of the gap after the lines that were sent.
    const std::string notice = "NOTICE #murm :" + lost + " lines from this board were not sent: its link was busy\r\n";
    ASSERT_TRUE(run_until([&] { return server.received().find(notice) != std::string::npos; }));
    run_until([] { return false; }, Millis(300));
    EXPECT_EQ(count_kind(LINK_DROPPED), 1);
    EXPECT_TRUE(has_event(LINK_DROPPED, lost));
    const std::string got = server.received();
    const std::string last = "PRIVMSG #murm :<Al> line " + std::to_string(max - 1) + "\r\n";
    ASSERT_NE(got.find(last), std::string::npos);
    EXPECT_LT(got.find(last), got.find(notice));
    EXPECT_EQ(got.find("<Al> line " + std::to_string(max) + "\r\n"), std::string::npos);
    // The audit trail counts lines, not episodes.
    EXPECT_TRUE(audited("lines for #murm not sent: the send queue was full (" + lost + ")"));

    // The other way: a named board's notice reaches this board's channel;
    // its nick from another connection, other notices and notices to other
    // channels do not.
    events.clear();
    server.send(":boardA!~murm@a.example NOTICE #murm :" + link::lost_notice(64) + "\r\n"
                ":boardA!~eve@b.example NOTICE #murm :" + link::lost_notice(3) + "\r\n"
                ":boardA!~murm@a.example NOTICE #other :" + link::lost_notice(5) + "\r\n"
                ":boardA!~murm@a.example NOTICE #murm :64 lines, more or less\r\n"
                ":fake.example NOTICE #murm :" + link::lost_notice(7) + "\r\n"
                ":boardA!~murm@a.example PRIVMSG #murm :after\r\n");
    ASSERT_TRUE(run_until([this] { return count_kind(LINK_TALK) == 1; }));
    ASSERT_EQ(count_kind(LINK_LOST), 1);
    EXPECT_TRUE(std::find(events.begin(), events.end(), Event{LINK_LOST, 0, "boardA", "64"}) != events.end());
}

// With an IRC operator's name and password the link logs in as him after
// registering and asks for user mode F (relaxed flood limits); a refusal is
// audited and the link stays up. The password is never audited.
TEST_F(LinkClient, AsAnIrcOperatorTheLinkAsksForRelaxedFloodLimits) {
    settings.oper_name = "linkop";
    settings.oper_password = "Op-Secret-5";
    make_link();
    join();
    ASSERT_TRUE(run_until([this] { return server.received().find("OPER linkop Op-Secret-5\r\n") != std::string::npos; }));
    server.send(":fake.example 381 murm :You are now an IRC Operator\r\n");
    ASSERT_TRUE(run_until([this] { return server.received().find("MODE murm +F\r\n") != std::string::npos; }));
    server.send(":murm!m@h MODE murm :+F\r\n");
    ASSERT_TRUE(run_until([this] { return audited("user mode F set"); }));

    server.close_conn();  // the next connection: the server refuses the operator
    rejoin();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(run_until([this] { return server.received().find("OPER linkop") != std::string::npos; }));
    server.send(":fake.example 464 murm :Invalid password\r\n");
    ASSERT_TRUE(run_until([this] { return audited("the server refused irc_oper linkop (464"); }));
    run_until([] { return false; }, Millis(300));
    EXPECT_EQ(irc->state(), "up");
    EXPECT_EQ(server.received().find("MODE murm +F"), std::string::npos);
    for (const auto& a : audits) EXPECT_EQ(a.find("Op-Secret-5"), std::string::npos) << a;
}

// A server that floods PING and never reads: the answers wait in a capped
// buffer, talk waits in the queue (and is counted for its channel when the
// connection goes), the server is dropped at the cap, and tried again later
// each time.
TEST_F(LinkClient, APingFloodThatIsNeverReadIsCappedAndDropsTheServer) {
    join();
    for (int round = 0; round < 2; ++round) {
        if (round > 0) rejoin();
        if (HasFatalFailure()) return;
        server.stop_reading();
        std::atomic<bool> done{false};
        std::thread flood([&] {
            std::string chunk;
            for (int i = 0; i < 100; ++i) chunk += "PING :" + std::string(400, 'p') + "\r\n";
            for (int i = 0; i < 1000 && !done; ++i)  // 40 MB at most
                if (!server.send(chunk)) break;
        });
        std::size_t peak = 0;
        bool said = false;
        events.clear();
        const bool dropped = step_until(
            [&] {
                peak = std::max(peak, irc->wire_bytes());
                if (!said && irc->wire_bytes() > link::IrcLink::kPacedWireMax) {
                    said = true;
                    for (int i = 0; i < 5; ++i) irc->say(0, "Al", "stuck " + std::to_string(i), LINK_TALK);
                }
                return irc->state() != "up";
            },
            Millis(30000));
        done = true;
        flood.join();
        ASSERT_TRUE(dropped) << "round " << round;
        EXPECT_GT(peak, link::IrcLink::kWireMax / 2);  // it filled up to the cap
        EXPECT_LE(peak, link::IrcLink::kWireMax);
        EXPECT_TRUE(audited("down: the server reads nothing"));
        EXPECT_TRUE(said);
        EXPECT_TRUE(has_event(LINK_DROPPED, "5"));
        EXPECT_TRUE(audited("5 lines for #murm were not sent: the connection closed"));
        // Registering again does not start the back-off over.
        EXPECT_TRUE(audited(std::string("next attempt in ") + (round == 0 ? "1 s" : "2 s"))) << "round " << round;
    }
}

// Names without an end (353 and never 366) or endless JOINs of new nicks:
// the table of names stays under its cap and the server is dropped.
TEST_F(LinkClient, EndlessNamesOrJoinsStayUnderTheCapAndDropTheServer) {
    const struct {
        const char* what;
        std::function<std::string(int)> line;  // the i-th line of the flood
        const char* audit;
    } cases[] = {
        {"names", [](int i) {
             std::string l = ":fake 353 murm = #murm :";
             for (int k = 0; k < 50; ++k) l += "u" + std::to_string(i) + "x" + std::to_string(k) + " ";
             return l + "\r\n";
         }, "list of names in #murm passed"},
        {"joins", [](int i) { return ":n" + std::to_string(i) + "!u@h JOIN #murm\r\n"; }, "names joined #murm"},
    };
    join();
    bool first = true;
    for (const auto& c : cases) {
        if (!first) rejoin();
        first = false;
        if (HasFatalFailure()) return;
        std::size_t peak = 0;
        for (int i = 0; i < 100 && irc->state() == "up"; ++i) {
            std::string batch;
            for (int k = 0; k < 50; ++k) batch += c.line(i * 50 + k);
            server.send(batch);
            step_until([&] {
                peak = std::max(peak, irc->names_held());
                return irc->state() != "up";
            }, Millis(50));
        }
        ASSERT_TRUE(run_until([this] { return irc->state() != "up"; })) << c.what;
        EXPECT_LE(peak, link::IrcLink::kNamesMax) << c.what;
        EXPECT_EQ(irc->names_held(), 0u) << c.what;
        EXPECT_TRUE(audited(c.audit)) << c.what;
    }
}

}  // namespace
}  // namespace murm::test
