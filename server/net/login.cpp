// The login dialog: user-id and password, or NEW to sign up. Passwords are
// checked and hashed on the worker threads; an unknown user-id is checked
// against a dummy hash so that it takes as long as a wrong password, and
// failures slow down further attempts (see LoginThrottle for how they are
// counted). A caller gets a line only once he has logged on.
#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "host/input.h"
#include "host/output.h"
#include "server/core/host_core.h"
#include "server/net/audit.h"
#include "server/net/server.h"

namespace murm::net {

namespace {

// Leads a caller from an open terminal, or from a password given by his transport, to a line in
// the core. prompt sets the session's stage, login_bytes gathers typed bytes into lines, and
// login_line acts on each line by stage and prompts for the next. Hashing runs on the worker
// threads while the stage is busy, and the result is posted back to ioc_, where on_checked or
// on_signup_hash carries on. Sessions cross these gaps by id and are looked up and checked again
// afterwards, as the caller may have gone. Both the login and the sign-up path end in log_on.
constexpr std::size_t kMaxPassword = kMaxPasswordLength;  // longest password read
constexpr std::size_t kMaxAnswer = 40;     // other answers

// Text typed by a caller, safe for the audit trail and the console.
std::string shown(const std::string& text) {
    std::string out;
    for (unsigned char c : text) out.push_back(c >= 0x20 && c < 0x7f ? static_cast<char>(c) : '?');
    return out;
}

// Removes blanks only, not tabs; a text of nothing but blanks gives an empty string.
std::string trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

// Decides two things: login_bytes does not echo in these stages, and login_line does not trim
// their text, since blanks belong to a password.
bool hidden_stage(Stage st) {
    return st == Stage::login_password || st == Stage::signup_password || st == Stage::signup_again;
}

// Prompt text and the longest answer of each dialog stage.
struct StagePrompt {
    Stage stage;
    const char* text;
    std::size_t maxlen;
};

// The new user-id may be read up to 40 characters, more than the 29 its prompt names, so that one
// a little too long reaches valid_userid whole instead of being cut to a name the caller did not
// choose.
const StagePrompt kPrompts[] = {
    {Stage::login_userid, "User-id: ", HOST_UIDSIZ - 1},
    {Stage::login_password, "Password: ", kMaxPassword},
    {Stage::signup_userid, "Choose a user-id (3 to 29 characters, no blanks): ", kMaxAnswer},
    {Stage::signup_password, "Choose a password (at least 8 characters): ", kMaxPassword},
    {Stage::signup_again, "Type the password again: ", kMaxPassword},
    {Stage::signup_sex, "Sex (M or F): ", kMaxAnswer},
    {Stage::signup_age, "Age: ", kMaxAnswer},
    {Stage::signup_ansi, "Does your terminal show ANSI colour (Y/N)? ", kMaxAnswer},
};

}  // namespace

// The caller's terminal is open: the login dialog starts, or a caller the
// transport authenticated (SSH) goes straight to the menu or the sign-up.
void Server::on_ready(const SessionPtr& s) {
    if (s->ready || s->closed || !s->pooled || s->stage == Stage::closing) return;
    s->ready = true;
    if (s->waiting) {
        send_raw(s, "\r\nMurmelan host.");
        // A caller who logs in by the dialog may type his user-id while he
        // waits: typing is what tells him from a connection that stalls.
        if (!s->authed && !s->signup_at_ready && !s->auth_held) {
            s->typed_ahead = true;
            s->stage = Stage::login_userid;
            s->editor.reset(HOST_UIDSIZ - 1, EchoMode::plain);
        }
        return tell_waiting(s);
    }
    begin_dialog(s);
}

void Server::begin_dialog(const SessionPtr& s) {
    if (s->signup_at_ready) {
        if (!signup_allowed(s)) return close_session(s, "sign-up refused", true);
        s->deadline_ms = now_ms() + int64_t{settings_.signup_timeout} * 1000;
        send_raw(s, "\r\nMurmelan host.\r\nSigning up for a new account.\r\n");
        return prompt(s, Stage::signup_userid);
    }
    if (s->authed) {
        const int other = line_of_user(s->authed_as.userid);
        if (other < 0) return log_on(s, s->authed_as);
        send_raw(s, "\r\n" + s->authed_as.userid + " is already on line " + std::to_string(other) + ".\r\n");
        s->authed = false;
    }
    greet(s);
}

// A password offered by the transport itself (SSH user authentication): the
// same check and throttles as at the Password prompt; the answer goes back
// to the transport. The user name "new" needs no password and signs up.
void Server::on_transport_password(const SessionPtr& s, const std::string& user, std::string& password) {
    if (s->closed || s->stage != Stage::connecting || s->authed || s->signup_at_ready || s->auth_held) {
        s->transport->auth_result(false);
        return;
    }
    progressed(s, Progress::password);
    if (sameas(user.c_str(), "NEW")) {
        s->signup_at_ready = true;
        s->transport->auth_result(true);
        return;
    }
    s->userid = user.substr(0, HOST_UIDSIZ - 1);
    s->secret = std::move(password);
    if (s->waiting) {
        // Checked once he has a place; the transport waits for the answer.
        s->auth_held = true;
        return;
    }
    check_password(s);
}

void Server::greet(const SessionPtr& s) {
    send_raw(s, "\r\nMurmelan host.\r\nType your user-id, or NEW to sign up.\r\n\r\n");
    prompt(s, Stage::login_userid);
}

// The one place where the dialog moves to a new question: stage, length limit and an empty editor
// are set together. A stage without an entry in kPrompts changes nothing.
void Server::prompt(const SessionPtr& s, Stage stage) {
    for (const auto& p : kPrompts) {
        if (p.stage != stage) continue;
        s->stage = stage;
        s->editor.reset(p.maxlen, EchoMode::plain);
        send_raw(s, p.text);
        return;
    }
}

void Server::login_bytes(const SessionPtr& s, const std::string& bytes) {
    std::string echo;
    for (unsigned char c : bytes) {
        // Tested for each byte, because a line finished earlier in the same block may have closed
        // the session, logged it on or started a password check.
        if (s->closed || s->logged_on || s->stage == Stage::busy || s->stage == Stage::closing)
            break;  // typing ahead of a password check is dropped
        // Decided per byte: the client's answer to our echo offer may arrive
        // after the first prompt.
        s->editor.set_mode(!s->char_mode() ? EchoMode::none
                           : hidden_stage(s->stage) ? EchoMode::hidden
                                                    : EchoMode::plain);
        if (s->editor.feed(c, echo)) {
            // The echo goes out before the line is handled, so the caller's line end stands ahead
            // of the answer or the next prompt.
            send_raw(s, echo);
            echo.clear();
            // Must be read before take, which clears the flag. In the other modes the editor keeps
            // bytes from 0xA0 up, so this applies only to echoed answers.
            if (s->editor.left_out() && s->editor.mode() == EchoMode::plain) {
                // What he sees is not what he typed: asked again, never taken cut.
                s->editor.take();
                send_raw(s, "Please type plain letters only (no accents).\r\n");
                prompt(s, s->stage);
                continue;
            }
            login_line(s, s->editor.take());
        }
    }
    if (!echo.empty()) send_raw(s, echo);
}

void Server::login_line(const SessionPtr& s, std::string text) {
    const bool secret = hidden_stage(s->stage);
    if (!secret) text = trim(text);
    switch (s->stage) {
    case Stage::login_userid:
        if (s->waiting) {
            // Kept until he has a place; what he types meanwhile is not read.
            if (text.empty()) return prompt_waiting(s);
            s->held_userid = text;
            s->stage = Stage::connecting;
            return send_raw(s, "You will be asked for your password in turn.\r\n");
        }
        if (text.empty()) return prompt(s, Stage::login_userid);
        if (sameas(text.c_str(), "NEW")) {
            if (!signup_allowed(s)) return prompt(s, Stage::login_userid);
            s->deadline_ms = now_ms() + int64_t{settings_.signup_timeout} * 1000;
            send_raw(s, "\r\nSigning up for a new account.\r\n");
            return prompt(s, Stage::signup_userid);
        }
        s->userid = text;
        return prompt(s, Stage::login_password);
    case Stage::login_password:
        s->secret = std::move(text);
        return check_password(s);
    case Stage::signup_userid: {
        std::string why;
        Credentials existing;
        if (!valid_userid(text, &why)) {
            send_raw(s, why + "\r\n");
        } else if (store_.find(text, &existing) != StoreResult::not_found) {
            send_raw(s, "That user-id is taken.\r\n");
        } else {
            s->userid = text;
            return prompt(s, Stage::signup_password);
        }
        return prompt(s, Stage::signup_userid);
    }
    case Stage::signup_password: {
        std::string why;
        if (!password_acceptable(text, &why)) {
            wipe(text);
            send_raw(s, why + "\r\n");
            return prompt(s, Stage::signup_password);
        }
        s->secret = std::move(text);
        return prompt(s, Stage::signup_again);
    }
    case Stage::signup_again: {
        const bool same = text == s->secret;
        wipe(text);
        if (!same) {
            wipe(s->secret);
            send_raw(s, "The two passwords differ.\r\n");
            return prompt(s, Stage::signup_password);
        }
        return prompt(s, Stage::signup_sex);
    }
    case Stage::signup_sex: {
        const char c = text.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[0]))) : 0;
        if (c != 'M' && c != 'F') {
            send_raw(s, "Please answer M or F.\r\n");
            return prompt(s, Stage::signup_sex);
        }
        s->sex = c;
        return prompt(s, Stage::signup_age);
    }
    case Stage::signup_age: {
        char* end = nullptr;
        const long age = std::strtol(text.c_str(), &end, 10);
        if (text.empty() || *end || age < 1 || age > 120) {
            send_raw(s, "Please type your age in years, a number from 1 to 120.\r\n");
            return prompt(s, Stage::signup_age);
        }
        s->age = static_cast<int>(age);
        return prompt(s, Stage::signup_ansi);
    }
    case Stage::signup_ansi: {
        const char c = text.empty() ? 0 : static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
        if (c != 'Y' && c != 'N') {
            send_raw(s, "Please answer Y or N.\r\n");
            return prompt(s, Stage::signup_ansi);
        }
        s->ansi = (c == 'Y');
        return finish_signup(s);
    }
    default: return;
    }
}

void Server::check_password(const SessionPtr& s) {
    s->stage = Stage::busy;
    progressed(s, Progress::checking);
    const int64_t wait = throttle_.wait_ms(s->addr, s->userid, now_ms());
    auto start = [this, id = s->id] {
        auto s2 = by_id(id);
        if (!s2 || s2->closed || s2->stage != Stage::busy) return;
        Credentials c;
        const StoreResult found = store_.find(s2->userid, &c);
        const bool known = found == StoreResult::ok;
        // The caller is refused as for a wrong password; the trail says why.
        if (found == StoreResult::failed)
            audit("Host: credentials database failed",
                  "looking up " + shown(s2->userid) + ": " + store_.last_error());
        // Unknown user-ids are checked against the dummy hash: same cost.
        std::string hash = known ? c.hash : dummy_hash_;
        std::string pw = std::move(s2->secret);
        s2->secret.clear();
        asio::post(*workers_, [this, id, known, hash = std::move(hash), pw = std::move(pw),
                               params = params_]() mutable {
            const bool ok = verify_password(hash, pw) && known;
            const bool rehash = ok && needs_rehash(hash, params);
            std::string fresh;
            if (rehash) fresh = hash_password(pw, params);
            wipe(pw);
            asio::post(ioc_, [this, id, ok, fresh = std::move(fresh)] {
                auto s3 = by_id(id);
                bool stored = false;
                if (ok && !fresh.empty() && s3) {
                    // Only a stored hash counts as rehashed; the old one still works.
                    stored = store_.set_hash(s3->userid, fresh) == StoreResult::ok;
                    if (!stored)
                        audit("Host: password not rehashed",
                              shown(s3->userid) + ": " + store_.last_error());
                }
                on_checked(id, ok, stored);
            });
        });
    };
    if (wait <= 0) return start();
    send_raw(s, throttle_notice(wait) + "\r\n");
    auto timer = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(wait));
    timer->async_wait([timer, start](const boost::system::error_code& ec) {
        if (!ec) start();
    });
}

void Server::on_checked(uint64_t id, bool ok, bool rehashed) {
    auto s = by_id(id);
    if (!s || s->closed || s->stage != Stage::busy) return;
    const bool by_transport = !s->ready;  // the transport asked, before any terminal
    Credentials c;
    if (ok && store_.find(s->userid, &c) == StoreResult::ok) {
        if (rehashed) audit("Host: password rehashed", c.userid);
        if (by_transport) {
            throttle_.success(s->addr, s->userid, now_ms());
            s->authed = true;
            s->authed_as = c;
            s->stage = Stage::connecting;
            s->transport->auth_result(true);
            return;
        }
        const int other = line_of_user(c.userid);
        if (other >= 0) {
            send_raw(s, "\r\n" + c.userid + " is already on line " + std::to_string(other) + ".\r\n");
            return prompt(s, Stage::login_userid);
        }
        throttle_.success(s->addr, s->userid, now_ms());
        return log_on(s, c);
    }
    ++s->failures;
    throttle_.failure(s->addr, s->userid, now_ms());
    // A connection that used up its attempts costs its source a penalty.
    if (s->failures >= settings_.login_attempts)
        penalise(s->addr, settings_.penalty_login_failed, "failed logins");
    // An unknown user-id is not written down: callers sometimes type their
    // password at the User-id prompt.
    Credentials known;
    const bool exists = store_.find(s->userid, &known) == StoreResult::ok;
    audit_for(*s, "Host: login failed", (exists ? shown(known.userid) : std::string("an unknown user-id")) + " from " + s->addr);
    if (by_transport) {
        s->stage = Stage::connecting;
        if (s->failures >= settings_.login_attempts) {
            // Not refused for another try: the client would ask again. The
            // connection ends with the reason, which the client shows.
            s->transport->last_words("Login incorrect. Too many attempts; goodbye.");
            return close_session(s, "failed logins", false);
        }
        s->transport->auth_result(false);
        return;
    }
    if (s->failures >= settings_.login_attempts) {
        send_raw(s, "\r\nLogin incorrect. Too many attempts; goodbye.\r\n");
        return close_session(s, "failed logins", true);
    }
    send_raw(s, "\r\nLogin incorrect.\r\n");
    prompt(s, Stage::login_userid);
}

bool Server::signup_allowed(const SessionPtr& s) {
    if (signups_.allowed(s->addr, now_ms())) return true;
    audit_for(*s, "Host: sign-up refused", "too many new accounts from " + s->addr);
    send_raw(s, "\r\nNo more new accounts can be made from your address for now. Please try again "
                "later.\r\n");
    return false;
}

void Server::finish_signup(const SessionPtr& s) {
    s->stage = Stage::busy;
    progressed(s, Progress::checking);
    send_raw(s, "\r\nMaking your account...\r\n");
    std::string pw = std::move(s->secret);
    s->secret.clear();
    asio::post(*workers_, [this, id = s->id, pw = std::move(pw), params = params_]() mutable {
        std::string hash = hash_password(pw, params);
        wipe(pw);
        asio::post(ioc_, [this, id, hash = std::move(hash)]() mutable {
            on_signup_hash(id, std::move(hash));
        });
    });
}

void Server::on_signup_hash(uint64_t id, std::string hash) {
    auto s = by_id(id);
    if (!s || s->closed || s->stage != Stage::busy) return;
    // An empty hash means that hashing failed; it must not reach the account.
    if (hash.empty()) {
        send_raw(s, "Sorry, your account could not be made.\r\n");
        return close_session(s, "hashing failed", true);
    }
    // Checked again: other connections from the address may have signed up
    // since he typed NEW.
    if (!signup_allowed(s)) return prompt(s, Stage::login_userid);
    NewAccount a;
    a.userid = s->userid;
    a.hash = std::move(hash);
    a.sex = s->sex;
    // The sign-up dialog has let through only 1 to 120, which fits into eight bits.
    a.age = static_cast<uint8_t>(s->age);
    a.ansi = s->ansi;
    a.keys = settings_.new_account_keys;
    // create has the last word on the user-id: two callers may both have found it free while they
    // answered the other questions. The later one starts again at the user-id and must type a
    // password again, as his was handed to the worker.
    switch (accounts_->create(a)) {
    case AccountResult::ok: break;
    case AccountResult::exists:
        send_raw(s, "That user-id was taken a moment ago.\r\n");
        return prompt(s, Stage::signup_userid);
    default:
        audit("Host: sign-up failed", "cannot write the account " + s->userid);
        send_raw(s, "Sorry, your account could not be made.\r\n");
        return close_session(s, "sign-up failed", true);
    }
    // Counted only now that the account exists, and in the same handler as the check above, so no
    // other handler on this thread comes between them.
    signups_.made(s->addr, now_ms());
    audit("Host: new account", s->userid + " from " + s->addr);
    Credentials c;
    // log_on gets the credentials as the store holds them, not the values put together here.
    if (store_.find(a.userid, &c) != StoreResult::ok) {
        send_raw(s, "Sorry, your account could not be read back.\r\n");
        return close_session(s, "sign-up failed", true);
    }
    log_on(s, c, true);
}

void Server::log_on(const SessionPtr& s, const Credentials& c, bool new_account) {
    host::Core& core = host::Core::instance();
    // A line is taken before the account record is touched, so a caller turned away for lack of
    // one does not have the call counted. A new account stays made in that case.
    if (!take_line(s)) {
        audit("Host: logon refused", "all lines busy, " + c.userid + " from " + s->addr);
        send_raw(s, std::string("\r\n") + (new_account ? "Your account is made, but all" : "All") +
                        " lines are busy. Please call again later.\r\n");
        return close_session(s, "all lines busy", true);
    }
    // From here on the caller no longer takes up a place among the connections not yet logged on.
    leave_pool(s);
    account acc{};
    if (!accounts_->load(c.userid, &acc)) {
        // Credentials without a record: the record is made afresh.
        audit("Host: account record missing", c.userid + " gets a new one");
        stzcpy(acc.userid, c.userid.c_str(), sizeof acc.userid);
        acc.created_date = today();
        acc.prefs = ACC_ANSI;
        acc.scnlen = 24;
        acc.sex = 'M';
    }
    acc.last_date = today();
    acc.last_time = now();
    acc.calls += 1;
    acc.scnwid = static_cast<uint8_t>(s->transport->width());
    // An unknown height keeps the length stored in the account. A known one is held to what the
    // byte can store: 0 becomes 1 and 300 becomes 255.
    if (s->transport->height() != kHeightUnknown)
        acc.scnlen = static_cast<uint8_t>(std::clamp(s->transport->height(), 1, 255));
    // A failed save is only recorded; the logon goes on with the record in memory.
    if (!accounts_->save(acc)) audit("Host: account record not saved", c.userid);
    s->userid = c.userid;
    // His own choice of character set, kept with the account, wins over
    // what his terminal said.
    terminal::Charset chosen;
    // chosen is used only if the stored name can be parsed; otherwise the character set the
    // session already has stays. The decoder keeps its own setting and must be switched along with
    // it.
    if (!c.charset.empty() && terminal::parse_charset(c.charset, &chosen)) {
        s->charset = chosen;
        s->charset_chosen = true;
        s->decoder.set_charset(chosen);
    }
    // The session is put fully online before core.logon, because logon routines run inside that
    // call and may already disconnect the caller. The test after it relies on logged_on having
    // been set here.
    s->stage = Stage::online;
    s->logged_on = true;
    s->editor.reset(HOST_INPSIZ - 1, EchoMode::none);
    s->last_input_ms = now_ms();
    audit("Host: logon", c.userid + " on line " + std::to_string(s->line) + " from " + s->addr + " by " +
                             s->transport->name());
    core.logon(s->line, acc, c.keys, c.flags);
    if (!s->logged_on || s->closed) return;  // a logon routine disconnected him
    say(s, "\r\nWelcome, " + c.userid + ", on line " + std::to_string(s->line) + ".\r\n");
    show_menu(s);
    run_core();
}

}  // namespace murm::net
