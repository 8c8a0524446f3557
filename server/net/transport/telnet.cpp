// Telnet over TCP: reads go through the telnet codec (negotiation answers
// straight back to the wire), host output is IAC-escaped, and the bytes
// waiting for the socket are written in order, small pieces joined.
#include "server/net/transport/telnet.h"

#include <array>
#include <deque>

#include "server/net/telnet.h"

namespace murm::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kWriteChunk = 65536;  // most bytes handed to one async_write

const char* telnet_fault(TelnetResult r) {
    switch (r) {
    case TelnetResult::subneg_too_long: return "telnet subnegotiation too long";
    case TelnetResult::too_many_negotiations: return "endless telnet option negotiation";
    case TelnetResult::protocol_error: return "telnet protocol error";
    case TelnetResult::ok: break;
    }
    return "";
}

// The connection's state, shared with the completion handlers so that one
// that runs after the host dropped the transport finds it closed.
struct TelnetState {
    TelnetState(tcp::socket s, std::size_t subneg_max) : sock(std::move(s)), codec(subneg_max) {}
    tcp::socket sock;
    TelnetCodec codec;
    TransportEvents ev;
    std::array<char, 1024> rbuf{};   // what a caller types; a longer paste takes more reads
    std::deque<std::string> wqueue;  // bytes waiting to be written, in order
    std::size_t unsent = 0;          // bytes in wqueue
    bool writing = false;
    bool reading = false;            // an async_read_some is under way
    bool paused = false;             // the host holds reading back
    bool closed = false;
};
using StatePtr = std::shared_ptr<TelnetState>;

void shut(const StatePtr& st) {
    if (st->closed) return;
    st->closed = true;
    boost::system::error_code ec;
    st->sock.shutdown(tcp::socket::shutdown_both, ec);
    st->sock.close(ec);
}

void end(const StatePtr& st, const std::string& why, bool fault) {
    if (st->closed) return;
    auto ended = st->ev.ended;
    shut(st);
    if (ended) ended(why, fault);
}

void write_next(const StatePtr& st) {
    if (st->closed || st->writing || st->wqueue.empty()) return;
    while (st->wqueue.size() > 1 && st->wqueue.front().size() < kWriteChunk) {
        std::string next = std::move(st->wqueue[1]);
        st->wqueue.erase(st->wqueue.begin() + 1);
        st->wqueue.front() += next;
    }
    st->writing = true;
    asio::async_write(st->sock, asio::buffer(st->wqueue.front()),
                      [st](const boost::system::error_code& ec, std::size_t) {
                          st->writing = false;
                          if (st->closed) return;
                          if (ec) return end(st, "write failed", false);
                          const std::size_t n = st->wqueue.front().size();
                          st->unsent -= n;
                          st->wqueue.pop_front();
                          if (st->ev.written) st->ev.written(n);
                          write_next(st);
                      });
}

// Hands the codec's wire bytes to the write queue.
void pump(const StatePtr& st) {
    std::string& w = st->codec.wire();
    if (st->closed || w.empty()) return;
    st->unsent += w.size();
    st->wqueue.push_back(std::move(w));
    w.clear();
    write_next(st);
}

void read_next(const StatePtr& st) {
    if (st->closed || st->paused || st->reading) return;
    st->reading = true;
    st->sock.async_read_some(asio::buffer(st->rbuf), [st](const boost::system::error_code& ec, std::size_t n) {
        st->reading = false;
        if (st->closed) return;
        if (ec) return end(st, ec == asio::error::eof ? "hung up" : ec.message(), false);
        const TelnetResult r = st->codec.feed(st->rbuf.data(), n);
        pump(st);  // negotiation answers
        if (r != TelnetResult::ok) return end(st, telnet_fault(r), true);
        if (st->codec.width_changed() && st->ev.resized) {
            st->ev.resized();
            if (st->closed) return;
        }
        if (st->codec.terminal_changed() && st->ev.terminal) {
            st->ev.terminal();
            if (st->closed) return;
        }
        std::string data;
        data.swap(st->codec.data());
        if (!data.empty() && st->ev.input) {
            st->ev.input(data);
            if (st->closed) return;
        }
        read_next(st);
    });
}

class TelnetTransport final : public Transport {
public:
    TelnetTransport(tcp::socket sock, std::size_t subneg_max)
        : st_(std::make_shared<TelnetState>(std::move(sock), subneg_max)) {}
    ~TelnetTransport() override { shut(st_); }

    const char* name() const override { return "telnet"; }

    void start(TransportEvents events) override {
        st_->ev = std::move(events);
        st_->codec.start();
        pump(st_);
        if (st_->ev.ready) st_->ev.ready();
        read_next(st_);
    }

    void send(std::string_view text) override {
        if (st_->closed) return;
        st_->codec.send(text);
        pump(st_);
    }

    std::size_t unsent() const override { return st_->unsent; }
    std::size_t kernel_queued() const override {
        return st_->closed ? 0 : socket_out_queue(st_->sock.native_handle());
    }
    void pause_reading(bool paused) override {
        st_->paused = paused;
        if (!paused) read_next(st_);
    }
    bool char_mode() const override { return st_->codec.spoke_telnet() && st_->codec.echo_agreed(); }
    int width() const override { return st_->codec.width(); }
    // NAWS carries the rows too; a client that reports none (0) or an
    // impossible count leaves the account's own.
    int height() const override {
        const int h = st_->codec.height();
        return h >= 1 && h <= 255 ? h : kHeightUnknown;
    }
    void close() override { shut(st_); }

    terminal::Charset charset_hint() const override {
        return terminal::detect_charset(st_->codec.charset_answer(), st_->codec.terminal_type());
    }

    void last_words(std::string_view text) override {
        if (st_->closed) return;
        // Queued without starting a write of its own.
        st_->codec.send(text);
        if (!st_->codec.wire().empty()) st_->wqueue.push_back(std::move(st_->codec.wire()));
        st_->codec.wire().clear();
        // The chunk an async_write is sending is already handed to the
        // socket: sent again, the caller would see it twice.
        boost::system::error_code ec;
        st_->sock.non_blocking(true, ec);
        for (std::size_t i = st_->writing ? 1 : 0; i < st_->wqueue.size(); ++i) {
            asio::write(st_->sock, asio::buffer(st_->wqueue[i]), ec);
            if (ec) break;
        }
        st_->wqueue.clear();
        st_->unsent = 0;
        shut(st_);
    }

private:
    StatePtr st_;
};

}  // namespace

std::unique_ptr<Transport> make_telnet_transport(tcp::socket sock, std::size_t subneg_max) {
    return std::make_unique<TelnetTransport>(std::move(sock), subneg_max);
}

}  // namespace murm::net
