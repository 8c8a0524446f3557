// The host menu, where a caller is after logging on and whenever a module
// sends him back: the loaded modules by number, log-off, help, and for
// sysops the account administration commands ("/admin ...").
#include <cctype>
#include <cstdlib>

#include "server/core/host_core.h"
#include "server/net/audit.h"
#include "server/net/server.h"
#include "server/net/terminal/charset.h"

namespace murm::net {

namespace {

// A module's description as plain text (it comes from a file a sysop edits).
std::string plain(const char* text) {
    std::string out;
    // A null description yields an empty string; the test of p comes before *p for that reason.
    for (const char* p = text; p && *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // Other bytes are dropped, not replaced, so a control sequence in a description can't
        // reach the caller's terminal and accented letters simply vanish.
        if (c >= 0x20 && c < 0x7f) out.push_back(static_cast<char>(c));
    }
    return out;
}

bool is_word(const std::string& w, std::initializer_list<const char*> words) {
    for (const char* x : words)
        if (sameas(w.c_str(), x)) return true;
    return false;
}

const char* const kPrompt = "\r\nMain Menu -- your choice: ";

// Admin texts end lines with "\n"; the wire wants CR LF.
std::string to_crlf(std::string t) {
    // Stepping by 2 passes the CR LF just written; a smaller step would find the same LF again and
    // never end. "a\nb" has its LF at 1, becomes "a\r\nb", and the search goes on at 3. Text that
    // already has CR LF would get a second CR, so pass only text with bare LF.
    for (std::size_t p = 0; (p = t.find('\n', p)) != std::string::npos; p += 2) t.replace(p, 1, "\r\n");
    return t;
}

}  // namespace

void Server::say(const SessionPtr& s, const std::string& text) {
    flush_line(s);  // what the core has for him (his echo) comes first
    send_raw(s, text);
    // The core is told only about logged-on callers, since before that a session has no line
    // there. log_on sets logged_on before its welcome, so that text is passed on too.
    if (s->logged_on) host::Core::instance().shown_by_front_end(s->line, text);
}

// Reads the keys the core holds for the line at each call, so keys changed by refresh_line count
// from the caller's next command without a new logon.
bool Server::is_sysop(const SessionPtr& s) const {
    for (const auto& k : host::Core::instance().keys(s->line))
        if (sameas(k.c_str(), "SYSOP")) return true;
    return false;
}

// Gives -1 when nobody is on under that user-id. Closed sessions are skipped, so one that is still
// listed does not block a new logon.
int Server::line_of_user(const std::string& userid) const {
    for (const auto& [id, s] : sessions_)
        if (s->logged_on && !s->closed && sameas(s->userid.c_str(), userid.c_str())) return s->line;
    return -1;
}

// Brings a caller who is on into step with his stored credentials after an admin command. If they
// can't be read, the line keeps the keys and flags it has.
void Server::refresh_line(int line, const std::string& userid) {
    Credentials c;
    if (store_.find(userid, &c) != StoreResult::ok) return;
    host::Core& core = host::Core::instance();
    core.keys(line) = c.keys;
    user& u = core.user_rec(line);
    // Only the bits in kSettableFlags come from the store; the others keep their live value. If
    // the mask were 0x0F, live 0xA5 and stored 0x3A would give 0xA0 | 0x0A = 0xAA.
    u.flags = static_cast<uint16_t>((u.flags & ~kSettableFlags) | (c.flags & kSettableFlags));
}

void Server::show_menu(const SessionPtr& s) {
    std::string text = "\r\nMain Menu\r\n\r\n";
    // Numbering starts at 1 because module 0 stands for the menu itself: drain_menu takes any
    // other module_no as being inside a module.
    for (int i = 1; i < nmods; ++i) {
        const std::string n = std::to_string(i);
        // Numbers are right-aligned to three places: 7 gets two blanks, 12 gets one. The size test
        // keeps the unsigned subtraction from wrapping for longer numbers.
        text += std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n + "  " +
                plain(module[i] ? module[i]->descrp : "") + "\r\n";
    }
    text += "  P  Change your password\r\n  X  Log off\r\n  ?  Help\r\n";
    if (is_sysop(s)) text += "     /admin   account administration\r\n";
    say(s, text + kPrompt);
}

void Server::show_prompt(const SessionPtr& s) { say(s, kPrompt); }

// Called by the core from inside its input handling: the line is queued and
// handled once the core has returned.
void Server::menu_typed(int line, const std::string& text) {
    auto s = by_line(line);
    if (!s || !s->logged_on) return;
    s->menu_lines.push_back(text);
    // Only the line that makes the queue non-empty posts a drain; lines added before it runs are
    // handled by the same one. The session is looked up again by id, as the caller may be gone by
    // then.
    if (s->menu_lines.size() == 1)
        asio::post(ioc_, [this, id = s->id] {
            if (auto s2 = by_id(id)) drain_menu(s2);
        });
}

void Server::drain_menu(const SessionPtr& s) {
    host::Core& core = host::Core::instance();
    bool any = false;
    // Tested again for each line, because the one just handled may have logged him off or closed
    // the session; the rest of the queue is then left alone.
    while (s->logged_on && !s->closed && !s->menu_lines.empty()) {
        std::string text = std::move(s->menu_lines.front());
        // Taken off the queue before it is handled, so a line the core sends back to menu_typed
        // meanwhile is queued behind the remaining ones. If this loop also handles that line, a
        // drain posted for it finds nothing and does no work.
        s->menu_lines.pop_front();
        any = true;
        // Typed ahead behind a selection: it belongs to the module now.
        if (core.user_rec(s->line).module_no != 0)
            core.receive_line(s->line, text);
        else if (s->passwd != PasswdStep::none)  // typed ahead behind "P"
            passwd_line(s, std::move(text));
        else
            menu_line(s, text);
    }
    // Once for the whole batch, and not at all when nothing was handled.
    if (any) run_core();
}

void Server::menu_line(const SessionPtr& s, const std::string& text) {
    const auto words = split_words(text);
    if (words.empty()) return show_menu(s);
    const std::string& w = words[0];
    host::Core& core = host::Core::instance();
    if (std::isdigit(static_cast<unsigned char>(w[0]))) {
        char* end = nullptr;
        const long n = std::strtol(w.c_str(), &end, 10);
        // *end refuses trailing characters such as "3a". With nmods 5, 1 to 4 are taken and 0 and
        // 5 refused. A number too big for long comes back from strtol as the largest long, which
        // the range test refuses as well.
        if (*end || n < 1 || n >= nmods) {
            say(s, std::string("There is no module ") + (w.size() <= 4 ? w : "of that number") + "." + kPrompt);
            return;
        }
        // The first flush sends what the core already holds for him before the module is entered,
        // the second what entering it produced.
        flush_line(s);
        core.select_module(s->line, static_cast<int>(n));
        flush_line(s);
        return;
    }
    if (is_word(w, {"X", "BYE", "OFF", "LOGOFF", "G"})) {
        say(s, "Goodbye, " + s->userid + ".\r\n");
        return close_session(s, "logged off", true);
    }
    if (is_word(w, {"P", "PASSWORD", "PASSWD"})) return start_passwd(s);
    if (is_word(w, {"?", "HELP"})) {
        std::string help =
            "\r\nType the number of a module to enter it, P to change your password, X to log\r\n"
            "off, or just Enter to see the menu.\r\n";
        help += "CHARSET shows your character set; CHARSET UTF-8, CP437, ASCII or AUTO\r\nchanges it.\r\n";
        if (is_sysop(s)) help += "Sysops: /admin COMMAND ... administers accounts:\r\n";
        if (is_sysop(s)) help += to_crlf(admin_usage());
        say(s, help + kPrompt);
        return;
    }
    if (is_word(w, {"CHARSET"})) return charset_command(s, words);
    // Anyone without the SYSOP key falls through to the "Unknown choice" answer, as for any other
    // unknown word.
    if (is_sysop(s) && is_word(w, {"/ADMIN", "ADMIN"})) {
        // w is the first word, so its first occurrence is where the command starts. "/admin x y"
        // leaves " x y", leading blank included.
        const auto pos = text.find(w) + w.size();
        return sysop_command(s, text.substr(pos));
    }
    say(s, std::string("Unknown choice; type ? for help.") + kPrompt);
}

void Server::sysop_command(const SessionPtr& s, const std::string& rest) {
    AdminRequest req;
    std::string error;
    // A command that does not parse is answered with the error and goes no further: it is neither
    // audited nor applied.
    if (!parse_admin(split_words(rest), &req, &error)) {
        say(s, "\r\n" + to_crlf(error) + kPrompt);
        return;
    }
    const auto first = rest.find_first_not_of(' ');
    audit("Host: admin", s->userid + ": " + (first == std::string::npos ? "" : rest.substr(first)));
    if (req.verb == AdminVerb::remove) {
        // -1 if the user is not on, which can't equal the sysop's own line. Without the check
        // below, the sysop's own session would be closed in the middle of his command.
        const int other = line_of_user(req.userid);
        if (other == s->line) {
            say(s, std::string("You cannot delete your own account while you are on.") + kPrompt);
            return;
        }
        // He is hung up first (his modules put him away), then deleted.
        if (auto target = by_line(other)) {
            say(target, "\r\nYour account is being deleted. Goodbye.\r\n");
            close_session(target, "account deleted", true);
        }
    }
    // Runs at once for commands without a password, otherwise after the hash is made. It holds the
    // session's id and a copy of the request, so if the sysop has left meanwhile the command is
    // still carried out and only the answer is dropped.
    auto finish = [this, id = s->id, req](const std::string& hash) {
        auto s2 = by_id(id);
        AdminContext ctx{*accounts_, settings_.new_account_keys,
                         [this](const std::string& u) { return line_of_user(u); },
                         [this](int line, const std::string& u) { refresh_line(line, u); },
                         [this](int line) {
                             // How he came, and his screen as the line has it now.
                             auto on = by_line(line);
                             // The line may have been vacated since it was looked up.
                             if (!on || !on->logged_on) return std::string("?");
                             const account& acc = host::Core::instance().account_rec(line);
                             return std::string(on->transport->name()) + ", screen " + std::to_string(acc.scnwid) +
                                    "x" + std::to_string(acc.scnlen);
                         }};
        bool ok = false;
        const std::string out = apply_admin(ctx, req, hash, &ok);
        if (s2 && s2->logged_on) say(s2, "\r\n" + to_crlf(out) + kPrompt);
        run_core();
    };
    if (!req.needs_hash()) return finish("");
    say(s, "Working...\r\n");
    // Hashing is slow by design, so it runs on a worker thread. The result is posted back to ioc_,
    // because finish uses the sessions, the accounts and the core, which the workers must not
    // touch.
    asio::post(*workers_, [this, finish, pw = req.password, params = params_]() mutable {
        std::string hash = hash_password(pw, params);
        wipe(pw);
        asio::post(ioc_, [finish, hash = std::move(hash)] { finish(hash); });
    });
}

// "CHARSET": the caller's character set and where it came from; with a
// set's name (or AUTO) it changes, and his choice is kept with his account.
void Server::charset_command(const SessionPtr& s, const std::vector<std::string>& words) {
    using terminal::Charset;
    // Without an argument nothing changes, and only the report at the end is shown.
    if (words.size() > 1) {
        const std::string& name = words[1];
        Charset c = s->charset;
        const bool automatic = sameas(name.c_str(), "AUTO");
        if (!automatic && !terminal::parse_charset(name, &c)) {
            say(s, "\r\nThere is no character set " + (name.size() <= 12 ? name : std::string("of that name")) +
                       "; type UTF-8, CP437, ASCII or AUTO." + kPrompt);
            return;
        }
        // Saved before the session is touched: if the store fails, he keeps the character set he
        // had and is told so.
        const StoreResult r = store_.set_charset(s->userid, automatic ? "" : terminal::charset_name(c));
        if (r != StoreResult::ok) {
            audit("Host: character set not saved", s->userid + ": " + store_.last_error());
            say(s, std::string("\r\nSorry, your choice could not be saved.") + kPrompt);
            return;
        }
        s->charset_chosen = !automatic;
        if (automatic) update_charset(s);
        else s->charset = c;
        // Input must be decoded in the same set as s->charset, so the decoder follows on both
        // paths, AUTO and a named set.
        s->decoder.set_charset(s->charset);
    }
    // Built after any change, so it reports the set now in use. The escapes in the sample below
    // are CP437 codes: 0xC4 is the horizontal box line, 0x81 the u with two dots, 0x9C the pound
    // sign.
    std::string text = std::string("\r\nYour character set is ") + terminal::charset_name(s->charset) +
                       (s->charset_chosen ? " (your choice)." : " (found from your terminal).");
    // A sample of each set's own characters, so he can see that it fits.
    text += "\r\nThese should look like a box line, a u with two dots and a pound sign: \xc4\xc4\xc4 \x81 \x9c";
    text += "\r\nType CHARSET UTF-8, CHARSET CP437, CHARSET ASCII or CHARSET AUTO to change it.";
    say(s, text + kPrompt);
}

}  // namespace murm::net
