// Deleting an account with the chat module loaded: a file that cannot be
// written (another process holds its write lock) at each step, and what is
// left of the account and of its chat profile afterwards.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <optional>

#include "server/driver/driver.h"
#include "server/net/accounts.h"
#include "server/net/datadir.h"
#include "server/net/password.h"

using namespace murm::net;

namespace {

struct AccountDeletion : testing::Test {
    murm::test::Driver d{4, true};
    AuthStore store;
    std::optional<Accounts> accounts;

    void SetUp() override {
        ASSERT_TRUE(init_crypto());
        std::string error;
        ASSERT_TRUE(store.open(auth_db_path(d.data_dir()), &error)) << error;
        accounts.emplace(store);
        NewAccount a;
        a.userid = "Bob";
        a.hash = hash_password("bob-password", hash_params(8, 1));
        a.keys = {"NORMAL"};
        ASSERT_EQ(accounts->create(a), AccountResult::ok);
        // A visit to chat (as a chat sysop: a demo user's profile is not
        // kept) leaves his profile in MURMELAN.DAT.
        const int line = d.enter({"Bob", {"SYSOP"}});
        d.hangup(line);
        ASSERT_EQ(profiles("Bob"), 1);
    }

    // Chat profiles stored under the user-id (its key is upper case, NUL-ended).
    int profiles(const std::string& userid) {
        sqlite3* db = nullptr;
        int n = -1;
        if (sqlite3_open_v2((d.data_dir() + "/MURMELAN.DAT").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            std::string key;
            for (char c : userid) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            key += '\0';
            if (sqlite3_prepare_v2(db, "SELECT count(*) FROM records WHERE k = ?1", -1, &st, nullptr) == SQLITE_OK &&
                sqlite3_bind_blob(st, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) == SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return n;
    }

    bool audited(const std::string& detail_part) const {
        for (const auto& [caption, detail] : d.audit())
            if (detail.find(detail_part) != std::string::npos) return true;
        return false;
    }
};

// Another process's write lock on one of the data directory's files.
struct WriteLock {
    explicit WriteLock(const std::string& path) {
        ok = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
             sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~WriteLock() {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    sqlite3* db = nullptr;
    bool ok = false;
};

}  // namespace

TEST_F(AccountDeletion, AccountGoesWholeOrNotAtAll) {
    // The account record cannot go: nothing goes, the chat profile neither.
    {
        WriteLock lock(d.data_dir() + "/ACCOUNTS.DAT");
        ASSERT_TRUE(lock.ok);
        EXPECT_EQ(accounts->remove("bob"), AccountResult::failed);
    }
    EXPECT_TRUE(audited("ACCOUNTS.DAT: cannot begin a write"));
    Credentials c;
    EXPECT_EQ(store.find("bob", &c), StoreResult::ok);
    account rec{};
    EXPECT_TRUE(accounts->load("bob", &rec));
    EXPECT_EQ(profiles("Bob"), 1) << "the module's data went with the account still there";

    // The chat's profile cannot go: the account is gone all the same, and
    // the trail says what was left.
    {
        WriteLock lock(d.data_dir() + "/MURMELAN.DAT");
        ASSERT_TRUE(lock.ok);
        EXPECT_EQ(accounts->remove("bob"), AccountResult::ok);
    }
    EXPECT_TRUE(audited("MURMELAN.DAT: cannot begin a write"));
    EXPECT_EQ(store.find("bob", &c), StoreResult::not_found);
    EXPECT_FALSE(accounts->load("bob", &rec));
    EXPECT_EQ(profiles("Bob"), 1);
}

TEST_F(AccountDeletion, EverythingGoesWhenNothingFails) {
    EXPECT_EQ(accounts->remove("BOB"), AccountResult::ok);
    Credentials c;
    EXPECT_EQ(store.find("bob", &c), StoreResult::not_found);
    account rec{};
    EXPECT_FALSE(accounts->load("bob", &rec));
    EXPECT_EQ(profiles("Bob"), 0);
    EXPECT_EQ(accounts->remove("bob"), AccountResult::not_found);
}
