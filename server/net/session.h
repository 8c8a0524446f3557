// One caller's connection: its transport (which owns the socket and the
// protocol), where he is in the call (logging in, signing up, on a line),
// and the watch on his unsent output.
#pragma once

#include <boost/asio.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "server/core/host_core.h"
#include "server/net/auth_store.h"
#include "server/net/limits.h"
#include "server/net/line_editor.h"
#include "server/net/terminal/charset.h"
#include "server/net/terminal/keys.h"
#include "server/net/transport/transport.h"

namespace murm::net {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Where a call stands.
enum class Stage {
    connecting,        // the transport has no terminal yet (SSH key exchange, authentication)
    login_userid,      // "User-id:"
    login_password,    // "Password:"
    signup_userid,     // choosing a user-id
    signup_password,   // choosing a password
    signup_again,      // typing it again
    signup_sex,
    signup_age,
    signup_ansi,
    busy,              // a password is being hashed or checked; input is dropped
    online,            // logged on: input goes to the core
    closing,           // output is being flushed before the socket closes
};

// Where a logged-on caller changing his password at the host menu stands.
enum class PasswdStep {
    none,          // not changing it: input goes to the core
    old_password,  // "Old password:"
    new_password,  // "New password:"
    again,         // typing the new one again
    busy,          // the old one is being checked or the new one hashed; input is dropped
};

struct Session {
    Session(std::unique_ptr<Transport> t, const BacklogWatch& watch, const asio::any_io_executor& ex)
        : transport(std::move(t)), backlog(watch), esc_timer(ex) {}

    uint64_t id = 0;                  // never reused
    std::unique_ptr<Transport> transport;
    std::string addr;                 // remote address as text
    int line = -1;                    // the line this connection holds (from logon on)
    bool counted = false;             // counted in the per-address limits
    bool pooled = false;              // counted in the pool of connections not yet logged on
    bool waiting = false;             // pooled, but waiting for a place at the login dialog
    int told_ahead = -1;              // waiting: the number ahead of him he was last told
    bool auth_held = false;           // waiting: a password the transport offered, checked once placed
    bool typed_ahead = false;         // waiting: he was asked for his user-id in the queue
    std::string held_userid;          // waiting: the user-id line he finished there, taken on once placed
    bool logged_on = false;           // the core has a caller on the line
    Stage stage = Stage::connecting;
    LineEditor editor;                // login dialog and line-mode input
    BacklogWatch backlog;             // slow-reader watch
    std::size_t kernel_queued = 0;    // bytes the kernel held for the socket when last asked
    std::size_t written_since_asked = 0;  // bytes handed to the kernel since then
    bool cutting = false;             // cut off as a slow reader: closed once the core returns
    std::string pending_in;           // typing not yet handed on (one line per input pass)
    bool in_round = false;            // queued for the next input pass
    bool read_paused = false;         // the transport reads nothing until pending_in is handed on
    bool closed = false;              // the socket is closed (the session is going away)
    int64_t deadline_ms = 0;          // login must be done by then (steady ms)
    int64_t last_input_ms = 0;        // last typed byte (steady ms)
    int64_t close_by_ms = 0;          // closing: give up flushing then
    int failures = 0;                 // failed passwords on this connection
    std::string userid;               // login: as typed; online: the account's
    std::string secret;               // password typed, kept until hashed (wiped)
    char sex = 0;                     // sign-up answers
    int age = 0;
    bool ansi = true;
    std::deque<std::string> menu_lines;  // lines typed at the host menu, not yet handled
    PasswdStep passwd = PasswdStep::none;  // changing his password at the menu
    std::string passwd_checked;       // the stored hash his old password matched
    bool ready = false;               // the transport has opened the caller's terminal
    bool authed = false;              // the transport authenticated him (SSH): log on at ready
    bool signup_at_ready = false;     // the transport's user name was "new": sign up at ready
    Credentials authed_as;            // who the transport authenticated
    host::ConnectionAudit audit;      // the audit entries he causes, held back past a few a second

    // the terminal
    terminal::Charset charset = terminal::Charset::ascii;  // what his terminal sends and shows
    bool charset_chosen = false;      // he picked it (kept with his account); else detected
    terminal::InputDecoder decoder;   // his typing, in his set
    terminal::KeyDecoder keys;        // terminal keys taken out of it
    asio::steady_timer esc_timer;     // a lone ESC waits this long for the rest
    bool drop_told = false;           // told, in this input line, that characters were left out
    bool line_typed = false;          // characters of this input line were passed on (not all left out)

    // Characters are echoed by us and edited in the core; otherwise the
    // client sends whole lines (netcat, telnet refusing our echo).
    bool char_mode() const { return transport->char_mode(); }
    std::size_t unsent() const { return transport->unsent(); }
};

using SessionPtr = std::shared_ptr<Session>;

}  // namespace murm::net
