// Account administration commands and the first-start sysop account.
#include "server/net/admin.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "host/server.h"

namespace murm::net {
namespace {

// Carries out typed account commands in two steps and sets up the first sysop account. split_words
// and parse_admin check a line against the command table and fill an AdminRequest, which for
// create and passwd already holds a new random password. apply_admin then needs the hash of that
// password from its caller, acts on the accounts and their credentials store, and returns the text
// to show, with *ok telling success. ensure_sysop stands apart from the commands: it acts only
// while no account holds the SYSOP key, and leaves the password in a file and with its caller.
struct AdminCommand {
    const char* word;   // command word, compared ignoring case
    AdminVerb verb;
    int min_args;       // words after the command word
    int max_args;
    const char* usage;  // arguments and meaning
};

// Command words must be lower case here, as same_word lowers only the typed side. min_args also
// guards parse_admin, which reads words[2] for grant, revoke and set_flag without a further check.
const AdminCommand kCommands[] = {
    {"list", AdminVerb::list, 0, 0, "list                      all accounts with keys and flags"},
    {"show", AdminVerb::show, 1, 1, "show USERID               one account"},
    {"create", AdminVerb::create, 1, 4,
     "create USERID [M|F] [AGE] [ANSI yes|no]  new account with a random password"},
    {"passwd", AdminVerb::passwd, 1, 1, "passwd USERID             reset to a random password"},
    {"grant", AdminVerb::grant, 2, 2, "grant USERID KEY          give a key"},
    {"revoke", AdminVerb::revoke, 2, 2, "revoke USERID KEY         take a key away"},
    {"operator", AdminVerb::set_flag, 2, 2, "operator USERID on|off    the operator bit"},
    {"invisible", AdminVerb::set_flag, 2, 2, "invisible USERID on|off   the invisible bit"},
    {"delete", AdminVerb::remove, 1, 1,
     "delete USERID             delete (every module's delete-account routine runs)"},
};

// b has to be in lower case already. The cast keeps a byte from 0x80 up from reaching tolower as a
// negative number, which is undefined.
bool same_word(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
    return true;
}

// *on is written only when the word is known, so a false return leaves the caller's value as it
// was.
bool parse_on_off(const std::string& v, bool* on) {
    if (same_word(v, "on") || same_word(v, "yes")) return *on = true, true;
    if (same_word(v, "off") || same_word(v, "no")) return *on = false, true;
    return false;
}

std::string flags_text(uint16_t flags) {
    std::string out;
    if (flags & USR_OPERATOR) out += "operator ";
    if (flags & USR_INVISIBLE) out += "invisible ";
    // Drops the blank after the last word. Both flags together make "operator invisible", 18
    // characters, exactly the width of the Flags column in the listing.
    if (!out.empty()) out.pop_back();
    return out.empty() ? "-" : out;
}

std::string keys_text(const std::vector<std::string>& keys) {
    std::string out;
    // Joined by commas without blanks; list_row breaks long key lists at these commas.
    for (const auto& k : keys) out += (out.empty() ? "" : ",") + k;
    return out.empty() ? "-" : out;
}

// "on line N by ssh, screen 80x24" for an account on a line, else "".
std::string on_line_text(const AdminContext& ctx, const Credentials& c) {
    // The context may come without line_of, and then every account counts as not on a line.
    const int line = ctx.line_of ? ctx.line_of(c.userid) : -1;
    if (line < 0) return "";
    std::string out = "on line " + std::to_string(line);
    if (ctx.transport_on) out += " by " + ctx.transport_on(line);
    return out;
}

std::string describe(const AdminContext& ctx, const Credentials& c) {
    Accounts& accounts = ctx.accounts;
    std::ostringstream o;
    o << c.userid << "  keys " << keys_text(c.keys) << "  flags " << flags_text(c.flags);
    account acc{};
    // Credentials without an account record are still shown, since the two are stored apart and
    // one can be there without the other.
    if (accounts.load(c.userid, &acc)) {
        o << "  sex " << (acc.sex ? acc.sex : '?') << "  age " << int(acc.age) << "  ansi "
          << ((acc.prefs & ACC_ANSI) ? "yes" : "no") << "  width " << int(acc.scnwid) << "  calls "
          << acc.calls;
    } else {
        o << "  (no account record)";
    }
    const std::string on = on_line_text(ctx, c);
    if (!on.empty()) o << "  " << on;
    return o.str() + "\n";
}

// The listing in columns within 79: one row per account, the keys last and
// continued on lines of their own when they do not fit.
std::string list_header() {
    char row[128];
    // The widths must stay the same as in the first format of list_row. They add up to 66
    // characters before "Keys", which leaves 13 of the 79 for the keys themselves.
    std::snprintf(row, sizeof row, "%-20s %-3s %3s %-4s %5s %6s %-18s %s\n", "User-id", "Sex", "Age", "ANSI", "Width",
                  "Calls", "Flags", "Keys");
    return row;
}

std::string list_row(const AdminContext& ctx, const Credentials& c) {
    Accounts& accounts = ctx.accounts;
    constexpr std::size_t kWidth = 79;
    account acc{};
    char row[256];
    if (accounts.load(c.userid, &acc)) {
        // A user-id over 20 characters is not cut but pushes the rest of the row to the right,
        // which leaves less room for the keys.
        std::snprintf(row, sizeof row, "%-20s %-3c %3d %-4s %5d %6lu %-18s ", c.userid.c_str(), acc.sex ? acc.sex : '?',
                      int(acc.age), (acc.prefs & ACC_ANSI) ? "yes" : "no", int(acc.scnwid),
                      static_cast<unsigned long>(acc.calls), flags_text(c.flags).c_str());
    } else {
        std::snprintf(row, sizeof row, "%-20s %-28s %-18s ", c.userid.c_str(), "(no account record)",
                      flags_text(c.flags).c_str());
    }
    std::string out = row;
    const std::string keys = keys_text(c.keys);
    const std::string on = on_line_text(ctx, c);
    // "SYSOP,NORMAL" has 12 characters, so after the usual 66 it still fits on the row. Where the
    // account is on a line, that goes on a row of its own.
    if (out.size() + keys.size() <= kWidth) return out + keys + "\n" + (on.empty() ? "" : "   " + on + "\n");
    // Keys that do not fit go below, comma by comma.
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += "\n";
    std::string line = "    keys ";
    std::size_t i = 0;
    while (i < keys.size()) {
        std::size_t e = keys.find(',', i);
        // The comma stays with the key before it, so it is counted in the width and a continued
        // row ends in a comma.
        e = e == std::string::npos ? keys.size() : e + 1;
        const std::string k = keys.substr(i, e - i);
        // Both forms of the row's start are 9 characters long, so a size above 9 means that a key
        // is already there. A key too long for any row therefore goes out alone instead of leaving
        // an empty row before it.
        if (line.size() + k.size() > kWidth && line.size() > 9) {
            out += line + "\n";
            line = "         ";
        }
        line += k;
        i = e;
    }
    // The last row is still in line when the loop ends.
    return out + line + "\n" + (on.empty() ? "" : "   " + on + "\n");
}

}  // namespace

// Any run of white space separates words and there is no quoting, so no argument can hold a blank.
// An empty or blank line gives no words, which parse_admin answers with the usage text.
std::vector<std::string> split_words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

std::string admin_usage() {
    std::string out;
    for (const auto& c : kCommands) out += std::string("  ") + c.usage + "\n";
    return out;
}

// *out is written only at the end, so after false it is unchanged and *error holds the text to
// show.
bool parse_admin(const std::vector<std::string>& words, AdminRequest* out, std::string* error) {
    if (words.empty()) {
        *error = admin_usage();
        return false;
    }
    const AdminCommand* cmd = nullptr;
    for (const auto& c : kCommands)
        if (same_word(words[0], c.word)) cmd = &c;
    if (!cmd) {
        *error = "Unknown command \"" + words[0] + "\". Commands:\n" + admin_usage();
        return false;
    }
    const int nargs = static_cast<int>(words.size()) - 1;
    if (nargs < cmd->min_args || nargs > cmd->max_args) {
        *error = std::string("Usage: ") + cmd->usage + "\n";
        return false;
    }
    AdminRequest r;
    r.verb = cmd->verb;
    // Taken as typed. Only create checks its form below; for the other verbs apply_admin looks it
    // up and reports a missing account.
    if (nargs >= 1) r.userid = words[1];
    switch (cmd->verb) {
    case AdminVerb::grant:
    case AdminVerb::revoke:
        // Keys are put in the form upper_key gives before the length is checked, so that the
        // checked form is also the one passed on to the store.
        r.key = upper_key(words[2]);
        if (r.key.size() > 15) {
            *error = "A key name has at most 15 characters.\n";
            return false;
        }
        break;
    case AdminVerb::set_flag:
        // Two command words share this verb and only the typed word tells them apart: whatever is
        // not "operator" sets the invisible bit, so a third flag command needs its own test here.
        r.flag = same_word(words[0], "operator") ? USR_OPERATOR : USR_INVISIBLE;
        if (!parse_on_off(words[2], &r.flag_on)) {
            *error = std::string("Usage: ") + cmd->usage + "\n";
            return false;
        }
        break;
    case AdminVerb::create: {
        std::string why;
        if (!valid_userid(r.userid, &why)) {
            *error = why + "\n";
            return false;
        }
        if (nargs >= 2) {
            const char s = static_cast<char>(std::toupper(static_cast<unsigned char>(words[2][0])));
            // The length test refuses "male", whose first letter alone would pass. A small "f" is
            // stored as 'F'.
            if (words[2].size() != 1 || (s != 'M' && s != 'F')) {
                *error = "Sex is M or F.\n";
                return false;
            }
            r.sex = s;
        }
        if (nargs >= 3) {
            char* end = nullptr;
            errno = 0;
            const long age = std::strtol(words[3].c_str(), &end, 10);
            // *end catches "30x", errno a number too large for long, and the range a plain 0. The
            // upper limit of 150 also lets apply_admin store the age in 8 bits.
            if (*end || errno || age < 1 || age > 150) {
                *error = "Age is a number from 1 to 150.\n";
                return false;
            }
            r.age = static_cast<int>(age);
        }
        // The arguments go by position, so the ANSI choice can be given only after sex and age.
        if (nargs >= 4 && !parse_on_off(words[4], &r.ansi)) {
            *error = "ANSI is yes or no.\n";
            return false;
        }
        // Made after all checks, so a refused command never has a password.
        r.password = random_password();
        break;
    }
    case AdminVerb::passwd: r.password = random_password(); break;
    default: break;
    }
    *out = std::move(r);
    return true;
}

std::string apply_admin(AdminContext& ctx, const AdminRequest& req, const std::string& hash,
                        bool* ok) {
    AuthStore& store = ctx.accounts.store();
    *ok = false;
    // Holds the stored credentials after the lookup below. From there on the code uses c.userid,
    // the name as the store has it, instead of the typed one.
    Credentials c;
    // list names no account and create names one that should not exist yet, so both go on with c
    // empty.
    if (req.verb != AdminVerb::list && req.verb != AdminVerb::create) {
        const StoreResult f = store.find(req.userid, &c);
        if (f == StoreResult::not_found) return "No account \"" + req.userid + "\".\n";
        if (f != StoreResult::ok) return "The credentials database failed: " + store.last_error() + "\n";
    }
    const int line = (ctx.line_of && !c.userid.empty()) ? ctx.line_of(c.userid) : -1;
    // The common end of grant, revoke and set_flag: it marks success and, when the account is on a
    // line, calls refresh for that line with the change already stored.
    auto changed = [&](const std::string& what) {
        *ok = true;
        if (line >= 0 && ctx.refresh) ctx.refresh(line, c.userid);
        return what;
    };
    switch (req.verb) {
    case AdminVerb::list: {
        std::string out;
        const auto all = store.list();
        if (!all.empty()) out += list_header();
        for (const auto& a : all) out += list_row(ctx, a);
        *ok = true;
        return out + std::to_string(all.size()) + (all.size() == 1 ? " account.\n" : " accounts.\n");
    }
    case AdminVerb::show: *ok = true; return describe(ctx, c);
    case AdminVerb::create: {
        // An empty hash stands for a failed hashing and must stop here, before anything is stored
        // for the account.
        if (hash.empty()) return "Hashing the password failed.\n";
        NewAccount a;
        a.userid = req.userid;
        a.hash = hash;
        a.sex = req.sex;
        a.age = static_cast<uint8_t>(req.age);
        a.ansi = req.ansi;
        a.keys = ctx.new_account_keys;
        const AccountResult r = ctx.accounts.create(a);
        if (r != AccountResult::ok)
            return "Cannot create \"" + req.userid + "\": " + account_result_text(r) + ".\n";
        *ok = true;
        // The store receives only the hash, so this reply is where the administrator reads the
        // password.
        return "Created " + req.userid + " with password " + req.password + "\n";
    }
    case AdminVerb::passwd:
        if (hash.empty()) return "Hashing the password failed.\n";
        if (store.set_hash(c.userid, hash) != StoreResult::ok)
            return "Cannot store the password: " + store.last_error() + "\n";
        *ok = true;
        return "Password of " + c.userid + " is now " + req.password + "\n";
    case AdminVerb::grant:
        if (store.grant(c.userid, req.key) != StoreResult::ok) return "Cannot grant the key.\n";
        return changed(c.userid + " now holds " + req.key + ".\n");
    case AdminVerb::revoke:
        if (store.revoke(c.userid, req.key) != StoreResult::ok)
            return c.userid + " does not hold " + req.key + ".\n";
        return changed(c.userid + " no longer holds " + req.key + ".\n");
    case AdminVerb::set_flag: {
        // Starts from the flags just read, so the other bits stay as they are. Switching on a bit
        // that is already set changes nothing.
        const uint16_t flags = req.flag_on ? (c.flags | req.flag) : (c.flags & ~req.flag);
        if (store.set_flags(c.userid, flags) != StoreResult::ok) return "Cannot set the flag.\n";
        return changed(c.userid + ": flags " + flags_text(flags) + ".\n");
    }
    case AdminVerb::remove: {
        // Accounts::remove requires that the account is not on a line and does not test it, so the
        // test has to come first.
        if (line >= 0) return c.userid + " is on line " + std::to_string(line) + ".\n";
        const AccountResult r = ctx.accounts.remove(c.userid);
        if (r != AccountResult::ok)
            return "Cannot delete " + c.userid + ": " + account_result_text(r) + ".\n";
        *ok = true;
        return "Deleted " + c.userid + ".\n";
    }
    }
    return "?\n";
}

bool ensure_sysop(Accounts& accounts, const HashParams& params, const std::string& data_dir,
                  std::string* password, std::string* error) {
    password->clear();
    // Any holder of the key is enough, whatever the account is called. The password stays empty
    // then, which tells the caller that no new one was made.
    if (accounts.store().any_holds("SYSOP")) return true;
    std::string pw = random_password();
    NewAccount a;
    a.userid = "Sysop";
    a.hash = hash_password(pw, params);
    a.sex = 'M';
    a.age = 30;
    a.ansi = true;
    a.keys = {"SYSOP", "NORMAL"};
    a.flags = USR_OPERATOR;
    if (a.hash.empty()) {
        *error = "cannot hash the sysop password";
        return false;
    }
    AccountResult r = accounts.create(a);
    if (r == AccountResult::exists) {
        // An account of that name exists without the key: give it back the
        // sysop's keys and bit and the new password, all or nothing.
        AuthStore& st = accounts.store();
        // Uses the same fields of a as the creation above, so on either path the account ends up
        // with these keys and flags and with the password written below.
        if (st.reinstate(a.userid, a.hash, a.keys, a.flags) != StoreResult::ok) {
            *error = "cannot give the existing Sysop account back its keys: " + st.last_error();
            return false;
        }
        r = AccountResult::ok;
    }
    if (r != AccountResult::ok) {
        *error = std::string("cannot create the Sysop account: ") + account_result_text(r);
        return false;
    }
    // A fresh owner-only file; an old one is replaced, never reused.
    const std::string path = data_dir + "/sysop-password.txt";
    ::unlink(path.c_str());
    // O_EXCL makes the open fail if anything is still at the path, a symbolic link included. The
    // mode 0600 applies only to a file created by this call, which is why the old one is unlinked
    // first.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const std::string text = "Sysop\n" + pw + "\n";
    // A short write counts as a failure. The result is kept until after the close, so the
    // descriptor is released on both paths.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::fsync(fd);
    ::close(fd);
    if (!written) {
        *error = "cannot write " + path;
        return false;
    }
    *password = pw;
    wipe(pw);
    return true;
}

}  // namespace murm::net
