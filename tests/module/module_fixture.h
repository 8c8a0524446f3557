// Shared helpers of the module suite: the support library's module access
// and record helpers, and the configuration and profile records as the host
// stores them.
#pragma once

#include <cstring>
#include <vector>

#include "tests/support/chat_fixture.h"

namespace murm::test {

// Key of the configuration record: "Sysop" in 30 bytes, "MURMELAN" in 25.
inline std::vector<unsigned char> config_key() {
    std::vector<unsigned char> key(55, 0);
    std::memcpy(key.data(), "Sysop", 5);
    std::memcpy(key.data() + 30, "MURMELAN", 8);
    return key;
}

inline std::vector<unsigned char> stored_config() { return read_record(genbb, config_key().data()); }

// Replaces the stored configuration record with rec (CONFIG_REC_SIZE bytes).
inline void store_config(const std::vector<unsigned char>& rec) {
    dfaSetBlk(genbb);
    ASSERT_EQ(dfaAcqLock(nullptr, config_key().data(), 0, DFA_GET_EQUAL), 1);
    ASSERT_NE(dfaUpdateV(rec.data(), static_cast<unsigned>(rec.size())), 0);
    dfaRstBlk();
}

inline host_dfafile* profile_file() { return *module_var<host_dfafile*>("profile_file"); }

}  // namespace murm::test
