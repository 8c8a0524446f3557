// The browser terminal over Boost.Beast. The HTTP side answers GET and
// HEAD for the page's few files (loaded once at start) and 404 for
// everything else; an upgrade to /ws is accepted only when its Origin is one
// of the page's (web_origin, else the listen address and loopback names on
// our port; never whatever the Host header names). The WebSocket side
// carries the caller's terminal: the page sends text messages, "d" and the
// keystrokes or "r" and "COLS,ROWS" for its size; the host's output goes to
// the page as binary messages of terminal bytes (a UTF-8 sequence may be
// split between two of them, which a text message may not do), written in
// order. A binary or unknown message, bad UTF-8, a message over the size
// cap and a page that stops answering pings end the connection with the
// reason.
#include "server/net/transport/web.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <deque>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "host/server.h"
#include "server/core/host_core.h"
#include "server/net/telnet.h"
#include "server/net/transport/web_origin.h"

namespace murm::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

struct WebListener {
    struct File {
        const char* type;
        std::string body;
    };
    std::map<std::string, File> files;  // URL path -> file
    std::optional<ssl::context> tls;
    std::size_t message_max = 4096;
    int ping_seconds = 30;
    std::vector<std::string> origins;  // accepted Origin headers, as browsers write them
    bool origins_set = false;          // from web_origin; else local_origins once the port is known
    std::string listen_address;        // for local_origins
};

namespace {

constexpr auto kHttpTimeout = std::chrono::seconds(30);  // each HTTP request, and the TLS handshake
// Passed to the parser as its header limit; a longer request header makes the read fail, and the
// connection ends without a response.
constexpr std::size_t kHeaderMax = 8192;
constexpr std::size_t kWriteJoin = 16384;                // small output pieces joined up to this

// Refused upgrades, of all connections: each connection has one at most,
// but a flood of connections would have one each. Twenty a second are
// written one by one, the rest counted; a second after the first refusal
// the counts are written and the next second begins.
host::ConnectionAudit& refusals_audit() {
    static host::ConnectionAudit a(20);
    return a;
}
bool refusals_ticking = false;  // the second's timer is running

void audit_refusal(const asio::any_io_executor& ex, const std::string& detail) {
    refusals_audit().entry("Host: WebSocket refused", detail);
    if (refusals_ticking) return;
    refusals_ticking = true;
    auto timer = std::make_shared<asio::steady_timer>(ex, std::chrono::seconds(1));
    timer->async_wait([timer](const boost::system::error_code&) {
        refusals_ticking = false;
        refusals_audit().tick("all web connections");
    });
}

// URL path, file under web_dir, content type.
struct PageFile {
    const char* url;
    const char* path;
    const char* type;
};
// Requests are looked up by the url column alone and the path column comes from this table, so a
// request's text never becomes part of a file name. A new page script needs a row here or it is
// answered with 404.
const PageFile kPageFiles[] = {
    {"/", "index.html", "text/html; charset=utf-8"},
    {"/terminal.js", "terminal.js", "text/javascript; charset=utf-8"},
    {"/xterm.js", "node_modules/@xterm/xterm/lib/xterm.js", "text/javascript; charset=utf-8"},
    {"/xterm.css", "node_modules/@xterm/xterm/css/xterm.css", "text/css; charset=utf-8"},
    {"/addon-fit.js", "node_modules/@xterm/addon-fit/lib/addon-fit.js", "text/javascript; charset=utf-8"},
};

// Whether an upgrade's Origin is one of the page's. A browser always sends
// one with a WebSocket; none (a program, not a page) is refused too, as the
// web port is the page's way in: other programs have telnet and SSH.
bool origin_accepted(const WebListener& l, const std::string& origin) {
    std::string o = origin;
    for (auto& c : o) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !o.empty() && std::find(l.origins.begin(), l.origins.end(), o) != l.origins.end();
}

// Reaches through the WebSocket and TLS layers to the tcp_stream at the bottom, which owns the
// socket and the HTTP time-outs, so the same code serves plain and TLS connections.
template <class Stream>
auto& lowest(Stream& s) {
    return beast::get_lowest_layer(s);
}

// ---------------------------------------------------------------- WebSocket

template <class Stream>
struct WsState {
    // The state is apart from WsTransport because the pending read, write and close handlers each
    // hold a shared pointer to it: the host may destroy the transport while they are still out.
    explicit WsState(Stream s) : ws(std::move(s)) {}
    websocket::stream<Stream> ws;
    TransportEvents ev;
    beast::flat_buffer rbuf;
    LineEndFold fold;
    std::deque<std::string> outq;  // messages waiting, in order
    // Bytes in outq, the message now being written included; send adds to it and the write handler
    // subtracts once a message is out.
    std::size_t unsent = 0;
    bool writing = false;
    bool reading = false;          // an async_read is under way
    bool paused = false;           // the host holds reading back
    bool closed = false;
    bool last = false;             // the host has let go: the queue is written, then the close
    int width = 80, height = kHeightUnknown;
};

template <class Stream>
class WsTransport final : public Transport {
    using State = WsState<Stream>;
    using StatePtr = std::shared_ptr<State>;

public:
    explicit WsTransport(StatePtr st) : st_(std::move(st)) {}
    ~WsTransport() override {
        // After last_words the goodbye goes on without this object, kept alive by the handlers'
        // pointers, so the socket must not be cut here. If close() came first, shut finds closed
        // set and does nothing.
        if (!st_->last) shut(st_, false);
    }

    const char* name() const override { return "web"; }
    void start(TransportEvents events) override {
        st_->ev = std::move(events);
        if (st_->ev.progress) st_->ev.progress();  // the upgrade is done
        if (st_->ev.ready) st_->ev.ready();
        read_next(st_);
    }
    void send(std::string_view text) override {
        if (st_->closed || text.empty()) return;
        st_->outq.emplace_back(text);
        st_->unsent += text.size();
        write_next(st_);
    }
    std::size_t unsent() const override { return st_->unsent; }
    std::size_t kernel_queued() const override {
        return st_->closed ? 0 : socket_out_queue(lowest(st_->ws).socket().native_handle());
    }
    void pause_reading(bool paused) override {
        st_->paused = paused;
        if (!paused) read_next(st_);
    }
    bool char_mode() const override { return true; }
    int width() const override { return st_->width; }
    int height() const override { return st_->height; }
    void close() override { shut(st_, true); }
    terminal::Charset charset_hint() const override { return terminal::Charset::utf8; }
    // The text is written after what waits, then the close frame; the host
    // hears nothing more of the connection.
    void last_words(std::string_view text) override {
        if (st_->closed || st_->last) return;
        send(text);
        st_->last = true;
        st_->ev = {};
        ++transports_closing();
        if (!st_->writing) shut(st_, true);
    }

private:
    // With `polite`, a close frame is sent once nothing is being written;
    // the socket goes when the page answers it or the time-out passes.
    static void shut(const StatePtr& st, bool polite) {
        if (st->closed) return;
        // Set before the socket is touched, so handlers that complete later see it and raise no
        // more events.
        st->closed = true;
        if (polite && !st->writing && st->ws.is_open()) {
            st->ws.async_close(websocket::close_code::normal, [st](const beast::error_code&) { drop(st); });
            return;
        }
        drop(st);
    }

    // Closes the socket at once, ignoring errors. It can run more than once for a connection;
    // clearing last on the first run keeps transports_closing() from being lowered twice.
    static void drop(const StatePtr& st) {
        beast::error_code ec;
        lowest(st->ws).socket().close(ec);
        if (st->last) {
            st->last = false;
            --transports_closing();
        }
    }

    static void end(const StatePtr& st, const std::string& why, bool fault) {
        if (st->closed) return;
        // The callback is copied and the connection shut before the host is told, so anything the
        // host calls from inside ended finds closed already set and returns.
        auto ended = st->ev.ended;
        shut(st, false);
        if (ended) ended(why, fault);
    }

    static void read_next(const StatePtr& st) {
        // At most one read is out at a time, as the stream requires. When paused stops the chain
        // here, pause_reading(false) is what starts it again.
        if (st->closed || st->paused || st->reading) return;
        st->reading = true;
        st->ws.async_read(st->rbuf, [st](const beast::error_code& ec, std::size_t) {
            st->reading = false;
            // Our own closing makes the pending read fail as well; that error must not be reported
            // as the peer hanging up.
            if (st->closed) return;
            // These three are ordinary ways for a browser to leave and are no fault. The cases
            // below pass fault as true, which puts their reason in the audit trail.
            if (ec == websocket::error::closed || ec == asio::error::eof || ec == asio::error::connection_reset)
                return end(st, "hung up", false);
            if (ec == beast::error::timeout) return end(st, "browser did not answer pings", true);
            if (ec == websocket::error::message_too_big) return end(st, "WebSocket message over the size cap", true);
            if (ec == websocket::error::bad_frame_payload) return end(st, "WebSocket text not UTF-8", true);
            if (ec) return end(st, "WebSocket error: " + ec.message(), true);
            if (!st->ws.got_text()) return end(st, "binary WebSocket message from the page", true);
            std::string msg = beast::buffers_to_string(st->rbuf.data());
            // async_read appends to the buffer, so without this the next message would arrive
            // glued to the end of this one.
            st->rbuf.consume(st->rbuf.size());
            if (!take(st, msg)) return end(st, "unknown WebSocket message from the page", true);
            if (st->closed) return;
            read_next(st);
        });
    }

    // One message from the page; false when it is none of ours.
    static bool take(const StatePtr& st, const std::string& msg) {
        if (msg.empty()) return false;
        if (msg[0] == 'd') {
            std::string typed;
            // The fold remembers a trailing CR between messages: "d" with CR followed by "d" with
            // LF gives one CR in all. The second message then yields no text and raises no input
            // event, but still counts as valid.
            st->fold.feed(std::string_view(msg).substr(1), typed);
            if (!typed.empty() && st->ev.input) st->ev.input(typed);
            return true;
        }
        if (msg[0] == 'r') {
            int cols = 0, rows = 0;
            char extra = 0;
            // The %c catches trailing characters: "80,24" converts two items and passes, "80,24x"
            // converts three and is refused, as is a lone "80".
            if (std::sscanf(msg.c_str() + 1, "%d,%d%c", &cols, &rows, &extra) != 2 || cols < 1 || rows < 1 ||
                cols > 10000 || rows > 10000)
                return false;
            st->width = clamp_width(cols);
            // Rows from 256 to 10000 are accepted but stored as 255.
            st->height = std::min(rows, 255);
            if (st->ev.resized) st->ev.resized();
            return true;
        }
        return false;
    }

    static void write_next(const StatePtr& st) {
        if (st->closed || st->writing || st->outq.empty()) return;
        // Joins small pieces to save frames. The test is on the front's size before joining, so
        // the result can pass the limit: three pieces of 10000 become one of 20000 and one of
        // 10000. This may only happen while no write is out, since the erase and the append can
        // move the bytes a write is reading.
        while (st->outq.size() > 1 && st->outq.front().size() < kWriteJoin) {
            std::string next = std::move(st->outq[1]);
            st->outq.erase(st->outq.begin() + 1);
            st->outq.front() += next;
        }
        st->writing = true;
        st->ws.binary(true);
        st->ws.async_write(asio::buffer(st->outq.front()), [st](const beast::error_code& ec, std::size_t) {
            st->writing = false;
            if (st->closed) {
                // Closed politely while this write was out: the close frame goes now.
                if (st->ws.is_open())
                    st->ws.async_close(websocket::close_code::normal, [st](const beast::error_code&) { drop(st); });
                else
                    drop(st);
                return;
            }
            if (ec) return end(st, "write failed", false);
            // The size is taken before the pop and is that of the joined message, so one written
            // event can cover several calls to send.
            const std::size_t n = st->outq.front().size();
            st->unsent -= n;
            st->outq.pop_front();
            if (st->ev.written) st->ev.written(n);
            // Reached after last_words once its text is out; the close waits until then so that
            // the caller still sees the last output.
            if (st->last && st->outq.empty()) return shut(st, true);
            write_next(st);
        });
    }

    StatePtr st_;
};

// -------------------------------------------------------------------- HTTP

template <class Stream>
class Gate : public std::enable_shared_from_this<Gate<Stream>> {
public:
    Gate(std::shared_ptr<WebListener> l, Stream s, std::string addr, std::function<void()> done,
         std::function<void(std::unique_ptr<Transport>)> upgraded)
        : l_(std::move(l)), stream_(std::move(s)), addr_(std::move(addr)), done_(std::move(done)),
          upgraded_(std::move(upgraded)) {}
    // Covers the ways out that have no call of their own, such as a failed handshake, a read error
    // or a refused upgrade: when the last handler lets go of the Gate, done still runs.
    ~Gate() { finish(); }

    // Closed to make room for another: what is under way ends with the socket.
    void cut() {
        beast::error_code ec;
        lowest(stream_).socket().close(ec);
    }

    // Apart from the constructor because shared_from_this works only once a shared_ptr owns the
    // object.
    void handshake_then_read() {
        if constexpr (std::is_same_v<Stream, beast::ssl_stream<beast::tcp_stream>>) {
            lowest(stream_).expires_after(kHttpTimeout);
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](const beast::error_code& ec) {
                                        if (!ec) self->read_request();
                                    });
        } else {
            read_request();
        }
    }

private:
    void finish() {
        if (done_) {
            // Moved out and cleared before the call, so done runs once even though both upgrade
            // and the destructor come here.
            auto d = std::move(done_);
            done_ = nullptr;
            d();
        }
    }

    void read_request() {
        // A parser handles a single message, so each request on a kept-alive connection gets a new
        // one. buf_ stays, as it may already hold the start of the next request.
        parser_.emplace();
        parser_->header_limit(kHeaderMax);
        parser_->body_limit(1024);
        lowest(stream_).expires_after(kHttpTimeout);
        http::async_read(stream_, buf_, *parser_,
                         [self = this->shared_from_this()](const beast::error_code& ec, std::size_t) {
                             if (!ec) self->on_request();
                         });
    }

    void on_request() {
        auto req = parser_->release();
        if (websocket::is_upgrade(req)) return upgrade(std::move(req));
        std::string path(req.target());
        // The query is dropped before the lookup, so "/terminal.js?v=2" finds "/terminal.js".
        if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);
        const auto it = l_->files.find(path);
        auto res = std::make_shared<http::response<http::string_body>>();
        res->version(req.version());
        res->keep_alive(req.keep_alive());
        res->set(http::field::server, "Murmelan");
        res->set("X-Content-Type-Options", "nosniff");
        res->set(http::field::cache_control, "no-cache");
        const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
        if (get && it != l_->files.end()) {
            res->result(http::status::ok);
            res->set(http::field::content_type, it->second.type);
            res->set("Content-Security-Policy",
                     "default-src 'self'; connect-src 'self'; style-src 'self' 'unsafe-inline'; frame-ancestors 'none'");
            res->body() = req.method() == http::verb::head ? std::string() : it->second.body;
            // The length is the file's even for HEAD, whose body is left empty: HEAD reports the
            // size that GET would send.
            res->content_length(it->second.body.size());
        } else {
            res->result(get ? http::status::not_found : http::status::method_not_allowed);
            res->set(http::field::content_type, "text/plain; charset=utf-8");
            res->body() = get ? "Not found.\n" : "Method not allowed.\n";
            res->prepare_payload();
        }
        // The handler captures res because async_write only refers to the message, which must live
        // until the write completes.
        http::async_write(stream_, *res, [self = this->shared_from_this(), res](const beast::error_code& ec, std::size_t) {
            if (ec || !res->keep_alive()) {
                beast::error_code e2;
                lowest(self->stream_).socket().shutdown(tcp::socket::shutdown_send, e2);
                return;
            }
            self->read_request();
        });
    }

    void refuse(http::status status, const std::string& why, unsigned version) {
        audit_refusal(lowest(stream_).get_executor(), why + " from " + addr_);
        auto res = std::make_shared<http::response<http::string_body>>(status, version);
        res->set(http::field::content_type, "text/plain; charset=utf-8");
        res->body() = "Refused.\n";
        res->keep_alive(false);
        res->prepare_payload();
        http::async_write(stream_, *res, [self = this->shared_from_this(), res](const beast::error_code&, std::size_t) {
            beast::error_code ec;
            lowest(self->stream_).socket().shutdown(tcp::socket::shutdown_send, ec);
        });
    }

    void upgrade(http::request<http::string_body> req) {
        std::string path(req.target());
        if (const auto q = path.find('?'); q != std::string::npos) path.resize(q);
        if (path != "/ws") return refuse(http::status::not_found, "upgrade to " + path.substr(0, 60), req.version());
        const std::string origin(req[http::field::origin]);
        if (!origin_accepted(*l_, origin))
            return refuse(http::status::forbidden,
                          "origin \"" + origin.substr(0, 80) + "\" is not the page's own", req.version());
        lowest(stream_).expires_never();
        auto st = std::make_shared<WsState<Stream>>(std::move(stream_));
        st->ws.read_message_max(l_->message_max);
        st->ws.auto_fragment(false);
        websocket::stream_base::timeout t{};
        t.handshake_timeout = kHttpTimeout;
        t.idle_timeout = std::chrono::seconds(l_->ping_seconds);
        t.keep_alive_pings = true;
        st->ws.set_option(t);
        st->ws.set_option(websocket::stream_base::decorator(
            [](websocket::response_type& res) { res.set(http::field::server, "Murmelan"); }));
        auto r = std::make_shared<http::request<http::string_body>>(std::move(req));
        st->ws.async_accept(*r, [self = this->shared_from_this(), st, r](const beast::error_code& ec) {
            if (ec) return;
            self->finish();
            if (self->upgraded_) self->upgraded_(std::make_unique<WsTransport<Stream>>(st));
        });
    }

    std::shared_ptr<WebListener> l_;
    Stream stream_;
    std::string addr_;
    std::function<void()> done_;
    std::function<void(std::unique_ptr<Transport>)> upgraded_;
    beast::flat_buffer buf_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

std::string slurp(const std::string& path, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    *ok = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

std::shared_ptr<WebListener> make_web_listener(const WebOptions& o, std::string* missing, std::string* error) {
    auto l = std::make_shared<WebListener>();
    l->message_max = o.message_max;
    l->ping_seconds = o.ping_seconds;
    l->listen_address = o.listen_address;
    for (const auto& text : o.origins) {
        std::string origin, why;
        if (!canonical_origin(text, &origin, &why)) {
            *error = "web_origin \"" + text + "\": " + why;
            return nullptr;
        }
        l->origins.push_back(origin);
    }
    l->origins_set = !l->origins.empty();
    for (const auto& f : kPageFiles) {
        bool ok = false;
        std::string body = slurp(o.web_dir + "/" + f.path, &ok);
        if (ok)
            l->files[f.url] = {f.type, std::move(body)};
        else
            *missing += (missing->empty() ? "" : ", ") + o.web_dir + "/" + f.path;
    }
    if (!o.tls_cert.empty()) {
        l->tls.emplace(ssl::context::tls_server);
        l->tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                            ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        beast::error_code ec;
        l->tls->use_certificate_chain_file(o.tls_cert, ec);
        if (!ec) l->tls->use_private_key_file(o.tls_key, ssl::context::pem, ec);
        if (ec) {
            *error = "cannot load tls_cert " + o.tls_cert + " / tls_key " + o.tls_key + ": " + ec.message();
            return nullptr;
        }
    }
    return l;
}

bool web_uses_tls(const WebListener& l) { return l.tls.has_value(); }

std::vector<std::string> web_listening(WebListener& l, int port) {
    if (!l.origins_set) l.origins = local_origins(l.listen_address, port, l.tls.has_value());
    return l.origins;
}

std::function<void()> serve_web(const std::shared_ptr<WebListener>& l, tcp::socket sock, const std::string& addr,
                                std::function<void()> done,
                                std::function<void(std::unique_ptr<Transport>)> upgraded) {
    if (l->tls) {
        using S = beast::ssl_stream<beast::tcp_stream>;
        auto g = std::make_shared<Gate<S>>(l, S(beast::tcp_stream(std::move(sock)), *l->tls), addr, std::move(done),
                                           std::move(upgraded));
        g->handshake_then_read();
        return [w = std::weak_ptr<Gate<S>>(g)] {
            if (auto g2 = w.lock()) g2->cut();
        };
    }
    auto g = std::make_shared<Gate<beast::tcp_stream>>(l, beast::tcp_stream(std::move(sock)), addr, std::move(done),
                                                       std::move(upgraded));
    g->handshake_then_read();
    return [w = std::weak_ptr<Gate<beast::tcp_stream>>(g)] {
        if (auto g2 = w.lock()) g2->cut();
    };
}

}  // namespace murm::net
