// A caller's own password change at the host menu ("P"): the old password,
// then the new one twice. Nothing he types meanwhile reaches the core (which
// would echo it); the old password is checked and the new one hashed on the
// worker threads. A wrong old password counts as a failed login: it is
// throttled per address and account, audited, and after login_attempts of
// them on one connection the caller is hung up.
#include "host/input.h"
#include "server/core/host_core.h"
#include "server/net/audit.h"
#include "server/net/server.h"

namespace murm::net {

namespace {

// Runs the password dialog as a small state machine kept in the session's passwd step:
// old_password, busy, new_password, again, busy, then none. Typed bytes go through the session's
// editor, and each finished line is handled according to the current step. The two slow steps run
// on the workers with their own copies of the data and post the result back to the event loop,
// which finds the session again by id, since it may have closed meanwhile. The session's secret
// holds first the old password, then the new one until it is repeated; passwd_checked holds the
// hash that the old one matched.
const char* const kGaveUp = "Your password is not changed.";

}  // namespace

void Server::start_passwd(const SessionPtr& s) {
    flush_line(s);
    s->passwd = PasswdStep::old_password;
    s->editor.reset(kMaxPasswordLength, s->char_mode() ? EchoMode::hidden : EchoMode::none);
    say(s, "\r\nChanging your password (Enter alone gives up).\r\nOld password: ");
}

// The step is tested again for each byte because passwd_line may change it halfway through a
// chunk. If "old", Enter, "new", Enter arrive together, the first Enter sets busy and the rest is
// discarded; the new password and its repetition may arrive in one chunk.
void Server::passwd_bytes(const SessionPtr& s, const std::string& bytes) {
    std::string echo;
    for (unsigned char c : bytes) {
        // Typing ahead of a check is dropped, as at the login.
        if (s->closed || !s->logged_on || s->passwd == PasswdStep::none || s->passwd == PasswdStep::busy)
            break;
        s->editor.set_mode(s->char_mode() ? EchoMode::hidden : EchoMode::none);
        if (s->editor.feed(c, echo)) {
            // The echo goes out before the line is handled, so that it precedes the reply, and is
            // cleared so that it is not sent again after the loop.
            send_raw(s, echo);
            echo.clear();
            passwd_line(s, s->editor.take());
        }
    }
    if (!echo.empty()) send_raw(s, echo);
}

// An empty line gives up at the first two steps. At the third it is merely a mismatch, because the
// secret is never empty there, and leads back to the new password.
void Server::passwd_line(const SessionPtr& s, std::string text) {
    switch (s->passwd) {
    case PasswdStep::old_password:
        if (text.empty()) return end_passwd(s, kGaveUp);
        s->secret = std::move(text);
        return passwd_check_old(s);
    case PasswdStep::new_password: {
        if (text.empty()) return end_passwd(s, kGaveUp);
        std::string why;
        if (!password_acceptable(text, &why)) {
            wipe(text);
            say(s, "\r\n" + why + "\r\nNew password: ");
            return;
        }
        s->secret = std::move(text);
        s->passwd = PasswdStep::again;
        say(s, "\r\nType the new password again: ");
        return;
    }
    case PasswdStep::again: {
        const bool same = text == s->secret;
        wipe(text);
        if (!same) {
            wipe(s->secret);
            // passwd_checked stays as it is, so the old password need not be typed again.
            s->passwd = PasswdStep::new_password;
            say(s, "\r\nThe two passwords differ.\r\nNew password: ");
            return;
        }
        s->passwd = PasswdStep::busy;
        say(s, "\r\nWorking...");
        // A moved-from string has no guaranteed content, hence the explicit clear after it.
        std::string pw = std::move(s->secret);
        s->secret.clear();
        asio::post(*workers_, [this, id = s->id, pw = std::move(pw), params = params_]() mutable {
            std::string hash = hash_password(pw, params);
            wipe(pw);
            asio::post(ioc_, [this, id, hash = std::move(hash)]() mutable { on_passwd_hash(id, std::move(hash)); });
        });
        return;
    }
    case PasswdStep::none:
    case PasswdStep::busy: wipe(text); return;
    }
}

// Busy is set before any throttle delay, so typing is dropped during the wait too. The account is
// read only after the delay, so the check uses the hash stored by then.
void Server::passwd_check_old(const SessionPtr& s) {
    s->passwd = PasswdStep::busy;
    const int64_t wait = throttle_.wait_ms(s->addr, s->userid, now_ms());
    auto start = [this, id = s->id] {
        auto s2 = by_id(id);
        if (!s2 || s2->closed || s2->passwd != PasswdStep::busy) return;
        Credentials c;
        const StoreResult found = store_.find(s2->userid, &c);
        if (found != StoreResult::ok) {
            wipe(s2->secret);
            audit("Host: password not changed",
                  s2->userid + ": the account cannot be read" +
                      (found == StoreResult::failed ? ": " + store_.last_error() : std::string()));
            return end_passwd(s2, "Your account cannot be read now; your password is not changed.");
        }
        std::string pw = std::move(s2->secret);
        s2->secret.clear();
        // The hash travels with the check and comes back with its result, so what is remembered is
        // exactly what was verified.
        asio::post(*workers_, [this, id, hash = c.hash, pw = std::move(pw)]() mutable {
            const bool ok = verify_password(hash, pw);
            wipe(pw);
            asio::post(ioc_, [this, id, ok, hash] { on_passwd_checked(id, ok, hash); });
        });
    };
    if (wait <= 0) return start();
    say(s, throttle_notice(wait) + "\r\n");
    // The handler holds the timer; without that it would be destroyed on return and the wait
    // cancelled.
    auto timer = std::make_shared<asio::steady_timer>(ioc_, std::chrono::milliseconds(wait));
    timer->async_wait([timer, start](const boost::system::error_code& ec) {
        if (!ec) start();
    });
}

void Server::on_passwd_checked(uint64_t id, bool ok, const std::string& hash) {
    auto s = by_id(id);
    if (!s || s->closed || !s->logged_on || s->passwd != PasswdStep::busy) return;
    const std::string who = s->userid + " on line " + std::to_string(s->line) + " from " + s->addr;
    if (!ok) {
        // Ending the dialog does not reset this count, so it adds up over separate tries. With
        // login_attempts at 3 and two failures so far, the next one makes 3 and hangs up.
        ++s->failures;
        throttle_.failure(s->addr, s->userid, now_ms());
        audit_for(*s, "Host: password change refused", who + ": wrong old password");
        if (s->failures >= settings_.login_attempts) {
            end_passwd(s, "Wrong password. Too many attempts; goodbye.");
            return close_session(s, "wrong old passwords", true);
        }
        return end_passwd(s, "Wrong password; your password is not changed.");
    }
    throttle_.success(s->addr, s->userid, now_ms());
    s->passwd_checked = hash;
    s->passwd = PasswdStep::new_password;
    say(s, "\r\nNew password (at least " + std::to_string(kMinPasswordLength) + " characters): ");
}

void Server::on_passwd_hash(uint64_t id, std::string hash) {
    auto s = by_id(id);
    if (!s || s->closed || !s->logged_on || s->passwd != PasswdStep::busy) return;
    const std::string who = s->userid + " on line " + std::to_string(s->line) + " from " + s->addr;
    if (hash.empty()) {
        audit("Host: password not changed", who + ": hashing failed");
        return end_passwd(s, "Sorry, your password could not be changed.");
    }
    // Stored only over the hash his old password matched: a sysop's reset
    // in between is not undone.
    Credentials c;
    const StoreResult found = store_.find(s->userid, &c);
    // This compares hash strings, not passwords. Each argon2id hash has its own random salt, so
    // even a reset to the same password counts as a change.
    if (found != StoreResult::ok || c.hash != s->passwd_checked) {
        audit("Host: password not changed",
              who + (found == StoreResult::ok ? ": it was changed meanwhile" : ": the account cannot be read"));
        return end_passwd(s, "Your password was changed meanwhile; the new one is not stored.");
    }
    if (store_.set_hash(s->userid, hash) != StoreResult::ok) {
        audit("Host: password not changed", who + ": " + store_.last_error());
        return end_passwd(s, "Sorry, your password could not be changed.");
    }
    audit_for(*s, "Host: password changed", who);
    end_passwd(s, "Your password is changed; use it the next time you log in.");
}

// The common way out for success, failure and giving up. It leaves no secret or remembered hash
// for a later dialog, and gives the editor back its ordinary line length before the prompt
// appears.
void Server::end_passwd(const SessionPtr& s, const std::string& text) {
    s->passwd = PasswdStep::none;
    wipe(s->secret);
    s->passwd_checked.clear();
    s->editor.reset(HOST_INPSIZ - 1, EchoMode::none);
    say(s, "\r\n" + text + "\r\n");
    show_prompt(s);
}

}  // namespace murm::net
