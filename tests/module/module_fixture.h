// Shared helpers of the module suite: reaching the loaded module's visible
// state and routines by name, the per-line chat area through the host, and
// raw record access through the host's record API.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// The module library the driver loaded (already in the process).
inline void* module_handle() {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded: " << dlerror();
    if (h != nullptr) dlclose(h);  // drop the extra reference; the host keeps its own
    return h;
}

// A visible symbol of the loaded module (variable or C-named routine).
template <class T>
T* module_symbol(const char* name) {
    void* h = module_handle();
    void* s = h != nullptr ? dlsym(h, name) : nullptr;
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return reinterpret_cast<T*>(s);
}

template <class Fn>
Fn* module_routine(const char* name) {
    return reinterpret_cast<Fn*>(module_symbol<void>(name));
}

// Packed fields are compared through a copy: gtest would bind a reference.
template <class T>
T value(T v) {
    return v;
}

inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// The module's configuration in memory.
inline config_rec& module_config() { return *module_symbol<config_rec>("config"); }
inline uint32_t* module_line_flags() { return *module_symbol<uint32_t*>("line_flags"); }

// A record read through the host; empty when there is none.
inline std::vector<unsigned char> read_record(host_dfafile* file, const void* key) {
    std::vector<unsigned char> rec;
    dfaSetBlk(file);
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) {
        const auto* b = static_cast<const unsigned char*>(dfaBuffer());
        rec.assign(b, b + dfaLastLen());
    }
    dfaRstBlk();
    return rec;
}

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

inline host_dfafile* profile_file() { return *module_symbol<host_dfafile*>("profile_file"); }

inline void insert_record(host_dfafile* file, const void* rec, unsigned len) {
    dfaSetBlk(file);
    EXPECT_NE(dfaInsertV(rec, len), 0);
    dfaRstBlk();
}

inline Caller caller(const std::string& userid) {
    Caller c;
    c.userid = userid;
    return c;
}

}  // namespace murm::test
