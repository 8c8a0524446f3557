// The credentials database and password hashing.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include "host/server.h"
#include "server/net/admin.h"
#include "server/net/auth_store.h"
#include "server/net/password.h"

using namespace murm::net;
namespace fs = std::filesystem;

namespace {

const HashParams kFast = hash_params(8, 1);  // test speed only

// Each test gets a new directory with an open store in it, so no accounts carry over from one test
// to the next.
struct StoreFixture : testing::Test {
    fs::path dir;
    std::string path;
    AuthStore store;
    void SetUp() override {
        ASSERT_TRUE(init_crypto());
        // mkdtemp writes the final name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/murm-auth-XXXXXX";
        dir = ::mkdtemp(tmpl);
        path = (dir / "auth.db").string();
        std::string error;
        ASSERT_TRUE(store.open(path, &error)) << error;
    }
    void TearDown() override {
        // Closed before its files are removed. Some tests have closed the store already, so a
        // second close must do no harm.
        store.close();
        fs::remove_all(dir);
    }
    // The password follows from the user-id as spelt here, "pw-Alice" for "Alice", which lets
    // tests verify it later.
    Credentials make(const std::string& uid, std::vector<std::string> keys = {"NORMAL"}) {
        return Credentials{uid, hash_password("pw-" + uid, kFast), 0, std::move(keys)};
    }
};

// Binary mode keeps the bytes exact for before-and-after comparisons. A file that cannot be opened
// reads as an empty string.
std::string slurp(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

TEST_F(StoreFixture, CreateFindIgnoringCase) {
    ASSERT_EQ(store.create(make("Alice", {"normal", "CHAT"})), StoreResult::ok);
    Credentials c;
    ASSERT_EQ(store.find("aLiCe", &c), StoreResult::ok);
    EXPECT_EQ(c.userid, "Alice");
    // Keys come back in upper case and sorted, whatever the case and order they were given in.
    EXPECT_EQ(c.keys, (std::vector<std::string>{"CHAT", "NORMAL"}));
    EXPECT_TRUE(verify_password(c.hash, "pw-Alice"));
    EXPECT_EQ(store.create(make("ALICE")), StoreResult::exists);
    EXPECT_EQ(store.find("bob", &c), StoreResult::not_found);
}

TEST_F(StoreFixture, KeysFlagsAndRemoval) {
    ASSERT_EQ(store.create(make("Bob")), StoreResult::ok);
    EXPECT_FALSE(store.any_holds("SYSOP"));
    EXPECT_EQ(store.grant("bob", "sysop"), StoreResult::ok);
    EXPECT_EQ(store.grant("bob", "SYSOP"), StoreResult::ok);  // twice is once
    EXPECT_TRUE(store.any_holds("sysop"));
    EXPECT_EQ(store.set_flags("BOB", 0x4040), StoreResult::ok);
    Credentials c;
    ASSERT_EQ(store.find("Bob", &c), StoreResult::ok);
    EXPECT_EQ(c.keys, (std::vector<std::string>{"NORMAL", "SYSOP"}));
    EXPECT_EQ(c.flags, 0x4040);
    EXPECT_EQ(store.revoke("Bob", "NORMAL"), StoreResult::ok);
    // Unlike a repeated grant, which is ok, revoking a key that is not held reports not_found.
    EXPECT_EQ(store.revoke("Bob", "NORMAL"), StoreResult::not_found);
    EXPECT_EQ(store.grant("nobody", "X"), StoreResult::not_found);
    EXPECT_EQ(store.set_hash("nobody", "x"), StoreResult::not_found);
    EXPECT_EQ(store.remove("bob"), StoreResult::ok);
    EXPECT_FALSE(store.any_holds("SYSOP"));  // the keys went with the account
    EXPECT_EQ(store.remove("bob"), StoreResult::not_found);
    EXPECT_TRUE(store.list().empty());
}

TEST_F(StoreFixture, SurvivesReopen) {
    ASSERT_EQ(store.create(make("Carol")), StoreResult::ok);
    store.close();
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    const auto all = store.list();
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].userid, "Carol");
    EXPECT_EQ(all[0].keys, std::vector<std::string>{"NORMAL"});
}

TEST_F(StoreFixture, FileIsOwnerOnly) {
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // 077 masks the permission bits of group and others; all of them must be off.
    EXPECT_EQ(st.st_mode & 077, 0u);
}

TEST_F(StoreFixture, ExistingFileIsMadeOwnerOnly) {
    ASSERT_EQ(store.create(make("Dora")), StoreResult::ok);
    store.close();
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);  // as a restored backup may come back
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    for (const char* suffix : {"", "-wal", "-shm"}) {
        struct stat st {};
        // The side files exist only while WAL mode has them in use, so a missing one is no
        // failure.
        if (::stat((path + suffix).c_str(), &st) != 0) continue;
        EXPECT_EQ(st.st_mode & 077, 0u) << suffix;
    }
    Credentials c;
    EXPECT_EQ(store.find("dora", &c), StoreResult::ok);
}

TEST_F(StoreFixture, DamagedFileIsRefusedAndLeftAlone) {
    store.close();
    const std::string junk = "this is not a database, but somebody's data\n" + std::string(5000, 'q');
    // Leftover side files would belong to the old database; the junk has to stand alone.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(path + suffix);
    std::ofstream(path, std::ios::binary) << junk;
    AuthStore other;
    std::string error;
    EXPECT_FALSE(other.open(path, &error));
    EXPECT_NE(error.find("damaged"), std::string::npos) << error;
    EXPECT_EQ(slurp(path), junk);
}

TEST_F(StoreFixture, CorruptPageIsRefused) {
    // Fifty accounts make the file longer than two 4096-byte pages, so that there is a second page
    // to damage.
    for (int i = 0; i < 50; ++i) ASSERT_EQ(store.create(make("user" + std::to_string(i))), StoreResult::ok);
    store.close();  // checkpoints the WAL into the file
    ASSERT_FALSE(fs::exists(path + "-wal"));
    std::string bytes = slurp(path);
    ASSERT_GT(bytes.size(), 8192u);
    // Page 1 with the file header stays whole, so the file still looks like a database and the
    // refusal has to come from a check of its contents.
    for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = '\x5a';  // trash page 2
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
    AuthStore other;
    std::string error;
    EXPECT_FALSE(other.open(path, &error));
    EXPECT_EQ(slurp(path), bytes);
}

TEST_F(StoreFixture, CorruptFileWithItsWalIsRefusedAndLeftAlone) {
    for (int i = 0; i < 50; ++i) ASSERT_EQ(store.create(make("user" + std::to_string(i))), StoreResult::ok);
    store.close();  // all of it in the main file
    std::string error;
    ASSERT_TRUE(store.open(path, &error)) << error;
    // The store stays open from here on, as closing it would move this account into the main file
    // and remove the WAL.
    ASSERT_EQ(store.create(make("zed")), StoreResult::ok);  // in the WAL only
    // A copy as a crash leaves it: the main file and its WAL.
    const std::string copy = (dir / "copy.db").string();
    ASSERT_TRUE(fs::exists(path + "-wal"));
    fs::copy_file(path, copy);
    fs::copy_file(path + "-wal", copy + "-wal");
    std::string bytes = slurp(copy);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = '\x5a';  // trash page 2
    // Only the main file of the copy is damaged; the WAL beside it stays as it was.
    std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
    const std::string wal = slurp(copy + "-wal");
    AuthStore other;
    EXPECT_FALSE(other.open(copy, &error));
    // Compared inside EXPECT_TRUE so that a failure does not print both files in full. An ordinary
    // SQLite open and close could checkpoint the WAL into the main file, which this would catch.
    EXPECT_TRUE(slurp(copy) == bytes) << "the refused file was written to";
    EXPECT_TRUE(slurp(copy + "-wal") == wal) << "its WAL was changed or removed";
}

// A file system without shared memory (SQLite's lock-file VFS stands in for
// one) cannot give WAL mode: the file is used as it is and the store says so.
TEST_F(StoreFixture, FileWithoutWalIsUsedAndNamedInTheNotice) {
    EXPECT_EQ(store.notice(), "") << "WAL took";
    store.close();
    const std::string other = (dir / "nowal.db").string();
    // Makes the lock-file VFS the default, so the store picks it up without being told.
    ASSERT_EQ(sqlite3_vfs_register(sqlite3_vfs_find("unix-dotfile"), 1), SQLITE_OK);
    AuthStore plain;
    std::string error;
    const bool opened = plain.open(other, &error);
    // The normal VFS is put back before the result is asserted, since a failing ASSERT leaves the
    // test at once and later tests would run on the wrong one.
    sqlite3_vfs_register(sqlite3_vfs_find("unix"), 1);
    ASSERT_TRUE(opened) << error;
    EXPECT_EQ(plain.notice(), other + ": WAL journal mode did not take (the file is in delete mode); it is used as it is");
    ASSERT_EQ(plain.create(make("Wally")), StoreResult::ok);
    Credentials c;
    EXPECT_EQ(plain.find("wally", &c), StoreResult::ok);
}

// First start finds a "Sysop" without the key: the repair is all or nothing.
TEST_F(StoreFixture, SysopRepairIsAllOrNothing) {
    ASSERT_EQ(store.create(make("Sysop")), StoreResult::ok);  // NORMAL only, no operator bit
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
    auto sql = [db](const char* text) { return sqlite3_exec(db, text, nullptr, nullptr, nullptr); };
    // The trigger is part of the database schema, so it also acts on the store's own connection.
    // It lets the repair begin and makes it fail when the SYSOP key is inserted.
    ASSERT_EQ(sql("CREATE TRIGGER no_sysop BEFORE INSERT ON account_keys WHEN NEW.key = 'SYSOP'"
                  " BEGIN SELECT RAISE(ABORT, 'refused'); END"),
              SQLITE_OK);
    Accounts accounts(store);
    std::string pw, error;
    EXPECT_FALSE(ensure_sysop(accounts, kFast, dir.string(), &pw, &error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    EXPECT_TRUE(pw.empty());
    Credentials c;
    ASSERT_EQ(store.find("Sysop", &c), StoreResult::ok);
    // With the key refused, the new password hash and the operator flag must be rolled back as
    // well.
    EXPECT_TRUE(verify_password(c.hash, "pw-Sysop")) << "the old password stays";
    EXPECT_EQ(c.keys, std::vector<std::string>{"NORMAL"});
    EXPECT_EQ(c.flags, 0);
    // A password file left here would name a password that does not work.
    EXPECT_FALSE(fs::exists(dir / "sysop-password.txt"));

    ASSERT_EQ(sql("DROP TRIGGER no_sysop"), SQLITE_OK);
    sqlite3_close(db);
    // The same call succeeds once the trigger is gone. It hands back a new password in pw, adds
    // the key and the operator flag, and keeps NORMAL.
    ASSERT_TRUE(ensure_sysop(accounts, kFast, dir.string(), &pw, &error)) << error;
    ASSERT_EQ(store.find("sysop", &c), StoreResult::ok);
    EXPECT_TRUE(verify_password(c.hash, pw));
    EXPECT_EQ(c.keys, (std::vector<std::string>{"NORMAL", "SYSOP"}));
    EXPECT_EQ(c.flags, USR_OPERATOR);
}

TEST(Password, HashVerifyAndRehash) {
    ASSERT_TRUE(init_crypto());
    const std::string h = hash_password("correct horse", kFast);
    // rfind with position 0 can match only at the start, so this tests the prefix.
    ASSERT_EQ(h.rfind("$argon2id$", 0), 0u) << h;
    EXPECT_TRUE(verify_password(h, "correct horse"));
    EXPECT_FALSE(verify_password(h, "correct hors"));
    // Text that is no hash at all counts as a wrong password.
    EXPECT_FALSE(verify_password("garbage", "x"));
    EXPECT_FALSE(needs_rehash(h, kFast));
    // A change in either cost, memory or passes, is enough to ask for a new hash.
    EXPECT_TRUE(needs_rehash(h, hash_params(16, 1)));
    EXPECT_TRUE(needs_rehash(h, hash_params(8, 2)));
}

TEST(Password, FloorIsOwaspArgon2id) {
    // The first number is memory in KiB, the second the passes. Exactly 19456 and 2 is enough.
    EXPECT_TRUE(params_meet_floor(hash_params(19456, 2)));
    EXPECT_FALSE(params_meet_floor(hash_params(19455, 2)));
    // More memory does not make up for a missing pass; each number has its own minimum.
    EXPECT_FALSE(params_meet_floor(hash_params(65536, 1)));
}

TEST(Password, RandomPasswords) {
    ASSERT_TRUE(init_crypto());
    const std::string a = random_password(), b = random_password();
    EXPECT_EQ(a.size(), 16u);
    // Two equal results could come about by chance, but with 16 random characters that is too
    // unlikely to matter.
    EXPECT_NE(a, b);
    // The cast is needed because isalnum is undefined for negative char values.
    for (char c : a + b) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << c;
    EXPECT_EQ(random_password(40).size(), 40u);
}
