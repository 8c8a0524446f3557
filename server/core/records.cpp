// Keyed record files on SQLite: one database file per record file in the
// data directory, opened in WAL mode with synchronous=FULL so that every
// write, its own transaction, is durable when the call returns. A damaged
// file is refused at open (quick_check) and never overwritten.
//
// A record's key 0 is stored normalised: each text field of the key up to
// its NUL (folded to upper case when the key ignores case), followed by a
// 0 byte. Compared as blobs, a shorter key then sorts before a longer one
// that begins with it. Row ids are the absolute positions and the physical
// order; AUTOINCREMENT keeps them from being reused after a delete.
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <memory>

#include "server/core/state.h"

namespace {

// Every SQLite connection of the process (the host's record files and its
// credentials database) would start with a bulk page-cache allocation of 20
// pages (87 KiB), all of it touched; without it pages are allocated one at a
// time as the cache (cache_size) fills. This runs before any connection is
// opened, which is when SQLite still takes its configuration.
[[maybe_unused]] const int g_no_bulk_page_cache = sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);

enum Stmt : int {
    S_EQUAL, S_GE, S_GT, S_LT, S_LE, S_FIRST, S_LAST, S_NEXT,
    S_STEP_FIRST, S_STEP_NEXT, S_BY_ID, S_KEY_TAKEN,
    S_INSERT, S_UPDATE, S_DELETE, S_BEGIN, S_COMMIT, S_ROLLBACK,
    S_COUNT
};

// Statement texts, indexed by Stmt. ?1 key, ?2 row id.
constexpr const char* kSql[S_COUNT] = {
    "SELECT id,k,raw,data FROM records WHERE k=?1 ORDER BY id LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE k>=?1 ORDER BY k,id LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE k>?1 ORDER BY k,id LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE k<?1 ORDER BY k DESC,id DESC LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE k<=?1 ORDER BY k DESC,id DESC LIMIT 1",
    "SELECT id,k,raw,data FROM records ORDER BY k,id LIMIT 1",
    "SELECT id,k,raw,data FROM records ORDER BY k DESC,id DESC LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE (k,id)>(?1,?2) ORDER BY k,id LIMIT 1",
    "SELECT id,k,raw,data FROM records ORDER BY id LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE id>?2 ORDER BY id LIMIT 1",
    "SELECT id,k,raw,data FROM records WHERE id=?2",
    "SELECT id FROM records WHERE k=?1 AND id<>?2 LIMIT 1",
    "INSERT INTO records(k,raw,data) VALUES(?1,?3,?4)",
    "UPDATE records SET k=?1,raw=?3,data=?4 WHERE id=?2",
    "DELETE FROM records WHERE id=?2",
    "BEGIN IMMEDIATE",
    "COMMIT",
    "ROLLBACK",
};

constexpr const char* kSchema =
    "CREATE TABLE meta(name TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE records(id INTEGER PRIMARY KEY AUTOINCREMENT, k BLOB NOT NULL,"
    " raw BLOB NOT NULL, data BLOB NOT NULL);"
    "CREATE INDEX records_key ON records(k,id);";

constexpr std::size_t kMaxStack = 32;   // dfaSetBlk selections remembered
constexpr unsigned kMaxRecord = 1u << 20;

}  // namespace

// An open record file.
struct host_dfafile {
    std::string name;                      // as opened, e.g. "MURMELAN.DAT"
    std::string path;                      // <data dir>/<name as in the catalogue>
    murm::host::FileKey key;               // key 0 from the catalogue
    unsigned maxlen = 0;                   // longest record
    sqlite3* db = nullptr;
    sqlite3_stmt* st[S_COUNT] = {};
    std::vector<unsigned char> buffer;     // the file's record buffer (maxlen bytes)
    bool positioned = false;               // there is a current record
    bool cur_deleted = false;              // ... and it was deleted since
    int64_t cur_id = 0;                    // its row id
    std::string cur_k;                     // its normalised key
    unsigned last_len = 0;                 // length of the record last read
    std::vector<char> last_key = {'\0'};   // raw key last positioned on, NUL-terminated
    unsigned faults = 0;                   // audited faults on this file so far
    unsigned full_faults = 0;              // ... of them, writes refused for a full disk
    int last_fault = 0;                    // the last record call returned 0 after one (DFA_FAULT_*)
};

namespace murm::host::detail {

namespace {

std::vector<std::unique_ptr<host_dfafile>> files;
host_dfafile* selected = nullptr;
std::vector<host_dfafile*> stack;

struct FaultPlan {
    long remaining = 0;   // operations until the injected fault (0: none armed)
    bool persistent = false;
    bool full_disk = false; // an injected write fault is a full disk
    bool failing = false; // a persistent fault has been reached
};
FaultPlan plan;

// Counts one record operation; true when it is to fail.
bool injected_fault() {
    if (plan.failing) return true;
    if (plan.remaining <= 0) return false;
    if (--plan.remaining == 0) {
        plan.failing = plan.persistent;
        return true;
    }
    return false;
}

// full: the write was refused because the disk (or the file system) is full.
void fault(host_dfafile* f, const std::string& what, bool full = false) {
    if (f != nullptr) {
        ++f->faults;
        if (full) ++f->full_faults;
    }
    audit("Host: record file", (f != nullptr ? f->name : std::string("(none)")) + ": " + what);
}

std::string key_signature(const FileKey& k) {
    std::string s = "offset=" + std::to_string(k.offset) + " length=" + std::to_string(k.length) +
                    " case=" + (k.ignore_case ? "ignore" : "exact") + " parts=";
    if (k.parts.empty()) {
        s += std::to_string(k.length);
    } else {
        for (std::size_t i = 0; i < k.parts.size(); ++i) {
            if (i > 0) s += '+';
            s += std::to_string(k.parts[i]);
        }
    }
    return s;
}

// Normalised key from `avail` bytes at `p` (the key's own bytes).
std::string norm_key(const FileKey& k, const unsigned char* p, std::size_t avail) {
    std::string out;
    std::vector<unsigned> parts = k.parts.empty() ? std::vector<unsigned>{k.length} : k.parts;
    std::size_t base = 0;
    for (unsigned w : parts) {
        for (std::size_t i = 0; i < w && base + i < avail; ++i) {
            unsigned char c = p[base + i];
            if (c == 0) break;
            out += static_cast<char>(k.ignore_case ? std::toupper(c) : c);
        }
        out += '\0';
        base += w;
    }
    return out;
}

std::string record_key(const host_dfafile* f, const unsigned char* rec, unsigned len) {
    if (len <= f->key.offset) return norm_key(f->key, rec, 0);
    return norm_key(f->key, rec + f->key.offset, len - f->key.offset);
}

// The key's bytes as stored in the record (zeros past its end).
std::string raw_key(const host_dfafile* f, const unsigned char* rec, unsigned len) {
    std::string r(f->key.length, '\0');
    for (unsigned i = 0; i < f->key.length; ++i)
        if (f->key.offset + i < len) r[i] = static_cast<char>(rec[f->key.offset + i]);
    return r;
}

sqlite3_stmt* prep(host_dfafile* f, Stmt s) {
    sqlite3_stmt* st = f->st[s];
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    return st;
}

void bind_blob(sqlite3_stmt* st, int i, const std::string& b) {
    sqlite3_bind_blob(st, i, b.data(), static_cast<int>(b.size()), SQLITE_TRANSIENT);
}

bool exec_simple(host_dfafile* f, Stmt s) {
    sqlite3_stmt* st = prep(f, s);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

host_dfafile* current(const char* op) {
    if (selected == nullptr) audit("Host: record file", std::string(op) + " with no file selected");
    return selected;
}

bool key_ok(host_dfafile* f, int keynum) {
    if (keynum == 0) return true;
    fault(f, "key " + std::to_string(keynum) + " is not defined (only key 0)");
    return false;
}

// Runs a positioning query. `buf` receives the record unless key_only.
int position(host_dfafile* f, Stmt s, const std::string* key, void* buf, bool key_only) {
    if (injected_fault()) {
        fault(f, "read failed (injected fault)");
        return 0;
    }
    sqlite3_stmt* st = prep(f, s);
    if (key != nullptr) bind_blob(st, 1, *key);
    if (s == S_NEXT) bind_blob(st, 1, f->cur_k);
    sqlite3_bind_int64(st, 2, f->cur_id);
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return 0;
    }
    if (rc != SQLITE_ROW) {
        fault(f, std::string("read failed: ") + sqlite3_errmsg(f->db));
        sqlite3_reset(st);
        return 0;
    }
    f->positioned = true;
    f->cur_deleted = false;
    f->cur_id = sqlite3_column_int64(st, 0);
    f->cur_k.assign(static_cast<const char*>(sqlite3_column_blob(st, 1)),
                    static_cast<std::size_t>(sqlite3_column_bytes(st, 1)));
    const char* raw = static_cast<const char*>(sqlite3_column_blob(st, 2));
    int raw_n = sqlite3_column_bytes(st, 2);
    f->last_key.assign(raw, raw + raw_n);
    f->last_key.push_back('\0');
    if (!key_only) {
        const void* data = sqlite3_column_blob(st, 3);
        unsigned n = static_cast<unsigned>(sqlite3_column_bytes(st, 3));
        if (n > f->maxlen) {
            fault(f, "record of " + std::to_string(n) + " bytes cut to the file's maximum of " +
                         std::to_string(f->maxlen));
            n = f->maxlen;
        }
        void* dst = buf != nullptr ? buf : f->buffer.data();
        if (n > 0) std::memcpy(dst, data, n);
        // The file's own buffer holds this record alone: the tail a longer
        // record read before left behind is cleared. (A caller's buffer is
        // written only up to the record's length.)
        if (buf == nullptr && n < f->maxlen) std::memset(f->buffer.data() + n, 0, f->maxlen - n);
        f->last_len = n;
    }
    sqlite3_reset(st);
    return 1;
}

enum class Write { insert_unique, insert_dup, update_unique, update_dup, remove };

// One write in its own transaction. An injected fault strikes at the commit,
// after the change was made, so the rollback path is the one exercised.
int write(host_dfafile* f, Write kind, const void* rec, unsigned len) {
    const bool fail = injected_fault();  // counted whatever happens next
    const bool update = kind == Write::update_unique || kind == Write::update_dup;
    const unsigned char* r = static_cast<const unsigned char*>(rec != nullptr ? rec : f->buffer.data());
    if (kind != Write::remove && len > f->maxlen) {
        fault(f, "record of " + std::to_string(len) + " bytes is longer than the maximum of " +
                     std::to_string(f->maxlen) + ": not written");
        return 0;
    }
    if ((update || kind == Write::remove) && (!f->positioned || f->cur_deleted)) {
        fault(f, std::string(update ? "update" : "delete") + " without a current record");
        return 0;
    }
    std::string k, raw, data;
    if (kind != Write::remove) {
        k = record_key(f, r, len);
        raw = raw_key(f, r, len);
        data.assign(reinterpret_cast<const char*>(r), len);
    }
    bool full = false;
    if (!exec_simple(f, S_BEGIN)) {
        fault(f, std::string("cannot begin a write: ") + sqlite3_errmsg(f->db),
              (sqlite3_extended_errcode(f->db) & 0xff) == SQLITE_FULL);
        return 0;
    }
    // SQLite's own error, taken before the rollback replaces it.
    auto sqlite_error = [&](const char* what) {
        full = (sqlite3_extended_errcode(f->db) & 0xff) == SQLITE_FULL;
        return std::string(what) + sqlite3_errmsg(f->db);
    };
    auto rollback = [&](const std::string& why) {
        exec_simple(f, S_ROLLBACK);
        if (!why.empty()) fault(f, why, full);
        return 0;
    };
    if (kind == Write::insert_unique || (kind == Write::update_unique && k != f->cur_k)) {
        sqlite3_stmt* st = prep(f, S_KEY_TAKEN);
        bind_blob(st, 1, k);
        sqlite3_bind_int64(st, 2, update ? f->cur_id : 0);
        int rc = sqlite3_step(st);
        sqlite3_reset(st);
        if (rc == SQLITE_ROW) return rollback(kind == Write::update_unique ? "update refused: the new key exists" : "");
        if (rc != SQLITE_DONE) return rollback(sqlite_error("write failed: "));
    }
    Stmt s = kind == Write::remove ? S_DELETE : (update ? S_UPDATE : S_INSERT);
    sqlite3_stmt* st = prep(f, s);
    bind_blob(st, 1, k);
    sqlite3_bind_int64(st, 2, f->cur_id);
    bind_blob(st, 3, raw);
    bind_blob(st, 4, data);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) return rollback(sqlite_error("write failed: "));
    if (s != S_INSERT && sqlite3_changes(f->db) != 1)
        return rollback("the current record is gone: nothing written");
    int64_t new_id = s == S_INSERT ? sqlite3_last_insert_rowid(f->db) : f->cur_id;
    if (fail) {
        full = plan.full_disk;
        return rollback(full ? "write failed (injected fault): database or disk is full: nothing written"
                             : "write failed (injected fault): nothing written");
    }
    if (!exec_simple(f, S_COMMIT)) return rollback(sqlite_error("commit failed: "));
    if (kind == Write::remove) {
        f->cur_deleted = true;  // the position stays, so get-next still works
        return 1;
    }
    f->positioned = true;
    f->cur_deleted = false;
    f->cur_id = new_id;
    f->cur_k = k;
    f->last_key.assign(raw.begin(), raw.end());
    f->last_key.push_back('\0');
    return 1;
}

void close_file(host_dfafile* f) {
    for (auto*& s : f->st) {
        if (s != nullptr) sqlite3_finalize(s);
        s = nullptr;
    }
    if (f->db != nullptr) sqlite3_close_v2(f->db);
    f->db = nullptr;
}

// Checks an existing database and reads its key signature; false with a
// reason when it is damaged or not one of ours. `empty` is set for a
// database without any table (safe to set up).
bool check_existing(sqlite3* db, std::string* signature, bool* empty, std::string* reason) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &st, nullptr) != SQLITE_OK) {
        *reason = sqlite3_errmsg(db);
        return false;
    }
    int rc = sqlite3_step(st);
    std::string first = rc == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(st, 0)) : "";
    if (rc != SQLITE_ROW) *reason = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (rc != SQLITE_ROW) return false;
    if (first != "ok") {
        *reason = "integrity check: " + first;
        return false;
    }
    st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT count(*) FROM sqlite_master", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
        *reason = sqlite3_errmsg(db);
        sqlite3_finalize(st);
        return false;
    }
    *empty = sqlite3_column_int(st, 0) == 0;
    sqlite3_finalize(st);
    if (*empty) return true;
    st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT value FROM meta WHERE name='key'", -1, &st, nullptr) != SQLITE_OK ||
        sqlite3_step(st) != SQLITE_ROW) {
        *reason = "not a record file of this host";
        sqlite3_finalize(st);
        return false;
    }
    *signature = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return true;
}

bool exec_sql(sqlite3* db, const char* sql, std::string* reason) {
    char* err = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &err) == SQLITE_OK) return true;
    *reason = err != nullptr ? err : sqlite3_errmsg(db);
    sqlite3_free(err);
    return false;
}

// Asks for WAL journal mode; *mode receives the mode actually in force.
bool set_wal(sqlite3* db, std::string* mode, std::string* reason) {
    sqlite3_stmt* st = nullptr;
    bool ok = sqlite3_prepare_v2(db, "PRAGMA journal_mode=WAL", -1, &st, nullptr) == SQLITE_OK &&
              sqlite3_step(st) == SQLITE_ROW;
    if (ok) {
        const unsigned char* t = sqlite3_column_text(st, 0);
        *mode = t != nullptr ? reinterpret_cast<const char*>(t) : "";
        for (auto& c : *mode) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
        *reason = sqlite3_errmsg(db);
    }
    sqlite3_finalize(st);
    return ok;
}

const FileKey* catalogue_entry(const std::string& name) {
    for (const auto& k : g.catalogue)
        if (upper(k.name) == upper(name)) return &k;
    return nullptr;
}

}  // namespace

host_dfafile* open_record_file(const std::string& name, unsigned maxlen) {
    auto refuse = [&](const std::string& why) -> host_dfafile* {
        audit("Host: record file", name + ": " + why);
        return nullptr;
    };
    if (!plain_file_name(name)) return refuse("not a plain file name: refused");
    const FileKey* key = catalogue_entry(name);
    if (key == nullptr) return refuse("not in the host's file catalogue: refused");
    if (maxlen == 0 || maxlen > kMaxRecord) return refuse("maximum record length " + std::to_string(maxlen) + " refused");
    // The catalogue's spelling names the file: names match ignoring case, so
    // "murmbb.dat" and "MURMBB.DAT" must be one file, not two.
    std::filesystem::path path = std::filesystem::path(g.settings.data_dir) / key->name;
    std::error_code ec;
    bool exists = std::filesystem::exists(path, ec);

    auto f = std::make_unique<host_dfafile>();
    f->name = name;
    f->path = path.string();
    f->key = *key;
    f->maxlen = maxlen;
    int flags = SQLITE_OPEN_READWRITE | (exists ? 0 : SQLITE_OPEN_CREATE);
    if (sqlite3_open_v2(f->path.c_str(), &f->db, flags, nullptr) != SQLITE_OK) {
        std::string why = f->db != nullptr ? sqlite3_errmsg(f->db) : "out of memory";
        close_file(f.get());
        return refuse("cannot open " + f->path + ": " + why);
    }
    sqlite3_busy_timeout(f->db, 2000);
    sqlite3_extended_result_codes(f->db, 1);
    // A small page cache, set before the first read so that its first
    // allocation is small too: the kernel's page cache holds the file
    // anyway, and SQLite's own (2 MB a file by default) grows with the
    // records read.
    sqlite3_exec(f->db, "PRAGMA cache_size=-64", nullptr, nullptr, nullptr);
    // Until the file is accepted, closing it must not checkpoint a WAL left
    // by a crash into it: a refused file is left exactly as it was.
    sqlite3_db_config(f->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    std::string reason, signature;
    bool empty = !exists;
    if (exists && !check_existing(f->db, &signature, &empty, &reason)) {
        close_file(f.get());
        return refuse("damaged or not a record file (" + reason + "); left untouched, not opened");
    }
    const std::string expected = key_signature(*key);
    if (!empty && signature != expected) {
        close_file(f.get());
        return refuse("its key (" + signature + ") differs from the catalogue's (" + expected + "); not opened");
    }
    sqlite3_db_config(f->db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    std::string mode;
    if (!set_wal(f->db, &mode, &reason) || !exec_sql(f->db, "PRAGMA synchronous=FULL;", &reason)) {
        close_file(f.get());
        return refuse("cannot set the journal mode: " + reason);
    }
    // SQLite answers with the mode in force, which stays the old one where
    // WAL cannot be had (no shared memory): the file still works, each write
    // durable in its own transaction, but readers and the writer lock each other.
    if (mode != "wal")
        audit("Host: record file", name + ": WAL journal mode did not take (the file is in " + mode +
                                       " mode); it is used as it is");
    if (empty) {
        bool made = exec_sql(f->db, "BEGIN", &reason) && exec_sql(f->db, kSchema, &reason);
        if (made) {
            sqlite3_stmt* st = nullptr;
            made = sqlite3_prepare_v2(f->db, "INSERT INTO meta VALUES('key',?1)", -1, &st, nullptr) == SQLITE_OK &&
                   sqlite3_bind_text(st, 1, expected.c_str(), -1, SQLITE_TRANSIENT) == SQLITE_OK &&
                   sqlite3_step(st) == SQLITE_DONE;
            if (!made) reason = sqlite3_errmsg(f->db);
            sqlite3_finalize(st);
        }
        made = made && exec_sql(f->db, "COMMIT", &reason);
        if (!made) {
            exec_sql(f->db, "ROLLBACK", &signature);
            close_file(f.get());
            return refuse("cannot create the file: " + reason);
        }
        audit("Host: record file", name + ": created with key " + expected);
    }
    for (int i = 0; i < S_COUNT; ++i) {
        if (sqlite3_prepare_v3(f->db, kSql[i], -1, SQLITE_PREPARE_PERSISTENT, &f->st[i], nullptr) != SQLITE_OK) {
            reason = sqlite3_errmsg(f->db);
            close_file(f.get());
            return refuse("not a record file of this host (" + reason + ")");
        }
    }
    f->buffer.assign(maxlen, 0);
    host_dfafile* raw = f.get();
    files.push_back(std::move(f));
    return raw;
}

void close_all_record_files() {
    for (auto& f : files) close_file(f.get());
    files.clear();
    selected = nullptr;
    stack.clear();
}

void set_record_fault(long nth, bool persistent, bool full_disk) {
    plan = FaultPlan{};
    if (nth > 0) {
        plan.remaining = nth;
        plan.persistent = persistent;
        plan.full_disk = full_disk;
    }
}

bool store_account_if_missing(const account& acc) {
    host_dfafile* f = accbb;
    if (f == nullptr) return false;
    const auto* rec = reinterpret_cast<const unsigned char*>(&acc);
    std::string k = record_key(f, rec, sizeof acc);
    sqlite3_stmt* st = prep(f, S_EQUAL);
    bind_blob(st, 1, k);
    int rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc == SQLITE_ROW) return true;
    st = prep(f, S_INSERT);
    bind_blob(st, 1, k);
    bind_blob(st, 3, raw_key(f, rec, sizeof acc));
    bind_blob(st, 4, std::string(reinterpret_cast<const char*>(rec), sizeof acc));
    rc = sqlite3_step(st);
    sqlite3_reset(st);
    if (rc != SQLITE_DONE) fault(f, std::string("cannot store the account: ") + sqlite3_errmsg(f->db));
    return rc == SQLITE_DONE;
}

void delete_account_record(const std::string& userid) {
    host_dfafile* f = accbb;
    if (f == nullptr) return;
    account acc{};
    stzcpy(acc.userid, userid.c_str(), sizeof acc.userid);
    std::string k = record_key(f, reinterpret_cast<const unsigned char*>(&acc), sizeof acc);
    // Every record with that key (the file holds at most one).
    for (int guard = 0; guard < 1000; ++guard) {
        sqlite3_stmt* st = prep(f, S_KEY_TAKEN);
        bind_blob(st, 1, k);
        sqlite3_bind_int64(st, 2, 0);
        if (sqlite3_step(st) != SQLITE_ROW) {
            sqlite3_reset(st);
            break;
        }
        int64_t id = sqlite3_column_int64(st, 0);
        sqlite3_reset(st);
        sqlite3_stmt* del = prep(f, S_DELETE);
        sqlite3_bind_int64(del, 2, id);
        int rc = sqlite3_step(del);
        sqlite3_reset(del);
        if (rc != SQLITE_DONE) {
            fault(f, std::string("cannot delete the account: ") + sqlite3_errmsg(f->db));
            break;
        }
    }
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

namespace {

bool is_open(const host_dfafile* f) {
    for (const auto& p : files)
        if (p.get() == f) return true;
    return false;
}

struct OpMap {
    int op;         // operation number of host/records.h
    Stmt stmt;      // query that performs it
    bool needs_key; // takes the caller's key
    bool from_pos;  // moves from the current position
};

// Key operations; dfaQuery also accepts the key-only numbers.
constexpr OpMap kKeyOps[] = {
    {DFA_GET_EQUAL, S_EQUAL, true, false},     {DFA_QUERY_EQUAL, S_EQUAL, true, false},
    {DFA_GET_GE, S_GE, true, false},           {DFA_QUERY_GE, S_GE, true, false},
    {DFA_GET_GREATER, S_GT, true, false},      {DFA_GET_LESS, S_LT, true, false},
    {DFA_GET_LE, S_LE, true, false},           {DFA_GET_FIRST, S_FIRST, false, false},
    {DFA_GET_LAST, S_LAST, false, false},      {DFA_GET_NEXT, S_NEXT, false, true},
    {DFA_QUERY_NEXT, S_NEXT, false, true},
};

const OpMap* key_op(int op) {
    for (const auto& m : kKeyOps)
        if (m.op == op) return &m;
    return nullptr;
}

// Runs one record call on f and notes whether it failed with an audited
// fault rather than with a plain "not found" or "key exists".
template <class Op>
int tracked(host_dfafile* f, Op op) {
    const unsigned before = f->faults;
    const unsigned full_before = f->full_faults;
    const int result = op();
    if (result != 0 || f->faults == before) {
        f->last_fault = 0;
    } else {
        f->last_fault = f->full_faults != full_before ? DFA_FAULT_FULL : DFA_FAULT_IO;
    }
    return result;
}

int keyed_on(host_dfafile* f, const char* what, void* buf, const void* key, int keynum, int op, bool key_only) {
    if (!key_ok(f, keynum)) return 0;
    const OpMap* m = key_op(op);
    if (m == nullptr) {
        fault(f, std::string(what) + ": operation " + std::to_string(op) + " is not supported");
        return 0;
    }
    if (m->from_pos && !f->positioned) {
        fault(f, std::string(what) + ": get-next without a current record");
        return 0;
    }
    std::string k;
    if (m->needs_key) {
        if (key == nullptr) {
            fault(f, std::string(what) + ": no key given");
            return 0;
        }
        k = norm_key(f->key, static_cast<const unsigned char*>(key), f->key.length);
    }
    return position(f, m->stmt, m->needs_key ? &k : nullptr, buf, key_only);
}

int keyed(const char* what, void* buf, const void* key, int keynum, int op, bool key_only) {
    host_dfafile* f = current(what);
    if (f == nullptr) return 0;
    return tracked(f, [&] { return keyed_on(f, what, buf, key, keynum, op, key_only); });
}

int written(const char* what, Write kind, const void* rec, unsigned len) {
    host_dfafile* f = current(what);
    if (f == nullptr) return 0;
    return tracked(f, [&] { return write(f, kind, rec, len); });
}

unsigned char no_buffer[HOST_VDATMP_SIZE];  // dfaBuffer with nothing selected

}  // namespace

extern "C" {

host_dfafile* genbb = nullptr;
host_dfafile* accbb = nullptr;

host_dfafile* dfaOpen(const char* name, unsigned maxlen, const char*) {
    return open_record_file(name != nullptr ? name : "", maxlen);
}

void dfaClose(host_dfafile* file) {
    if (file == nullptr || !is_open(file)) return;
    if (file == genbb || file == accbb) {
        fault(file, "the host's own files stay open");
        return;
    }
    if (selected == file) selected = nullptr;
    // Saved selections of it become "none", keeping each dfaRstBlk paired
    // with its own dfaSetBlk.
    std::replace(stack.begin(), stack.end(), file, static_cast<host_dfafile*>(nullptr));
    for (auto it = files.begin(); it != files.end(); ++it) {
        if (it->get() == file) {
            close_file(file);
            files.erase(it);
            return;
        }
    }
}

void dfaSetBlk(host_dfafile* file) {
    if (file != nullptr && !is_open(file)) {
        audit("Host: record file", "dfaSetBlk with a file that is not open");
        file = nullptr;
    }
    stack.push_back(selected);
    if (stack.size() > kMaxStack) stack.erase(stack.begin());
    selected = file;
}

void dfaRstBlk(void) {
    if (stack.empty()) return;
    selected = stack.back();
    stack.pop_back();
}

void* dfaBuffer(void) {
    host_dfafile* f = current("dfaBuffer");
    return f != nullptr ? f->buffer.data() : no_buffer;
}

unsigned dfaLastLen(void) { return selected != nullptr ? selected->last_len : 0; }

const char* dfaLastKey(void) { return selected != nullptr ? selected->last_key.data() : ""; }

int dfaLastFault(void) { return selected != nullptr ? selected->last_fault : 0; }

int dfaAcqLock(void* buf, const void* key, int keynum, int op) {
    return keyed("dfaAcqLock", buf, key, keynum, op, false);
}

int dfaStepLock(void* buf, int op) {
    host_dfafile* f = current("dfaStepLock");
    if (f == nullptr) return 0;
    return tracked(f, [&] {
        if (op == DFA_STEP_FIRST) return position(f, S_STEP_FIRST, nullptr, buf, false);
        if (op == DFA_STEP_NEXT) {
            if (!f->positioned) {
                fault(f, "step-next without a current record");
                return 0;
            }
            return position(f, S_STEP_NEXT, nullptr, buf, false);
        }
        fault(f, "dfaStepLock: operation " + std::to_string(op) + " is not supported");
        return 0;
    });
}

int dfaQuery(const void* key, int keynum, int op) { return keyed("dfaQuery", nullptr, key, keynum, op, true); }

int dfaQueryNP(int keynum, int op) { return keyed("dfaQueryNP", nullptr, nullptr, keynum, op, true); }

long dfaAbs(void) {
    host_dfafile* f = current("dfaAbs");
    return f != nullptr && f->positioned && !f->cur_deleted ? static_cast<long>(f->cur_id) : 0;
}

int dfaGetAbsLock(void* buf, long pos, int keynum) {
    host_dfafile* f = current("dfaGetAbsLock");
    if (f == nullptr) return 0;
    return tracked(f, [&] {
        if (!key_ok(f, keynum)) return 0;
        int64_t saved = f->cur_id;
        f->cur_id = pos;
        int found = position(f, S_BY_ID, nullptr, buf, false);
        if (!found) f->cur_id = saved;
        return found;
    });
}

int dfaInsertV(const void* rec, unsigned len) { return written("dfaInsertV", Write::insert_unique, rec, len); }

int dfaInsertDup(const void* rec, unsigned len) { return written("dfaInsertDup", Write::insert_dup, rec, len); }

int dfaUpdateV(const void* rec, unsigned len) { return written("dfaUpdateV", Write::update_unique, rec, len); }

int dfaUpdateDup(const void* rec, unsigned len) { return written("dfaUpdateDup", Write::update_dup, rec, len); }

int dfaDelete(void) { return written("dfaDelete", Write::remove, nullptr, 0); }

}  // extern "C"
