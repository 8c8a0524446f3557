// Connection I/O on the event loop, above the transports: typed input to the
// login dialog or the core (decoded from the caller's set, terminal keys
// taken out; a logged-on caller's typing handed on one line per caller per
// pass), output in his set with a bounded backlog (ours and the kernel's),
// hanging up, once-a-second housekeeping, and the core's timers and polling.
#include <malloc.h>

#include <algorithm>
#include <bit>
#include <chrono>

#include "host/input.h"
#include "server/core/host_core.h"
#include "server/net/audit.h"
#include "server/net/server.h"

namespace murm::net {

namespace {
constexpr int64_t kCloseGraceMs = 3000;     // time to flush a goodbye before closing anyway
constexpr int kIdlePollMs = 20;             // polling cycle interval when a cycle produced nothing

// Where a connection is, for the audit trail.
std::string where(const Session& s) {
    return s.line >= 0 ? "line " + std::to_string(s.line) : std::string("not logged on");
}

// The first line of typing (up to its CR or LF, with the LF or NUL of a
// CR LF / CR NUL), taken from the front of pending; all of it when no line
// ends in it.
std::string take_first_line(std::string& pending) {
    std::size_t end = pending.find_first_of("\r\n");
    if (end == std::string::npos) {
        std::string all;
        all.swap(pending);
        return all;
    }
    ++end;
    if (pending[end - 1] == '\r' && end < pending.size() && (pending[end] == '\n' || pending[end] == '\0')) ++end;
    std::string first = pending.substr(0, end);
    pending.erase(0, end);
    return first;
}

std::string backlog_detail(const Session& s) {
    return std::to_string(s.unsent()) + " bytes unsent, " + std::to_string(s.kernel_queued) + " in the socket";
}

}  // namespace

int64_t Server::now_ms() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SessionPtr Server::by_id(uint64_t id) const {
    auto it = sessions_.find(id);
    return it == sessions_.end() ? nullptr : it->second;
}

const SessionPtr& Server::by_line(int line) const {
    static const SessionPtr nobody;
    if (line < 0 || line >= static_cast<int>(line_owner_.size())) return nobody;
    return line_owner_[static_cast<std::size_t>(line)];
}

// The transport's events, bound to the connection by its id: a late event
// for a connection that is gone finds nothing.
TransportEvents Server::events_for(uint64_t id) {
    TransportEvents ev;
    ev.progress = [this, id] {
        if (auto s = by_id(id)) progressed(s, Progress::handshake);
    };
    ev.ready = [this, id] {
        if (auto s = by_id(id)) on_ready(s);
    };
    ev.input = [this, id](std::string& data) {
        if (auto s = by_id(id)) on_input(s, data);
    };
    ev.resized = [this, id] {
        if (auto s = by_id(id)) on_resized(s);
    };
    ev.terminal = [this, id] {
        if (auto s = by_id(id)) update_charset(s);
    };
    ev.password = [this, id](const std::string& user, std::string& password) {
        if (auto s = by_id(id)) on_transport_password(s, user, password);
        wipe(password);
    };
    ev.audit = [this, id](const std::string& caption, const std::string& detail) {
        if (auto s = by_id(id))
            audit_for(*s, caption, detail);
        else
            audit(caption, detail);
    };
    ev.written = [this, id](std::size_t bytes) {
        if (auto s = by_id(id)) on_written(s, bytes);
    };
    ev.ended = [this, id](const std::string& why, bool fault) {
        auto s = by_id(id);
        if (!s) return;
        if (fault) {
            // After the connection's own counts. Each connection has one, but
            // a flood of connections that fail their handshake would have
            // one each: past a few a second they are counted together.
            audit_counts(*s);
            closes_audit_.entry("Host: connection closed",
                                why + " (" + s->transport->name() + " from " + s->addr + ")");
        }
        // The socket is closed already: nothing is left to flush.
        close_session(s, why, false);
    };
    return ev;
}

void Server::on_resized(const SessionPtr& s) {
    if (!s->logged_on || s->closed) return;
    account& acc = host::Core::instance().account_rec(s->line);
    acc.scnwid = static_cast<uint8_t>(s->transport->width());
    if (s->transport->height() != kHeightUnknown)
        acc.scnlen = static_cast<uint8_t>(std::clamp(s->transport->height(), 1, 255));
    host::Core::instance().screen_resized(s->line);
}

// Bytes that had waited in the transport went to the kernel (they were
// counted in written_since_asked when they were handed to the transport).
void Server::on_written(const SessionPtr& s, std::size_t /*bytes*/) {
    if (s->closed) return;
    if (s->stage == Stage::closing) {
        if (s->unsent() == 0) finish_close(s);
        return;
    }
    if (!s->cutting && backlog_over(*s)) {
        cut_off(*s, backlog_detail(*s));
        return;
    }
    if (s->logged_on) host::Core::instance().set_unsent(s->line, s->unsent());
}

void Server::on_input(const SessionPtr& s, std::string& data) {
    if (s->closed || s->stage == Stage::closing) return;
    if (!s->logged_on) {
        // Typing at a prompt is progress; typing before the terminal is
        // open, or after the user-id he finished while waiting, keeps his
        // place but is not read.
        // The sign-up counts as a password: it is never sent back to wait.
        const bool further = s->stage != Stage::connecting && s->stage != Stage::login_userid;
        progressed(s, s->stage == Stage::connecting ? Progress::handshake
                      : further                     ? Progress::password
                                                    : Progress::typing);
    }
    if (s->stage == Stage::connecting) return;
    s->last_input_ms = now_ms();
    s->esc_timer.cancel();
    if (!s->logged_on) {
        // The login dialog reads bytes as they come (a password keeps its
        // 8-bit bytes); only terminal keys are taken out.
        std::vector<terminal::KeyEvent> events;
        s->keys.feed(data, events);
        for (const auto& e : events)
            if (!e.is_key && !s->closed && !s->logged_on) login_bytes(s, e.text);
        arm_esc_timer(s);
        return;
    }
    if (s->passwd != PasswdStep::none && s->pending_in.empty()) {
        passwd_typed(s, data);
        return;
    }
    s->pending_in += data;
    queue_input(s);
    // Typing still waiting to be handed on holds further reads back: the
    // kernel keeps the rest, so a flood of input takes no memory here.
    if (!s->read_paused) {
        s->read_paused = true;
        s->transport->pause_reading(true);
    }
}

// The password change dialog at the menu: as at the login, bytes as they
// come with terminal keys taken out; never to the core, which would echo them.
void Server::passwd_typed(const SessionPtr& s, const std::string& data) {
    std::vector<terminal::KeyEvent> events;
    s->keys.feed(data, events);
    for (const auto& e : events)
        if (!e.is_key && !s->closed && s->passwd != PasswdStep::none) passwd_bytes(s, e.text);
    arm_esc_timer(s);
}

void Server::queue_input(const SessionPtr& s) {
    if (!s->in_round) {
        s->in_round = true;
        input_round_.push_back(s->id);
    }
    if (!input_posted_) {
        input_posted_ = true;
        asio::post(ioc_, [this] { input_pass(); });
    }
}

// Each caller with typing waiting hands on one line, in turn, and then the
// output of the pass is taken: one pass cannot make more output than one
// line from each caller does, and a caller who types a burst waits his turn
// between the others' lines.
void Server::input_pass() {
    input_posted_ = false;
    std::deque<uint64_t> round;
    round.swap(input_round_);
    for (const uint64_t id : round) {
        const SessionPtr s = by_id(id);
        if (!s) continue;
        s->in_round = false;
        if (s->closed || s->stage == Stage::closing || !s->logged_on) {
            s->pending_in.clear();
            continue;
        }
        drain_menu(s);  // menu lines typed earlier are handled before later typing
        if (!s->logged_on || s->closed) continue;
        const std::string piece = take_first_line(s->pending_in);
        if (s->passwd != PasswdStep::none) passwd_typed(s, piece);
        else typed(s, piece);
        if (s->closed || s->stage == Stage::closing) continue;
        if (!s->pending_in.empty()) {
            queue_input(s);
        } else if (s->read_paused) {
            s->read_paused = false;
            s->transport->pause_reading(false);
        }
    }
    run_core();
    flush_lines();
}

// A logged-on caller's typing: decoded from his set, terminal keys taken
// out, then to the core (character mode) or gathered into lines.
void Server::typed(const SessionPtr& s, const std::string& bytes) {
    host::Core& core = host::Core::instance();
    // 8-bit (CP437) characters reach the host's own input when eight_bit is
    // on; a module that looks at every key (the chat) gets ASCII.
    const bool eight_bit = settings_.eight_bit && !core.intercepted(s->line);
    std::string text;
    s->decoder.decode(bytes, text, eight_bit);
    const bool dropped = s->decoder.take_dropped();
    // The piece holds at most one line end, at its end (take_first_line).
    const std::size_t end = std::min(text.find_first_of("\r\n"), text.size());
    const bool ended = end < text.size();
    if (end > 0) s->line_typed = true;
    // A line of nothing but characters left out is not the empty line (which
    // runs a command, /ss in chat): its Enter is left out with them.
    if (ended && !s->line_typed && (dropped || s->drop_told)) text.erase(end);
    std::vector<terminal::KeyEvent> events;
    s->keys.feed(text, events);
    typed_events(s, events);
    if (s->logged_on && !s->closed && dropped && !s->drop_told) {
        s->drop_told = true;
        core.notice(s->line, "\r\n(Some characters you typed cannot be sent and were left out.)\r\n");
    }
    if (ended) {
        s->drop_told = false;
        s->line_typed = false;
    }
    arm_esc_timer(s);
}

void Server::typed_events(const SessionPtr& s, std::vector<terminal::KeyEvent>& events) {
    host::Core& core = host::Core::instance();
    for (auto& e : events) {
        if (!s->logged_on || s->closed) return;
        if (e.is_key) {
            if (s->char_mode()) core.receive_key(s->line, e.key);
            continue;
        }
        if (s->char_mode()) {
            // Most terminals send DEL for the Backspace key; character
            // interceptors (the chat's typing keys) know Backspace as 8.
            for (auto& c : e.text)
                if (c == '\x7f') c = '\b';
            core.receive(s->line, e.text);
            continue;
        }
        std::string ignored;
        for (unsigned char c : e.text) {
            if (!s->editor.feed(c, ignored)) continue;
            const bool cut = s->editor.overflowed();
            core.receive_line(s->line, s->editor.take());
            if (!s->logged_on) return;
            if (cut)
                core.notice(s->line, "\r\n(Your line was longer than " + std::to_string(HOST_INPSIZ - 1) +
                                         " characters; only the first " + std::to_string(HOST_INPSIZ - 1) +
                                         " were sent.)\r\n");
        }
    }
}

// A lone ESC (or part of a key sequence) waits a moment for the rest; if
// nothing comes it is passed on as ESC.
void Server::arm_esc_timer(const SessionPtr& s) {
    if (!s->keys.waiting() || s->closed) return;
    s->esc_timer.expires_after(std::chrono::milliseconds(terminal::KeyDecoder::kEscWaitMs));
    s->esc_timer.async_wait([this, s](const boost::system::error_code& ec) {
        if (ec || s->closed || s->stage == Stage::closing || !s->keys.waiting()) return;
        std::vector<terminal::KeyEvent> events;
        s->keys.timeout(events);
        if (!s->logged_on) {
            for (const auto& e : events)
                if (!e.is_key && !s->closed && !s->logged_on) login_bytes(s, e.text);
            return;
        }
        if (s->passwd != PasswdStep::none) {
            for (const auto& e : events)
                if (!e.is_key && !s->closed && s->passwd != PasswdStep::none) passwd_bytes(s, e.text);
            return;
        }
        typed_events(s, events);
        run_core();
    });
}

void Server::update_charset(const SessionPtr& s) {
    if (s->charset_chosen) return;
    s->charset = s->transport->charset_hint();
    s->decoder.set_charset(s->charset);
}

void Server::send_raw(Session& s, std::string_view text, bool plain) {
    if (s.closed || text.empty()) return;
    if (s.cutting) return;  // going away as a slow reader; his backlog is not grown further
    // Bytes handed on, counted as if the kernel had them all: what it may
    // hold (see backlog_over).
    s.written_since_asked += text.size();
    if (plain) s.transport->send_plain(text);  // 7-bit: the same in every set
    else if (terminal::passes_unchanged(text, s.charset)) s.transport->send(text);
    else s.transport->send(terminal::encode_output(text, s.charset));
    if (s.closed) return;
    if (!s.cutting && backlog_over(s)) cut_off(s, backlog_detail(s));
}

// What waits for the caller: the transport's queue and what the kernel
// still holds for the socket (sent to it but not yet taken by the caller),
// so that a reader who stops is caught at the caps and not after the kernel
// has taken its fill. The kernel is asked only when what it may hold (what
// it held when last asked and what was handed on since) could pass the
// soft cap: a caller who reads costs no extra call per write. Once a second
// it is asked in any case.
bool Server::backlog_over(Session& s, bool always) {
    const auto soft = static_cast<std::size_t>(settings_.output_soft_cap);
    const std::size_t at_most = s.unsent() + s.kernel_queued + s.written_since_asked;
    if ((always || at_most > soft) && !s.closed) {
        s.written_since_asked = 0;
        s.kernel_queued = s.transport->kernel_queued();
    }
    const std::size_t total = s.unsent() + s.kernel_queued;
    // Within the soft cap the watch needs no clock.
    return s.backlog.over(total, total > soft ? now_ms() : 0);
}

// The core may be inside a module routine (its buffer filled while a
// delivery was being made), so the connection is closed once it returns.
void Server::cut_off(Session& s, const std::string& detail) {
    if (s.cutting || s.closed) return;
    s.cutting = true;
    audit("Host: slow reader cut off", where(s) + ", " + detail + ", " + s.addr);
    asio::post(ioc_, [this, id = s.id] {
        if (auto gone = by_id(id); gone && !gone->closed) close_session(gone, "output backlog", false);
    });
}

// The core's output buffer for the line is full in the middle of its
// output: the bytes are queued for the caller now, whole.
void Server::output_full(int line, std::string& bytes) {
    const SessionPtr s = by_line(line);
    if (!s || !s->logged_on || s->closed) {
        bytes.clear();  // nobody to show it to
        return;
    }
    send_raw(s, bytes);
    bytes.clear();
    if (!s->closed) host::Core::instance().set_unsent(s->line, s->unsent());
}

// The lines whose bits are set, in line order; a bit set while the pass
// runs (the pass already posted again) is taken by the next pass.
void Server::flush_lines() {
    flush_posted_ = false;
    if (!any_dirty_) return;
    any_dirty_ = false;
    host::Core& core = host::Core::instance();
    for (std::size_t w = 0; w < dirty_bits_.size(); ++w) {
        uint64_t bits = dirty_bits_[w];
        dirty_bits_[w] = 0;
        while (bits != 0) {
            const int line = static_cast<int>(w * 64) + std::countr_zero(bits);
            bits &= bits - 1;
            // A connection closed inside the flush lives on in closed_.
            Session* s = line_owner_[static_cast<std::size_t>(line)].get();
            if (s != nullptr && s->logged_on) {
                flush_line(*s);
            } else {
                out_scratch_.clear();
                core.take_output_into(line, out_scratch_);  // nobody to show it to
            }
        }
    }
}

void Server::flush_line(Session& s) {
    if (s.closed || s.line < 0 || !s.logged_on) return;
    host::Core& core = host::Core::instance();
    // The line's buffer and this one keep their room: taking output
    // allocates nothing once they are warm.
    out_scratch_.clear();
    const bool plain = core.take_output_into(s.line, out_scratch_);
    if (out_scratch_.empty()) return;
    send_raw(s, out_scratch_, plain);
    if (s.logged_on && !s.closed) core.set_unsent(s.line, s.unsent());
}

void Server::close_session(const SessionPtr& s, const std::string& why, bool flush) {
    if (s->closed) return;
    if (s->stage == Stage::closing) {
        if (!flush) finish_close(s);
        return;
    }
    s->stage = Stage::closing;
    wipe(s->secret);
    host::Core& core = host::Core::instance();
    if (s->logged_on) {
        flush_line(s);
        s->logged_on = false;
        // The hang-up routines run now, whatever happens to the bytes still
        // on their way to the caller.
        core.hangup(s->line);
        core.take_output(s->line);
        audit("Host: hang-up", s->userid + " on line " + std::to_string(s->line) +
                                   (why.empty() ? "" : ": " + why));
        run_core();
    }
    if (s->line >= 0) line_owner_[static_cast<std::size_t>(s->line)].reset();
    if (s->counted) addr_limits_.release(s->addr);
    s->counted = false;
    leave_pool(s);
    if (s->closed) return;
    if (flush && s->unsent() > 0) {
        s->close_by_ms = now_ms() + kCloseGraceMs;  // on_written finishes it once all is out
        return;
    }
    finish_close(s);
}

void Server::audit_for(Session& s, const std::string& caption, const std::string& detail) {
    s.audit.entry(caption, detail);
}

void Server::audit_counts(Session& s) {
    s.audit.tick("the " + std::string(s.transport->name()) + " caller at " + s.addr);
}

void Server::finish_close(const SessionPtr& s) {
    if (s->closed) return;
    s->closed = true;
    audit_counts(*s);
    s->esc_timer.cancel();
    s->transport->close();
    if (s->counted) addr_limits_.release(s->addr);
    s->counted = false;
    leave_pool(s);
    if (s->line >= 0 && line_owner_[static_cast<std::size_t>(s->line)] == s)
        line_owner_[static_cast<std::size_t>(s->line)].reset();
    closed_.push_back(s);
    if (closed_.size() == 1) asio::post(ioc_, [this] { closed_.clear(); });
    sessions_.erase(s->id);
}

void Server::housekeeping() {
    if (stopping_) return;
    const int64_t now = now_ms();
    // Callers came or went in the last second: the heap's free pages (what
    // their log-ins, hashing and sessions used) go back to the kernel. A
    // steady host does not pay for it.
    if (sessions_.size() != sessions_at_trim_) {
        sessions_at_trim_ = sessions_.size();
        ::malloc_trim(0);
    }
    if (refusals_counted_ > 0)
        audit("Host: connections refused",
              std::to_string(refusals_counted_) + " more in the last second, not audited one by one");
    refusals_audited_ = refusals_counted_ = 0;
    for (AuditBudget* b : {&evictions_audit_, &penalties_audit_, &page_audit_}) {
        if (b->counted > 0)
            audit(b->summary, std::to_string(b->counted) + " more in the last second, not audited one by one");
        b->audited = b->counted = 0;
    }
    if (connects_counted_ > 0)
        audit("Host: connections",
              std::to_string(connects_counted_) + " more in the last second, not audited one by one");
    connects_audited_ = connects_counted_ = 0;
    closes_audit_.tick("all connections");
    // Waiting callers who answer take the places of connections that stalled.
    carry_out(pool_.rebalance(now));
    std::vector<SessionPtr> all;
    for (auto& [id, s] : sessions_) all.push_back(s);
    for (auto& s : all) {
        if (s->closed) continue;
        audit_counts(*s);
        if (s->stage == Stage::closing) {
            if (now >= s->close_by_ms) finish_close(s);
            continue;
        }
        if (s->waiting) {
            // A waiting caller keeps his place while he shows progress now
            // and then, and hears how many are still ahead of him.
            if (now - pool_.last_progress_ms(s->id) >= int64_t{settings_.login_timeout} * 1000) {
                audit("Host: login timed out", "waiting caller from " + s->addr);
                send_raw(s, "\r\nTime is up for waiting. Goodbye.\r\n");
                close_session(s, "login time-out", true);
                penalise(s->addr, settings_.penalty_timeout, "a login time-out");
            } else {
                tell_waiting(s);
            }
        } else if (!s->logged_on && now >= s->deadline_ms) {
            audit("Host: login timed out", "caller from " + s->addr);
            send_raw(s, "\r\nTime is up for logging in. Goodbye.\r\n");
            close_session(s, "login time-out", true);
            penalise(s->addr, settings_.penalty_timeout, "a login time-out");
        } else if (s->logged_on && settings_.idle_timeout > 0 &&
                   now - s->last_input_ms >= int64_t{settings_.idle_timeout} * 1000) {
            flush_line(s);
            send_raw(s, "\r\nYou have been idle too long. Goodbye.\r\n");
            close_session(s, "idle time-out", true);
        } else if (!s->cutting && backlog_over(*s, true)) {
            cut_off(*s, backlog_detail(*s));
        }
    }
    house_timer_.expires_after(std::chrono::seconds(1));
    house_timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) housekeeping();
    });
}

void Server::reschedule_core() { run_core(); }

// One host cycle: due timers, injected statuses, polling. The next cycle is
// at once while polling produces output, a little later while it does not,
// and otherwise at the second of the next timer (the core counts whole
// seconds).
void Server::run_core() {
    if (stopping_) return;
    host::Core& core = host::Core::instance();
    const int64_t next = core.run_due();
    const bool produced = any_dirty_;
    std::chrono::milliseconds delay{0};
    if (core.polling_active()) {
        delay = std::chrono::milliseconds(produced ? 0 : kIdlePollMs);
    } else {
        const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
        const auto ms_into_second =
            std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count() % 1000;
        const int64_t secs = next < 0 ? 60 : std::max<int64_t>(next, 1);
        delay = std::chrono::milliseconds(secs * 1000 - ms_into_second + 5);
    }
    core_timer_.expires_after(delay);
    core_timer_.async_wait([this](const boost::system::error_code& ec) {
        if (!ec) run_core();
    });
}

}  // namespace murm::net
