// The configuration record in the host's generic database: the defaults of a
// first start, a stored record used as it stands, and rewriting it.
#include <cstring>
#include <string>
#include <vector>

#include "tests/module/module_fixture.h"

namespace murm::test {
namespace {

// One stored field: its offset and its bytes.
struct stored_field {
    unsigned offset;
    std::string bytes;
};

std::string bytes(std::initializer_list<unsigned char> b) { return std::string(b.begin(), b.end()); }

bool audited(const Driver& d, const std::string& caption) {
    for (const auto& a : d.audit()) {
        if (a.first == caption) return true;
    }
    return false;
}

// The record a first start must store; every byte not listed is zero.
std::vector<unsigned char> expected_defaults() {
    const stored_field fields[] = {
        {0, "Sysop"},
        {30, "MURMELAN"},
        {70, bytes({0x02, 0x00})},  // flags: CFG_ENBLTIM
        {72, "SYSOP"},
        {88, "SYSOP"},
        {104, "IDIOT"},
        {120, "/murm"},
        {136, "([<"},
        {139, ")]>"},
        {142, bytes({3, 5, 100})},    // caret limits by class
        {145, bytes({3, 5, 255})},    // flood limits by class
        {148, bytes({0x2C, 0x01})},   // dmotim 300
        {150, "/chix"},
        {166, "/guyz"},
        {184, "/ss"},
        {194, "Hello everyone!"},
        {254, "Seeya some other time!"},
        {346, bytes({0x7D, 0x01})},   // def_prefs 381
        {524, bytes({3, 10, 11, 14, 14, 4, 15, 4, 15, 8, 7, 4, 14, 11, 10, 15, 15, 15, 15, 15})},
        {544, "NORMAL"},
    };
    std::vector<unsigned char> rec(CONFIG_REC_SIZE, 0);
    for (const stored_field& f : fields) std::memcpy(rec.data() + f.offset, f.bytes.data(), f.bytes.size());
    return rec;
}

TEST(Config, FirstStartStoresTheDefaults) {
    Driver d;
    const std::vector<unsigned char> rec = stored_config();
    ASSERT_EQ(rec.size(), CONFIG_REC_SIZE);
    EXPECT_EQ(rec, expected_defaults());

    config_rec stored;
    std::memcpy(&stored, rec.data(), sizeof stored);
    EXPECT_EQ(value(stored.flags), 0x0002);
    EXPECT_EQ(value(stored.def_prefs), 381);
    const std::vector<int> colours(stored.def_colors, stored.def_colors + COLOR_ENTRIES);
    EXPECT_EQ(colours, (std::vector<int>{3, 10, 11, 14, 14, 4, 15, 4, 15, 8, 7, 4, 14, 11, 10, 15, 15, 15, 15, 15}));

    // The module works with the same record it stored.
    EXPECT_EQ(std::memcmp(&module_config(), rec.data(), CONFIG_REC_SIZE), 0);
}

TEST(Config, StoredRecordIsUsedAsStoredWithNoDefaultFilledIn) {
    Driver d;
    std::vector<unsigned char> rec = stored_config();
    ASSERT_EQ(rec.size(), CONFIG_REC_SIZE);
    config_rec odd;
    std::memcpy(&odd, rec.data(), sizeof odd);
    std::memset(odd.syskey, 0, sizeof odd.syskey);  // empty fields stay empty
    std::memset(odd.guycmd, 0, sizeof odd.guycmd);
    std::memset(odd.def_hello, 0, sizeof odd.def_hello);
    stzcpy(odd.chxcmd, "/odd", sizeof odd.chxcmd);
    odd.flags = 0;
    odd.dmotim = 77;
    odd.def_prefs = 0x0001;
    odd.caret_limit[0] = 0;
    odd.def_colors[0] = 9;
    std::memcpy(rec.data(), &odd, sizeof odd);
    store_config(rec);

    d.restart();
    EXPECT_EQ(stored_config(), rec);
    EXPECT_EQ(std::memcmp(&module_config(), &odd, sizeof odd), 0);
    // The text variables render the stored values.
    EXPECT_STREQ(spr("%{CHXCMD}"), "/odd");
    EXPECT_STREQ(spr("%{GUYCMD}"), "");
}

TEST(Config, SaveRewritesTheStoredRecord) {
    Driver d;
    auto* save = module_routine<int()>("config_save");
    config_rec& cfg = module_config();
    cfg.dmotim = 1234;
    stzcpy(cfg.gakey, "GAUSERS", sizeof cfg.gakey);
    EXPECT_EQ(save(), 1);
    EXPECT_EQ(std::memcmp(stored_config().data(), &cfg, CONFIG_REC_SIZE), 0);

    d.restart();
    EXPECT_EQ(value(module_config().dmotim), 1234);
    EXPECT_STREQ(module_config().gakey, "GAUSERS");
}

TEST(Config, SaveWritesNothingWhenTheRecordIsGone) {
    Driver d;
    dfaSetBlk(genbb);
    ASSERT_EQ(dfaAcqLock(nullptr, config_key().data(), 0, DFA_GET_EQUAL), 1);
    ASSERT_NE(dfaDelete(), 0);
    dfaRstBlk();

    config_rec& cfg = module_config();
    cfg.dmotim = 999;
    EXPECT_EQ(module_routine<int()>("config_save")(), 0);
    EXPECT_TRUE(stored_config().empty());
    EXPECT_EQ(cfg.dmotim, 999);  // the change stays in effect in memory
}

TEST(Config, SaveThatFailsKeepsTheChangesAndSaysSo) {
    Driver d;
    const std::vector<unsigned char> before = stored_config();
    config_rec& cfg = module_config();
    cfg.dmotim = 999;
    d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
    EXPECT_EQ(module_routine<int()>("config_save")(), -1);
    EXPECT_EQ(stored_config(), before);
    EXPECT_EQ(cfg.dmotim, 999);
    EXPECT_TRUE(audited(d, "Murmelan: Configuration not stored"));
}

// Defaults that cannot be stored at start-up are in use for the run, and
// the audit trail says so; a stored record the read missed stays as it is.
TEST(Config, DefaultsThatCannotBeStoredAreAudited) {
    struct Case {
        const char* what;
        bool record_there;
        long fault_at;
    };
    const Case cases[] = {
        {"the insert fails", false, 2},
        {"the read fails and the insert finds the record", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Driver d;
        std::vector<unsigned char> rec = stored_config();
        ASSERT_EQ(rec.size(), CONFIG_REC_SIZE);
        if (c.record_there) {
            config_rec odd;
            std::memcpy(&odd, rec.data(), sizeof odd);
            odd.dmotim = 77;
            std::memcpy(rec.data(), &odd, sizeof odd);
            store_config(rec);
        } else {
            dfaSetBlk(genbb);
            ASSERT_EQ(dfaAcqLock(nullptr, config_key().data(), 0, DFA_GET_EQUAL), 1);
            ASSERT_NE(dfaDelete(), 0);
            dfaRstBlk();
        }
        d.core().inject_record_fault(c.fault_at, false);
        EXPECT_EQ(module_routine<int()>("config_load")(), 0);
        EXPECT_EQ(value(module_config().dmotim), CFG_DEFAULT_DMOTIM);
        EXPECT_TRUE(audited(d, "Murmelan: Configuration not stored"));
        if (c.record_there) {
            EXPECT_EQ(stored_config(), rec);
        } else {
            EXPECT_TRUE(stored_config().empty());
        }
    }
}

}  // namespace
}  // namespace murm::test
