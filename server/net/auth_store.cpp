// Credentials database on SQLite.
#include "server/net/auth_store.h"

#include <algorithm>
#include <cctype>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace murm::net {
namespace {

// Compared with the file's user_version in open. A new SQLite file reads 0 and is stamped 1, a
// file at 1 is left alone, and one at 2 is refused.
constexpr int kSchemaVersion = 1;

// Run at each open; IF NOT EXISTS leaves present tables as they are. User-ids collate NOCASE but
// key names do not, so key names must pass through upper_key before they are stored or compared.
// The cascades that clear keys and charset with an account work only while foreign_keys is ON.
const char* const kSchema =
    "CREATE TABLE IF NOT EXISTS accounts("
    "  userid TEXT PRIMARY KEY COLLATE NOCASE,"
    "  hash TEXT NOT NULL,"
    "  flags INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS account_keys("
    "  userid TEXT NOT NULL COLLATE NOCASE REFERENCES accounts(userid) ON DELETE CASCADE,"
    "  key TEXT NOT NULL,"
    "  PRIMARY KEY(userid, key));"
    // The character set a caller chose at the host menu; no row: found
    // from his terminal at each call.
    "CREATE TABLE IF NOT EXISTS account_terminal("
    "  userid TEXT PRIMARY KEY COLLATE NOCASE REFERENCES accounts(userid) ON DELETE CASCADE,"
    "  charset TEXT NOT NULL);";

// A prepared statement that finalises itself.
class Stmt {
public:
    // A failed prepare leaves s_ null. The constructor reports nothing; the failure shows in ok()
    // or as SQLITE_ERROR from step().
    Stmt(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Stmt() { sqlite3_finalize(s_); }
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    bool ok() const { return s_ != nullptr; }
    // Parameters count from 1, while the columns read below count from 0. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, so v may be a temporary.
    Stmt& text(int i, const std::string& v) {
        sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Stmt& integer(int i, long long v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    // Answering SQLITE_ERROR for a null statement lets callers handle a bad prepare and a failed
    // step with the same test.
    int step() { return s_ ? sqlite3_step(s_) : SQLITE_ERROR; }
    // SQLite returns a null pointer for an SQL NULL, which a std::string must not be built from.
    std::string col_text(int i) const {
        const auto* p = sqlite3_column_text(s_, i);
        return p ? reinterpret_cast<const char*>(p) : "";
    }
    long long col_int(int i) const { return sqlite3_column_int64(s_, i); }

private:
    sqlite3_stmt* s_ = nullptr;
};

}  // namespace

std::string upper_key(const std::string& key) {
    std::string out = key;
    // toupper is undefined for negative values, so a char above 127 has to go through unsigned
    // char.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

AuthStore::~AuthStore() { close(); }

// Failure paths in open call this while a Stmt is still alive, which sqlite3_close_v2 permits.
// Clearing db_ makes a second call do nothing and lets the public methods see that the store is
// closed.
void AuthStore::close() {
    if (db_) sqlite3_close_v2(db_);  // also closes once unfinished statements are gone
    db_ = nullptr;
}

// The message is copied into last_error_ before it is freed, since SQLite allocated it. On success
// last_error_ keeps its earlier value.
bool AuthStore::exec(const char* sql) {
    char* msg = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &msg) == SQLITE_OK) return true;
    last_error_ = msg ? msg : sqlite3_errmsg(db_);
    sqlite3_free(msg);
    return false;
}

// The order matters: permissions first, then the connection, the damage check, the journal mode,
// the schema and last the version. Failures after the connection is opened go through close(), so
// is_open() is true only when open returned true.
bool AuthStore::open(const std::string& path, std::string* error) {
    close();
    notice_.clear();
    // A new file is created owner-only before SQLite touches it; its WAL and
    // shared-memory files take the same permissions.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // O_EXCL makes this fail if something has appeared at the path since the stat, instead of
        // taking over a file with unknown permissions.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            *error = "cannot create " + path;
            return false;
        }
        ::close(fd);
    } else {
        // An existing file (restored from a backup, copied) is made
        // owner-only too, with its WAL and shared-memory files.
        for (const char* suffix : {"", "-wal", "-shm"}) {
            const std::string p = path + suffix;
            struct stat fst {};
            // A missing companion file is normal and is skipped, as is one that already has no
            // group or other bits.
            if (::stat(p.c_str(), &fst) != 0 || (fst.st_mode & 077) == 0) continue;
            // Keeps the owner's bits and drops the rest: 0644 becomes 0600.
            if (::chmod(p.c_str(), fst.st_mode & 0700) != 0) {
                *error = "cannot make " + p + " owner-only";
                return false;
            }
        }
    }
    // SQLITE_OPEN_CREATE is left out because the file exists by now. On failure SQLite usually
    // still returns a handle, which holds the message and must be closed; it is null only when
    // memory ran out.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        *error = "cannot open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : "out of memory");
        close();
        return false;
    }
    // Waits up to two seconds for another connection's lock before a statement fails as busy.
    sqlite3_busy_timeout(db_, 2000);
    // A small page cache (64 KiB), set before the first read: the kernel
    // caches the file as well.
    sqlite3_exec(db_, "PRAGMA cache_size=-64", nullptr, nullptr, nullptr);
    // Until the file is accepted, closing it must not checkpoint a WAL left
    // by a crash into it: a refused file is left exactly as it was.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    // Check before anything writes to it: a damaged file stays as it is.
    {
        // The check stops at its first row and so may still be reading. The block finalises it
        // before the switch to WAL, which SQLite refuses while another statement is reading.
        Stmt check(db_, "PRAGMA quick_check");
        std::string verdict;
        // verdict stays empty when the check could not run at all, and the message then uses
        // SQLite's own error instead.
        if (!check.ok() || check.step() != SQLITE_ROW || (verdict = check.col_text(0)) != "ok") {
            *error = path + " is damaged (" + (verdict.empty() ? sqlite3_errmsg(db_) : verdict) +
                     "); the host will not start on it. Restore it from a backup or move it away.";
            close();
            return false;
        }
    }
    // The file is accepted, so closing may fold the WAL back into it again.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    {
        // The answer is the mode in force: where WAL cannot be had (no shared
        // memory) the file keeps its old mode and still works, each write
        // durable in its own transaction.
        Stmt wal(db_, "PRAGMA journal_mode=WAL");
        if (wal.step() != SQLITE_ROW) {
            *error = "cannot set the journal mode of " + path + ": " + sqlite3_errmsg(db_);
            close();
            return false;
        }
        std::string mode = wal.col_text(0);
        for (auto& c : mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (mode != "wal")
            notice_ = path + ": WAL journal mode did not take (the file is in " + mode +
                      " mode); it is used as it is";
    }
    // SQLite keeps both settings per connection, not in the file, so they are needed at each open.
    if (!exec("PRAGMA synchronous=FULL; PRAGMA foreign_keys=ON;") || !exec(kSchema)) {
        *error = "cannot prepare " + path + ": " + last_error_;
        close();
        return false;
    }
    Stmt ver(db_, "PRAGMA user_version");
    const long long v = ver.step() == SQLITE_ROW ? ver.col_int(0) : -1;
    if (v > kSchemaVersion) {
        *error = path + " was written by a newer host (schema " + std::to_string(v) + ")";
        close();
        return false;
    }
    if (v < kSchemaVersion)
        exec(("PRAGMA user_version=" + std::to_string(kSchemaVersion)).c_str());
    return true;
}

std::vector<std::string> AuthStore::keys_of(const std::string& userid) {
    std::vector<std::string> keys;
    Stmt q(db_, "SELECT key FROM account_keys WHERE userid = ? ORDER BY key");
    q.text(1, userid);
    while (q.step() == SQLITE_ROW) keys.push_back(q.col_text(0));
    return keys;
}

// A row gives ok, no row gives not_found, and other results give failed with last_error_ set; out
// is written only when a row was found. out->userid has the stored spelling, so looking up "bob"
// can return "Bob".
StoreResult AuthStore::find(const std::string& userid, Credentials* out) {
    if (!db_) return StoreResult::failed;
    Stmt q(db_, "SELECT userid, hash, flags FROM accounts WHERE userid = ?");
    q.text(1, userid);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return StoreResult::not_found;
    if (rc != SQLITE_ROW) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    out->userid = q.col_text(0);
    out->hash = q.col_text(1);
    out->flags = static_cast<uint16_t>(q.col_int(2));
    out->keys = keys_of(out->userid);
    // No row means no choice was made, so a value left in a reused out must not survive.
    out->charset.clear();
    Stmt t(db_, "SELECT charset FROM account_terminal WHERE userid = ?");
    t.text(1, out->userid);
    if (t.step() == SQLITE_ROW) out->charset = t.col_text(0);
    return StoreResult::ok;
}

StoreResult AuthStore::set_charset(const std::string& userid, const std::string& charset) {
    if (!db_) return StoreResult::failed;
    // Without this check an unknown user would look like a successful delete, or like a foreign
    // key failure on insert.
    const StoreResult e = exists(userid);
    if (e != StoreResult::ok) return e;
    // The user-id is the primary key, so a second choice updates the one row instead of adding
    // another.
    Stmt q(db_, charset.empty() ? "DELETE FROM account_terminal WHERE userid = ?"
                                : "INSERT INTO account_terminal(userid, charset) VALUES(?, ?) "
                                  "ON CONFLICT(userid) DO UPDATE SET charset = excluded.charset");
    q.text(1, userid);
    if (!charset.empty()) q.text(2, charset);
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    return StoreResult::ok;
}

// Answers ok when the account is there, not StoreResult::exists, which create uses for a
// duplicate. It does not test db_, so callers do that first.
StoreResult AuthStore::exists(const std::string& userid) {
    Stmt q(db_, "SELECT 1 FROM accounts WHERE userid = ?");
    q.text(1, userid);
    const int rc = q.step();
    if (rc == SQLITE_ROW) return StoreResult::ok;
    if (rc == SQLITE_DONE) return StoreResult::not_found;
    last_error_ = sqlite3_errmsg(db_);
    return StoreResult::failed;
}

// The account and its keys go in together or not at all. c.charset is not stored; that takes
// set_charset.
StoreResult AuthStore::create(const Credentials& c) {
    if (!db_) return StoreResult::failed;
    // IMMEDIATE takes the write lock at once, so a busy database shows here, before anything has
    // changed.
    if (!exec("BEGIN IMMEDIATE")) return StoreResult::failed;
    Stmt ins(db_, "INSERT INTO accounts(userid, hash, flags) VALUES(?, ?, ?)");
    ins.text(1, c.userid).text(2, c.hash).integer(3, c.flags);
    const int rc = ins.step();
    if (rc != SQLITE_DONE) {
        // Both the code and the message are read before the ROLLBACK, which would replace them.
        // User-ids ignore case, so creating "bob" beside "Bob" counts as a duplicate.
        const bool dup = sqlite3_extended_errcode(db_) == SQLITE_CONSTRAINT_PRIMARYKEY;
        last_error_ = sqlite3_errmsg(db_);
        exec("ROLLBACK");
        return dup ? StoreResult::exists : StoreResult::failed;
    }
    for (const auto& k : c.keys) {
        // Keys that differ only in case become one: "normal" and "NORMAL" are both stored as
        // NORMAL, and OR IGNORE drops the second.
        Stmt key(db_, "INSERT OR IGNORE INTO account_keys(userid, key) VALUES(?, ?)");
        key.text(1, c.userid).text(2, upper_key(k));
        if (key.step() != SQLITE_DONE) {
            last_error_ = sqlite3_errmsg(db_);
            exec("ROLLBACK");
            return StoreResult::failed;
        }
    }
    return exec("COMMIT") ? StoreResult::ok : (exec("ROLLBACK"), StoreResult::failed);
}

StoreResult AuthStore::set_hash(const std::string& userid, const std::string& hash) {
    if (!db_) return StoreResult::failed;
    Stmt q(db_, "UPDATE accounts SET hash = ? WHERE userid = ?");
    q.text(1, hash).text(2, userid);
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    // SQLite counts matched rows even when the value is unchanged, so zero means that there is no
    // such account.
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
}

// Replaces the whole flag word, unlike reinstate, which only adds bits. To change one bit, the
// caller must pass the others along.
StoreResult AuthStore::set_flags(const std::string& userid, uint16_t flags) {
    if (!db_) return StoreResult::failed;
    Stmt q(db_, "UPDATE accounts SET flags = ? WHERE userid = ?");
    q.integer(1, flags).text(2, userid);
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
}

StoreResult AuthStore::grant(const std::string& userid, const std::string& key) {
    if (!db_) return StoreResult::failed;
    // An unknown account and a key already held would both insert nothing; this tells them apart,
    // so granting a held key again returns ok.
    const StoreResult e = exists(userid);
    if (e != StoreResult::ok) return e;
    // Selecting from accounts stores the user-id in the spelling the account has, not the one
    // passed in.
    Stmt q(db_,
           "INSERT OR IGNORE INTO account_keys(userid, key) "
           "SELECT userid, ? FROM accounts WHERE userid = ?");
    q.text(1, upper_key(key)).text(2, userid);
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    return StoreResult::ok;
}

StoreResult AuthStore::revoke(const std::string& userid, const std::string& key) {
    if (!db_) return StoreResult::failed;
    const StoreResult e = exists(userid);
    if (e != StoreResult::ok) return e;
    Stmt q(db_, "DELETE FROM account_keys WHERE userid = ? AND key = ?");
    q.text(1, userid).text(2, upper_key(key));
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    // not_found therefore has two meanings here: no such account, or an account without that key.
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
}

StoreResult AuthStore::remove(const std::string& userid) {
    if (!db_) return StoreResult::failed;
    Stmt q(db_, "DELETE FROM accounts WHERE userid = ?");
    q.text(1, userid);
    if (q.step() != SQLITE_DONE) {
        last_error_ = sqlite3_errmsg(db_);
        return StoreResult::failed;
    }
    // Rows removed by the cascade are not counted, so this reflects the account row alone.
    return sqlite3_changes(db_) ? StoreResult::ok : StoreResult::not_found;
}

// The message is settled before the ROLLBACK and put back after it, because a failing ROLLBACK
// would overwrite last_error_. For not_found without a reason, last_error_ stays as it was.
StoreResult AuthStore::roll_back(StoreResult r, const std::string& why) {
    if (!why.empty()) last_error_ = why;
    else if (r == StoreResult::failed) last_error_ = sqlite3_errmsg(db_);
    const std::string kept = last_error_;
    exec("ROLLBACK");
    last_error_ = kept;
    return r;
}

StoreResult AuthStore::commit() {
    if (exec("COMMIT")) return StoreResult::ok;
    // A COMMIT can fail and leave the transaction open, and the next BEGIN would then fail. exec
    // has already saved the message, so it is handed on as the reason.
    return roll_back(StoreResult::failed, last_error_);
}

// The delete comes first, so `also` runs only for an account that exists. It runs inside the open
// transaction, and SQLite does not nest these, so it must not call create, reinstate or
// remove_with on this store.
StoreResult AuthStore::remove_with(const std::string& userid, const std::function<bool()>& also) {
    if (!db_) return StoreResult::failed;
    if (!exec("BEGIN IMMEDIATE")) return StoreResult::failed;
    {
        Stmt q(db_, "DELETE FROM accounts WHERE userid = ?");
        q.text(1, userid);
        if (q.step() != SQLITE_DONE) return roll_back(StoreResult::failed);
        if (sqlite3_changes(db_) == 0) return roll_back(StoreResult::not_found);
    }
    if (!also()) return roll_back(StoreResult::failed, "the account's other records could not be removed");
    return commit();
}

StoreResult AuthStore::reinstate(const std::string& userid, const std::string& hash,
                                 const std::vector<std::string>& keys, uint16_t add_flags) {
    if (!db_) return StoreResult::failed;
    if (!exec("BEGIN IMMEDIATE")) return StoreResult::failed;
    {
        // The OR keeps bits already set: flags 4 with add_flags 1 gives 5. Placeholders are
        // numbered in the order they stand in the text, so the user-id is the third.
        Stmt q(db_, "UPDATE accounts SET hash = ?, flags = flags | ? WHERE userid = ?");
        q.text(1, hash).integer(2, add_flags).text(3, userid);
        if (q.step() != SQLITE_DONE) return roll_back(StoreResult::failed);
        if (sqlite3_changes(db_) == 0) return roll_back(StoreResult::not_found);
    }
    // The update above has proved that the account exists, so an insert that adds nothing means
    // the key was already held.
    for (const auto& k : keys) {
        Stmt q(db_,
               "INSERT OR IGNORE INTO account_keys(userid, key) "
               "SELECT userid, ? FROM accounts WHERE userid = ?");
        q.text(1, upper_key(k)).text(2, userid);
        if (q.step() != SQLITE_DONE) return roll_back(StoreResult::failed);
    }
    return commit();
}

// Fills only the user-id, flags and keys; hash and charset stay empty, so use find for those. A
// closed store gives an empty list.
std::vector<Credentials> AuthStore::list() {
    std::vector<Credentials> out;
    if (!db_) return out;
    Stmt q(db_, "SELECT userid, flags FROM accounts ORDER BY userid");
    while (q.step() == SQLITE_ROW) {
        Credentials c;
        c.userid = q.col_text(0);
        c.flags = static_cast<uint16_t>(q.col_int(1));
        out.push_back(std::move(c));
    }
    // Done after the account query has run to its end, with one further query for each account.
    for (auto& c : out) c.keys = keys_of(c.userid);
    return out;
}

// False also when the store is closed or the query fails, so it does not by itself prove that
// nobody holds the key.
bool AuthStore::any_holds(const std::string& key) {
    if (!db_) return false;
    Stmt q(db_, "SELECT 1 FROM account_keys WHERE key = ? LIMIT 1");
    q.text(1, upper_key(key));
    return q.step() == SQLITE_ROW;
}

}  // namespace murm::net
