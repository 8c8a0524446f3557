// The host's IRC link: one client connection to an IRC server, in the
// host's event loop, carrying the linked channels. It registers (PASS, NICK,
// USER), answers PING, tries other nicks while its own is taken, joins and
// rejoins its channels, paces what it sends (irc_rate lines a second, a
// bounded queue), reconnects with a growing delay, and puts every change of
// state into the audit trail. A link that is down or slow costs the chat
// nothing: callers' talk is handed over and never waited for.
//
// Everything a server can make it hold is capped: the paced queue (lines),
// the lines the link makes itself and has not written yet (bytes), and the
// names it keeps per channel (entries). A server that passes a cap, or that
// reads nothing for irc_timeout seconds, is dropped with an audit entry and
// tried again after the back-off, which only starts over once a connection
// has stayed up for kStableMs. Lines that do not fit the queue are counted,
// the channel is told how many, and so is the IRC channel (lost_notice), where
// other boards' links pass it on to their callers (LINK_LOST).
#pragma once

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/link/irc_proto.h"

namespace murm::link {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// One `link = <chat channel> <#irc-channel> [key]` setting.
struct LinkSpec {
    std::string chat_channel;
    std::string irc_channel;
    int slot = -1;    // the module's slot, once it accepted the link
    std::string key;  // the IRC channel's key (JOIN #channel key); never logged
};

// An IRC channel key: 1 to 23 printable bytes, no blank or comma, not
// starting with ':'.
bool valid_channel_key(std::string_view key);

// Reads "Main #murm-main" or "Main #murm-main KEY"; false with a reason.
bool parse_link_setting(const std::string& value, LinkSpec* out, std::string* error);

struct LinkSettings {
    std::string server;      // host name or address
    int port = 6667;
    bool tls = false;        // TLS, with the server's certificate checked against its name
    std::string nick = "murmelan";
    std::string password;    // PASS; never logged
    int rate = 2;            // lines a second it may send
    int timeout = 120;       // seconds for connecting and registering, and of silence before it gives up
    std::string oper_name;   // IRC operator to log in as (empty: none), to relax flood limits
    std::string oper_password;  // never logged
    std::vector<LinkSpec> links;  // accepted links only
    std::vector<std::string> boards;  // who may speak for a board's callers (valid_board entries)
};

// What the link tells the host: lines for the module (host/link.h kinds)
// and audit entries.
struct LinkEvents {
    std::function<void(int kind, int slot, const std::string& name, const std::string& text)> to_module;
    std::function<void(const std::string& detail)> audit;
};

class IrcLink {
public:
    static constexpr std::size_t kQueueMax = 32;        // lines waiting to be sent
    static constexpr std::size_t kWireMax = 65536;      // bytes of the link's own lines not yet written
    static constexpr std::size_t kPacedWireMax = 4096;  // paced lines wait while more than this is unwritten
    static constexpr std::size_t kNamesMax = 2000;      // names per channel, kept or in a NAMES reply
    static constexpr int64_t kStableMs = 60000;         // up this long: the back-off starts over
    static constexpr int kNickAttempts = 10;            // base, base1 .. base9
    static constexpr int64_t kBackoffCapMs = 60000;
    static constexpr int64_t kTickMs = 200;
    static constexpr int64_t kRejoinMs = 5000;          // after a kick or a part by the server
    static constexpr int64_t kRefusedRejoinMs = 60000;  // after the server refused the JOIN
    static constexpr int64_t kFaultAuditMs = 10000;     // one audit entry per fault kind this often
    static constexpr double kNoticeRate = 0.2, kNoticeBurst = 3;   // comings and goings shown
    static constexpr double kHeardRate = 10, kHeardBurst = 20;     // lines from IRC per channel

    IrcLink(asio::io_context& ioc, LinkSettings settings, LinkEvents events);
    ~IrcLink();
    IrcLink(const IrcLink&) = delete;
    IrcLink& operator=(const IrcLink&) = delete;

    void start();
    void stop();  // a QUIT when it can, then closed; no reconnect

    // A caller's talk or action (LINK_TALK, LINK_ACTION) for a slot: 1 when
    // queued, 0 when the slot is not linked or not joined now.
    int say(int slot, const std::string& name, const std::string& text, int kind);

    const std::string& state() const { return state_; }
    const std::string& nick() const { return nick_; }
    std::size_t wire_bytes() const { return wire_bytes_; }  // written by nobody yet
    std::size_t names_held() const;                         // over all channels

private:
    struct Channel {
        LinkSpec spec;
        bool joined = false;
        std::string state;                            // last state word the module was told
        std::map<std::string, std::string> members;   // folded nick -> nick, ourselves left out
        std::vector<std::string> names_in_progress;   // 353 replies until 366
        TokenBucket notices{kNoticeRate, kNoticeBurst};
        TokenBucket heard{kHeardRate, kHeardBurst};
        uint64_t held = 0;       // comings, goings and lines not shown since the last report
        uint64_t dropped = 0;    // lines not sent since the channel was last told: queue full
        uint64_t unsent_down = 0;  // lines said while the link was down
        int64_t rejoin_ms = -1;  // when to try JOIN again (kicked, refused), -1 not due
    };
    struct Fault {
        uint64_t count = 0;      // since the last entry
        int64_t last_ms = -1;
        std::string what;
    };

    int64_t now_ms() const;
    void set_state(const std::string& s);
    void channel_state(Channel& c, const std::string& word);
    void connect();
    void on_connected();
    void register_nick();
    void read_next();
    void on_line(const std::string& line);
    void on_message(const IrcMessage& m);
    void on_privmsg(const IrcMessage& m);
    void on_join(const std::string& nick, const std::string& channel);
    void on_leave(const std::string& nick, const std::string& channel, bool quit, const std::string& why);
    void send_now(const std::string& line);  // registration, PONG, JOIN: ahead of the pacing
    void to_wire(const std::string& line);
    void write_next();
    void on_notice(const IrcMessage& m);
    void report_dropped();
    void close(const std::string& why);
    void lose_queue();
    void tick();
    void arm_tick();
    void fault(const std::string& key, const std::string& what, uint64_t n = 1);
    void flush_faults(bool all);
    void send_names(Channel& c);
    bool pass_heard(Channel& c);  // false: held back by the pace, counted
    void report_held(Channel& c, int64_t now);
    void membership_notice(Channel& c, int kind, const std::string& nick);
    std::string join_line(const Channel& c) const;  // JOIN, with the channel's key when it has one
    Channel* channel_by_name(const std::string& irc_channel);
    Channel* channel_by_slot(int slot);

    asio::io_context& ioc_;
    LinkSettings settings_;
    LinkEvents events_;
    std::vector<Channel> channels_;
    std::optional<asio::ssl::context> tls_ctx_;
    tcp::resolver resolver_;
    std::unique_ptr<tcp::socket> plain_;
    std::unique_ptr<asio::ssl::stream<tcp::socket>> tls_;
    std::vector<std::unique_ptr<tcp::socket>> retired_plain_;  // closed, kept for their handlers
    std::vector<std::unique_ptr<asio::ssl::stream<tcp::socket>>> retired_tls_;
    bool flush_posted_ = false;
    asio::steady_timer tick_timer_;
    std::array<char, 4096> rbuf_{};
    LineSplitter splitter_;
    struct Paced {
        std::size_t channel;          // index in channels_
        std::string line;             // without CR LF
    };
    std::deque<Paced> queue_;         // paced PRIVMSG lines, at most kQueueMax of talk
    std::deque<std::string> wire_;    // lines being written, CR LF added
    std::size_t wire_bytes_ = 0;      // their bytes
    bool writing_ = false;
    int64_t write_since_ms_ = 0;      // when the write under way began
    TokenBucket pacer_;
    std::string state_ = "down";      // down, connecting, registering, up
    std::string nick_;
    int nick_attempt_ = 0;
    int attempt_ = 0;                 // reconnect attempts since a connection last stayed up
    int64_t up_since_ms_ = -1;        // registered then, -1 not registered
    uint64_t gen_ = 0;                // connection generation; stale callbacks see another
    int64_t deadline_ms_ = 0;         // registration must be done by then
    int64_t reconnect_ms_ = -1;       // next attempt, -1 none due
    int64_t last_rx_ms_ = 0;
    bool ping_out_ = false;
    bool oper_asked_ = false;         // OPER sent on this connection, no answer yet
    bool stopped_ = true;
    std::map<std::string, Fault> faults_;
};

}  // namespace murm::link
