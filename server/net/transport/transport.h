// The seam between a caller's protocol and the host: telnet, SSH and the
// browser's WebSocket each own their socket and turn their own bytes into
// the caller's typed bytes and events (window size, password offered,
// hang-up), and the host's output into their own bytes. Everything above
// (lines, login, sign-up, throttles, limits, time-outs, output caps, audit)
// holds a Transport and never asks which one it is.
#pragma once

#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "server/net/terminal/charset.h"

namespace murm::net {

constexpr int kHeightUnknown = 0;  // the client reports no height: the account keeps its own

// What a transport tells the host. Every call is made on the loop thread,
// from inside one of the transport's own completion handlers.
struct TransportEvents {
    // The caller's terminal is open: telnet and WebSocket at once, SSH when
    // the shell is started after authentication.
    std::function<void()> ready;
    // The peer sent protocol bytes that are not typing (telnet options, SSH
    // key exchange and requests, the WebSocket upgrade): it is no silent
    // connection.
    std::function<void()> progress;
    // Bytes the caller typed, line ends folded to one CR.
    std::function<void(std::string& typed)> input;
    // width() or height() changed (NAWS, SSH pty or window change, web resize).
    std::function<void()> resized;
    // charset_hint() changed (telnet's CHARSET and TTYPE answers).
    std::function<void()> terminal;
    // SSH password authentication: the user name and password offered. The
    // host answers with Transport::auth_result.
    std::function<void(const std::string& user, std::string& password)> password;
    // An audit entry on the connection's behalf (a refused request): the
    // host writes the first few of each second and counts the rest.
    std::function<void(const std::string& caption, const std::string& detail)> audit;
    // `bytes` were handed to the kernel; unsent() is smaller by them.
    std::function<void(std::size_t bytes)> written;
    // The connection ended by itself: the peer hung up, the socket failed, or
    // the peer broke the protocol (fault: the reason belongs in the audit
    // trail).
    std::function<void(const std::string& why, bool fault)> ended;
};

class Transport {
public:
    virtual ~Transport() = default;

    // Short name shown in /admin list and the audit trail.
    virtual const char* name() const = 0;
    // Starts the protocol (negotiation, handshake) and reading.
    virtual void start(TransportEvents events) = 0;
    // Host output for the caller: encoded and queued for the socket.
    virtual void send(std::string_view text) = 0;
    // The same for text known to be 7-bit with every CR followed by LF: a
    // transport that would look for bytes to escape may skip looking.
    virtual void send_plain(std::string_view text) { send(text); }
    // Bytes queued and not yet handed to the kernel.
    virtual std::size_t unsent() const = 0;
    // Bytes the kernel still holds for the socket (handed to it, not yet
    // taken by the caller); 0 when it cannot tell or the socket is closed.
    virtual std::size_t kernel_queued() const = 0;
    // While paused, nothing more is read from the socket (the kernel keeps
    // the caller's further typing) and no input event comes; unpaused,
    // reading starts again.
    virtual void pause_reading(bool paused) = 0;
    // Typing arrives a character at a time and the host echoes it; false
    // for clients that send whole lines and echo themselves.
    virtual bool char_mode() const = 0;
    // Answer to events.password. Ignored by transports without it.
    virtual void auth_result(bool /*ok*/) {}
    // Closes the socket now; queued bytes are dropped. No event follows.
    virtual void close() = 0;
    // At shutdown: `text` queued after what is waiting, then close. Telnet
    // makes one try to write it all; SSH and the browser finish writing and
    // close their protocol's way while transports_closing() counts them.
    // An SSH session without a terminal yet (still logging in) sends `text`
    // as its disconnect message, which the client shows.
    virtual void last_words(std::string_view text) = 0;
    // The character set the terminal announced; SSH and browser terminals
    // are UTF-8. The bytes themselves are never converted here.
    virtual terminal::Charset charset_hint() const = 0;

    virtual int width() const = 0;   // columns (clamped as NAWS widths are)
    virtual int height() const = 0;  // rows
};

// Connections the host has let go whose transport is still saying goodbye
// (the last output and a close handshake under way); at shutdown the host
// waits for them, briefly, before its loop ends.
inline int& transports_closing() {
    static int n = 0;
    return n;
}

// What the kernel holds unsent for a socket descriptor (SIOCOUTQ); 0 when
// it cannot tell.
inline std::size_t socket_out_queue(int fd) {
    int queued = 0;
    if (fd < 0 || ::ioctl(fd, SIOCOUTQ, &queued) != 0 || queued < 0) return 0;
    return static_cast<std::size_t>(queued);
}

// Line-end folding for transports that carry a terminal's keystrokes
// (SSH, WebSocket): CR LF, CR NUL, a lone CR and a lone LF each become one CR.
class LineEndFold {
public:
    void feed(std::string_view in, std::string& out) {
        for (const char c : in) {
            if (last_cr_) {
                last_cr_ = false;
                if (c == '\n' || c == '\0') continue;
            }
            if (c == '\r') {
                out.push_back('\r');
                last_cr_ = true;
            } else if (c == '\n') {
                out.push_back('\r');
            } else {
                out.push_back(c);
            }
        }
    }

private:
    bool last_cr_ = false;
};

}  // namespace murm::net
