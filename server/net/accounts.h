// Accounts as the host keeps them: the account record in the core's accbb
// record file (which modules read), and the credentials, keys and flag bits
// in the host-private AuthStore. Runs on the event loop thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/server.h"
#include "server/net/auth_store.h"

namespace murm::net {

enum class AccountResult { ok, not_found, exists, invalid, failed };

// What a new account is made of.
struct NewAccount {
    std::string userid;             // checked with valid_userid
    std::string hash;               // argon2id hash of the password
    char sex = 'M';                 // 'M' or 'F'
    uint8_t age = 0;
    bool ansi = true;               // ACC_ANSI
    std::vector<std::string> keys;  // e.g. the configured keys for new accounts
    uint16_t flags = 0;             // USR_* bits given at every logon
};

// 3 to 29 printable ASCII characters, no blanks. False with a reason.
bool valid_userid(const std::string& userid, std::string* why);

// The USR_* bits an administrator may set on an account.
constexpr uint16_t kSettableFlags = USR_OPERATOR | USR_INVISIBLE;

class Accounts {
public:
    explicit Accounts(AuthStore& store) : store_(store) {}

    AccountResult create(const NewAccount& a);
    // Reads the account record from accbb.
    bool load(const std::string& userid, account* out);
    // Rewrites (or, when missing, inserts) the account record.
    bool save(const account& acc);
    // Removes the credentials and the record together (neither when one
    // cannot go), then runs every module's delete-account routine. The
    // caller must not be on a line.
    AccountResult remove(const std::string& userid);

    AuthStore& store() { return store_; }

private:
    AuthStore& store_;
};

// Text of a result for the sysop.
const char* account_result_text(AccountResult r);

}  // namespace murm::net
