// Fairness between callers: a logged-on caller's typing is handed on one
// line per caller per pass, so a caller who pastes a burst of lines waits
// his turn between the others' lines and cannot hold them up. Two callers
// at the host menu type numbers of modules that do not exist; each answer
// names the number, so the order of the answers is the order in which the
// lines were handled. A server runs in this process and its loop is driven
// one handler at a time; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/net/server_test_access.h"

namespace murm::net {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

// One caller's socket and what he has been shown so far.
struct Caller {
    explicit Caller(asio::io_context& ctx) : socket(ctx) {}
    tcp::socket socket;
    SessionPtr session;
    std::string shown;
    std::size_t parsed = 0;  // how far `shown` has been searched for answers
};

class InputFairness : public InProcessServer {
protected:
    void adjust(HostSettings& st) override { st.nterms = 2; }

    void log_on(Caller& c) {
        c.session = call(c.socket);
        ASSERT_TRUE(c.session);
        ASSERT_TRUE(ServerTestAccess::log_on(*server_, c.session, "Sysop"));
    }

    // Runs one handler (waiting a few milliseconds for one to be ready),
    // then takes what each caller was sent and appends the numbers answered
    // to him to `answered`, in the order they were shown.
    void step(std::vector<Caller*> callers) {
        ServerTestAccess::ioc(*server_).run_one_for(Millis(5));
        for (Caller* c : callers) {
            boost::system::error_code ec;
            const std::size_t n = c->socket.available(ec);
            if (ec || n == 0) continue;
            std::string chunk(n, '\0');
            c->socket.read_some(asio::buffer(chunk), ec);
            if (ec) continue;
            c->shown += chunk;
            static const std::string kAnswer = "There is no module ";
            for (std::size_t p; (p = c->shown.find(kAnswer, c->parsed)) != std::string::npos;) {
                const std::size_t end = c->shown.find('.', p);
                if (end == std::string::npos) break;  // the rest of it is still on its way
                answered.push_back(std::stoi(c->shown.substr(p + kAnswer.size(), end - p - kAnswer.size())));
                c->parsed = end;
            }
        }
    }

    // Steps until `done` holds, or the deadline.
    template <typename Done>
    bool step_until(std::vector<Caller*> callers, Done done) {
        const auto deadline = Clock::now() + Millis(20000);
        while (!done() && Clock::now() < deadline) step(callers);
        return done();
    }

    static void type(Caller& c, const std::string& text) { asio::write(c.socket, asio::buffer(text)); }

    std::vector<int> answered;
};

TEST_F(InputFairness, ALineTypedDuringAnotherCallersBurstIsHandledBeforeTheBurstEnds) {
    Caller a(client_ctx_), b(client_ctx_);
    log_on(a);
    log_on(b);
    ASSERT_NE(a.session->line, b.session->line);
    const auto prompted = [](const Caller& c) { return c.shown.find("your choice: ") != std::string::npos; };
    ASSERT_TRUE(step_until({&a, &b}, [&] { return prompted(a) && prompted(b); }));

    // A pastes a burst, in one write; once his first line is answered, B
    // types one line.
    constexpr int kBurst = 40;
    std::string burst;
    for (int i = 0; i < kBurst; ++i) burst += std::to_string(100 + i) + "\r\n";
    type(a, burst);
    ASSERT_TRUE(step_until({&a, &b}, [&] { return !answered.empty(); }));
    type(b, "900\r\n");
    ASSERT_TRUE(step_until({&a, &b}, [&] { return answered.size() >= kBurst + 1; }))
        << answered.size() << " of " << kBurst + 1 << " lines answered";
    drain();  // anything answered twice would show now
    step({&a, &b});

    // Every line is answered once, each caller's in the order he typed them.
    std::vector<int> of_a, of_b;
    std::size_t b_at = answered.size();
    for (std::size_t i = 0; i < answered.size(); ++i) {
        if (answered[i] < 900) {
            of_a.push_back(answered[i]);
        } else {
            of_b.push_back(answered[i]);
            b_at = i;
        }
    }
    std::vector<int> typed_by_a;
    for (int i = 0; i < kBurst; ++i) typed_by_a.push_back(100 + i);
    EXPECT_EQ(of_a, typed_by_a);
    EXPECT_EQ(of_b, std::vector<int>{900});
    // B's line waits for a few of A's lines at most, not for his burst to end.
    EXPECT_LT(b_at, 10u) << "B's line was answered after " << b_at << " of A's " << kBurst << " lines";
    // All of A's typing is handed on and his reading has resumed.
    EXPECT_TRUE(a.session->pending_in.empty());
    EXPECT_FALSE(a.session->read_paused);
    EXPECT_TRUE(a.session->logged_on);
    EXPECT_TRUE(b.session->logged_on);
}

}  // namespace
}  // namespace murm::net
