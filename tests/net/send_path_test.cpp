// A telnet caller's output when the kernel takes less than it is given: the
// host's side of the socket has a small send buffer and the caller reads
// nothing for a while, so sends stop part-way and the rest waits for the
// socket. Once he reads, every byte arrives once, whole and in order, the
// telnet escaping (IAC doubled, a bare CR as CR NUL) included. A server
// runs in this process and its loop is driven by hand; every wait is bounded.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "tests/net/server_test_access.h"

namespace murm::net {
namespace {

using Clock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class SendPath : public InProcessServer {
protected:
    void adjust(HostSettings& st) override {
        st.output_soft_cap = 64 << 20;  // nothing here is a slow reader
        st.output_hard_cap = 64 << 20;
    }

    // Reads while the loop runs until `want` bytes came, or nothing more
    // comes (want 0: until the host holds nothing and the caller has read
    // all), or the deadline.
    std::string read_all(tcp::socket& client, const SessionPtr& s, std::size_t want) {
        std::string out;
        const auto deadline = Clock::now() + Millis(20000);
        while (Clock::now() < deadline && (want == 0 || out.size() < want)) {
            drain();
            boost::system::error_code ec;
            const std::size_t n = client.available(ec);
            if (ec) break;
            if (n > 0) {
                std::string chunk(n, '\0');
                client.read_some(asio::buffer(chunk), ec);
                if (ec) break;
                out += chunk;
                continue;
            }
            if (want == 0 && s->unsent() == 0) break;
            std::this_thread::sleep_for(Millis(2));
        }
        return out;
    }
};

TEST_F(SendPath, OutputThatWaitsForTheSocketArrivesWholeAndInOrder) {
    tcp::socket client(client_ctx_);
    auto s = call(client, 4096);
    ASSERT_TRUE(s);
    drain();
    read_all(client, s, 0);  // the greeting
    ASSERT_EQ(s->unsent(), 0u);
    s->charset = terminal::Charset::cp437;  // 8-bit bytes pass as they are: 0xFF reaches the telnet layer

    // Numbered pieces, some plain (written from where they are), some with
    // an IAC byte and a bare CR (escaped into the buffer), sent while the
    // caller does not read.
    std::string wire;
    bool waited = false;
    for (int i = 0; i < 4000; ++i) {
        std::string piece = "piece " + std::to_string(i) + " of the output that waits\r\n";
        std::string escaped = piece;
        if (i % 5 == 3) {
            piece = "piece " + std::to_string(i) + " \xff and\ra CR\r\n";
            escaped = "piece " + std::to_string(i) + " \xff\xff and\r" + std::string(1, '\0') + "a CR\r\n";
        }
        ServerTestAccess::send_raw(*server_, s, piece);
        wire += escaped;
        waited = waited || s->unsent() > 0;
    }
    EXPECT_TRUE(waited) << "the kernel took everything: nothing waited for the socket";
    EXPECT_GT(s->unsent(), 0u);

    const std::string got = read_all(client, s, wire.size());
    ASSERT_EQ(got.size(), wire.size());
    const auto diff = std::mismatch(got.begin(), got.end(), wire.begin());
    EXPECT_TRUE(diff.first == got.end()) << "first difference at byte " << (diff.first - got.begin()) << ": \""
                                         << got.substr(static_cast<std::size_t>(diff.first - got.begin()), 40)
                                         << "\"";
    EXPECT_EQ(s->unsent(), 0u);
    EXPECT_FALSE(s->closed);
}

}  // namespace
}  // namespace murm::net
