// Durability suites' support: callers and the checks on the record files.
#include "tests/durability/durability.h"

#include <sqlite3.h>

#include <cstring>
#include <filesystem>

namespace murm::test {

// Inspects the record files directly through SQLite and drives callers over the network, so a test
// can compare what the host acknowledged with what is on disk. Each check opens its own
// short-lived read-only connection. A caller signs up once, then enters chat on a fresh connection
// before sending lines. Here a file counts by its exact extension, so "MURMBB.DAT-wal" is left
// out, and a directory that cannot be opened gives an empty list.
std::vector<std::string> record_files(const std::string& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
        const std::string ext = e.path().extension().string();
        if (e.is_regular_file() && (ext == ".DAT" || ext == ".db")) out.push_back(e.path().string());
    }
    return out;
}

namespace {

struct Db {
    sqlite3* db = nullptr;
    explicit Db(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            // SQLite can hand back a handle even when opening fails, so it is closed here; the
            // null then tells callers there is no connection.
            sqlite3_close(db);
            db = nullptr;
        }
        // Waits up to five seconds for a lock held by the running host instead of failing at once.
        if (db != nullptr) sqlite3_busy_timeout(db, 5000);
    }
    ~Db() { sqlite3_close(db); }
};

}  // namespace

std::string integrity(const std::string& path) {
    Db d(path);
    if (d.db == nullptr) return "cannot open " + path;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d.db, "PRAGMA integrity_check", -1, &st, nullptr) != SQLITE_OK)
        return std::string("cannot check: ") + sqlite3_errmsg(d.db);
    std::string result;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        const auto* t = sqlite3_column_text(st, 0);
        result += (result.empty() ? "" : "; ") + std::string(t != nullptr ? reinterpret_cast<const char*>(t) : "");
    }
    // An error part way through is appended, so a check that broke off after "ok" does not compare
    // equal to "ok".
    if (rc != SQLITE_DONE) result += std::string(" (") + sqlite3_errmsg(d.db) + ")";
    sqlite3_finalize(st);
    return result;
}

bool stored_whole(const std::string& path, const std::string& text) {
    Db d(path);
    if (d.db == nullptr) return false;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d.db, "SELECT data FROM records", -1, &st, nullptr) != SQLITE_OK) return false;
    // The NUL makes the end of the text count: a stored "abcd" does not match "abc".
    const std::string wanted = text + '\0';
    bool found = false;
    while (!found && sqlite3_step(st) == SQLITE_ROW) {
        const auto* p = static_cast<const char*>(sqlite3_column_blob(st, 0));
        const std::size_t n = static_cast<std::size_t>(sqlite3_column_bytes(st, 0));
        found = p != nullptr && std::string_view(p, n).find(wanted) != std::string_view::npos;
    }
    sqlite3_finalize(st);
    return found;
}

bool Writer::sign_up(int port) {
    client_ = std::make_unique<Client>(port, true);
    return client_->connected() && client_->sign_up(userid_, password_, 'M', 30, false);
}

bool Writer::enter_chat(int port) {
    client_ = std::make_unique<Client>(port, true);
    if (!client_->connected() || !client_->log_in(userid_, password_)) return false;
    client_->mark();
    client_->line("1");
    return client_->expect("Type ? for help.", std::chrono::milliseconds(10000));
}

int Writer::say(const std::string& line, const std::vector<std::string>& answers, std::chrono::milliseconds wait) {
    // Gives -1 before any connection is made and after hang_up().
    if (client_ == nullptr || !client_->connected()) return -1;
    client_->mark();
    if (!client_->line(line)) return -1;
    return client_->expect_any(answers, wait);
}

}  // namespace murm::test
