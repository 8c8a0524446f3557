// Host server start-up, accepting callers, and the clean stop.
#include "server/net/server.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <utility>
#include <unistd.h>

#include "host/link.h"
#include "host/server.h"
#include "server/core/host_core.h"
#include "server/net/audit.h"
#include "server/net/transport/telnet.h"
#include "server/net/transport/transport.h"

namespace murm::net {

namespace {
constexpr auto kGoodbyeWait = std::chrono::seconds(5);  // the longest shutdown waits for the goodbyes
// A waiting caller who types takes the place of one that never typed and
// has shown nothing for kIdleMs, or that typed and then nothing for kStallMs.
constexpr int64_t kIdleMs = 2000;
// A connection that has sent nothing for this long since it connected may
// lose its place to a newcomer (a real client answers within a round trip);
// one that stopped before typing, after this long without progress.
constexpr int64_t kSilentGraceMs = 1000;
constexpr int64_t kStallMs = 10000;
}  // namespace

Server::Server(HostSettings settings)
    : settings_(std::move(settings)),
      params_(hash_params(settings_.argon2_memory_kib, settings_.argon2_iterations)),
      addr_limits_(settings_.max_per_address, settings_.exempt_addresses),
      pool_(settings_.unauth_max, settings_.unauth_per_address, settings_.unauth_wait_max, kSilentGraceMs,
            kStallMs, kIdleMs, settings_.exempt_addresses),
      penalties_(int64_t{settings_.penalty_min} * 1000, int64_t{settings_.penalty_max} * 1000,
                 static_cast<std::size_t>(settings_.penalty_max_sources)),
      page_limits_(settings_.web_page_per_address, settings_.exempt_addresses),
      signups_(settings_.signups_per_address, int64_t{settings_.signup_window} * 1000,
               settings_.exempt_addresses),
      throttle_(settings_.throttle_base_ms, settings_.throttle_max_ms,
                int64_t{settings_.throttle_window} * 1000, settings_.throttle_account_ceiling),
      line_owner_(static_cast<std::size_t>(settings_.nterms)),
      dirty_bits_((static_cast<std::size_t>(settings_.nterms) + 63) / 64, 0) {}

Server::~Server() {
    if (workers_) workers_->join();
}

int Server::run() {
    std::string error;
    if (!start(&error)) {
        std::cerr << "murmhost: " << error << std::endl;
        if (core_started_) host::Core::instance().stop();
        store_.close();
        return 1;
    }
    ioc_.run();
    return 0;
}

bool Server::start(std::string* error) {
    std::signal(SIGPIPE, SIG_IGN);
    // Taken from the start, so that none of them ends the process unseen;
    // they are acted on once the event loop runs.
    for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGUSR1}) signals_.add(sig);
    if (!init_crypto()) {
        *error = "libsodium cannot be initialised";
        return false;
    }
    if (!lock_.acquire(settings_.data_dir, error)) return false;
    if (!store_.open(auth_db_path(settings_.data_dir), error)) return false;

    host::Core& core = host::Core::instance();
    if (!core.start(core_settings(settings_), error)) return false;
    core_started_ = true;
    wire_front_end();
    if (!store_.notice().empty()) audit("Host: credentials database", store_.notice());
    for (const auto& m : module_specs(settings_)) {
        std::string why;
        if (!core.load_module(m.path, m.name, &why)) {
            *error = "cannot load module " + m.name + " from " + m.path + ": " + why;
            return false;
        }
    }

    accounts_.emplace(store_);
    if (!params_meet_floor(params_))
        audit("Host: weak password hashing",
              "argon2id below 19 MiB / 2 passes; fit for tests only");
    std::string sysop_pw;
    if (!ensure_sysop(*accounts_, params_, settings_.data_dir, &sysop_pw, error)) return false;
    if (!sysop_pw.empty()) {
        // Shown once on the console and kept in the owner-only file; never
        // in the audit trail, nor in the journal when run as a service.
        if (std::getenv("JOURNAL_STREAM"))
            std::cout << "First start: created the account \"Sysop\"; its password is in "
                      << settings_.data_dir << "/sysop-password.txt" << std::endl;
        else
            std::cout << "First start: created the account \"Sysop\" with password " << sysop_pw
                      << "\n  (also in " << settings_.data_dir << "/sysop-password.txt)" << std::endl;
        audit("Host: first start", "created the account Sysop");
        wipe(sysop_pw);
    }
    dummy_hash_ = hash_password(random_password(), params_);
    if (dummy_hash_.empty()) {
        *error = "password hashing failed (argon2_memory_kib too large?)";
        return false;
    }
    workers_.emplace(static_cast<std::size_t>(settings_.hash_threads));

    if (!listen_on(acceptor_, settings_.port, "telnet", error)) return false;
    const auto port = acceptor_.local_endpoint().port();
    if (!start_ssh(error) || !start_web(error)) return false;
    // With port 0 the port file is the only way to learn the port: say when it cannot be written.
    if (!write_file_atomic(port_file_path(settings_.data_dir), std::to_string(port) + "\n" + ports_))
        audit("Host: port file not written", port_file_path(settings_.data_dir));
    audit("Host: started", settings_.listen_address + ":" + std::to_string(port) + ", " +
                               std::to_string(settings_.nterms) + " lines");
    std::cout << "Murmelan host listening on " << settings_.listen_address << ":" << port
              << std::endl;

    wait_signal();
    start_link();
    accept_next();
    housekeeping();
    reschedule_core();
    return true;
}

// SIGHUP (the terminal that runs the host was closed) stops the host as
// SIGTERM and SIGINT do: callers are hung up, so their profiles are stored.
// SIGUSR1 opens the audit trail's file afresh after it was rotated.
void Server::wait_signal() {
    signals_.async_wait([this](const boost::system::error_code& e, int sig) {
        if (e || stopping_) return;
        if (sig == SIGUSR1) {
            std::string why;
            host::Core::instance().reopen_audit_trail(&why);  // audited either way
            wait_signal();
            return;
        }
        audit("Host: stopping", sig == SIGTERM ? "SIGTERM" : sig == SIGHUP ? "SIGHUP" : "SIGINT");
        shutdown();
    });
}

// Each link setting names a chat channel; the module says which permanent
// channel that is. A link it refuses (a temporary or unknown channel, an IRC
// channel named twice, a setting that does not read) is left out with a
// message, and the others still run.
void Server::start_link() {
    if (settings_.links.empty()) return;
    host::Core& core = host::Core::instance();
    const auto refuse = [](const std::string& why) {
        std::cerr << "murmhost: link refused: " << why << std::endl;
        audit("Host: link refused", why);
    };
    if (!core.link_registered()) {
        refuse("no module takes links; the link settings are ignored");
        return;
    }
    link::LinkSettings ls;
    ls.server = settings_.irc_server;
    ls.port = settings_.irc_port;
    ls.tls = settings_.irc_tls;
    ls.nick = settings_.irc_nick;
    ls.password = settings_.irc_password;
    ls.rate = settings_.irc_rate;
    ls.timeout = settings_.irc_timeout;
    if (!settings_.irc_oper.empty()) {
        std::istringstream oper(settings_.irc_oper);
        std::string extra;
        if (!(oper >> ls.oper_name >> ls.oper_password) || (oper >> extra)) {
            refuse("irc_oper must be an operator's name and password; no link");
            return;
        }
    }
    if (!link::valid_nick(ls.nick)) {
        refuse("irc_nick \"" + ls.nick + "\" is not a valid nick; no link");
        return;
    }
    for (const auto& value : settings_.links) {
        link::LinkSpec spec;
        std::string why;
        if (!link::parse_link_setting(value, &spec, &why)) {
            refuse(why);
            continue;
        }
        // Named without its key, which is never logged.
        const std::string shown = spec.chat_channel + " " + spec.irc_channel + (spec.key.empty() ? "" : " ...");
        bool twice = false;
        for (const auto& other : ls.links) twice = twice || link::irc_equal(other.irc_channel, spec.irc_channel);
        if (twice) {
            refuse("link \"" + shown + "\": " + spec.irc_channel + " is linked already");
            continue;
        }
        spec.slot = core.link_arrived(LINK_CHECK, -1, spec.chat_channel, spec.irc_channel);
        if (spec.slot < 0 || spec.slot > 20) {
            refuse("link \"" + shown + "\": " + spec.chat_channel +
                   " is not a permanent channel (slots 0-20), or is linked already");
            continue;
        }
        ls.links.push_back(spec);
    }
    if (ls.links.empty()) return;
    // The boards whose callers the link may show: a nick alone can be taken
    // by anyone while its board is away, a mask names where it connects from.
    for (const auto& b : settings_.irc_boards) {
        if (!link::valid_board(b)) {
            refuse("irc_boards entry \"" + b + "\" is neither a nick nor nick!user@host; left out");
            continue;
        }
        if (b.find('!') == std::string::npos)
            audit("Host: link", "irc_boards entry " + b +
                                    " is a nick alone: whoever takes that nick while its board is away speaks "
                                    "for it; nick!user@host names the board's own connection");
        ls.boards.push_back(b);
    }
    link::LinkEvents ev;
    ev.to_module = [](int kind, int slot, const std::string& name, const std::string& text) {
        host::Core::instance().link_arrived(kind, slot, name, text);
    };
    ev.audit = [](const std::string& detail) { audit("Host: link", detail); };
    link_ = std::make_unique<link::IrcLink>(ioc_, std::move(ls), std::move(ev));
    core.set_link_out([this](int slot, const std::string& name, const std::string& text, int kind) {
        return link_ ? link_->say(slot, name, text, kind) : 0;
    });
    link_->start();
}

void Server::wire_front_end() {
    host::FrontEnd fe;
    fe.output_ready = [this](int line) {
        if (line < 0 || line >= settings_.nterms) return;
        dirty_bits_[static_cast<std::size_t>(line) / 64] |= uint64_t{1} << (line % 64);
        any_dirty_ = true;
        if (!flush_posted_) {
            flush_posted_ = true;
            asio::post(ioc_, [this] { flush_lines(); });
        }
    };
    fe.output_full = [this](int line, std::string& bytes) { output_full(line, bytes); };
    // The core asks for a disconnection from inside a module routine; the
    // connection is closed (and the core's hangup called) once it returns.
    fe.disconnect = [this](int line) { core_disconnect(line); };
    fe.menu_input = [this](int line, const std::string& text) { menu_typed(line, text); };
    fe.back_to_menu = [this](int line) { core_back_to_menu(line); };
    // The prompt is for the connection that typed the line, whoever holds
    // the line by the time the post runs.
    fe.menu_prompt = [this](int line) {
        auto typed = by_line(line);
        if (!typed) return;
        asio::post(ioc_, [this, id = typed->id] {
            auto s = by_id(id);
            if (s && s->logged_on && host::Core::instance().user_rec(s->line).module_no == 0) show_prompt(s);
        });
    };
    host::Core::instance().set_front_end(std::move(fe));
}

// The core's disconnection and return to the menu are carried out once the
// core has returned, for the connection holding the line when it asked: a
// caller who takes the line in between is left alone.
void Server::core_disconnect(int line) {
    auto asked = by_line(line);
    if (!asked) return;
    asio::post(ioc_, [this, id = asked->id] {
        if (auto s = by_id(id)) close_session(s, "disconnected by the host", true);
    });
}

void Server::core_back_to_menu(int line) {
    auto asked = by_line(line);
    if (!asked) return;
    asio::post(ioc_, [this, id = asked->id] {
        auto s = by_id(id);
        if (s && s->logged_on && host::Core::instance().user_rec(s->line).module_no == 0) show_menu(s);
    });
}

// Opens a listening socket on the listen address; port 0 takes any free port.
bool Server::listen_on(tcp::acceptor& acceptor, int port, const char* what, std::string* error) {
    boost::system::error_code ec;
    const auto address = asio::ip::make_address(settings_.listen_address, ec);
    if (ec) {
        *error = "bad listen address " + settings_.listen_address;
        return false;
    }
    const tcp::endpoint ep(address, static_cast<unsigned short>(port));
    acceptor.open(ep.protocol(), ec);
    if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec) acceptor.bind(ep, ec);
    if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        *error = std::string("cannot listen for ") + what + " on " + settings_.listen_address + ":" +
                 std::to_string(port) + ": " + ec.message();
        if (ec == asio::error::access_denied && port > 0 && port < 1024)
            *error += " (a port below 1024 needs CAP_NET_BIND_SERVICE; see the service unit)";
        return false;
    }
    return true;
}

void Server::accept_next() {
    acceptor_.async_accept([this](const boost::system::error_code& ec, tcp::socket sock) {
        if (stopping_) return;
        if (!ec) on_accept(std::move(sock));
        accept_next();
    });
}

std::string Server::address_text(const tcp::endpoint& remote) {
    auto address = remote.address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())  // one name per IPv4 caller
        address = asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6());
    return address.to_string();
}

void Server::on_accept(tcp::socket sock) {
    boost::system::error_code ec;
    const auto remote = sock.remote_endpoint(ec);
    if (ec) return;
    sock.set_option(tcp::no_delay(true), ec);
    admit(make_telnet_transport(std::move(sock), static_cast<std::size_t>(settings_.subneg_max)),
          address_text(remote));
}

void Server::admit(std::unique_ptr<Transport> t, const std::string& addr) {
    auto s = std::make_shared<Session>(
        std::move(t), BacklogWatch(static_cast<std::size_t>(settings_.output_soft_cap),
                                   static_cast<std::size_t>(settings_.output_hard_cap),
                                   int64_t{settings_.output_soft_seconds} * 1000),
        ioc_.get_executor());
    s->id = next_id_++;
    s->addr = addr;
    s->last_input_ms = now_ms();
    s->deadline_ms = s->last_input_ms + int64_t{settings_.login_timeout} * 1000;
    sessions_[s->id] = s;
    update_charset(s);
    if (!admitted(s)) {
        // Started for the refusal's text alone: an unpooled caller is not greeted.
        s->transport->start(events_for(s->id));
        return;
    }
    audit_connect(s);
    s->transport->start(events_for(s->id));
}

// Lines are for callers who have logged on: until then a connection waits
// in the bounded pool, so that connections which never log on cannot keep
// anybody who does out. A source under a penalty is refused before anything
// else; a full pool puts out a connection that shows least progress, or
// has the newcomer wait his turn.
bool Server::admitted(const SessionPtr& s) {
    const std::string source = source_of(s->addr);
    if (!exempt(s->addr) && penalties_.refused(source, now_ms())) {
        const int64_t left = (penalties_.remaining_ms(source, now_ms()) + 999) / 1000;
        audit_refusal("network " + source + " under a penalty for " + std::to_string(left) + " s more, " +
                      s->transport->name() + " caller from " + s->addr);
        send_raw(s, "\r\nToo many connections from your network were abandoned or failed. Please try again in " +
                        std::to_string(left) + (left == 1 ? " second" : " seconds") + ".\r\n");
        close_session(s, "", true);
        return false;
    }
    if (!addr_limits_.admit(s->addr)) {
        audit_refusal("too many connections from " + s->addr + " (" + s->transport->name() + ")");
        send_raw(s, "\r\nToo many connections from your address. Try again later.\r\n");
        close_session(s, "", true);
        return false;
    }
    s->counted = true;
    const int placed = pool_.size(), queued = pool_.queued();
    const AdmissionPool::Verdict v = pool_.admit(s->id, s->addr, now_ms());
    switch (v.kind) {
    case AdmissionPool::Kind::admitted:
        s->pooled = true;
        carry_out(v);
        return true;
    case AdmissionPool::Kind::waiting:
        s->pooled = true;
        s->waiting = true;
        carry_out(v);
        return true;
    case AdmissionPool::Kind::address_full:
        audit_refusal("too many connections logging in from " + s->addr);
        send_raw(s, "\r\nToo many connections from your address are logging in. Try again later.\r\n");
        break;
    case AdmissionPool::Kind::full:
        audit_refusal("connections logging in: " + std::to_string(placed) + " of at most " +
                      std::to_string(settings_.unauth_max) + " and " + std::to_string(queued) +
                      " waiting, none without progress; caller from " + s->addr);
        send_raw(s, "\r\nToo many callers are logging in just now. Please try again in a minute.\r\n");
        break;
    }
    close_session(s, "", true);
    return false;
}

// Connections the pool put out are told and closed, and their sources
// penalised; waiting ones it gave a place start their dialog.
void Server::carry_out(const AdmissionPool::Verdict& v) {
    for (const uint64_t id : v.evicted) {
        auto out = by_id(id);
        if (!out || out->closed) continue;
        out->pooled = false;  // the pool has let it go already
        out->waiting = false;
        audit_limited(evictions_audit_, std::string(out->transport->name()) + " connection from " + out->addr +
                                            " without progress, for a newcomer");
        send_raw(out, "\r\nThe host needs your place for callers who are logging in. Goodbye.\r\n");
        close_session(out, "put out of the pool", true);
        penalise(out->addr, settings_.penalty_evicted, "put out of the pool");
    }
    for (const uint64_t id : v.demoted) {
        // Sent back to the queue for a caller who types: not closed, and
        // asked for his user-id there, his typing so far kept.
        auto back = by_id(id);
        if (!back || back->closed) continue;
        back->waiting = true;
        back->told_ahead = -1;
        if (back->ready && !back->authed && !back->signup_at_ready && !back->auth_held) {
            back->typed_ahead = true;
            if (back->stage != Stage::login_userid) {
                back->stage = Stage::login_userid;
                back->editor.reset(HOST_UIDSIZ - 1, EchoMode::plain);
            }
        }
        audit_limited(evictions_audit_, std::string(back->transport->name()) + " connection from " + back->addr +
                                            " without progress, back to the queue for a caller who types");
        send_raw(back, "\r\nThe host needs your place for a caller who is typing.");
        tell_waiting(back);
    }
    if (!v.promoted.empty()) place_promoted(v.promoted);
}

void Server::place_promoted(const std::vector<uint64_t>& ids) {
    for (const uint64_t id : ids) {
        auto s = by_id(id);
        if (!s || s->closed || !s->waiting) continue;
        s->waiting = false;
        s->deadline_ms = now_ms() + int64_t{settings_.login_timeout} * 1000;
        if (s->auth_held) {
            // The password the transport offered while he waited is checked now.
            s->auth_held = false;
            check_password(s);
            continue;
        }
        if (!s->ready) continue;  // his dialog starts when his terminal opens
        send_raw(s, "\r\nYour turn.\r\n");
        if (s->typed_ahead) {
            // He was asked for his user-id while he waited: what he typed is taken on.
            s->typed_ahead = false;
            if (s->held_userid.empty()) {
                prompt_waiting(s);
            } else {
                s->stage = Stage::login_userid;
                login_line(s, std::exchange(s->held_userid, std::string()));
            }
            continue;
        }
        begin_dialog(s);
    }
}

void Server::tell_waiting(const SessionPtr& s) {
    const int ahead = pool_.ahead(s->id);
    if (ahead < 0 || ahead == s->told_ahead || !s->ready) return;
    s->told_ahead = ahead;
    // Two short lines: each fits an 80-column screen whatever the count.
    send_raw(s, "\r\nMany callers are logging in: " +
                    (ahead == 0 ? std::string("you are next.")
                                : std::to_string(ahead) + (ahead == 1 ? " caller is" : " callers are") +
                                      " ahead of you.") +
                    (s->typed_ahead && s->held_userid.empty()
                         ? std::string("\r\nYou may type your user-id while you wait.\r\n")
                         : std::string("\r\nPlease wait; you will be asked for your user-id in turn.\r\n")));
    if (s->typed_ahead) prompt_waiting(s);
}

void Server::prompt_waiting(const SessionPtr& s) {
    if (!s->held_userid.empty()) return;  // his line is done; he waits for the password prompt
    send_raw(s, "User-id: ");
    // With the host echoing, what he typed is shown again; a client that
    // echoes itself keeps the line on its side.
    if (s->char_mode() && s->editor.mode() == EchoMode::plain) send_raw(s, s->editor.pending());
}

void Server::progressed(const SessionPtr& s, Progress p) {
    if (!s->pooled || s->closed) return;
    pool_.progress(s->id, p, now_ms());
    if (s->waiting && p >= Progress::typing && !rebalance_posted_ && !stopping_) {
        // A waiting caller who types may take a place at once; after the
        // present handler, which is still reading his bytes.
        rebalance_posted_ = true;
        asio::post(ioc_, [this] {
            rebalance_posted_ = false;
            if (!stopping_) carry_out(pool_.rebalance(now_ms()));
        });
    }
}

std::string Server::source_of(const std::string& addr) const {
    return source_key(addr, settings_.penalty_netblock_v4, settings_.penalty_netblock_v6);
}

bool Server::exempt(const std::string& addr) const {
    const auto& e = settings_.exempt_addresses;
    return std::find(e.begin(), e.end(), addr) != e.end();
}

void Server::penalise(const std::string& addr, int seconds, const char* what) {
    if (seconds <= 0 || exempt(addr)) return;
    const std::string source = source_of(addr);
    if (penalties_.add(source, int64_t{seconds} * 1000, now_ms()))
        audit_limited(penalties_audit_, "network " + source + " refused for " +
                                            std::to_string((penalties_.remaining_ms(source, now_ms()) + 999) / 1000) +
                                            " s, last for " + what + " (" + addr + ")");
}

void Server::audit_refusal(const std::string& detail) {
    constexpr int kAuditedPerSecond = 10;  // a flood of connections does not flood the trail
    if (refusals_audited_ < kAuditedPerSecond) {
        ++refusals_audited_;
        audit("Host: connection refused", detail);
    } else {
        ++refusals_counted_;
    }
}

void Server::audit_limited(AuditBudget& b, const std::string& detail) {
    constexpr int kAuditedPerSecond = 10;
    if (b.audited < kAuditedPerSecond) {
        ++b.audited;
        audit(b.caption, detail);
    } else {
        ++b.counted;
    }
}

void Server::audit_connect(const SessionPtr& s) {
    constexpr int kAuditedPerSecond = 20;  // a caller who connects in a loop does not flood the trail
    if (connects_audited_ < kAuditedPerSecond) {
        ++connects_audited_;
        audit("Host: connect", std::string(s->transport->name()) + " caller from " + s->addr);
    } else {
        ++connects_counted_;
    }
}

bool Server::take_line(const SessionPtr& s) {
    // Lowest line that no connection holds and the core has free.
    host::Core& core = host::Core::instance();
    for (int i = 0; i < settings_.nterms; ++i) {
        if (!line_owner_[static_cast<std::size_t>(i)] && !core.line_active(i)) {
            s->line = i;
            line_owner_[static_cast<std::size_t>(i)] = s;
            return true;
        }
    }
    return false;
}

// A connection that logs on or ends frees its place; the waiting ones given
// it start once the present handler is done.
void Server::leave_pool(const SessionPtr& s) {
    if (!s->pooled) return;
    s->pooled = false;
    s->waiting = false;
    auto promoted = pool_.release(s->id, now_ms());
    if (promoted.empty() || stopping_) return;
    asio::post(ioc_, [this, promoted = std::move(promoted)] { place_promoted(promoted); });
}

void Server::shutdown() {
    if (stopping_) return;
    stopping_ = true;
    boost::system::error_code ec;
    acceptor_.close(ec);
    stop_listeners();
    signals_.cancel(ec);
    core_timer_.cancel();
    house_timer_.cancel();
    host::Core& core = host::Core::instance();
    if (link_) link_->stop();
    core.set_link_out(nullptr);
    // Every caller is hung up first, so that each module can put him away
    // (profiles saved), then the modules' shutdown routines run.
    std::vector<SessionPtr> all;
    for (auto& [id, s] : sessions_) all.push_back(s);
    for (auto& s : all) {
        if (s->closed) continue;
        flush_line(s);
        audit_counts(*s);
        // The goodbye is queued after what waits; the loop's short wait
        // below lets SSH and browser callers have it.
        s->transport->last_words(terminal::encode_output("\r\nThe host is shutting down. Goodbye.\r\n", s->charset));
        if (s->logged_on) {
            s->logged_on = false;
            core.hangup(s->line);
            audit("Host: hang-up", s->userid + " on line " + std::to_string(s->line) + ": host stopping");
        }
        s->closed = true;
    }
    sessions_.clear();
    closes_audit_.tick("all connections");
    core.stop();
    core_started_ = false;
    store_.close();
    ::unlink(port_file_path(settings_.data_dir).c_str());
    std::cout << "Murmelan host stopped." << std::endl;
    end_loop_after_goodbyes(std::chrono::steady_clock::now() + kGoodbyeWait);
}

// Browser and SSH callers are sent the goodbye and a close handshake that
// need the loop a moment longer; it ends when they are done, or at `until`.
void Server::end_loop_after_goodbyes(std::chrono::steady_clock::time_point until) {
    if (transports_closing() <= 0 || std::chrono::steady_clock::now() >= until) {
        ioc_.stop();
        return;
    }
    stop_timer_.expires_after(std::chrono::milliseconds(20));
    stop_timer_.async_wait([this, until](const boost::system::error_code&) { end_loop_after_goodbyes(until); });
}

}  // namespace murm::net
