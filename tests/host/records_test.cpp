// Record files: keyed reads for both key kinds, physical order, key-only
// moves, absolute positions, variable lengths, durability across a restart,
// injected faults, damaged files, a file system without WAL.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

// A record: key text at offset 0 (the test files' keys start there), a
// payload after it.
struct Rec {
    char key[30];
    char payload[70];
};

class RecordTest : public HostTest {
protected:
    host_dfafile* open(const char* name, unsigned maxlen = sizeof(Rec)) {
        host_dfafile* f = dfaOpen(name, maxlen, nullptr);
        EXPECT_NE(f, nullptr) << name;
        dfaSetBlk(f);
        return f;
    }
    // Inserts a record whose key is `key` (cut to the file's key width by the
    // caller's choice of text) and whose payload is `payload`.
    int put(const std::string& key, const std::string& payload, bool dup = false) {
        Rec r{};
        std::strncpy(r.key, key.c_str(), sizeof r.key - 1);
        std::strncpy(r.payload, payload.c_str(), sizeof r.payload - 1);
        return dup ? dfaInsertDup(&r, sizeof r) : dfaInsertV(&r, sizeof r);
    }
    // Reads with a key operation; returns "key/payload" or "-" when none.
    std::string get(int op, const std::string& key) {
        Rec r{};
        char k[30] = {};
        std::strncpy(k, key.c_str(), sizeof k - 1);
        if (!dfaAcqLock(&r, k, 0, op)) return "-";
        return std::string(r.key) + "/" + r.payload;
    }
};

TEST_F(RecordTest, KeyedReadsIgnoringCase) {
    open("MURMELAN.DAT");
    for (const char* k : {"bob", "Alice", "ALICEX", "carol", "Al"}) ASSERT_EQ(put(k, std::string("p-") + k), 1);
    struct Case {
        int op;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {DFA_GET_EQUAL, "BOB", "bob/p-bob"},
        {DFA_GET_EQUAL, "alice", "Alice/p-Alice"},
        {DFA_GET_EQUAL, "ali", "-"},
        {DFA_GET_GE, "ali", "Alice/p-Alice"},      // shorter key sorts before the longer one
        {DFA_GET_GE, "alicea", "ALICEX/p-ALICEX"},
        {DFA_GET_GE, "zed", "-"},
        {DFA_GET_GREATER, "alice", "ALICEX/p-ALICEX"},
        {DFA_GET_LESS, "alice", "Al/p-Al"},
        {DFA_GET_LESS, "al", "-"},
        {DFA_GET_LE, "bz", "bob/p-bob"},
        {DFA_GET_FIRST, "", "Al/p-Al"},
        {DFA_GET_LAST, "", "carol/p-carol"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.op, c.key), c.want) << "op " << c.op << " key " << c.key;
}

TEST_F(RecordTest, KeyedReadsByteByByte) {
    // MURMBB.DAT: 5-byte keys, case matters; a board "A", its bulletins "A1",
    // "A2", "A12", channels "a", "b".
    open("MURMBB.DAT");
    for (const char* k : {"A", "A1", "A2", "A12", "B", "a", "b"}) ASSERT_EQ(put(k, k), 1);
    struct Case {
        int op;
        const char* key;
        const char* want;
    };
    const Case cases[] = {
        {DFA_GET_EQUAL, "a", "a/a"},
        {DFA_GET_EQUAL, "A", "A/A"},
        {DFA_GET_LESS, "B", "A2/A2"},   // the last key of board A: "A2" sorts after "A12"
        {DFA_GET_LESS, "A", "-"},
        {DFA_GET_GE, "A1", "A1/A1"},
        {DFA_GET_GREATER, "A1", "A12/A12"},
        {DFA_GET_LESS, "[", "B/B"},     // '[' follows 'Z' and precedes 'a'
        {DFA_GET_GE, "[", "a/a"},
    };
    for (const auto& c : cases) EXPECT_EQ(get(c.op, c.key), c.want) << "op " << c.op << " key " << c.key;
}

TEST_F(RecordTest, WidthLimitsTheKey) {
    open("MURMBB.DAT");
    // Only 4 characters and the terminator fit the 5-byte key.
    ASSERT_EQ(put("ABCDEFG", "long"), 1);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ABCDE"), "ABCDEFG/long");
    EXPECT_EQ(put("ABCDEXYZ", "same key"), 0);  // the same first five bytes: the key exists
}

TEST_F(RecordTest, PhysicalOrderAndKeyOnlyMoves) {
    struct Case {
        const char* file;
        std::vector<std::string> inserted;  // in this order
        const char* from;                   // key-only get-greater-or-equal
        std::vector<std::string> keys;      // then key-only get-next to the end
    };
    const Case cases[] = {
        {"MURMACT.DAT", {"wave", "hug", "smile", "bow"}, "c", {"hug", "smile", "wave"}},
        {"MURMBB.DAT", {"b", "A12", "A", "A2", "B"}, "A1", {"A12", "A2", "B", "b"}},
    };
    for (const auto& c : cases) {
        host_dfafile* f = open(c.file);
        for (const auto& k : c.inserted) ASSERT_EQ(put(k, k), 1) << k;
        Rec r{};
        std::vector<std::string> physical;
        for (int ok = dfaStepLock(&r, DFA_STEP_FIRST); ok; ok = dfaStepLock(&r, DFA_STEP_NEXT))
            physical.push_back(r.key);
        EXPECT_EQ(physical, c.inserted) << c.file;

        std::vector<std::string> keys;
        std::memset(dfaBuffer(), 0, sizeof(Rec));
        ASSERT_EQ(dfaQuery(c.from, 0, DFA_QUERY_GE), 1) << c.file;
        for (int ok = 1; ok; ok = dfaQueryNP(0, DFA_QUERY_NEXT)) keys.push_back(dfaLastKey());
        EXPECT_EQ(keys, c.keys) << c.file;
        EXPECT_STREQ(static_cast<Rec*>(dfaBuffer())->key, "") << "key-only moves read no record";
        dfaRstBlk();
        dfaClose(f);
    }
    open("MURMACT.DAT");
    EXPECT_EQ(dfaQuery("HUG", 0, DFA_QUERY_EQUAL), 1);
    EXPECT_STREQ(dfaLastKey(), "hug");
}

TEST_F(RecordTest, AbsolutePositionsStayPut) {
    open("MURMELAN.DAT");
    for (const char* k : {"one", "two", "three"}) ASSERT_EQ(put(k, k), 1);
    ASSERT_EQ(get(DFA_GET_EQUAL, "two"), "two/two");
    long pos = dfaAbs();
    ASSERT_GT(pos, 0);
    // Deleting another record and reading elsewhere does not move it.
    ASSERT_EQ(get(DFA_GET_EQUAL, "one"), "one/one");
    ASSERT_EQ(dfaDelete(), 1);
    ASSERT_EQ(get(DFA_GET_EQUAL, "three"), "three/three");
    Rec r{};
    ASSERT_EQ(dfaGetAbsLock(&r, pos, 0), 1);
    EXPECT_STREQ(r.key, "two");
    // The position is a key position too: get-next goes on from there.
    EXPECT_EQ(dfaQueryNP(0, DFA_QUERY_NEXT), 0);  // "two" is the last key
    EXPECT_EQ(dfaGetAbsLock(&r, pos + 1000, 0), 0);
    // A new record never takes a deleted record's position.
    ASSERT_EQ(put("four", "four"), 1);
    EXPECT_NE(dfaAbs(), pos);
}

TEST_F(RecordTest, UpdatesDeletesAndDuplicates) {
    open("MURMELAN.DAT");
    ASSERT_EQ(put("amy", "v1"), 1);
    ASSERT_EQ(put("bea", "v1"), 1);
    EXPECT_EQ(put("AMY", "again"), 0);     // insert refuses an existing key
    EXPECT_EQ(put("AMY", "dup", true), 1);  // insert-dup does not

    ASSERT_EQ(get(DFA_GET_EQUAL, "bea"), "bea/v1");
    Rec r{};
    std::strcpy(r.key, "bea");
    std::strcpy(r.payload, "v2");
    EXPECT_EQ(dfaUpdateV(&r, sizeof r), 1);
    EXPECT_EQ(get(DFA_GET_EQUAL, "bea"), "bea/v2");

    std::strcpy(r.key, "amy");  // the new key is taken: refused, the record stays
    EXPECT_EQ(dfaUpdateV(&r, sizeof r), 0);
    EXPECT_EQ(get(DFA_GET_EQUAL, "bea"), "bea/v2");
    std::strcpy(r.key, "cid");  // a changed key is allowed when free
    EXPECT_EQ(dfaUpdateV(&r, sizeof r), 1);
    EXPECT_EQ(get(DFA_GET_EQUAL, "bea"), "-");
    EXPECT_EQ(get(DFA_GET_EQUAL, "cid"), "cid/v2");

    // Deleting while walking: get-next goes on from the deleted record.
    ASSERT_EQ(get(DFA_GET_FIRST, ""), "amy/v1");
    ASSERT_EQ(dfaDelete(), 1);
    EXPECT_EQ(dfaUpdateV(&r, sizeof r), 0);  // nothing to update now
    EXPECT_EQ(dfaAcqLock(&r, nullptr, 0, DFA_GET_NEXT), 1);
    EXPECT_STREQ(r.payload, "dup");
}

TEST_F(RecordTest, VariableLengthRecords) {
    host_dfafile* f = open("MURMELAN.DAT", 64);
    std::string small = std::string("short") + '\0' + "xy";
    ASSERT_EQ(dfaInsertV(small.data(), static_cast<unsigned>(small.size())), 1);
    std::string big(64, 'L');
    big.replace(0, 4, std::string("big") + '\0');
    ASSERT_EQ(dfaInsertV(big.data(), 64), 1);
    std::string too_long(65, 'X');
    EXPECT_EQ(dfaInsertV(too_long.data(), 65), 0);
    EXPECT_TRUE(audited("record file", "longer than the maximum of 64"));
    EXPECT_EQ(dfaQuery("XXXXXXXXXX", 0, DFA_QUERY_GE), 0);

    char buf[64];
    std::memset(buf, '#', sizeof buf);
    ASSERT_EQ(dfaAcqLock(buf, "short", 0, DFA_GET_EQUAL), 1);
    EXPECT_EQ(dfaLastLen(), small.size());
    EXPECT_EQ(std::string(buf, small.size()), small);
    EXPECT_EQ(buf[small.size()], '#');  // nothing written past the record
    ASSERT_EQ(dfaAcqLock(nullptr, "big", 0, DFA_GET_EQUAL), 1);  // into the file's own buffer
    EXPECT_EQ(dfaLastLen(), 64u);
    EXPECT_EQ(std::memcmp(dfaBuffer(), big.data(), 64), 0);
    dfaClose(f);
}

TEST_F(RecordTest, ShortRecordInTheFilesBufferLeavesNoTailOfAnother) {
    host_dfafile* f = open("MURMELAN.DAT", 64);
    std::string big(64, 'S');  // another caller's data
    big.replace(0, 4, std::string("big") + '\0');
    ASSERT_EQ(dfaInsertV(big.data(), 64), 1);
    const std::string small = std::string("short") + '\0' + "xy";
    ASSERT_EQ(dfaInsertV(small.data(), static_cast<unsigned>(small.size())), 1);
    ASSERT_EQ(dfaAcqLock(nullptr, "big", 0, DFA_GET_EQUAL), 1);
    ASSERT_EQ(dfaAcqLock(nullptr, "short", 0, DFA_GET_EQUAL), 1);
    ASSERT_EQ(dfaLastLen(), small.size());
    const char* b = static_cast<const char*>(dfaBuffer());
    EXPECT_EQ(std::string(b, small.size()), small);
    EXPECT_EQ(std::string(b + small.size(), 64 - small.size()), std::string(64 - small.size(), '\0'));
    dfaRstBlk();
    dfaClose(f);
}

TEST_F(RecordTest, GenericDatabaseKeyHasTwoFields) {
    dfaSetBlk(genbb);
    struct Gen {
        char userid[30];
        char modname[25];
        char data[20];
    };
    Gen a{}, b{};
    std::strcpy(a.userid, "Sysop");
    std::strcpy(a.modname, "MURMELAN");
    std::strcpy(a.data, "chat");
    std::strcpy(b.userid, "Sysop");
    std::strcpy(b.modname, "OTHER");
    std::strcpy(b.data, "other");
    ASSERT_EQ(dfaInsertV(&a, sizeof a), 1);
    ASSERT_EQ(dfaInsertV(&b, sizeof b), 1);  // same user-id, other module: another key
    Gen key{}, got{};
    std::strcpy(key.userid, "SYSOP");
    std::strcpy(key.modname, "murmelan");
    ASSERT_EQ(dfaAcqLock(&got, &key, 0, DFA_GET_EQUAL), 1);
    EXPECT_STREQ(got.data, "chat");
    std::strcpy(key.modname, "MURMEL");
    EXPECT_EQ(dfaAcqLock(&got, &key, 0, DFA_GET_EQUAL), 0);
    dfaRstBlk();
}

TEST_F(RecordTest, MissingFileIsCreatedAndDataSurvivesRestart) {
    const auto path = std::filesystem::path(d.data_dir()) / "MURMACT.DAT";
    ASSERT_FALSE(std::filesystem::exists(path));
    open("MURMACT.DAT");
    EXPECT_TRUE(std::filesystem::exists(path));
    ASSERT_EQ(put("laugh", "ha"), 1);
    ASSERT_EQ(get(DFA_GET_EQUAL, "laugh"), "laugh/ha");
    long pos = dfaAbs();

    d.restart();  // Core::stop, start again on the same data
    open("MURMACT.DAT");
    EXPECT_EQ(get(DFA_GET_EQUAL, "LAUGH"), "laugh/ha");
    Rec r{};
    ASSERT_EQ(dfaGetAbsLock(&r, pos, 0), 1);
    EXPECT_STREQ(r.payload, "ha");
}

TEST_F(RecordTest, InjectedFaultLosesNothing) {
    open("MURMELAN.DAT");
    for (const char* k : {"ann", "ben", "cat"}) ASSERT_EQ(put(k, "v1"), 1);
    ASSERT_EQ(get(DFA_GET_EQUAL, "ben"), "ben/v1");

    Rec r{};
    std::strcpy(r.key, "ben");
    std::strcpy(r.payload, "v2");
    d.core().inject_record_fault(1, false);  // the next operation fails once
    EXPECT_EQ(dfaUpdateV(&r, sizeof r), 0);
    EXPECT_TRUE(audited("record file", "injected fault"));
    EXPECT_EQ(put("dan", "v1"), 1);  // the fault struck once

    d.core().inject_record_fault(2, true);  // the second from now, and all after it
    EXPECT_EQ(get(DFA_GET_EQUAL, "ann"), "ann/v1");
    EXPECT_EQ(put("eve", "v1"), 0);
    EXPECT_EQ(dfaDelete(), 0);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ann"), "-");  // reads fail too
    d.core().clear_record_fault();

    d.restart();
    open("MURMELAN.DAT");
    std::vector<std::string> all;
    for (int ok = dfaAcqLock(&r, nullptr, 0, DFA_GET_FIRST); ok; ok = dfaAcqLock(&r, nullptr, 0, DFA_GET_NEXT))
        all.push_back(std::string(r.key) + "/" + r.payload);
    EXPECT_EQ(all, (std::vector<std::string>{"ann/v1", "ben/v1", "cat/v1", "dan/v1"}));
}

// dfaLastFault tells a failed call from a plain "not found" or "key exists".
// Before each case the flag is set to the opposite of the one expected, so
// a flag left over from an earlier call cannot pass the case.
TEST_F(RecordTest, LastFaultTellsAFailedCallFromNotFound) {
    open("MURMELAN.DAT");
    for (const char* k : {"ann", "ben"}) ASSERT_EQ(put(k, "v1"), 1);
    auto set_flag = [&](bool on) {
        if (on) d.core().inject_record_fault(1, false);
        ASSERT_EQ(get(DFA_GET_EQUAL, "ann"), on ? "-" : "ann/v1");
        ASSERT_EQ(dfaLastFault(), on ? 1 : 0);
    };
    Rec r{};
    char ann[30] = "ann", ben[30] = "ben", zed[30] = "zed";
    struct Case {
        const char* what;
        bool fails;                 // an injected fault strikes the call
        std::function<int()> call;
        int want;                   // the call's result, as before
        int fault;                  // dfaLastFault() after it
    };
    const Case cases[] = {
        {"found", false, [&] { return dfaAcqLock(&r, ann, 0, DFA_GET_EQUAL); }, 1, 0},
        {"not found", false, [&] { return get(DFA_GET_EQUAL, "zed") == "-" ? 0 : 1; }, 0, 0},
        {"read fault", true, [&] { return dfaAcqLock(&r, ann, 0, DFA_GET_EQUAL); }, 0, 1},
        {"none greater", false, [&] { return dfaAcqLock(&r, ben, 0, DFA_GET_GREATER); }, 0, 0},
        {"key-only read fault", true, [&] { return dfaQuery(ann, 0, DFA_QUERY_EQUAL); }, 0, 1},
        {"key-only not found", false, [&] { return dfaQuery(zed, 0, DFA_QUERY_EQUAL); }, 0, 0},
        {"step fault", true, [&] { return dfaStepLock(&r, DFA_STEP_FIRST); }, 0, 1},
        {"absolute position fault", true, [&] { return dfaGetAbsLock(&r, 1, 0); }, 0, 1},
        {"no record at the position", false, [&] { return dfaGetAbsLock(&r, 999, 0); }, 0, 0},
        {"operation not supported", false, [&] { return dfaAcqLock(&r, ann, 0, 99); }, 0, 1},
        {"key exists", false, [&] { return put("ann", "v2"); }, 0, 0},
        {"write fault", true, [&] { return put("cat", "v1"); }, 0, DFA_FAULT_IO},
        {"written", false, [&] { return put("dan", "v1"); }, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        set_flag(c.fault == 0);
        if (c.fails) d.core().inject_record_fault(1, false);
        EXPECT_EQ(c.call(), c.want);
        EXPECT_EQ(dfaLastFault(), c.fault);
        d.core().clear_record_fault();
    }
    // An injected full disk is told apart from other write faults; a read
    // fault stays a plain fault whatever the injection says.
    set_flag(false);
    d.core().inject_record_fault(1, false, true);
    EXPECT_EQ(put("cat", "v1"), 0);
    EXPECT_EQ(dfaLastFault(), DFA_FAULT_FULL);
    EXPECT_TRUE(audited("record file", "MURMELAN.DAT: write failed (injected fault): database or disk is full"));
    d.core().inject_record_fault(1, false, true);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ann"), "-");
    EXPECT_EQ(dfaLastFault(), DFA_FAULT_IO);
    EXPECT_EQ(put("cat", "v1"), 1);
    EXPECT_EQ(dfaLastFault(), 0);

    // The flag is the selected file's: another file's calls leave it alone,
    // and with nothing selected there is none.
    set_flag(true);
    open("MURMACT.DAT");
    EXPECT_EQ(dfaLastFault(), 0);
    EXPECT_EQ(get(DFA_GET_EQUAL, "wave"), "-");
    dfaRstBlk();
    EXPECT_EQ(dfaLastFault(), 1);
    dfaSetBlk(nullptr);
    EXPECT_EQ(dfaLastFault(), 0);
    dfaRstBlk();
}

TEST_F(RecordTest, DamagedFileIsRefusedAndLeftAlone) {
    const std::string junk = "this is not a database, but a sysop's mistake\n";
    write_file("MURMBB.DAT", junk);
    EXPECT_EQ(dfaOpen("MURMBB.DAT", 1022, nullptr), nullptr);
    EXPECT_TRUE(audited("record file", "MURMBB.DAT: damaged or not a record file"));
    std::ifstream in(std::filesystem::path(d.data_dir()) / "MURMBB.DAT", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(ss.str(), junk);
}

TEST_F(RecordTest, DamagedFileWithItsWalIsRefusedAndLeftAlone) {
    const auto dir = std::filesystem::path(d.data_dir());
    const auto file = dir / "MURMBB.DAT";
    auto slurp = [](const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    };
    host_dfafile* f = open("MURMBB.DAT");
    for (int i = 0; i < 200; ++i) ASSERT_EQ(put("k" + std::to_string(i), std::string(60, 'p')), 1);
    dfaRstBlk();
    dfaClose(f);  // all of it in the main file
    f = open("MURMBB.DAT");
    ASSERT_EQ(put("zz", "in the WAL only"), 1);
    // A copy as a crash leaves it: the main file and its WAL.
    ASSERT_TRUE(std::filesystem::exists(dir / "MURMBB.DAT-wal"));
    std::filesystem::copy_file(file, dir / "saved.db");
    std::filesystem::copy_file(dir / "MURMBB.DAT-wal", dir / "saved.db-wal");
    dfaRstBlk();
    dfaClose(f);
    std::filesystem::remove(dir / "MURMBB.DAT-shm");
    std::filesystem::rename(dir / "saved.db", file);
    std::filesystem::rename(dir / "saved.db-wal", dir / "MURMBB.DAT-wal");
    std::string bytes = slurp(file);
    ASSERT_GT(bytes.size(), 8192u);
    for (std::size_t i = 4096; i < 8192; ++i) bytes[i] = '\x5a';  // trash page 2
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    const std::string wal = slurp(dir / "MURMBB.DAT-wal");
    EXPECT_EQ(dfaOpen("MURMBB.DAT", sizeof(Rec), nullptr), nullptr);
    EXPECT_TRUE(slurp(file) == bytes) << "the refused file was written to";
    EXPECT_TRUE(slurp(dir / "MURMBB.DAT-wal") == wal) << "its WAL was changed or removed";
}

// Makes SQLite's lock-file VFS, which has no shared memory and so cannot
// give WAL mode, the default for files opened while it lives.
struct NoSharedMemoryVfs {
    NoSharedMemoryVfs() { ok = sqlite3_vfs_register(sqlite3_vfs_find("unix-dotfile"), 1) == SQLITE_OK; }
    ~NoSharedMemoryVfs() { sqlite3_vfs_register(sqlite3_vfs_find("unix"), 1); }
    bool ok = false;
};

// Files opened while it is the default VFS write through it; while `full`
// is set every write fails as on a full disk (SQLITE_FULL). Each file keeps
// the default VFS's own file object, with only its write routine replaced.
struct FullDiskVfs {
    static constexpr int kTables = 8;  // kinds of file object the default VFS hands out
    static inline bool full = false;
    static inline sqlite3_vfs* real = nullptr;
    static inline const sqlite3_io_methods* originals[kTables] = {};
    static inline sqlite3_io_methods patched[kTables] = {};
    static inline int tables = 0;
    static inline sqlite3_vfs vfs{};
    static inline bool foreign = false;  // more kinds of file object than kTables

    static int write(sqlite3_file* f, const void* data, int n, sqlite3_int64 at) {
        if (full) return SQLITE_FULL;
        for (int i = 0; i < tables; ++i)
            if (f->pMethods == &patched[i]) return originals[i]->xWrite(f, data, n, at);
        return SQLITE_IOERR_WRITE;
    }
    static int open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        const int rc = real->xOpen(real, name, f, flags, out);
        if (rc != SQLITE_OK || f->pMethods == nullptr) return rc;
        int i = 0;
        while (i < tables && originals[i] != f->pMethods) ++i;
        if (i == tables) {
            if (tables == kTables) {
                foreign = true;
                return rc;
            }
            originals[i] = f->pMethods;
            patched[i] = *f->pMethods;
            patched[i].xWrite = write;
            ++tables;
        }
        f->pMethods = &patched[i];
        return rc;
    }
    FullDiskVfs() {
        real = sqlite3_vfs_find(nullptr);
        vfs = *real;
        vfs.zName = "murm-full-disk";
        vfs.pNext = nullptr;
        vfs.xOpen = open;
        ok = sqlite3_vfs_register(&vfs, 1) == SQLITE_OK;
    }
    ~FullDiskVfs() { sqlite3_vfs_register(real, 1); }  // files opened meanwhile keep using it
    bool ok = false;
};

// A disk that fills up: SQLite's own SQLITE_FULL at the commit is told apart
// as a full disk, the audit trail names it, nothing of the write stays, and
// the file takes writes again once there is room.
TEST_F(RecordTest, FullDiskIsToldApartAndLosesNothing) {
    {
        FullDiskVfs vfs;
        ASSERT_TRUE(vfs.ok);
        open("MURMELAN.DAT");
    }
    ASSERT_FALSE(FullDiskVfs::foreign);
    ASSERT_EQ(put("ann", "v1"), 1);
    FullDiskVfs::full = true;
    EXPECT_EQ(put("ben", "v1"), 0);
    const int fault = dfaLastFault();
    FullDiskVfs::full = false;
    EXPECT_EQ(fault, DFA_FAULT_FULL);
    EXPECT_TRUE(audited("record file", "MURMELAN.DAT: commit failed: database or disk is full"));
    EXPECT_EQ(get(DFA_GET_EQUAL, "ben"), "-");
    EXPECT_EQ(dfaLastFault(), 0);
    EXPECT_EQ(put("ben", "v2"), 1);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ann"), "ann/v1");
    dfaRstBlk();
}

TEST_F(RecordTest, FileWithoutWalIsReportedOnceAndStillWorks) {
    {
        NoSharedMemoryVfs vfs;
        ASSERT_TRUE(vfs.ok);
        open("MURMELAN.DAT");
    }
    int entries = 0;
    for (const auto& [caption, detail] : d.audit())
        if (detail.find("WAL") != std::string::npos) {
            ++entries;
            EXPECT_EQ(caption, "Host: record file");
            EXPECT_NE(detail.find("MURMELAN.DAT: WAL journal mode did not take (the file is in delete mode)"),
                      std::string::npos)
                << detail;
        }
    EXPECT_EQ(entries, 1);
    ASSERT_EQ(put("ann", "kept"), 1);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ANN"), "ann/kept");
    dfaRstBlk();
    // The files opened in WAL mode are not reported.
    EXPECT_FALSE(audited("record file", "GENBB.DAT: WAL"));
}

TEST_F(RecordTest, NamesOutsideTheCatalogueAreRefused) {
    struct Case {
        const char* name;
        const char* why;
    };
    const Case cases[] = {
        {"NOSUCH.DAT", "not in the host's file catalogue"},
        {"../MURMELAN.DAT", "not a plain file name"},
        {"sub/MURMELAN.DAT", "not a plain file name"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(dfaOpen(c.name, 100, nullptr), nullptr) << c.name;
        EXPECT_TRUE(audited("record file", c.why)) << c.name;
    }
}

TEST_F(RecordTest, ANameInOtherCaseOpensTheSameFile) {
    host_dfafile* f = open("murmbb.dat");
    ASSERT_EQ(put("A1", "first"), 1);
    dfaRstBlk();
    dfaClose(f);
    f = open("MurmBB.Dat");
    EXPECT_EQ(get(DFA_GET_EQUAL, "A1"), "A1/first");
    dfaRstBlk();
    dfaClose(f);
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(d.data_dir()) / "MURMBB.DAT"));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(d.data_dir()) / "murmbb.dat"));
}

TEST_F(RecordTest, ClosingASavedSelectionKeepsTheRestoresPaired) {
    host_dfafile* a = open("MURMELAN.DAT");
    host_dfafile* f = open("MURMBB.DAT");
    open("MURMACT.DAT");
    dfaClose(f);  // saved under the current selection
    dfaRstBlk();  // back to the closed file: nothing selected
    EXPECT_EQ(put("nobody", "lost"), 0) << "a write must not land in another file";
    dfaRstBlk();  // back to the first file
    EXPECT_EQ(put("ann", "v"), 1);
    dfaRstBlk();
    dfaSetBlk(a);
    EXPECT_EQ(get(DFA_GET_EQUAL, "ann"), "ann/v");
    EXPECT_EQ(get(DFA_GET_EQUAL, "nobody"), "-");
    dfaRstBlk();
}

TEST_F(RecordTest, LogonStoresTheAccount) {
    d.logon({"Zelda"});
    dfaSetBlk(accbb);
    account a{};
    ASSERT_EQ(dfaAcqLock(&a, "zelda", 0, DFA_GET_EQUAL), 1);
    EXPECT_STREQ(a.userid, "Zelda");
    dfaRstBlk();
    d.core().delete_account("ZELDA");
    dfaSetBlk(accbb);
    EXPECT_EQ(dfaAcqLock(&a, "zelda", 0, DFA_GET_EQUAL), 0);
    dfaRstBlk();
}

}  // namespace
}  // namespace hosttest
