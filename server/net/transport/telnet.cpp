// Telnet over TCP: reads go through the telnet codec (negotiation answers
// straight back to the wire), host output is IAC-escaped into the
// connection's one growing buffer and handed to the kernel at once with a
// non-blocking write; only what the kernel does not take waits, for the
// socket to become writable.
#include "server/net/transport/telnet.h"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "server/net/telnet.h"

namespace murm::net {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Once this much of the buffer has been written and it is at least half
// of what it holds, the written part is dropped from its front.
constexpr std::size_t kCompactAt = 65536;
constexpr std::size_t kKeptRoom = 4096;  // the most room an empty buffer keeps (a burst's is given back)

const char* telnet_fault(TelnetResult r) {
    switch (r) {
    case TelnetResult::subneg_too_long: return "telnet subnegotiation too long";
    case TelnetResult::too_many_negotiations: return "endless telnet option negotiation";
    case TelnetResult::protocol_error: return "telnet protocol error";
    case TelnetResult::ok: break;
    }
    return "";
}

// The connection's state. The transport owns it; a completion handler
// still pending when the transport goes finds it closed, and the last such
// handler frees it.
struct TelnetState {
    TelnetState(tcp::socket s, std::size_t subneg_max) : sock(std::move(s)), codec(subneg_max) {}
    tcp::socket sock;
    TelnetCodec codec;     // its wire() is the connection's output buffer
    TransportEvents ev;
    std::array<char, 1024> rbuf{};  // what a caller types; a longer paste takes more reads
    std::size_t head = 0;  // bytes at the front of codec.wire() already handed to the kernel
    bool waiting = false;  // the kernel took less than it was given: waiting until it takes more
    bool reading = false;  // an async_read_some is under way
    bool paused = false;   // the host holds reading back
    bool closed = false;
    bool failed = false;   // a write failed: the end is reported from the loop
    bool orphaned = false; // the transport is gone
    int handlers = 0;      // completion handlers not yet run or dropped

    std::size_t unsent() const { return codec.wire().size() - head; }
};

// A completion handler's hold on the state, counted until the handler has
// run or been dropped unrun; the last hold on an orphaned state frees it.
class Hold {
public:
    explicit Hold(TelnetState* st) : st_(st) { ++st_->handlers; }
    Hold(Hold&& o) noexcept : st_(std::exchange(o.st_, nullptr)) {}
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    Hold& operator=(Hold&&) = delete;
    ~Hold() {
        if (st_ != nullptr && --st_->handlers == 0 && st_->orphaned) delete st_;
    }
    TelnetState* get() const { return st_; }
    TelnetState* operator->() const { return st_; }

private:
    TelnetState* st_;
};

void shut(TelnetState* st) {
    if (st->closed) return;
    st->closed = true;
    boost::system::error_code ec;
    st->sock.shutdown(tcp::socket::shutdown_both, ec);
    st->sock.close(ec);
}

void end(TelnetState* st, const std::string& why, bool fault) {
    if (st->closed) return;
    auto ended = st->ev.ended;
    shut(st);
    if (ended) ended(why, fault);
}

void wait_writable(TelnetState* st);

// Hands the buffer's unwritten bytes to the kernel with one non-blocking
// write(2) (the host ignores SIGPIPE); returns how many it took. When it
// takes less than all, the rest waits for the socket to become writable.
// A failed write is reported from the loop, never from inside a send.
std::size_t write_out(TelnetState* st) {
    if (st->closed || st->failed || st->waiting) return 0;
    std::string& w = st->codec.wire();
    std::size_t wrote = 0;
    while (st->head < w.size()) {
        const ssize_t n = ::write(st->sock.native_handle(), w.data() + st->head, w.size() - st->head);
        if (n > 0) {
            st->head += static_cast<std::size_t>(n);
            wrote += static_cast<std::size_t>(n);
            if (st->head < w.size()) break;  // the socket is full: more would only fail
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        st->failed = true;
        asio::post(st->sock.get_executor(), [h = Hold(st)] { end(h.get(), "write failed", false); });
        return wrote;
    }
    if (st->head == w.size()) {
        w.clear();  // its room is kept for the next output, unless a burst made it large
        if (w.capacity() > kKeptRoom) std::string().swap(w);
        st->head = 0;
    } else {
        if (st->head >= kCompactAt && st->head * 2 >= w.size()) {
            w.erase(0, st->head);
            st->head = 0;
        }
        wait_writable(st);
    }
    return wrote;
}

void wait_writable(TelnetState* st) {
    if (st->waiting || st->closed) return;
    st->waiting = true;
    st->sock.async_wait(tcp::socket::wait_write, [h = Hold(st)](const boost::system::error_code& ec) {
        TelnetState* t = h.get();
        t->waiting = false;
        if (t->closed) return;
        if (ec) return end(t, "write failed", false);
        const std::size_t n = write_out(t);
        if (n > 0 && !t->closed && t->ev.written) t->ev.written(n);
    });
}

void read_next(TelnetState* st) {
    if (st->closed || st->paused || st->reading) return;
    st->reading = true;
    st->sock.async_read_some(asio::buffer(st->rbuf), [h = Hold(st)](const boost::system::error_code& ec, std::size_t n) {
        TelnetState* t = h.get();
        t->reading = false;
        if (t->closed) return;
        if (ec) return end(t, ec == asio::error::eof ? "hung up" : ec.message(), false);
        if (n > 0 && t->ev.progress) t->ev.progress();  // no silent connection
        const TelnetResult r = t->codec.feed(t->rbuf.data(), n);
        write_out(t);  // negotiation answers
        if (r != TelnetResult::ok) return end(t, telnet_fault(r), true);
        if (t->codec.width_changed() && t->ev.resized) {
            t->ev.resized();
            if (t->closed) return;
        }
        if (t->codec.terminal_changed() && t->ev.terminal) {
            t->ev.terminal();
            if (t->closed) return;
        }
        std::string data;
        data.swap(t->codec.data());
        if (!data.empty() && t->ev.input) {
            t->ev.input(data);
            if (t->closed) return;
        }
        read_next(t);
    });
}

class TelnetTransport final : public Transport {
public:
    TelnetTransport(tcp::socket sock, std::size_t subneg_max) : st_(new TelnetState(std::move(sock), subneg_max)) {
        boost::system::error_code ec;
        st_->sock.non_blocking(true, ec);
    }
    ~TelnetTransport() override {
        shut(st_);
        st_->ev = {};
        if (st_->handlers == 0) delete st_;
        else st_->orphaned = true;
    }
    TelnetTransport(const TelnetTransport&) = delete;
    TelnetTransport& operator=(const TelnetTransport&) = delete;

    const char* name() const override { return "telnet"; }

    void start(TransportEvents events) override {
        st_->ev = std::move(events);
        st_->codec.start();
        write_out(st_);
        if (st_->ev.ready) st_->ev.ready();
        read_next(st_);
    }

    // Written at once; bytes the kernel takes here are not reported by the
    // written event (unsent() says it all). Text that needs no telnet
    // escaping, with nothing waiting before it, is written from where it
    // is and only what the kernel leaves is copied into the buffer.
    void send(std::string_view text) override {
        if (st_->closed || text.empty()) return;
        if (st_->unsent() == 0 && !st_->waiting && !st_->failed && TelnetCodec::plain(text)) {
            write_now(text);
            return;
        }
        st_->codec.send(text);
        write_out(st_);
    }

    // Nothing in it is escaped: it goes to the socket, or the buffer, as it is.
    void send_plain(std::string_view text) override {
        if (st_->closed || text.empty()) return;
        if (st_->unsent() == 0 && !st_->waiting && !st_->failed) {
            write_now(text);
            return;
        }
        st_->codec.wire().append(text);
        write_out(st_);
    }

    std::size_t unsent() const override { return st_->closed ? 0 : st_->unsent(); }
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

    // One write of what waits and the goodbye, never a byte twice (the
    // buffer's front that the kernel took is already gone from it).
    void last_words(std::string_view text) override {
        if (st_->closed) return;
        st_->codec.send(text);
        std::string& w = st_->codec.wire();
        // What the kernel does not take now is dropped with the connection.
        while (!st_->failed && st_->head < w.size()) {
            const ssize_t n = ::write(st_->sock.native_handle(), w.data() + st_->head, w.size() - st_->head);
            if (n > 0) st_->head += static_cast<std::size_t>(n);
            else if (n < 0 && errno == EINTR) continue;
            else break;
        }
        w.clear();
        st_->head = 0;
        shut(st_);
    }

private:
    // Wire bytes with nothing waiting before them: written from where they
    // are, and only what the kernel leaves is copied into the buffer.
    void write_now(std::string_view text) {
        ssize_t n;
        do n = ::write(st_->sock.native_handle(), text.data(), text.size());
        while (n < 0 && errno == EINTR);
        const bool full = n >= 0 || errno == EAGAIN || errno == EWOULDBLOCK;
        if (n > 0) text.remove_prefix(static_cast<std::size_t>(n));
        if (text.empty()) return;
        st_->codec.wire().append(text);
        // The socket is full: the rest waits. A failure is met again, and
        // reported, by the next write.
        if (full) wait_writable(st_);
        else write_out(st_);
    }

    TelnetState* st_;
};

}  // namespace

std::unique_ptr<Transport> make_telnet_transport(tcp::socket sock, std::size_t subneg_max) {
    return std::make_unique<TelnetTransport>(std::move(sock), subneg_max);
}

}  // namespace murm::net
