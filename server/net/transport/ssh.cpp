// SSH over libssh without a thread per caller: each session is non-blocking
// and its socket is watched by Asio; when the socket is readable (or, with
// output pending, writable) libssh is run until it has nothing more to do.
// libssh's callbacks only note what happened; the host hears of it once
// libssh has returned, so a host routine may close the session safely.
// Password authentication is answered later, when the host has checked the
// password off the loop thread. One session channel with a pty and a shell
// is the caller's terminal; exec, subsystems, forwarding and X11 are refused.
#include "server/net/transport/ssh.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>
#include <libssh/server.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/server.h"
#include "server/net/audit.h"
#include "server/net/telnet.h"

namespace murm::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

struct SshListener {
    ~SshListener() {
        if (bind) ssh_bind_free(bind);
    }
    ssh_bind bind = nullptr;  // holds the host key
};

namespace {

constexpr std::size_t kWriteChunk = 32768;   // most bytes handed to libssh at once
constexpr std::size_t kMaxTyped = 65536;     // typed bytes held before the host takes them
constexpr int kMaxRounds = 64;               // libssh runs per wake-up before yielding the loop
constexpr auto kLinger = std::chrono::seconds(5);  // wait for the client's own hang-up after the channel closes
constexpr auto kDiscardWait = std::chrono::seconds(2);  // reading after the disconnect message, at most
constexpr int kMaxDiscarding = 64;  // connections read that way at once; more are closed at once

int discarding = 0;  // connections being read after their disconnect message
// Refused requests (forwarding, channel opens, exec, env, authentication
// methods other than a password) a session may send in a burst, and one
// more each second after it; past that it is ended. A client's keepalives
// are answered by libssh and never reach the host.
constexpr int kRefusedBurst = 64;

// What the host offers. Key exchange: X25519 only, which costs the loop
// well under a millisecond (finite-field Diffie-Hellman of 4096 bits and
// more took some 90 ms of it, for anyone who connects); no NIST curves.
// Ciphers: AEAD first, then CTR; MACs: encrypt-then-MAC over SHA-2 only (the
// AEAD ciphers carry their own). Host key: the Ed25519 key.
struct AlgorithmList {
    ssh_bind_options_e option;
    const char* what;
    const char* list;
};
constexpr const char* kCiphers =
    "chacha20-poly1305@openssh.com,aes256-gcm@openssh.com,aes128-gcm@openssh.com,aes256-ctr,aes192-ctr,aes128-ctr";
constexpr const char* kMacs = "hmac-sha2-256-etm@openssh.com,hmac-sha2-512-etm@openssh.com";
const AlgorithmList kAlgorithms[] = {
    {SSH_BIND_OPTIONS_KEY_EXCHANGE, "key exchanges", "curve25519-sha256,curve25519-sha256@libssh.org"},
    {SSH_BIND_OPTIONS_HOSTKEY_ALGORITHMS, "host key algorithms", "ssh-ed25519"},
    {SSH_BIND_OPTIONS_CIPHERS_C_S, "ciphers", kCiphers},
    {SSH_BIND_OPTIONS_CIPHERS_S_C, "ciphers", kCiphers},
    {SSH_BIND_OPTIONS_HMAC_C_S, "MACs", kMacs},
    {SSH_BIND_OPTIONS_HMAC_S_C, "MACs", kMacs},
};

std::string fingerprint_of(ssh_key key) {
    ssh_key pub = nullptr;
    unsigned char* hash = nullptr;
    std::size_t hlen = 0;
    std::string out;
    if (ssh_pki_export_privkey_to_pubkey(key, &pub) == SSH_OK &&
        ssh_get_publickey_hash(pub, SSH_PUBLICKEY_HASH_SHA256, &hash, &hlen) == 0) {
        if (char* fp = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, hlen)) {
            out = fp;
            ssh_string_free_char(fp);
        }
    }
    if (hash) ssh_clean_pubkey_hash(&hash);
    if (pub) ssh_key_free(pub);
    return out;
}

// Writes a fresh private key to a new owner-only file.
bool write_new_key(ssh_key key, const std::string& path, std::string* error) {
    char* b64 = nullptr;
    if (ssh_pki_export_privkey_base64(key, nullptr, nullptr, nullptr, &b64) != SSH_OK) {
        *error = "cannot export the new SSH host key";
        return false;
    }
    const std::string text = b64;
    ssh_string_free_char(b64);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot create " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) &&
                    ::fsync(fd) == 0;
    ::close(fd);
    if (!ok) {
        ::unlink(path.c_str());
        *error = "cannot write " + path;
    }
    return ok;
}

struct SshState {
    ~SshState() {
        if (pending_auth) ssh_message_free(pending_auth);
        if (session) ssh_free(session);  // frees the channel too
    }
    tcp::socket sock;                 // watched by Asio; libssh works on a duplicate of its descriptor
    ssh_session session = nullptr;
    ssh_channel channel = nullptr;    // the caller's session channel
    ssh_channel_callbacks_struct cb{};
    std::shared_ptr<SshListener> listener;
    std::string addr;
    TransportEvents ev;
    bool kex_done = false;
    bool authed = false;
    ssh_message pending_auth = nullptr;  // a password request the host is checking
    bool pty = false;                 // a pty was requested: the client sends keystrokes
    bool shell = false;               // the shell was started
    bool ready_told = false;
    bool resized = false;             // pty or window change since the host last heard
    bool eof = false;                 // the client ended the channel
    std::string typed;                // channel data not yet passed on
    LineEndFold fold;
    std::deque<std::string> outq;     // host output not yet handed to libssh
    std::size_t unsent = 0;           // bytes in outq
    int width = 80, height = kHeightUnknown;
    bool read_wait = false, write_wait = false, posted = false;
    bool paused = false;              // the host holds reading back: typing waits, the socket is not watched for it
    bool closed = false;              // the host is done with the session
    bool lingering = false;           // closed, waiting for the client to hang up
    bool close_sent = false;          // the exit status and the channel's close are sent
    bool gone = false;                // the socket is closed
    std::unique_ptr<asio::steady_timer> linger;
    bool asked_methods = false;       // an authentication request was answered with the methods
    int refusals_left = kRefusedBurst;  // refused requests it may still send now
    std::chrono::steady_clock::time_point refusals_at = std::chrono::steady_clock::now();  // last refill

    explicit SshState(tcp::socket s) : sock(std::move(s)) {}
};
using StatePtr = std::shared_ptr<SshState>;

void run(const StatePtr& st);

// After the disconnect message: what the client still sends (a flood of
// requests, say) is read and dropped until it hangs up, for kDiscardWait at
// most, so that closing with its bytes unread does not reset the
// connection before the client has read why it ends.
void discard_until_eof(const StatePtr& st, const std::shared_ptr<asio::steady_timer>& timer) {
    auto buf = std::make_shared<std::array<char, 4096>>();
    st->sock.async_read_some(asio::buffer(*buf), [st, timer, buf](const boost::system::error_code& ec, std::size_t) {
        if (!ec) return discard_until_eof(st, timer);
        --discarding;
        timer->cancel();
        boost::system::error_code ignored;
        st->sock.close(ignored);
    });
}

// Drops the connection: a disconnect message unless the client has gone.
void finish(const StatePtr& st) {
    if (st->gone) return;
    st->gone = true;
    if (st->lingering) --transports_closing();
    if (st->linger) st->linger->cancel();
    boost::system::error_code ec;
    if (st->session && !(ssh_get_status(st->session) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
        ssh_disconnect(st->session);  // sends a disconnect message without waiting; closes libssh's descriptor
        if (discarding < kMaxDiscarding) {
            st->sock.shutdown(tcp::socket::shutdown_send, ec);
            if (!ec) {
                ++discarding;
                auto timer = std::make_shared<asio::steady_timer>(st->sock.get_executor(), kDiscardWait);
                timer->async_wait([st](const boost::system::error_code& e) {
                    boost::system::error_code ignored;
                    if (!e) st->sock.close(ignored);
                });
                return discard_until_eof(st, timer);
            }
        }
    } else if (st->session) {
        ssh_silent_disconnect(st->session);
    }
    st->sock.close(ec);
}

void write_out(const StatePtr& st);

void send_close(const StatePtr& st) {
    st->close_sent = true;
    ssh_channel_request_send_exit_status(st->channel, 0);
    ssh_channel_send_eof(st->channel);
    ssh_channel_close(st->channel);
}

// What the host queued before it let go (its last words) is written first,
// then the channel is closed. After the channel's close: libssh takes the client's answers (the close,
// window adjusts, late typing, thrown away) until the client hangs up, so the
// socket is never closed with the client's packets unread. Closing it then
// makes the kernel reset the connection, and the client's own disconnect
// fails with a broken pipe.
void drain(const StatePtr& st) {
    if (st->gone) return;
    for (int i = 0; i < kMaxRounds; ++i) {
        ssh_message msg = ssh_message_get(st->session);
        if (!msg) break;
        ssh_message_reply_default(msg);
        ssh_message_free(msg);
    }
    st->typed.clear();
    if (!st->close_sent) {
        write_out(st);
        if (st->gone) return;
        if (st->outq.empty()) send_close(st);
    }
    ssh_blocking_flush(st->session, 0);
    if (ssh_get_status(st->session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) return finish(st);
    if (!st->read_wait) {
        st->read_wait = true;
        st->sock.async_wait(tcp::socket::wait_read, [st](const boost::system::error_code& ec) {
            st->read_wait = false;
            if (!ec) drain(st);
        });
    }
    if ((ssh_get_poll_flags(st->session) & SSH_WRITE_PENDING) && !st->write_wait) {
        st->write_wait = true;
        st->sock.async_wait(tcp::socket::wait_write, [st](const boost::system::error_code& ec) {
            st->write_wait = false;
            if (!ec) drain(st);
        });
    }
}

// Ends the session as the host sees it. A caller with a terminal gets what
// is queued for him when `keep_queue` (else it is dropped), the exit status
// and the channel's close, then a short wait for his client to hang up;
// anything else is dropped at once.
void shut(const StatePtr& st, bool keep_queue = false) {
    if (st->closed) return;
    st->closed = true;
    if (!keep_queue || !st->shell) {
        st->outq.clear();
        st->unsent = 0;
    }
    if (st->channel && ssh_channel_is_open(st->channel) &&
        !(ssh_get_status(st->session) & (SSH_CLOSED | SSH_CLOSED_ERROR))) {
        st->lingering = true;
        ++transports_closing();
        st->linger = std::make_unique<asio::steady_timer>(st->sock.get_executor(), kLinger);
        st->linger->async_wait([st](const boost::system::error_code& ec) {
            if (!ec) finish(st);
        });
        return drain(st);
    }
    finish(st);
}

void end(const StatePtr& st, const std::string& why, bool fault) {
    if (st->closed) return;
    auto ended = st->ev.ended;
    shut(st);
    if (ended) ended(why, fault);
}

// An entry on the connection's behalf: the host holds back a flood of them.
void audit(const StatePtr& st, const std::string& caption, const std::string& detail) {
    if (st->ev.audit)
        st->ev.audit(caption, detail);
    else
        net::audit(caption, detail);
}

// A request was refused (and answered): audited when `what` says what it
// was, and counted; a session that keeps sending them is ended, the client
// told why.
void refused(const StatePtr& st, const std::string& what) {
    if (!what.empty()) audit(st, "Host: SSH request refused", what + " from " + st->addr);
    const auto now = std::chrono::steady_clock::now();
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(now - st->refusals_at);
    st->refusals_left = static_cast<int>(std::min<int64_t>(kRefusedBurst, st->refusals_left + whole.count()));
    st->refusals_at = st->refusals_left == kRefusedBurst ? now : st->refusals_at + whole;
    if (--st->refusals_left >= 0 || st->closed) return;
    ssh_session_set_disconnect_message(st->session, "Too many refused requests");
    end(st, "too many refused SSH requests", true);
}

// libssh's channel callbacks: they note what happened.
int on_data(ssh_session, ssh_channel, void* data, uint32_t len, int, void* self) {
    auto* st = static_cast<SshState*>(self);
    if (st->typed.size() + len > kMaxTyped) len = static_cast<uint32_t>(kMaxTyped - st->typed.size());
    st->fold.feed(std::string_view(static_cast<const char*>(data), len), st->typed);
    return static_cast<int>(len);
}
void on_eof(ssh_session, ssh_channel, void* self) { static_cast<SshState*>(self)->eof = true; }
void on_close(ssh_session, ssh_channel, void* self) { static_cast<SshState*>(self)->eof = true; }
// The session channel's requests: a pty (its size), the shell, window
// changes. True when granted; exec, subsystems (sftp), X11 and agent
// forwarding are not.
bool channel_request(const StatePtr& st, ssh_message msg, int sub) {
    // libssh marks these accessors as old in favour of channel callbacks,
    // which it runs only for sessions with server callbacks, and those would
    // answer password authentication before the host has checked it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    switch (sub) {
    case SSH_CHANNEL_REQUEST_PTY:
        if (st->pty || st->shell) return false;
        st->pty = true;
        [[fallthrough]];
    case SSH_CHANNEL_REQUEST_WINDOW_CHANGE: {
        const int w = ssh_message_channel_request_pty_width(msg);
        const int h = ssh_message_channel_request_pty_height(msg);
        st->width = clamp_width(w);
        st->height = h > 0 ? std::min(h, 255) : kHeightUnknown;
        st->resized = true;
        return true;
    }
#pragma GCC diagnostic pop
    case SSH_CHANNEL_REQUEST_SHELL:
        if (st->shell) return false;
        st->shell = true;
        return true;
    default: return false;
    }
}

// What a refused request was, for the audit trail; "" for those not worth
// an entry: authentication methods (the failed logins have their own) and
// environment variables, which clients send unasked.
std::string refused_what(ssh_message msg, int type, int sub) {
    switch (type) {
    case SSH_REQUEST_AUTH: return "";
    case SSH_REQUEST_CHANNEL_OPEN: return "channel open type " + std::to_string(sub);
    case SSH_REQUEST_GLOBAL: return "global request (forwarding) type " + std::to_string(sub);
    case SSH_REQUEST_CHANNEL:
        if (sub == SSH_CHANNEL_REQUEST_ENV) return "";
        if (sub == SSH_CHANNEL_REQUEST_EXEC) return "exec";
        if (sub == SSH_CHANNEL_REQUEST_SUBSYSTEM) {
            const char* name = ssh_message_channel_request_subsystem(msg);
            return std::string("subsystem ") + (name ? name : "");
        }
        return "channel request (X11, agent or other) type " + std::to_string(sub);
    default: return "message type " + std::to_string(type);
    }
}

// Every request libssh hands over as a message: authentication, channel
// opens, and the requests no callback took (X11, agent, forwarding, env).
void handle(const StatePtr& st, ssh_message msg) {
    const int type = ssh_message_type(msg);
    const int sub = ssh_message_subtype(msg);
    if (type == SSH_REQUEST_AUTH && !st->authed && !st->pending_auth &&
        (sub == SSH_AUTH_METHOD_PASSWORD || sub == SSH_AUTH_METHOD_NONE)) {
        const char* user = ssh_message_auth_user(msg);
        const std::string name = user ? user : "";
        // libssh marks the message form of password authentication as old;
        // its callback form must answer at once, and the host answers only
        // once the password has been checked off the loop thread.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
        const char* pw = sub == SSH_AUTH_METHOD_PASSWORD ? ssh_message_auth_password(msg) : nullptr;
#pragma GCC diagnostic pop
        // Without a password only "new" may come in (to sign up).
        if ((pw || sameas(name.c_str(), "NEW")) && st->ev.password) {
            st->pending_auth = msg;
            std::string password = pw ? pw : "";
            st->ev.password(name, password);  // answered now or later by auth_result
            return;
        }
    }
    if (type == SSH_REQUEST_AUTH) {
        ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_PASSWORD);
        ssh_message_reply_default(msg);
        // The first "none" of a client that does not know the methods yet
        // is no refusal worth counting; any other is.
        if (sub != SSH_AUTH_METHOD_NONE || st->asked_methods) refused(st, "");
        st->asked_methods = true;
    } else if (type == SSH_REQUEST_CHANNEL_OPEN && sub == SSH_CHANNEL_SESSION && st->authed && !st->channel) {
        st->channel = ssh_message_channel_request_open_reply_accept(msg);
        if (st->channel) {
            st->cb.userdata = st.get();
            st->cb.channel_data_function = on_data;
            st->cb.channel_eof_function = on_eof;
            st->cb.channel_close_function = on_close;
            ssh_callbacks_init(&st->cb);
            ssh_set_channel_callbacks(st->channel, &st->cb);
        }
    } else if (type == SSH_REQUEST_CHANNEL && st->channel && ssh_message_channel_request_channel(msg) == st->channel &&
               channel_request(st, msg, sub)) {
        ssh_message_channel_request_reply_success(msg);
    } else if (type == SSH_REQUEST_SERVICE) {
        ssh_message_reply_default(msg);  // accepted: the service is user authentication
    } else {
        const std::string what = refused_what(msg, type, sub);
        ssh_message_reply_default(msg);
        refused(st, what);
    }
    ssh_message_free(msg);
}

// Hands queued output to libssh as far as the channel's window and its own
// buffer allow.
void write_out(const StatePtr& st) {
    std::size_t wrote = 0;
    while ((!st->closed || st->lingering) && st->channel && st->shell && !st->outq.empty()) {
        if (ssh_get_poll_flags(st->session) & SSH_WRITE_PENDING) break;  // libssh still holds bytes
        const uint32_t window = ssh_channel_window_size(st->channel);
        if (window == 0) break;  // wait for the client's window adjust
        std::string& front = st->outq.front();
        const std::size_t n = std::min<std::size_t>({front.size(), window, kWriteChunk});
        const int rc = ssh_channel_write(st->channel, front.data(), static_cast<uint32_t>(n));
        if (rc < 0) {
            if (st->closed) return finish(st);
            return end(st, std::string("SSH write failed: ") + ssh_get_error(st->session), false);
        }
        if (rc == 0) break;
        front.erase(0, static_cast<std::size_t>(rc));
        st->unsent -= static_cast<std::size_t>(rc);
        if (front.empty()) st->outq.pop_front();
        wrote += static_cast<std::size_t>(rc);
    }
    if (wrote > 0 && !st->closed && st->ev.written) st->ev.written(wrote);
}

bool readable_now(const StatePtr& st) {
    pollfd p{st->sock.native_handle(), POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// Waits for the socket: readable unless the host holds reading back,
// writable while libssh or the queue holds output.
void arm(const StatePtr& st) {
    if (st->closed) return;
    if (!st->read_wait && !st->paused) {
        st->read_wait = true;
        st->sock.async_wait(tcp::socket::wait_read, [st](const boost::system::error_code& ec) {
            st->read_wait = false;
            if (!ec) run(st);
        });
    }
    const bool want_write = (ssh_get_poll_flags(st->session) & SSH_WRITE_PENDING) ||
                            (!st->outq.empty() && st->shell);
    if (want_write && !st->write_wait) {
        st->write_wait = true;
        st->sock.async_wait(tcp::socket::wait_write, [st](const boost::system::error_code& ec) {
            st->write_wait = false;
            if (!ec) run(st);
        });
    }
}

void post_run(const StatePtr& st) {
    if (st->posted || st->closed) return;
    st->posted = true;
    asio::post(st->sock.get_executor(), [st] {
        st->posted = false;
        run(st);
    });
}

// Session ended by libssh: a client that hung up, or one that broke the
// protocol (a fault worth an audit entry).
bool check_alive(const StatePtr& st) {
    const int status = ssh_get_status(st->session);
    if (!(status & (SSH_CLOSED | SSH_CLOSED_ERROR))) return true;
    const std::string err = ssh_get_error(st->session);
    const bool hung_up = err.empty() || err.find("disconnected") != std::string::npos ||
                         err.find("closed") != std::string::npos;
    end(st, hung_up ? "hung up" : "SSH error: " + err, !hung_up);
    return false;
}

void run(const StatePtr& st) {
    if (st->closed) {
        if (st->lingering) drain(st);  // a wait armed before the close
        return;
    }
    for (int round = 0; round < kMaxRounds && !st->closed; ++round) {
        if (!st->kex_done) {
            const int rc = ssh_handle_key_exchange(st->session);
            if (rc == SSH_AGAIN) {
                if (!check_alive(st)) return;
                if (readable_now(st)) continue;
                return arm(st);
            }
            if (rc != SSH_OK)
                return end(st, std::string("SSH key exchange failed: ") + ssh_get_error(st->session), true);
            st->kex_done = true;
            if (st->ev.progress) st->ev.progress();  // the handshake moves on
        }
        while (!st->closed) {
            ssh_message msg = ssh_message_get(st->session);
            if (!msg) break;
            if (st->ev.progress) st->ev.progress();
            handle(st, msg);
        }
        if (st->closed || !check_alive(st)) return;
        // What the callbacks noted goes to the host now; any of it may close us.
        if (st->shell && !st->ready_told) {
            st->ready_told = true;
            if (st->ev.ready) st->ev.ready();
            if (st->closed) return;
        }
        if (st->resized && st->ready_told) {
            st->resized = false;
            if (st->ev.resized) st->ev.resized();
            if (st->closed) return;
        }
        if (!st->typed.empty() && st->ready_told && !st->paused) {
            std::string typed;
            typed.swap(st->typed);
            if (st->ev.input) st->ev.input(typed);
            if (st->closed) return;
        }
        if (st->eof) return end(st, "hung up", false);
        write_out(st);
        if (st->closed) return;
        ssh_blocking_flush(st->session, 0);
        if (st->paused || !readable_now(st)) return arm(st);
    }
    // Still busy: other connections get their turn first.
    post_run(st);
}

class SshTransport final : public Transport {
public:
    explicit SshTransport(StatePtr st) : st_(std::move(st)) {}
    ~SshTransport() override { shut(st_); }

    const char* name() const override { return "ssh"; }
    void start(TransportEvents events) override {
        st_->ev = std::move(events);
        post_run(st_);
    }
    void send(std::string_view text) override {
        // Nothing is shown before the terminal exists (a refusal then is the
        // closed connection and the audit entry).
        if (st_->closed || !st_->shell || text.empty()) return;
        st_->outq.emplace_back(text);
        st_->unsent += text.size();
        write_out(st_);
        arm(st_);
    }
    std::size_t unsent() const override { return st_->unsent; }
    std::size_t kernel_queued() const override {
        return st_->closed ? 0 : socket_out_queue(st_->sock.native_handle());
    }
    // Paused, the typing libssh hands over waits in `typed` (its cap holds
    // the rest in libssh and the channel window); unpaused, it goes on.
    void pause_reading(bool paused) override {
        st_->paused = paused;
        if (!paused) post_run(st_);
    }
    bool char_mode() const override { return st_->pty; }
    int width() const override { return st_->width; }
    int height() const override { return st_->height; }
    void close() override { shut(st_); }
    terminal::Charset charset_hint() const override { return terminal::Charset::utf8; }
    void last_words(std::string_view text) override {
        if (st_->closed) return;
        if (!st_->shell) {
            // No terminal to show it: the disconnect message says it, on one line.
            std::string line;
            for (const char c : text)
                if (c != '\r' && c != '\n') line.push_back(c);
            ssh_session_set_disconnect_message(st_->session, line.c_str());
        }
        send(text);
        shut(st_, true);
    }

    void auth_result(bool ok) override {
        ssh_message msg = st_->pending_auth;
        if (!msg || st_->closed) return;
        st_->pending_auth = nullptr;
        if (ok) {
            st_->authed = true;
            ssh_message_auth_reply_success(msg, 0);
        } else {
            ssh_message_auth_set_methods(msg, SSH_AUTH_METHOD_PASSWORD);
            ssh_message_reply_default(msg);
        }
        ssh_message_free(msg);
        // More may have arrived meanwhile (the channel open, typing).
        post_run(st_);
    }

private:
    StatePtr st_;
};

}  // namespace

std::shared_ptr<SshListener> make_ssh_listener(const std::string& data_dir, std::string* fingerprint,
                                               std::string* error) {
    static std::once_flag once;
    std::call_once(once, [] { ssh_init(); });
    const std::string path = data_dir + "/ssh_host_ed25519_key";
    ssh_key key = nullptr;
    struct stat sb {};
    if (::lstat(path.c_str(), &sb) == 0) {
        if (!S_ISREG(sb.st_mode) || (sb.st_mode & 077)) {
            *error = path + " must be a file only its owner can read (chmod 600)";
            return nullptr;
        }
        if (ssh_pki_import_privkey_file(path.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK ||
            ssh_key_type(key) != SSH_KEYTYPE_ED25519) {
            if (key) ssh_key_free(key);
            *error = "cannot read the SSH host key " + path;
            return nullptr;
        }
    } else {
        if (ssh_pki_generate(SSH_KEYTYPE_ED25519, 0, &key) != SSH_OK) {
            *error = "cannot make an SSH host key";
            return nullptr;
        }
        if (!write_new_key(key, path, error)) {
            ssh_key_free(key);
            return nullptr;
        }
    }
    *fingerprint = fingerprint_of(key);
    auto l = std::make_shared<SshListener>();
    l->bind = ssh_bind_new();
    // The bind takes the key.
    if (!l->bind || ssh_bind_options_set(l->bind, SSH_BIND_OPTIONS_IMPORT_KEY, key) != SSH_OK) {
        ssh_key_free(key);
        *error = "cannot set up the SSH server";
        return nullptr;
    }
    // The algorithms are ours alone: libssh's system-wide server
    // configuration is not read, so it cannot bring back what is left out.
    const bool no = false;
    if (ssh_bind_options_set(l->bind, SSH_BIND_OPTIONS_PROCESS_CONFIG, &no) != SSH_OK) {
        *error = "cannot set up the SSH server: " + std::string(ssh_get_error(l->bind));
        return nullptr;
    }
    for (const auto& a : kAlgorithms) {
        if (ssh_bind_options_set(l->bind, a.option, a.list) != SSH_OK) {
            *error = std::string("cannot set the SSH ") + a.what + " " + a.list + ": " + ssh_get_error(l->bind);
            return nullptr;
        }
    }
    return l;
}

std::unique_ptr<Transport> make_ssh_transport(const std::shared_ptr<SshListener>& listener, tcp::socket sock,
                                              const std::string& addr, std::string* why) {
    const int fd = ::fcntl(sock.native_handle(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        *why = std::string("cannot duplicate the socket: ") + std::strerror(errno);
        return nullptr;
    }
    auto st = std::make_shared<SshState>(std::move(sock));
    st->listener = listener;
    st->addr = addr;
    st->session = ssh_new();
    if (!st->session || ssh_bind_accept_fd(listener->bind, st->session, fd) != SSH_OK) {
        *why = std::string("cannot start an SSH session: ") +
               (st->session ? ssh_get_error(listener->bind) : "out of memory");
        if (!st->session) ::close(fd);
        return nullptr;
    }
    ssh_set_blocking(st->session, 0);
    return std::make_unique<SshTransport>(std::move(st));
}

}  // namespace murm::net
