// The host's private credentials database (SQLite, in the data directory,
// owner-only): for each account its argon2id password hash, its keys, its
// user-flag bits and the character set he chose. Modules never see this file: it is not a record file of the
// host's catalogue. Opened in WAL mode (where the file system allows it) with
// synchronous=FULL and checked with quick_check; a damaged file is refused,
// never rewritten.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct sqlite3;

namespace murm::net {

enum class StoreResult { ok, not_found, exists, failed };

struct Credentials {
    std::string userid;             // as typed when the account was made
    std::string hash;               // "$argon2id$..."
    uint16_t flags = 0;             // USR_OPERATOR, USR_INVISIBLE given at logon
    std::vector<std::string> keys;  // upper case, sorted
    std::string charset;            // chosen at the host menu ("UTF-8", "CP437", "ASCII"); "" found from his terminal
};

class AuthStore {
public:
    AuthStore() = default;
    ~AuthStore();
    AuthStore(const AuthStore&) = delete;
    AuthStore& operator=(const AuthStore&) = delete;

    // Opens or creates the database. False with a reason when the file is
    // damaged or cannot be opened; the file is then left as it was.
    bool open(const std::string& path, std::string* error);
    // After open: what the audit trail should say about the file (WAL mode
    // did not take), or empty.
    const std::string& notice() const { return notice_; }
    void close();
    bool is_open() const { return db_ != nullptr; }

    // User-ids compare ignoring case.
    StoreResult find(const std::string& userid, Credentials* out);
    StoreResult create(const Credentials& c);
    StoreResult set_hash(const std::string& userid, const std::string& hash);
    StoreResult set_flags(const std::string& userid, uint16_t flags);
    // The character set he chose; "" goes back to finding it from his terminal.
    StoreResult set_charset(const std::string& userid, const std::string& charset);
    StoreResult grant(const std::string& userid, const std::string& key);
    StoreResult revoke(const std::string& userid, const std::string& key);
    StoreResult remove(const std::string& userid);
    // Removes the credentials in a transaction that commits only when `also`
    // (removing the account's other records) returns true; otherwise nothing
    // is removed.
    StoreResult remove_with(const std::string& userid, const std::function<bool()>& also);
    // In one transaction: a new hash, the keys added and the flag bits set.
    // On a failure nothing is changed.
    StoreResult reinstate(const std::string& userid, const std::string& hash,
                          const std::vector<std::string>& keys, uint16_t add_flags);
    std::vector<Credentials> list();  // in user-id order
    bool any_holds(const std::string& key);

    const std::string& last_error() const { return last_error_; }

private:
    bool exec(const char* sql);
    // Ends the open transaction without its changes and passes `r` on;
    // last_error() keeps `why`, or SQLite's message for a failure.
    StoreResult roll_back(StoreResult r, const std::string& why = "");
    StoreResult commit();  // the open transaction; rolled back when the commit fails
    StoreResult exists(const std::string& userid);
    std::vector<std::string> keys_of(const std::string& userid);

    sqlite3* db_ = nullptr;
    std::string last_error_;  // SQLite's message for the last failure
    std::string notice_;      // set by open, for the audit trail
};

// Upper-cases a key name (keys are stored and compared in upper case).
std::string upper_key(const std::string& key);

}  // namespace murm::net
