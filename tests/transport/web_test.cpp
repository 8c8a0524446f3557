// The browser terminal's HTTP and WebSocket side with a raw client: the
// page and its scripts are served and nothing else; the upgrade is taken
// only from the page's own origin; a WebSocket caller logs in like any
// terminal caller and his terminal size reaches the line; frames a page
// never sends end that connection alone, with an audit entry.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <cstdlib>

#include "server/net/transport/web.h"
#include "server/net/transport/web_origin.h"
#include "tests/transport/transport_support.h"

using namespace murm::test;
using Clock = std::chrono::steady_clock;

namespace {

// One HTTP request over a fresh connection; the whole answer.
std::string http_get(int port, const std::string& request) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string out;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::write(fd, request.data(), request.size()) == static_cast<ssize_t>(request.size())) {
        const auto deadline = Clock::now() + Millis(10000);
        char buf[65536];
        while (Clock::now() < deadline) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return out;
}

class Web : public TransportHost {
protected:
    void SetUp() override {
        TransportHost::SetUp();
        ASSERT_GT(host_.web_port(), 0);
        origin_ = "http://127.0.0.1:" + std::to_string(host_.web_port());
    }
    // A WebSocket caller logged in as userids_[who], at the menu.
    void log_in(WsClient& ws, std::size_t who) {
        ASSERT_TRUE(ws.upgraded()) << ws.answer();
        ASSERT_TRUE(ws.expect("User-id: "));
        // A message in two fragments is one message.
        ASSERT_TRUE(ws.frame(1, "d" + userids_[who].substr(0, 2), false));
        ASSERT_TRUE(ws.frame(0, userids_[who].substr(2) + "\r"));
        ASSERT_TRUE(ws.expect("Password: "));
        ASSERT_TRUE(ws.text("d" + passwords_[who] + "\r"));
        ASSERT_TRUE(ws.expect(kMenuPrompt));
    }
    // Alice by WebSocket and Bob by telnet, both in chat.
    void both_in_chat(WsClient& alice, Client& bob) {
        log_in(alice, 0);
        ASSERT_TRUE(alice.text("d1\r"));
        ASSERT_TRUE(alice.expect("Type ? for help."));
        ASSERT_TRUE(bob.log_in("Bob", passwords_[1]));
        bob.send("1\r");
        ASSERT_TRUE(telnet_sees(bob, "Type ? for help."));
    }
    std::string origin_;
};

TEST_F(Web, OnlyThePageAndItsScriptsAreServed) {
    struct Case {
        const char* request_line;
        const char* status;
        bool library;  // one of the terminal library's files
    };
    const Case cases[] = {
        {"GET / HTTP/1.1", "HTTP/1.1 200 OK", false},
        {"GET /terminal.js HTTP/1.1", "HTTP/1.1 200 OK", false},
        {"GET /xterm.js HTTP/1.1", "HTTP/1.1 200 OK", true},
        {"GET /xterm.css HTTP/1.1", "HTTP/1.1 200 OK", true},
        {"GET /addon-fit.js HTTP/1.1", "HTTP/1.1 200 OK", true},
        {"HEAD /?x=1 HTTP/1.1", "HTTP/1.1 200 OK", false},
        {"GET /index.html HTTP/1.1", "HTTP/1.1 404 Not Found", false},
        {"GET /../murmhost-auth.db HTTP/1.1", "HTTP/1.1 404 Not Found", false},
        {"GET /node_modules/@xterm/xterm/package.json HTTP/1.1", "HTTP/1.1 404 Not Found", false},
        {"POST / HTTP/1.1", "HTTP/1.1 405 Method Not Allowed", false},
    };
    // Without the library (npm ci could not fetch it) its files must be
    // 404, the rest is checked, and the test is then skipped naming them.
    const std::string missing = missing_page_library();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request_line);
        // A file the host lacks is answered 404.
        const char* status = c.library && !missing.empty() ? "HTTP/1.1 404 Not Found" : c.status;
        const std::string answer = http_get(host_.web_port(), std::string(c.request_line) +
                                                                  "\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind(status, 0), 0u) << answer.substr(0, 200);
    }
    const std::string page = http_get(host_.web_port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_NE(page.find("terminal.js"), std::string::npos);
    EXPECT_NE(page.find("Content-Security-Policy"), std::string::npos);
    if (!missing.empty())
        GTEST_SKIP() << "the terminal library was not fetched at build time (npm ci failed; no registry reachable?): "
                     << missing << " missing";
}

// Without web_origin, the page on the listen address or a loopback name on
// our port, whatever the Host header says: a page on a rebound DNS name
// sends its own name in both Host and Origin.
TEST_F(Web, TheUpgradeIsTakenOnlyFromThePagesOwnOrigin) {
    const std::string p = ":" + std::to_string(host_.web_port());
    struct Case {
        std::string origin, host;  // "" host: 127.0.0.1:port; "" origin: none
        const char* status;
    };
    const Case cases[] = {
        {origin_, "", "HTTP/1.1 101"},
        {"http://localhost" + p, "localhost" + p, "HTTP/1.1 101"},
        {"http://[::1]" + p, "[::1]" + p, "HTTP/1.1 101"},
        {"http://evil.example" + p, "evil.example" + p, "HTTP/1.1 403"},
        {"https://evil.example", "evil.example", "HTTP/1.1 403"},
        {"http://evil.example", "", "HTTP/1.1 403"},
        {"http://127.0.0.1:1", "", "HTTP/1.1 403"},
        {"https://127.0.0.1" + p, "", "HTTP/1.1 403"},  // no TLS here: not a page of ours
        {"http://127.0.0.1" + p + ".evil.example", "", "HTTP/1.1 403"},
        {"null", "", "HTTP/1.1 403"},
        {"", "", "HTTP/1.1 403"},  // no Origin: not a browser's page
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin + " / Host " + c.host);
        WsClient ws(host_.web_port(), c.origin, c.host);
        EXPECT_EQ(ws.answer().rfind(c.status, 0), 0u) << ws.answer();
    }
    EXPECT_TRUE(audited("WebSocket refused  |  origin \"http://evil.example" + p + "\" is not the page's own"));
    EXPECT_TRUE(audited("WebSocket refused  |  origin \"\" is not the page's own"));
}

// A sysop's web_origin in the form a browser sends it, or why it is none.
TEST(WebOriginSetting, IsReadAsABrowserWritesTheOrigin) {
    struct Case {
        const char* text;
        const char* origin;  // nullptr: refused
    };
    const Case cases[] = {
        {"https://Chat.Example.org/", "https://chat.example.org"},
        {"http://chat.example.org:80", "http://chat.example.org"},
        {"https://chat.example.org:443", "https://chat.example.org"},
        {"https://chat.example.org:8443", "https://chat.example.org:8443"},
        {"http://[::1]:8080", "http://[::1]:8080"},
        {"chat.example.org", nullptr},
        {"ftp://chat.example.org", nullptr},
        {"https://chat.example.org/chat", nullptr},
        {"https://chat.example.org/?x", nullptr},
        {"https://me@chat.example.org", nullptr},
        {"https://", nullptr},
        {"https://chat.example.org:0", nullptr},
        {"https://chat.example.org:99999", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::string origin, why;
        const bool ok = murm::net::canonical_origin(c.text, &origin, &why);
        EXPECT_EQ(ok, c.origin != nullptr) << origin << why;
        if (ok && c.origin) {
            EXPECT_EQ(origin, c.origin);
        }
        if (!ok) {
            EXPECT_FALSE(why.empty());
        }
    }
}

TEST(WebOriginSetting, WithoutItTheListenAddressAndLoopbackNames) {
    using V = std::vector<std::string>;
    using murm::net::local_origins;
    EXPECT_EQ(local_origins("127.0.0.1", 8080, false),
              (V{"http://localhost:8080", "http://127.0.0.1:8080", "http://[::1]:8080"}));
    EXPECT_EQ(local_origins("0.0.0.0", 8080, false), local_origins("127.0.0.1", 8080, false));
    EXPECT_EQ(local_origins("::", 443, true), (V{"https://localhost", "https://127.0.0.1", "https://[::1]"}));
    EXPECT_EQ(local_origins("192.0.2.7", 80, false),
              (V{"http://192.0.2.7", "http://localhost", "http://127.0.0.1", "http://[::1]"}));
    EXPECT_EQ(local_origins("2001:db8::1", 8080, false).front(), "http://[2001:db8::1]:8080");
}

// A web_origin that is not an origin stops the start with the reason.
TEST(WebOriginSetting, ABadOneStopsTheStart) {
    murm::net::WebOptions o;
    o.origins = {"https://chat.example.org", "https://chat.example.org/chat"};
    std::string missing, error;
    EXPECT_EQ(murm::net::make_web_listener(o, &missing, &error), nullptr);
    EXPECT_NE(error.find("web_origin \"https://chat.example.org/chat\""), std::string::npos) << error;
}

// With web_origin, only its origins, in any spelling the sysop gave them.
class WebOrigin : public Web {
protected:
    void SetUp() override {
        extra_ = {{"web_origin", "https://Chat.Example.org/, http://other.example:8081"}};
        Web::SetUp();
    }
};

TEST_F(WebOrigin, OnlyTheSettingsOriginsAreTaken) {
    const std::pair<std::string, const char*> cases[] = {
        {"https://chat.example.org", "HTTP/1.1 101"},
        {"http://other.example:8081", "HTTP/1.1 101"},
        {"http://chat.example.org", "HTTP/1.1 403"},
        {"https://chat.example.org:8443", "HTTP/1.1 403"},
        {"http://other.example", "HTTP/1.1 403"},
        {origin_, "HTTP/1.1 403"},  // the listen address is no longer the page's
    };
    for (const auto& [origin, status] : cases) {
        SCOPED_TRACE(origin);
        WsClient ws(host_.web_port(), origin, "chat.example.org");
        EXPECT_EQ(ws.answer().rfind(status, 0), 0u) << ws.answer();
    }
    EXPECT_NE(host_.console().find("Web terminal taken from https://chat.example.org, http://other.example:8081"),
              std::string::npos)
        << host_.console();
}

TEST_F(Web, AWebSocketCallerLogsInTalksAndHisSizeReachesTheLine) {
    WsClient ws(host_.web_port(), origin_);
    log_in(ws, 0);
    ASSERT_TRUE(ws.text("r120,50"));
    Client bob(host_.port());
    ASSERT_TRUE(bob.log_in("Bob", passwords_[1]));
    bool sized = false;
    for (int i = 0; i < 50 && !sized; ++i) {
        bob.mark();
        bob.send("/admin show Alice\r");
        ASSERT_TRUE(telnet_sees(bob, "calls"));
        sized = bob.text().rfind("on line 0 by web, screen 120x50") != std::string::npos;
    }
    EXPECT_TRUE(sized) << bob.text();
    EXPECT_TRUE(audited("Alice on line 0 from 127.0.0.1 by web"));

    ASSERT_TRUE(ws.text("d1\r"));
    ASSERT_TRUE(ws.expect("Type ? for help."));
    bob.send("1\r");
    ASSERT_TRUE(telnet_sees(bob, "Type ? for help."));
    ASSERT_TRUE(ws.text("dsal\xc3\xbc"  "d from the web\r"));
    EXPECT_TRUE(telnet_sees(bob, "from the web"));
    bob.send("hello browser\r");
    EXPECT_TRUE(ws.expect("<Bob> hello browser"));
}

// A character with no ASCII form typed in the browser as its own key, alone
// or in the middle of a line: the caller is told, and still receives the
// others' talk and his echo; a line of only such a character sends nothing.
TEST_F(Web, ALeftOutCharacterNeverHoldsBackTheBrowsersOutput) {
    WsClient alice(host_.web_port(), origin_);
    Client bob(host_.port());
    ASSERT_NO_FATAL_FAILURE(both_in_chat(alice, bob));
    const char* const notice = "(Some characters you typed cannot be sent and were left out.)";
    const Millis wait(5000);
    struct Case {
        const char* what;
        std::string before;  // typed key by key first
        std::string key;
        std::string heard;   // Bob's view of the line ended after "QR"
    };
    const Case cases[] = {
        {"alone", "", "\xf0\x9f\x98\x80", "<Alice> QR"},
        {"mid-line", "ab", "\xe2\x98\x95", "<Alice> abQR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (char k : c.before) {
            ASSERT_TRUE(alice.text("d" + std::string(1, k)));
            ASSERT_TRUE(alice.expect(std::string(1, k), wait)) << "echo before the key";
        }
        ASSERT_TRUE(alice.text("d" + c.key));
        ASSERT_TRUE(alice.expect(notice, wait));
        const std::string said = std::string("heard ") + c.what;
        bob.send(said + "\r");
        ASSERT_TRUE(alice.expect("<Bob> " + said, wait));
        for (const char* k : {"Q", "R"}) {
            ASSERT_TRUE(alice.text(std::string("d") + k));
            ASSERT_TRUE(alice.expect(k, wait)) << "echo of " << k;
        }
        ASSERT_TRUE(alice.text("d\r"));
        EXPECT_TRUE(telnet_sees(bob, c.heard, wait));
    }
    // Pasted with its Enter: not the empty line, which would list the channel.
    const std::size_t from = alice.output().size();
    ASSERT_TRUE(alice.text("d\xf0\x9f\x98\x80\r"));
    ASSERT_TRUE(alice.expect(notice, wait));
    ASSERT_TRUE(alice.text("d/st\r"));  // a command whose answer ends the check
    ASSERT_TRUE(alice.expect("You have been in chat", wait));
    const std::string seen = without_colour(alice.output().substr(from));
    EXPECT_EQ(seen.find("In your channel:"), std::string::npos) << seen;
}

// Frames a page never sends, and what the audit trail then says.
struct BadInput {
    const char* what;
    std::vector<std::pair<int, std::string>> frames;  // opcode (high bit: not final), payload
    const char* audit;
};

// A stopping host says goodbye to every caller and ends each connection as
// its protocol does: a close frame for the browser, the channel's close and
// exit status 0 for the SSH client.
TEST_F(Web, AtShutdownBrowserAndSshCallersAreSaidGoodbyeAndClosedCleanly) {
    WsClient ws(host_.web_port(), origin_);
    log_in(ws, 0);
    const bool with_ssh = !on_path("ssh").empty() && !on_path("sshpass").empty();
    std::unique_ptr<SshCaller> bob;
    if (with_ssh) {
        bob = std::make_unique<SshCaller>(host_.ssh_port(), "Bob", passwords_[1]);
        ASSERT_TRUE(bob->expect(kMenuPrompt)) << bob->text();
    }
    ASSERT_TRUE(host_.signal(SIGTERM));
    EXPECT_TRUE(ws.expect("The host is shutting down. Goodbye.", Millis(5000)));
    EXPECT_TRUE(ws.closed(Millis(5000)));  // the close frame is answered, as a browser does
    EXPECT_TRUE(ws.got_close_frame()) << "the connection ended without a close frame";
    if (with_ssh) {
        EXPECT_TRUE(bob->expect("The host is shutting down. Goodbye.", Millis(5000))) << bob->text();
        EXPECT_EQ(bob->wait_exit(), 0) << bob->text();
    }
    EXPECT_EQ(host_.wait_exit(Millis(10000)), 0);
}

TEST_F(Web, BadInputEndsOnlyThatConnection) {
    WsClient alice(host_.web_port(), origin_);
    Client bob(host_.port());
    ASSERT_NO_FATAL_FAILURE(both_in_chat(alice, bob));

    const std::string big(5000, 'x');
    const BadInput cases[] = {
        {"oversized message", {{1, "d" + big}}, "WebSocket message over the size cap"},
        {"oversized in fragments", {{0x81, "d" + big.substr(0, 2000)}, {0x80, big.substr(0, 2000)}, {0, big.substr(0, 2000)}},
         "WebSocket message over the size cap"},
        {"binary message", {{2, "d123"}}, "binary WebSocket message"},
        {"invalid UTF-8", {{1, "d\xff\xfe\xc3"}}, "WebSocket text not UTF-8"},
        {"overlong UTF-8", {{1, "d\xc0\xaf"}}, "WebSocket text not UTF-8"},
        {"unknown message", {{1, "zap"}}, "unknown WebSocket message"},
        {"bad size", {{1, "r80"}}, "unknown WebSocket message"},
        {"continuation without a start", {{0, "dx"}}, "WebSocket error"},
        {"no answer to pings", {}, "browser did not answer pings"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WsClient ws(host_.web_port(), origin_);
        ASSERT_TRUE(ws.upgraded()) << ws.answer();
        ASSERT_TRUE(ws.expect("User-id: "));
        ws.answer_pings(false);
        for (const auto& [op, payload] : c.frames) ws.frame(op & 0x7f, payload, !(op & 0x80));
        // Alice reads meanwhile, as her browser would, and answers pings.
        const auto deadline = Clock::now() + Millis(10000);
        bool gone = false;
        while (!(gone = ws.closed(Millis(50))) && Clock::now() < deadline) alice.poll(Millis(50));
        EXPECT_TRUE(gone);
        EXPECT_TRUE(audited(c.audit)) << host_.audit();
        // Everybody else goes on at once.
        bob.send(std::string("after ") + c.what + "\r");
        EXPECT_TRUE(alice.expect(std::string("<Bob> after ") + c.what));
    }
}

// With tls_cert and tls_key the page is served over TLS only.
class WebTls : public Web {
protected:
    void SetUp() override {
        if (on_path("openssl").empty()) GTEST_SKIP() << "openssl is not installed (./test.sh installs it)";
        const std::string d = host_.dir();
        const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                                "-subj /CN=127.0.0.1 -keyout " + d + "/key.pem -out " + d + "/cert.pem >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        extra_ = {{"tls_cert", d + "/cert.pem"}, {"tls_key", d + "/key.pem"}};
        Web::SetUp();
    }
};

// GET / over TLS (the certificate is not checked: it is the test's own).
std::string tls_get(int port, std::string* error) {
    namespace asio = boost::asio;
    asio::io_context ioc;
    asio::ssl::context ctx(asio::ssl::context::tls_client);
    ctx.set_verify_mode(asio::ssl::verify_none);
    asio::ssl::stream<asio::ip::tcp::socket> st(ioc, ctx);
    boost::system::error_code ec;
    st.next_layer().connect({asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    if (ec) return *error = ec.message(), "";
    timeval tv{10, 0};  // every read below is bounded
    ::setsockopt(st.next_layer().native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    st.handshake(asio::ssl::stream_base::client, ec);
    if (ec) return *error = "handshake: " + ec.message(), "";
    const std::string req = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    asio::write(st, asio::buffer(req), ec);
    std::string out;
    char buf[8192];
    for (int i = 0; i < 1000; ++i) {
        const std::size_t n = st.read_some(asio::buffer(buf), ec);
        out.append(buf, n);
        if (ec) break;
    }
    return out;
}

TEST_F(WebTls, ThePageIsServedOverTlsAndPlainHttpIsNot) {
    std::string error;
    const std::string answer = tls_get(host_.web_port(), &error);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << error << answer.substr(0, 200);
    EXPECT_NE(answer.find("terminal.js"), std::string::npos);
    const std::string plain = http_get(host_.web_port(), "GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(plain.find("200 OK"), std::string::npos) << plain.substr(0, 200);
}

}  // namespace

// Fetching the page is no call: the keep-alive connections a browser holds
// after loading the page's files leave the callers' limits of its address
// alone, so that a household already at max_per_address still gets the
// page's terminal and telnet. Those connections have a cap of their own.
class WebPage : public Web {
protected:
    WebPage() { extra_ = {{"max_per_address", "2"}, {"web_page_per_address", "6"}, {"web_page_max", "7"}}; }
};

TEST_F(WebPage, PageConnectionsLeaveTheCallersLimitsAlone) {
    // As a browser leaves them after loading the page: answered, kept open.
    std::vector<std::unique_ptr<Client>> page;
    const std::string get = "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(host_.web_port()) + "\r\n\r\n";
    for (int i = 0; i < 5; ++i) {
        page.push_back(std::make_unique<Client>(host_.web_port(), false));
        ASSERT_TRUE(page.back()->send(get));
        ASSERT_TRUE(page.back()->expect("HTTP/1.1 200 OK")) << i;
    }
    Client telnet(host_.port());
    EXPECT_TRUE(telnet.expect("User-id:")) << telnet.text();
    WsClient ws(host_.web_port(), origin_);
    EXPECT_TRUE(ws.upgraded()) << ws.answer();
    EXPECT_TRUE(ws.expect("User-id: "));
    // Past the page's own cap (the upgraded one no longer counts) a
    // connection is closed unanswered, and audited.
    page.push_back(std::make_unique<Client>(host_.web_port(), false));
    ASSERT_TRUE(page.back()->send(get));
    ASSERT_TRUE(page.back()->expect("HTTP/1.1 200 OK"));
    Client seventh(host_.web_port(), false);
    seventh.send(get);
    EXPECT_TRUE(seventh.closed());
    EXPECT_EQ(seventh.text().find("HTTP/1.1"), std::string::npos) << seventh.text();
    EXPECT_TRUE(audited("page connection refused  |  too many HTTP connections from 127.0.0.1"));
    // Past the cap in all, the oldest is closed for the newcomer.
    std::vector<std::unique_ptr<Client>> others;
    for (int i = 0; i < 2; ++i) {
        others.push_back(std::make_unique<Client>(host_.web_port(), false, 80, "127.0.0.3"));
        ASSERT_TRUE(others.back()->send(get));
        EXPECT_TRUE(others.back()->expect("HTTP/1.1 200 OK")) << i;
    }
    EXPECT_TRUE(page.front()->closed());
    EXPECT_FALSE(page.back()->closed(Millis(100)));
    EXPECT_TRUE(audited("the oldest of 7 HTTP connections closed for a newcomer from 127.0.0.3"));
    // The callers' own limit still holds.
    Client third(host_.port());
    EXPECT_TRUE(third.expect("Too many connections from your address")) << third.text();
}
