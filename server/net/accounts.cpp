// Accounts: accbb records through the core's record manager, credentials in
// the AuthStore.
#include "server/net/accounts.h"

#include <cstring>

#include "host/output.h"
#include "host/records.h"
#include "server/core/host_core.h"

namespace murm::net {
namespace {

// Selects accbb for the life of the object.
struct AccbbSelected {
    AccbbSelected() { dfaSetBlk(accbb); }
    ~AccbbSelected() { dfaRstBlk(); }
    AccbbSelected(const AccbbSelected&) = delete;
    AccbbSelected& operator=(const AccbbSelected&) = delete;
};

void key_of(const std::string& userid, char (&key)[HOST_UIDSIZ]) {
    std::memset(key, 0, sizeof key);
    stzcpy(key, userid.c_str(), sizeof key);
}

}  // namespace

bool valid_userid(const std::string& userid, std::string* why) {
    if (userid.size() < 3 || userid.size() > HOST_UIDSIZ - 1) {
        *why = "A user-id has 3 to 29 characters.";
        return false;
    }
    for (unsigned char c : userid) {
        if (c <= 0x20 || c >= 0x7f) {
            *why = "A user-id holds letters, digits and punctuation, no blanks.";
            return false;
        }
    }
    if (sameas(userid.c_str(), "NEW")) {  // typed at the login prompt, it signs up
        *why = "That user-id is reserved.";
        return false;
    }
    return true;
}

const char* account_result_text(AccountResult r) {
    switch (r) {
    case AccountResult::ok: return "done";
    case AccountResult::not_found: return "no such account";
    case AccountResult::exists: return "that user-id is taken";
    case AccountResult::invalid: return "not a valid user-id";
    case AccountResult::failed: return "the account files could not be written";
    }
    return "?";
}

bool Accounts::load(const std::string& userid, account* out) {
    if (!accbb) return false;
    char key[HOST_UIDSIZ];
    key_of(userid, key);
    AccbbSelected sel;
    account rec{};
    if (!dfaAcqLock(&rec, key, 0, DFA_GET_EQUAL)) return false;
    *out = rec;
    return true;
}

bool Accounts::save(const account& acc) {
    if (!accbb) return false;
    char key[HOST_UIDSIZ];
    key_of(acc.userid, key);
    AccbbSelected sel;
    account old{};
    if (dfaAcqLock(&old, key, 0, DFA_GET_EQUAL)) return dfaUpdateV(&acc, sizeof acc) != 0;
    return dfaInsertV(&acc, sizeof acc) != 0;
}

AccountResult Accounts::create(const NewAccount& a) {
    std::string why;
    if (!valid_userid(a.userid, &why)) return AccountResult::invalid;
    Credentials existing;
    switch (store_.find(a.userid, &existing)) {
    case StoreResult::ok: return AccountResult::exists;
    case StoreResult::not_found: break;
    default: return AccountResult::failed;
    }
    account acc{};
    stzcpy(acc.userid, a.userid.c_str(), sizeof acc.userid);
    acc.created_date = today();
    acc.prefs = a.ansi ? ACC_ANSI : 0;
    acc.scnwid = 80;
    acc.scnlen = 24;
    acc.age = a.age;
    acc.sex = a.sex;
    // The record goes first: a record without credentials (a crash between
    // the two writes) cannot be logged in to and is overwritten by the next
    // sign-up of that name.
    if (!save(acc)) return AccountResult::failed;
    Credentials c{a.userid, a.hash, static_cast<uint16_t>(a.flags & kSettableFlags), a.keys};
    const StoreResult r = store_.create(c);
    if (r == StoreResult::ok) return AccountResult::ok;
    // Someone else's credentials exist under this name: leave his record.
    if (r == StoreResult::exists) return AccountResult::exists;
    char key[HOST_UIDSIZ];
    key_of(a.userid, key);
    AccbbSelected sel;
    account tmp{};
    if (dfaAcqLock(&tmp, key, 0, DFA_GET_EQUAL)) dfaDelete();
    return AccountResult::failed;
}

AccountResult Accounts::remove(const std::string& userid) {
    Credentials c;
    const StoreResult found = store_.find(userid, &c);
    if (found == StoreResult::not_found) return AccountResult::not_found;
    if (found != StoreResult::ok) return AccountResult::failed;
    // The host's own records go first and together: the credentials are
    // removed in a transaction that commits only once the account record is
    // gone too, so a failure there leaves the account whole and every
    // module's data with it. Then the modules' delete-account routines run;
    // a failure in one of them is in the audit trail, and the account is
    // gone either way.
    auto record_gone = [&] {
        if (!accbb) return true;
        char key[HOST_UIDSIZ];
        key_of(c.userid, key);
        AccbbSelected sel;
        account tmp{};
        return !dfaAcqLock(&tmp, key, 0, DFA_GET_EQUAL) || dfaDelete() != 0;
    };
    switch (store_.remove_with(c.userid, record_gone)) {
    case StoreResult::ok: break;
    case StoreResult::not_found: return AccountResult::not_found;
    default: return AccountResult::failed;
    }
    host::Core::instance().delete_account(c.userid);
    return AccountResult::ok;
}

}  // namespace murm::net
