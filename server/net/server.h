// The host server: one Boost.Asio event loop on one thread that accepts
// callers by telnet, SSH and the browser's WebSocket, feeds their typing to
// the host core, writes the core's output back, runs the core's timers and
// polling, stops on SIGTERM, SIGINT or SIGHUP and reopens the audit trail on
// SIGUSR1. Password hashing runs on worker threads whose results are posted
// back to the loop; nothing else leaves the loop thread.
#pragma once

#include <boost/asio.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "server/link/irc_link.h"
#include "server/net/accounts.h"
#include "server/net/admin.h"
#include "server/net/auth_store.h"
#include "server/net/datadir.h"
#include "server/net/limits.h"
#include "server/net/password.h"
#include "server/net/session.h"
#include "server/net/settings.h"

namespace murm::net {

struct SshListener;
struct WebListener;

class Server {
public:
    explicit Server(HostSettings settings);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Starts everything, serves until a stop signal, shuts down. Returns the
    // process exit code (0 after a clean stop).
    int run();

private:
    // The tests drive the event loop one handler at a time.
    friend class ServerTestAccess;

    // start-up and shutdown (server.cpp)
    bool start(std::string* error);
    void shutdown();
    void end_loop_after_goodbyes(std::chrono::steady_clock::time_point until);
    void wait_signal();
    bool listen_on(tcp::acceptor& acceptor, int port, const char* what, std::string* error);
    void accept_next();
    void on_accept(tcp::socket sock);
    bool start_ssh(std::string* error);   // listeners.cpp
    bool start_web(std::string* error);   // listeners.cpp
    void accept_on(tcp::acceptor& acceptor, std::function<void(tcp::socket, const std::string&)> take);
    void ssh_accept_next();
    void web_accept_next();
    void stop_listeners();
    // A new connection, by whatever transport, joins the pool of connections
    // not yet logged on and its transport starts; refused ones are told,
    // audited and closed.
    void admit(std::unique_ptr<Transport> t, const std::string& addr);
    bool admitted(const SessionPtr& s);
    static std::string address_text(const tcp::endpoint& remote);
    // Refused connections are audited one by one up to a number a second;
    // the rest are counted and audited together by the housekeeping.
    void audit_refusal(const std::string& detail);
    void audit_connect(const SessionPtr& s);  // the same for admitted connections
    // The same for other floods of entries (connections put out, sources penalised).
    struct AuditBudget {
        const char* caption;   // of each entry
        const char* summary;   // of the count of the rest, once a second
        int audited = 0;       // audited one by one this second
        int counted = 0;       // beyond those, not yet audited
    };
    void audit_limited(AuditBudget& b, const std::string& detail);
    // Admission: the pool's verdicts carried out; progress of a connection
    // not yet logged on; penalties of its source.
    void carry_out(const AdmissionPool::Verdict& v);
    void place_promoted(const std::vector<uint64_t>& ids);
    void progressed(const SessionPtr& s, Progress p);
    void penalise(const std::string& addr, int seconds, const char* what);
    std::string source_of(const std::string& addr) const;
    bool exempt(const std::string& addr) const;
    void begin_dialog(const SessionPtr& s);  // his terminal is open and he holds a place
    void tell_waiting(const SessionPtr& s);
    void prompt_waiting(const SessionPtr& s);  // the user-id prompt again, with what he typed so far
    void wire_front_end();
    void core_disconnect(int line);    // the core asks for the line's connection to be closed
    void core_back_to_menu(int line);  // the core sends the line's caller back to the menu
    void start_link();                 // the IRC link of the link settings, when there are any

    // connection I/O (server_io.cpp)
    TransportEvents events_for(uint64_t id);
    void on_ready(const SessionPtr& s);
    void on_input(const SessionPtr& s, std::string& data);
    void on_resized(const SessionPtr& s);
    void on_written(const SessionPtr& s, std::size_t bytes);  // bytes handed to the kernel
    void on_transport_password(const SessionPtr& s, const std::string& user, std::string& password);
    // In his set, through the transport; `plain`: the text is known to be
    // 7-bit with every CR followed by LF.
    void send_raw(Session& s, std::string_view text, bool plain = false);
    void send_raw(const SessionPtr& s, std::string_view text) { send_raw(*s, text); }
    void typed(const SessionPtr& s, const std::string& bytes);   // decoded typing of a caller on a line
    void typed_events(const SessionPtr& s, std::vector<terminal::KeyEvent>& events);
    void arm_esc_timer(const SessionPtr& s);
    void update_charset(const SessionPtr& s);  // from what his terminal said, unless he chose
    void output_full(int line, std::string& bytes);  // the core's buffer for the line is full
    // Our queue and the kernel's past the caps; the kernel asked when it matters (or always).
    bool backlog_over(Session& s, bool always = false);
    void cut_off(Session& s, const std::string& detail);  // a slow reader, closed once the core returns
    void queue_input(const SessionPtr& s);  // he has typing waiting for the next input pass
    void input_pass();                      // one line of each waiting caller, then their output
    void passwd_typed(const SessionPtr& s, const std::string& bytes);  // typing in the password change
    void flush_lines();
    void flush_line(Session& s);
    void flush_line(const SessionPtr& s) { flush_line(*s); }
    void close_session(const SessionPtr& s, const std::string& why, bool flush);
    // An audit entry a connection caused: past a few a second they are
    // counted, and audit_counts (housekeeping, the close) writes the counts.
    void audit_for(Session& s, const std::string& caption, const std::string& detail);
    void audit_counts(Session& s);
    void finish_close(const SessionPtr& s);
    void housekeeping();
    void reschedule_core();
    void run_core();
    int64_t now_ms() const;
    const SessionPtr& by_line(int line) const;  // null when nobody holds it
    SessionPtr by_id(uint64_t id) const;

    // login dialog (login.cpp)
    void greet(const SessionPtr& s);
    void login_bytes(const SessionPtr& s, const std::string& bytes);
    void login_line(const SessionPtr& s, std::string text);
    void prompt(const SessionPtr& s, Stage stage);
    void check_password(const SessionPtr& s);
    void on_checked(uint64_t id, bool ok, bool rehash);
    bool signup_allowed(const SessionPtr& s);  // false: refused, with a message and an audit entry
    void finish_signup(const SessionPtr& s);
    void on_signup_hash(uint64_t id, std::string hash);
    // Gives the caller a line and logs him on; a caller for whom no line is
    // free is told so and disconnected.
    void log_on(const SessionPtr& s, const Credentials& c, bool new_account = false);
    bool take_line(const SessionPtr& s);  // lowest free line; false when all are busy
    void leave_pool(const SessionPtr& s);

    // host menu (menu.cpp)
    void show_menu(const SessionPtr& s);
    void show_prompt(const SessionPtr& s);  // the menu's prompt alone
    void menu_typed(int line, const std::string& text);
    void drain_menu(const SessionPtr& s);
    void menu_line(const SessionPtr& s, const std::string& text);
    void sysop_command(const SessionPtr& s, const std::string& rest);
    void charset_command(const SessionPtr& s, const std::vector<std::string>& words);
    bool is_sysop(const SessionPtr& s) const;
    void say(const SessionPtr& s, const std::string& text);  // to a caller on a line
    int line_of_user(const std::string& userid) const;
    void refresh_line(int line, const std::string& userid);

    // a caller's own password change at the host menu (passwd.cpp)
    void start_passwd(const SessionPtr& s);
    void passwd_bytes(const SessionPtr& s, const std::string& bytes);
    void passwd_line(const SessionPtr& s, std::string text);
    void passwd_check_old(const SessionPtr& s);
    void on_passwd_checked(uint64_t id, bool ok, const std::string& hash);
    void on_passwd_hash(uint64_t id, std::string hash);
    void end_passwd(const SessionPtr& s, const std::string& text);  // back at the menu's prompt

    HostSettings settings_;
    HashParams params_;
    asio::io_context ioc_{1};  // one thread runs it (workers only post to it)
    std::optional<asio::thread_pool> workers_;  // password hashing
    tcp::acceptor acceptor_{ioc_};
    tcp::acceptor ssh_acceptor_{ioc_};
    tcp::acceptor web_acceptor_{ioc_};
    std::shared_ptr<SshListener> ssh_;   // host key and the SSH server's settings
    std::shared_ptr<WebListener> web_;   // the page, the TLS context
    asio::signal_set signals_{ioc_};
    asio::steady_timer core_timer_{ioc_};       // next core timer or polling cycle
    asio::steady_timer house_timer_{ioc_};      // once a second: time-outs, slow readers
    asio::steady_timer stop_timer_{ioc_};       // at shutdown: the goodbyes still being written
    DataDirLock lock_;
    AuthStore store_;
    std::optional<Accounts> accounts_;
    AddressLimits addr_limits_;
    AdmissionPool pool_;                        // connections not yet logged on
    SourcePenalties penalties_;                 // sources refused for a while
    AddressLimits page_limits_;                 // HTTP connections for the page's files, per address
    std::map<uint64_t, std::function<void()>> page_conns_;  // HTTP connections by age: each one's closer
    uint64_t next_page_id_ = 1;
    AuditBudget evictions_audit_{"Host: connection put out", "Host: connections put out"};
    AuditBudget penalties_audit_{"Host: source penalised", "Host: sources penalised"};
    AuditBudget page_audit_{"Host: page connection refused", "Host: page connections refused"};
    int refusals_audited_ = 0;                  // refusals audited one by one this second
    int refusals_counted_ = 0;                  // refusals beyond those, not yet audited
    std::size_t sessions_at_trim_ = 0;          // connections when the heap was last trimmed
    int connects_audited_ = 0;                  // connections audited one by one this second
    int connects_counted_ = 0;                  // connections beyond those, not yet audited
    host::ConnectionAudit closes_audit_{20};    // faulty closes of all connections (a flood of failed handshakes)
    SignupLimit signups_;
    LoginThrottle throttle_;
    std::map<uint64_t, SessionPtr> sessions_;
    // Closed connections, freed by a handler of their own: a connection
    // closed while a call on it is under way (a transport failing inside a
    // send) outlives that call.
    std::vector<SessionPtr> closed_;
    std::vector<SessionPtr> line_owner_;        // the connection on each line, null when free
    std::vector<uint64_t> dirty_bits_;          // a bit for each line with output pending in the core
    bool any_dirty_ = false;                    // some bit of dirty_bits_ is set
    std::string out_scratch_;                   // a line's output on its way to his transport
    bool flush_posted_ = false;
    std::deque<uint64_t> input_round_;          // sessions with typing waiting, in arrival order
    bool input_posted_ = false;
    bool rebalance_posted_ = false;             // a waiting caller typed: the pool is rebalanced next
    bool stopping_ = false;
    bool core_started_ = false;
    uint64_t next_id_ = 1;
    std::string dummy_hash_;                    // checked for unknown user-ids
    std::unique_ptr<link::IrcLink> link_;       // the IRC link; null without link settings
    std::string ports_;                         // "ssh N" and "web N" lines of the port file
};

}  // namespace murm::net
