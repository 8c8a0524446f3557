// The IRC client connection of the link; see irc_link.h.
#include "server/link/irc_link.h"

#include <chrono>
#include <sstream>

#include "host/link.h"
#include "server/net/terminal/charset.h"

namespace murm::link {

namespace {

// Only spaces and tabs count as blanks here. A string of nothing but blanks, or an empty one,
// gives an empty string, so the substr below never sees npos.
std::string trim_blanks(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A server's text for the audit trail: as the chat shows it, in UTF-8.
std::string audit_text(const std::string& irc) {
    return net::terminal::encode_output(irc_to_chat(irc), net::terminal::Charset::utf8);
}

}  // namespace

// The key travels as one middle parameter of a JOIN, and the tests follow from that: a blank would
// end the parameter, a comma would separate two keys, and a leading colon would mark a trailing
// parameter. A colon further in is accepted. Control characters and bytes from 0x7f up are refused
// too.
bool valid_channel_key(std::string_view key) {
    if (key.empty() || key.size() > 23 || key[0] == ':') return false;
    for (char c : key) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7f || c == ',') return false;
    }
    return true;
}

// Works from the right, so a chat channel name may itself contain blanks: "Main Hall #murm-main
// s3cret" splits off "s3cret", then "#murm-main", and leaves "Main Hall". *out is reset before
// anything is checked and may be partly filled when false is returned, so callers should use it
// only on true. *error is written only on failure.
bool parse_link_setting(const std::string& value, LinkSpec* out, std::string* error) {
    const std::string v = trim_blanks(value);
    *out = LinkSpec{};
    // The IRC channel is the last word, or the one before it when the last
    // is its key.
    std::string head = v, last;
    auto split_last = [](const std::string& s, std::string* rest, std::string* word) {
        const auto gap = s.find_last_of(" \t");
        if (gap == std::string::npos) return false;
        *rest = trim_blanks(s.substr(0, gap));
        *word = s.substr(gap + 1);
        return true;
    };
    const std::string usage = "link \"" + v + "\": expected a chat channel, an IRC channel and perhaps its key, "
                              "e.g. Main #murm-main";
    // A setting of one word, or an empty one, has no blank to split at and ends here.
    if (!split_last(v, &head, &last)) {
        *error = usage;
        return false;
    }
    std::string before, word;
    // The last word is tried as a key only when it is not a channel name itself and the word
    // before it is one. If either test fails, head and last keep the first split, and the channel
    // check further down decides.
    if (!valid_channel(last) && split_last(head, &before, &word) && valid_channel(word)) {
        if (!valid_channel_key(last)) {
            // The key itself stays out of the message, as it does of the audit trail.
            *error = "link \"" + before + " " + word +
                     " ...\": its channel key is not 1 to 23 printable characters without blank or comma";
            return false;
        }
        out->key = last;
        head = before;
        last = word;
    }
    out->chat_channel = head;
    out->irc_channel = last;
    if (!valid_channel(out->irc_channel)) {
        *error = "link \"" + v + "\": \"" + out->irc_channel + "\" is not an IRC channel name (#name)";
        return false;
    }
    if (out->chat_channel.empty()) {
        *error = usage;
        return false;
    }
    return true;
}

// Nothing is opened here; start() does that. pacer_ reads settings_, not the parameter that was
// moved from, so settings_ has to be declared before pacer_ in the class. The second pacer
// argument is twice the rate but at least 1: a rate of 5 gives 10, a rate of 0 gives 1.
IrcLink::IrcLink(asio::io_context& ioc, LinkSettings settings, LinkEvents events)
    : ioc_(ioc),
      settings_(std::move(settings)),
      events_(std::move(events)),
      resolver_(ioc),
      tick_timer_(ioc),
      pacer_(settings_.rate, std::max(1, settings_.rate * 2)) {
    for (const auto& spec : settings_.links) {
        Channel c;
        c.spec = spec;
        channels_.push_back(std::move(c));
    }
    if (settings_.tls) {
        // One context serves every connection attempt; connect() makes a new stream from it each
        // time. With verify_peer, a certificate that does not lead to one of the system's trusted
        // roots fails the handshake.
        tls_ctx_.emplace(asio::ssl::context::tls_client);
        boost::system::error_code ec;
        tls_ctx_->set_default_verify_paths(ec);
        tls_ctx_->set_verify_mode(asio::ssl::verify_peer, ec);
    }
}

IrcLink::~IrcLink() {
    boost::system::error_code ec;
    tick_timer_.cancel();
    if (tls_) tls_->lowest_layer().close(ec);
    if (plain_) plain_->close(ec);
}

// The steady clock, so setting the system time neither trips a time-out nor delays a reconnect.
// The values mean something only relative to each other.
int64_t IrcLink::now_ms() const {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Clearing stopped_ comes first, because the handlers and tick() do nothing while it is set. The
// audit line lists the channels without their keys. The tick armed at the end drives everything
// timed: time-outs, reconnects, rejoins and the paced queue.
void IrcLink::start() {
    stopped_ = false;
    std::string names;
    for (const auto& c : channels_) names += " " + c.spec.chat_channel + "=" + c.spec.irc_channel;
    events_.audit("starting: " + settings_.server + ":" + std::to_string(settings_.port) +
                  (settings_.tls ? " (TLS)" : "") + " as " + settings_.nick + "," + names);
    connect();
    arm_tick();
}

void IrcLink::stop() {
    if (stopped_) return;
    if (state_ == "up" || state_ == "registering") {
        // A last QUIT without waiting for it.
        boost::system::error_code ec;
        // Written directly to the socket, past wire_ and queue_, since close() below empties both.
        // The socket is made non-blocking first so a server that reads nothing cannot hold up the
        // shutdown. Only a plain connection gets this line; over TLS the connection is closed
        // without it.
        const std::string quit = "QUIT :host stopping\r\n";
        if (plain_) {
            plain_->non_blocking(true, ec);
            asio::write(*plain_, asio::buffer(quit), ec);
        }
    }
    // Must be set before close(), which then records the stop and returns without planning a
    // reconnect. Handlers still pending see it as well and return at once.
    stopped_ = true;
    reconnect_ms_ = -1;
    tick_timer_.cancel();
    close("host stopping");
}

// A new state is passed on to every channel, except "up": being registered does not mean being in
// a channel. Each channel goes to "joining" by itself after the 001 reply, and to "up" when the
// link's own JOIN comes back.
void IrcLink::set_state(const std::string& s) {
    if (s == state_) return;
    state_ = s;
    if (s != "up")
        for (auto& c : channels_) channel_state(c, s);
}

// The module hears only changes, so setting the same word again is harmless.
void IrcLink::channel_state(Channel& c, const std::string& word) {
    if (c.state == word) return;
    c.state = word;
    events_.to_module(LINK_STATE, c.spec.slot, c.spec.irc_channel, word);
}

void IrcLink::connect() {
    // Each asynchronous handler keeps the generation it was started in and returns if gen_ has
    // moved on. Both connect() and close() advance it, so a late result of an earlier attempt
    // cannot touch the streams or the state of the current one.
    const uint64_t gen = ++gen_;
    retired_plain_.clear();  // their cancelled operations have long finished
    retired_tls_.clear();
    set_state("connecting");
    splitter_.reset();
    wire_.clear();
    wire_bytes_ = 0;
    // Everything that belongs to one connection starts over here. attempt_ is left alone, since it
    // has to survive failed attempts for the back-off to grow.
    queue_.clear();
    writing_ = false;
    ping_out_ = false;
    oper_asked_ = false;
    up_since_ms_ = -1;
    nick_attempt_ = 0;
    // One deadline for the whole way to registration: name lookup, connecting, TLS handshake and
    // the server's 001. tick() enforces it. With a timeout of 60 it lies 60000 ms ahead.
    deadline_ms_ = now_ms() + int64_t{settings_.timeout} * 1000;
    events_.audit("connecting to " + settings_.server + ":" + std::to_string(settings_.port));
    resolver_.async_resolve(
        settings_.server, std::to_string(settings_.port),
        [this, gen](const boost::system::error_code& ec, const tcp::resolver::results_type& results) {
            // The generation is tested before the error code: an operation cancelled by close()
            // reports an error too, and acting on it would close the newer connection.
            if (gen != gen_ || stopped_) return;
            if (ec) {
                close("cannot resolve " + settings_.server + ": " + ec.message());
                return;
            }
            // Exactly one of tls_ and plain_ is filled per connection. The reading, writing and
            // closing code chooses by which pointer is set, not by settings_.tls.
            tcp::socket* sock = nullptr;
            if (settings_.tls) {
                tls_ = std::make_unique<asio::ssl::stream<tcp::socket>>(ioc_, *tls_ctx_);
                sock = &tls_->next_layer();
            } else {
                plain_ = std::make_unique<tcp::socket>(ioc_);
                sock = plain_.get();
            }
            asio::async_connect(*sock, results, [this, gen](const boost::system::error_code& e, const tcp::endpoint&) {
                if (gen != gen_ || stopped_) return;
                if (e) {
                    close("cannot connect: " + e.message());
                    return;
                }
                boost::system::error_code ignored;
                (tls_ ? tls_->next_layer() : *plain_).set_option(tcp::no_delay(true), ignored);
                if (!tls_) {
                    on_connected();
                    return;
                }
                // The certificate must be for the server's name; SNI tells it which.
                SSL_set_tlsext_host_name(tls_->native_handle(), settings_.server.c_str());
                // Has to be in place before the handshake starts, as it is consulted while the
                // server's certificate is being checked.
                tls_->set_verify_callback(asio::ssl::host_name_verification(settings_.server));
                tls_->async_handshake(asio::ssl::stream_base::client, [this, gen](const boost::system::error_code& he) {
                    if (gen != gen_ || stopped_) return;
                    if (he) {
                        close("TLS handshake failed: " + he.message());
                        return;
                    }
                    on_connected();
                });
            });
        });
}

// Reached from the plain connect or from the finished TLS handshake. PASS has to precede NICK and
// USER, because the server completes the registration on those two. Reading starts last; an early
// answer waits in the socket until then.
void IrcLink::on_connected() {
    set_state("registering");
    events_.audit("connected to " + settings_.server + ":" + std::to_string(settings_.port) + ", registering");
    last_rx_ms_ = now_ms();
    if (!settings_.password.empty()) send_now("PASS " + settings_.password);
    register_nick();
    send_now("USER murmelan 0 * :Murmelan chat link");
    read_next();
}

// The nick depends on nick_attempt_ alone, so the "nick taken" branch of on_message() raises the
// number and calls this again, without a new connection.
void IrcLink::register_nick() {
    nick_ = nick_for(settings_.nick, nick_attempt_);
    send_now("NICK " + nick_);
}

// One read is outstanding at a time, because all reads share rbuf_. The handler turns the bytes
// into separate strings, handles these and only then asks for more.
void IrcLink::read_next() {
    const uint64_t gen = gen_;
    auto handler = [this, gen](const boost::system::error_code& ec, std::size_t n) {
        if (gen != gen_ || stopped_) return;
        if (ec) {
            close(ec == asio::error::eof ? "the server closed the connection" : "read failed: " + ec.message());
            return;
        }
        last_rx_ms_ = now_ms();
        // Any bytes at all prove the server alive, so they settle an outstanding PING just as a
        // PONG does.
        ping_out_ = false;
        std::vector<std::string> lines;
        // The splitter keeps a running total, so comparing it before and after shows whether this
        // read discarded something. It is reported once per read, however many lines were too
        // long.
        const std::size_t before = splitter_.overlong();
        splitter_.feed(std::string_view(rbuf_.data(), n), &lines);
        if (splitter_.overlong() != before)
            fault("overlong", "lines longer than 512 bytes from the server discarded");
        for (const auto& l : lines) {
            // on_line() can end in close(), for instance on an ERROR line. The lines left over
            // from the same read belong to the dead connection and are skipped.
            if (gen != gen_ || stopped_) return;  // a line closed the connection
            on_line(l);
        }
        if (gen == gen_ && !stopped_) read_next();
    };
    if (tls_) tls_->async_read_some(asio::buffer(rbuf_), handler);
    else plain_->async_read_some(asio::buffer(rbuf_), handler);
}

void IrcLink::on_line(const std::string& line) {
    if (line.empty()) return;
    IrcMessage m;
    if (!parse_line(line, &m)) {
        fault("unparsable", "lines from the server outside the IRC grammar discarded");
        return;
    }
    on_message(m);
}

// The order of the branches matters for 464: while an OPER request is unanswered it means that
// request was refused and the link stays up; otherwise it falls through to the last branch, where
// it means the connection password was refused and closes the link.
void IrcLink::on_message(const IrcMessage& m) {
    const std::string& cmd = m.command;
    const std::string from = nick_of(m.prefix);
    // A missing parameter reads as an empty string, so the branches below need no length checks of
    // their own.
    const auto param = [&m](std::size_t i) { return i < m.params.size() ? m.params[i] : std::string(); };
    if (cmd == "PING") {
        send_now("PONG :" + param(0));
    } else if (cmd == "PONG") {
        ping_out_ = false;
    } else if (cmd == "001") {
        // The first parameter of 001 is the nick as the server knows it, which can differ from the
        // one asked for. nick_ has to match it, because the link recognises its own JOIN, PART,
        // KICK and NICK by comparing with it.
        if (!param(0).empty() && valid_nick(param(0))) nick_ = param(0);
        up_since_ms_ = now_ms();
        set_state("up");
        events_.audit("registered as " + nick_ + " on " + settings_.server);
        // As an IRC operator the link may relax the server's flood limits
        // for itself (user mode F); without it the server paces it.
        if (!settings_.oper_name.empty()) {
            oper_asked_ = true;
            send_now("OPER " + settings_.oper_name + " " + settings_.oper_password);
        }
        for (auto& c : channels_) {
            channel_state(c, "joining");
            send_now(join_line(c));
        }
    } else if (cmd == "381" && oper_asked_) {
        oper_asked_ = false;
        events_.audit("logged in as IRC operator " + settings_.oper_name + "; asking for user mode F");
        send_now("MODE " + nick_ + " +F");
    } else if ((cmd == "464" || cmd == "491") && oper_asked_) {
        oper_asked_ = false;
        events_.audit("the server refused irc_oper " + settings_.oper_name + " (" + cmd + " " + audit_text(param(1)) +
                      "); its flood limits stay");
    } else if (cmd == "501") {
        events_.audit("the server refused a user mode: " + audit_text(param(1)));
    } else if (cmd == "MODE" && irc_equal(param(0), nick_) && irc_equal(from, nick_)) {
        // The change must begin with a plus and contain F: "+iF" is reported, "-F" is not.
        if (param(1).rfind('+', 0) == 0 && param(1).find('F') != std::string::npos)
            events_.audit("user mode F set: the server's flood limits are relaxed for the link");
    } else if (cmd == "433" || cmd == "432" || cmd == "436") {
        // The nick is taken (or refused): while registering, the next one.
        if (state_ != "registering") return;
        // Attempts run from 0 to kNickAttempts - 1. When the last is refused the connection is
        // closed, and connect() starts again from attempt 0 after the back-off.
        if (++nick_attempt_ >= kNickAttempts) {
            close("no free nick from " + settings_.nick + " to " + nick_for(settings_.nick, kNickAttempts - 1));
            return;
        }
        events_.audit("nick " + nick_ + " is taken; trying " + nick_for(settings_.nick, nick_attempt_));
        register_nick();
    } else if (cmd == "NICK") {
        const std::string to = param(0);
        if (irc_equal(from, nick_)) {
            events_.audit("nick changed from " + nick_ + " to " + to);
            nick_ = to;
            return;
        }
        for (auto& c : channels_) {
            auto it = c.members.find(irc_lower(from));
            if (it == c.members.end()) continue;
            // Members are keyed by the lower-cased nick and hold the spelling to show. Erasing
            // before inserting matters when only the case changes: from "Bob" to "BOB" both have
            // the same key, and the other order would remove the new entry.
            c.members.erase(it);
            c.members[irc_lower(to)] = to;
            send_names(c);
        }
    } else if (cmd == "JOIN") {
        on_join(from, param(0));
    } else if (cmd == "PART") {
        on_leave(from, param(0), false, param(1));
    } else if (cmd == "KICK") {
        on_leave(param(1), param(0), false, "kicked by " + from);
    } else if (cmd == "QUIT") {
        // QUIT names no channel, so the departure is played out in each channel that has the nick
        // among its members.
        for (auto& c : channels_) {
            if (c.members.count(irc_lower(from)) != 0) on_leave(from, c.spec.irc_channel, true, param(0));
        }
    } else if (cmd == "353") {
        // RPL_NAMREPLY: nick, "=", channel, names with their status marks.
        // A reply that never ends or never stops growing passes the cap.
        if (Channel* c = channel_by_name(param(2))) {
            std::istringstream in(param(3));
            std::string n;
            while (in >> n) {
                // Status marks are stripped from the front, however many there are: "@+bob" gives
                // "bob". An entry of marks alone, or with an invalid nick after them, is passed
                // over.
                const auto start = n.find_first_not_of("@+%&~!");
                if (start == std::string::npos || !valid_nick(std::string_view(n).substr(start))) continue;
                if (c->names_in_progress.size() >= kNamesMax) {
                    close("the server's list of names in " + c->spec.irc_channel + " passed " +
                          std::to_string(kNamesMax) + " names");
                    return;
                }
                c->names_in_progress.push_back(n.substr(start));
            }
        }
    } else if (cmd == "366") {
        // End of the name list. The names gathered from the 353 replies replace the members as a
        // whole, so nobody who has gone lingers from an older list. The link's own nick is left
        // out.
        if (Channel* c = channel_by_name(param(1))) {
            c->members.clear();
            for (const auto& n : c->names_in_progress) {
                if (!irc_equal(n, nick_)) c->members[irc_lower(n)] = n;
            }
            c->names_in_progress.clear();
            send_names(*c);
        }
    } else if (cmd == "PRIVMSG") {
        on_privmsg(m);
    } else if (cmd == "NOTICE") {
        on_notice(m);
    } else if (cmd == "ERROR") {
        close("the server said: " + audit_text(param(0)));
    } else if (cmd == "471" || cmd == "473" || cmd == "474" || cmd == "475" || cmd == "403" || cmd == "405") {
        // The refusals of a JOIN, with the channel as second parameter. Only this channel waits
        // and retries, through rejoin_ms and tick(); the connection and the other channels carry
        // on.
        if (Channel* c = channel_by_name(param(1))) {
            events_.audit("cannot join " + c->spec.irc_channel + ": " + cmd + " " + audit_text(param(2)) +
                          "; trying again in " + std::to_string(kRefusedRejoinMs / 1000) + " s");
            channel_state(*c, "refused");
            c->rejoin_ms = now_ms() + kRefusedRejoinMs;
        }
    } else if (cmd == "464") {
        close("the server refused the password");
    }
}

void IrcLink::on_privmsg(const IrcMessage& m) {
    if (m.params.size() < 2) return;
    Channel* c = channel_by_name(m.params[0]);
    if (c == nullptr || !c->joined) return;  // private messages to the link are not chat
    // Only the boards the sysop named speak for their callers.
    const Heard h = hear(nick_of(m.prefix), is_board(settings_.boards, m.prefix), settings_.server, m.params[1]);
    // Tested before pass_heard(), so a message that would not be shown anyway uses up none of the
    // channel's pace.
    if (!h.ok) return;
    if (!pass_heard(*c)) return;
    events_.to_module(h.action ? LINK_ACTION : LINK_TALK, c->spec.slot, h.name, h.text);
}

// Another board's link telling the channel how many of its callers' lines
// were not sent: the gap is shown here too. Like "<name> text", only the
// boards the sysop named speak for their callers; other notices are not chat.
void IrcLink::on_notice(const IrcMessage& m) {
    if (m.params.size() < 2) return;
    Channel* c = channel_by_name(m.params[0]);
    const std::string from = nick_of(m.prefix);
    if (c == nullptr || !c->joined || !valid_nick(from) || !is_board(settings_.boards, m.prefix)) return;
    // Zero stands for any notice that reports no lost lines. Such notices stop here, before they
    // can use up the channel's pace.
    const uint64_t lost = parse_lost_notice(m.params[1]);
    if (lost == 0) return;
    if (!pass_heard(*c)) return;
    events_.to_module(LINK_LOST, c->spec.slot, from, std::to_string(lost));
}

void IrcLink::on_join(const std::string& nick, const std::string& channel) {
    Channel* c = channel_by_name(channel);
    if (c == nullptr) return;
    if (irc_equal(nick, nick_)) {
        // The link's own JOIN confirms that the channel may be used; until now say() counted its
        // lines in unsent_down, and that count goes to the audit trail here. The member list
        // starts empty and is filled by the 353 and 366 replies.
        c->joined = true;
        c->members.clear();
        events_.audit("joined " + c->spec.irc_channel + " for " + c->spec.chat_channel);
        channel_state(*c, "up");
        if (c->unsent_down > 0) {
            events_.audit(std::to_string(c->unsent_down) + " lines said in " + c->spec.chat_channel +
                          " while its link was down were not sent");
            c->unsent_down = 0;
        }
        return;
    }
    if (!valid_nick(nick)) return;
    const std::string key = irc_lower(nick);
    // A nick already in the list may join again at the limit, since it adds no entry. The link
    // closes rather than keep a list that is known to be incomplete.
    if (c->members.size() >= kNamesMax && c->members.count(key) == 0) {
        close("more than " + std::to_string(kNamesMax) + " names joined " + c->spec.irc_channel);
        return;
    }
    c->members[key] = nick;
    membership_notice(*c, LINK_JOIN, nick);
}

void IrcLink::on_leave(const std::string& nick, const std::string& channel, bool quit, const std::string& why) {
    Channel* c = channel_by_name(channel);
    if (c == nullptr) return;
    if (irc_equal(nick, nick_)) {
        // Kicked or parted by the server: back in after a while.
        c->joined = false;
        // The rejoin is left to tick(), which sends the JOIN once this time has passed.
        c->rejoin_ms = now_ms() + kRejoinMs;
        events_.audit("left " + c->spec.irc_channel + ": " + audit_text(why) + "; rejoining in " +
                      std::to_string(kRejoinMs / 1000) + " s");
        channel_state(*c, "joining");
        return;
    }
    // A PART or KICK for a nick not in the list changes nothing and is not announced. The reason
    // text is used only for the link's own departure above.
    if (c->members.erase(irc_lower(nick)) == 0 && !quit) return;
    membership_notice(*c, LINK_PART, nick);
}

// The names present changed: the module gets the new list, and the arrival
// or departure as a notice unless notices are being held back.
void IrcLink::membership_notice(Channel& c, int kind, const std::string& nick) {
    // The list goes out before the pace is tested, so the module's list stays current even when
    // the notice itself is held back.
    send_names(c);
    const int64_t now = now_ms();
    if (!c.notices.take(now)) {
        ++c.held;
        return;
    }
    // Lines held earlier are told first, so their count appears ahead of this newer notice. That
    // report draws on the same notices pace and may have to wait for a later call.
    report_held(c, now);
    events_.to_module(kind, c.spec.slot, nick + "@" + settings_.server, c.spec.irc_channel);
}

// Sends the whole list each time, an empty one included. The 4 is the length of " ...", so the
// mark still fits within LINK_TEXT_MAX. The list stops at the first name that does not fit, even
// if a shorter one follows.
void IrcLink::send_names(Channel& c) {
    std::string names;
    for (const auto& [key, n] : c.members) {
        if (names.size() + n.size() + 1 > LINK_TEXT_MAX - 4) {
            names += " ...";
            break;
        }
        names += (names.empty() ? "" : " ") + n;
    }
    events_.to_module(LINK_NAMES, c.spec.slot, c.spec.irc_channel, names);
}

// What the channel hears is paced: a line past the pace is held back and
// counted (the members are told how many), else it may be shown.
bool IrcLink::pass_heard(Channel& c) {
    const int64_t now = now_ms();
    // Talk has a pace of its own, apart from that of the membership notices, so a busy
    // conversation does not use up theirs. What either holds back adds to the same held count.
    if (!c.heard.take(now)) {
        ++c.held;
        fault("flood " + c.spec.irc_channel, "lines from " + c.spec.irc_channel + " not shown: too many at once");
        return false;
    }
    report_held(c, now);
    return true;
}

// The zero test comes first so that an idle channel draws nothing from the notices pace. tick()
// calls this as well, so the count is also told when the channel has fallen silent.
void IrcLink::report_held(Channel& c, int64_t now) {
    if (c.held == 0 || !c.notices.take(now)) return;
    events_.to_module(LINK_HELD, c.spec.slot, c.spec.irc_channel, std::to_string(c.held));
    c.held = 0;
}

// Returns 1 only if every line was queued. An unknown slot, a channel not joined or a full queue
// gives 0, yet part of a text may have gone in: three lines with one place free queue the first,
// count two in dropped and return 0.
int IrcLink::say(int slot, const std::string& name, const std::string& text, int kind) {
    Channel* c = channel_by_slot(slot);
    if (c == nullptr) return 0;
    const auto lines = say_lines(c->spec.irc_channel, name, text, kind == LINK_ACTION);
    if (state_ != "up" || !c->joined) {
        c->unsent_down += lines.size();
        return 0;
    }
    // Lines that do not fit are counted; the channel, the IRC channel and
    // the audit trail hear how many once the queue has room again.
    const std::size_t index = static_cast<std::size_t>(c - channels_.data());
    bool all = true;
    for (const auto& l : lines) {
        if (queue_.size() >= kQueueMax) {
            ++c->dropped;
            all = false;
            continue;
        }
        // The channel's index goes with the line so that lose_queue() can count the unsent lines
        // per channel.
        queue_.push_back({index, l});
    }
    // Sent from the loop, not from inside the module's call.
    if (!flush_posted_) {
        // Several calls before the loop runs share one posted tick().
        flush_posted_ = true;
        asio::post(ioc_, [this] {
            flush_posted_ = false;
            tick();
        });
    }
    return all ? 1 : 0;
}

// For the link's own protocol lines, which skip the queue and its pace: a PONG held up behind chat
// could cost the connection. It may call close(), so afterwards a caller cannot count on the
// connection still being there.
void IrcLink::send_now(const std::string& line) {
    if (!plain_ && !tls_) return;  // closed meanwhile
    // Lines the link makes itself are short; a name from a server could
    // still make one long: never more than an IRC line. A server that makes
    // the link answer (PING) and reads nothing passes the cap.
    const std::string l = line.substr(0, kMaxLine);
    // The 2 is the CR LF that to_wire() adds and counts.
    if (wire_bytes_ + l.size() + 2 > kWireMax) {
        close("the server reads nothing: " + std::to_string(wire_bytes_) + " bytes wait to be written to it");
        return;
    }
    to_wire(l);
}

// Makes no size check itself: send_now() tests kWireMax and tick() tests kPacedWireMax before
// calling it.
void IrcLink::to_wire(const std::string& line) {
    wire_.push_back(line + "\r\n");
    wire_bytes_ += wire_.back().size();
    write_next();
}

void IrcLink::write_next() {
    // One write at a time, since overlapping async_write calls on a stream could mix their bytes.
    // A call while one is under way does nothing; its handler goes on to the next line.
    if (writing_ || wire_.empty() || (!plain_ && !tls_)) return;
    writing_ = true;
    write_since_ms_ = now_ms();
    const uint64_t gen = gen_;
    auto handler = [this, gen](const boost::system::error_code& ec, std::size_t) {
        if (gen != gen_ || stopped_) return;
        writing_ = false;
        if (ec) {
            close("write failed: " + ec.message());
            return;
        }
        // The line leaves wire_ only now, because the write refers to the string's own bytes until
        // it has finished. Until then it counts in wire_bytes_.
        wire_bytes_ -= wire_.front().size();
        wire_.pop_front();
        write_next();
    };
    if (tls_) asio::async_write(*tls_, asio::buffer(wire_.front()), handler);
    else asio::async_write(*plain_, asio::buffer(wire_.front()), handler);
}

// Every way a connection ends comes through here: errors, time-outs, refusals and stop().
// Advancing gen_ first turns the handlers of the operations cancelled below into no-ops.
void IrcLink::close(const std::string& why) {
    ++gen_;
    boost::system::error_code ec;
    resolver_.cancel();
    // The streams are kept until the next attempt: their cancelled
    // operations still run their handlers, which need them.
    if (tls_) tls_->lowest_layer().close(ec);
    if (plain_) plain_->close(ec);
    if (tls_) retired_tls_.push_back(std::move(tls_));
    if (plain_) retired_plain_.push_back(std::move(plain_));
    wire_.clear();
    wire_bytes_ = 0;
    lose_queue();
    writing_ = false;
    up_since_ms_ = -1;
    splitter_.reset();
    for (auto& c : channels_) {
        c.joined = false;
        c.rejoin_ms = -1;  // the next registration joins
        // The module gets an empty list, or it would go on showing people from a connection that
        // is gone.
        if (!c.members.empty()) {
            c.members.clear();
            send_names(c);
        }
        c.names_in_progress.clear();
    }
    const bool was = state_ != "down";
    set_state("down");
    if (stopped_) {
        events_.audit("stopped: " + why);
        return;
    }
    // The wait depends on the number of attempts before this one, then the count goes up. The
    // reconnect itself is started by tick(), so it happens at the first tick after this time.
    const int64_t wait = backoff_ms(attempt_++, kBackoffCapMs);
    reconnect_ms_ = now_ms() + wait;
    if (was || attempt_ == 1)
        events_.audit("down: " + why + "; next attempt in " + std::to_string(wait / 1000) + " s");
    else
        events_.audit("attempt failed: " + why + "; next in " + std::to_string(wait / 1000) + " s");
}

// The connection is gone with lines still queued: each channel is told how
// many of its lines were not sent, and the audit trail too.
void IrcLink::lose_queue() {
    // Only chat lines count. A NOTICE in the queue merely reports losses the module has already
    // been told of. Three PRIVMSG and one NOTICE still queued, with 2 in dropped, make 5 lines
    // lost.
    std::vector<uint64_t> lost(channels_.size(), 0);
    for (const auto& p : queue_)
        if (p.line.rfind("PRIVMSG ", 0) == 0) ++lost[p.channel];
    queue_.clear();
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& c = channels_[i];
        const uint64_t n = lost[i] + c.dropped;
        c.dropped = 0;
        if (n == 0) continue;
        events_.to_module(LINK_DROPPED, c.spec.slot, c.spec.irc_channel, std::to_string(n));
        events_.audit(std::to_string(n) + " lines for " + c.spec.irc_channel +
                      " were not sent: the connection closed before they were");
    }
}

void IrcLink::arm_tick() {
    tick_timer_.expires_after(std::chrono::milliseconds(kTickMs));
    // Armed anew only after tick() has run, so timed ticks never pile up. Cancelling the timer
    // arrives here as an error and ends the chain.
    tick_timer_.async_wait([this](const boost::system::error_code& ec) {
        if (ec || stopped_) return;
        tick();
        arm_tick();
    });
}

// Runs from the timer and also right after say(), so it compares clock times and assumes nothing
// about how long ago it last ran. While the link is not up, only the reconnect or the registration
// deadline is looked at.
void IrcLink::tick() {
    if (stopped_) return;
    const int64_t now = now_ms();
    if (state_ == "down") {
        if (reconnect_ms_ >= 0 && now >= reconnect_ms_) {
            // Below zero means no reconnect is planned; cleared first so that one due time starts
            // one attempt.
            reconnect_ms_ = -1;
            connect();
        }
        return;
    }
    if (state_ != "up") {
        if (now > deadline_ms_) close("no registration within " + std::to_string(settings_.timeout) + " s");
        return;
    }
    // The back-off starts over only after a connection has lasted. A server that registers the
    // link and drops it soon after keeps meeting longer waits.
    if (up_since_ms_ >= 0 && now - up_since_ms_ >= kStableMs) attempt_ = 0;
    // A server that takes nothing we write is as gone as a silent one.
    if (writing_ && now - write_since_ms_ > int64_t{settings_.timeout} * 1000) {
        close("the server has read nothing for " + std::to_string(settings_.timeout) + " s");
        return;
    }
    // Silence: a PING at half the time-out, given up at the whole.
    const int64_t quiet = now - last_rx_ms_;
    if (quiet > int64_t{settings_.timeout} * 1000) {
        close("no answer from the server for " + std::to_string(settings_.timeout) + " s");
        return;
    }
    // With a timeout of 120 the PING goes out once more than 60 s have passed in silence, and the
    // link is given up after more than 120 s. ping_out_ keeps later ticks from repeating it.
    if (quiet > int64_t{settings_.timeout} * 500 && !ping_out_) {
        ping_out_ = true;
        send_now("PING :" + settings_.server);
    }
    for (auto& c : channels_) {
        if (c.joined || c.rejoin_ms < 0 || now < c.rejoin_ms) continue;
        // Cleared before sending, so the JOIN is not repeated at every tick while its answer is
        // awaited. A refusal sets a new time.
        c.rejoin_ms = -1;
        send_now(join_line(c));
    }
    // Paced lines wait in the bounded queue, not on the wire, while the
    // server is slow to read.
    while (!queue_.empty() && wire_bytes_ < kPacedWireMax && pacer_.take(now)) {
        // The pacer is asked last in the loop's condition, so no turn is spent when the queue is
        // empty or the wire is full.
        to_wire(queue_.front().line);
        queue_.pop_front();
    }
    write_next();
    report_dropped();
    for (auto& c : channels_) report_held(c, now);
    flush_faults(false);
}

// A full queue that has room again tells each channel once how many of its
// lines it lost, and the IRC channel as well, after the lines that were sent
// before them; the audit trail counts the lines.
void IrcLink::report_dropped() {
    // Waiting until the queue is below half keeps a queue that hovers around full from producing a
    // report for every few lines. With room for 100, the reports go out at 49 or fewer.
    if (queue_.size() >= kQueueMax / 2) return;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
        Channel& c = channels_[i];
        if (c.dropped == 0) continue;
        events_.to_module(LINK_DROPPED, c.spec.slot, c.spec.irc_channel, std::to_string(c.dropped));
        fault("queue " + c.spec.irc_channel, "lines for " + c.spec.irc_channel + " not sent: the send queue was full",
              c.dropped);
        queue_.push_back({i, "NOTICE " + c.spec.irc_channel + " :" + lost_notice(c.dropped)});
        c.dropped = 0;
    }
}

// The first fault under a key is audited at once; those that follow within kFaultAuditMs only add
// to the count. One fault and then five more soon after give a line ending in (1) and later one
// ending in (5). A last_ms below zero means the key was never reported.
void IrcLink::fault(const std::string& key, const std::string& what, uint64_t n) {
    Fault& f = faults_[key];
    f.what = what;
    f.count += n;
    const int64_t now = now_ms();
    if (f.last_ms < 0 || now - f.last_ms >= kFaultAuditMs) {
        events_.audit(what + " (" + std::to_string(f.count) + ")");
        f.count = 0;
        f.last_ms = now;
    }
}

// Writes out the counts that fault() left waiting, for faults that have since stopped. With all
// set the interval is ignored.
void IrcLink::flush_faults(bool all) {
    const int64_t now = now_ms();
    for (auto& [key, f] : faults_) {
        if (f.count == 0 || (!all && now - f.last_ms < kFaultAuditMs)) continue;
        events_.audit(f.what + " (" + std::to_string(f.count) + ")");
        f.count = 0;
        f.last_ms = now;
    }
}

std::string IrcLink::join_line(const Channel& c) const {
    return "JOIN " + c.spec.irc_channel + (c.spec.key.empty() ? "" : " " + c.spec.key);
}

// A nick present in two channels counts twice, as does one in both the current list and the one
// being received.
std::size_t IrcLink::names_held() const {
    std::size_t n = 0;
    for (const auto& c : channels_) n += c.members.size() + c.names_in_progress.size();
    return n;
}

// The pointer leads into channels_, which is filled in the constructor and not resized afterwards,
// so it stays valid even across a close(). Names are compared by IRC rules, since a server may
// spell the channel in another case.
IrcLink::Channel* IrcLink::channel_by_name(const std::string& irc_channel) {
    for (auto& c : channels_)
        if (irc_equal(c.spec.irc_channel, irc_channel)) return &c;
    return nullptr;
}

IrcLink::Channel* IrcLink::channel_by_slot(int slot) {
    for (auto& c : channels_)
        if (c.spec.slot == slot) return &c;
    return nullptr;
}

}  // namespace murm::link
