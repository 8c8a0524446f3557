// Set-up of the message slot and member listing suite: a host with the
// module loaded, normal callers entered through the real entry, profiles
// stored straight into MURMELAN.DAT, and reads of the stored records.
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

// A visible symbol of the loaded module.
template <class T>
T* slot_symbol(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return static_cast<T*>(s);
}

inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }
inline host_dfafile* profiles() { return *slot_symbol<host_dfafile*>("profile_file"); }
inline uint32_t line_flags_of(int line) { return (*slot_symbol<uint32_t*>("line_flags"))[line]; }

// A stored profile record, raw; empty when there is none.
inline std::string stored_record(const std::string& userid) {
    char key[30] = {};
    stzcpy(key, userid.c_str(), sizeof key);
    std::string rec;
    dfaSetBlk(profiles());
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL))
        rec.assign(static_cast<const char*>(dfaBuffer()), dfaLastLen());
    dfaRstBlk();
    return rec;
}

// The slot text of a stored record (the text after the fixed part).
inline std::string stored_slot(const std::string& userid) {
    const std::string rec = stored_record(userid);
    if (rec.size() <= PROFILE_FIXED_PART) return {};
    return std::string(rec.c_str() + PROFILE_FIXED_PART);
}

class SlotTest : public ::testing::Test {
protected:
    explicit SlotTest(int lines = 8) : d(lines) { use_normal_key(); }

    void use_normal_key() {
        config_rec* c = slot_symbol<config_rec>("config");
        stzcpy(c->nmlkey, "NORMAL", sizeof c->nmlkey);
    }

    // Enters a caller through the real entry; every line's output is cleared.
    int enter(const std::string& userid, std::vector<std::string> keys = {"NORMAL"}, uint16_t flags = 0) {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        c.user_flags = flags;
        const int line = d.enter(c);
        if (c.keys.empty()) d.type(line, "hello");  // a demo user comes in with his second line
        EXPECT_TRUE(at_prompt(line)) << userid << " did not get into chat";
        d.clear_all();
        return line;
    }

    bool at_prompt(int line) const {
        const user* u = usroff(line);
        return u->module_no == d.module_number() && u->substate == SS_CHAT;
    }

    // Stores a member's profile as the module stores it: the fixed part,
    // the slot text and its terminator.
    void store_member(const std::string& userid, const std::string& handle, const std::string& slot = "") {
        user_profile p;
        std::memset(&p, 0, sizeof p);
        stzcpy(p.userid, userid.c_str(), sizeof p.userid);
        stzcpy(p.handle, handle.c_str(), sizeof p.handle);
        stzcpy(p.slot_text, slot.c_str(), sizeof p.slot_text);
        dfaSetBlk(profiles());
        const int ok = dfaInsertV(&p, static_cast<unsigned>(PROFILE_MIN_RECORD + slot.size()));
        dfaRstBlk();
        ASSERT_EQ(ok, 1) << "could not store " << userid;
    }

    // Every occurrence of msgno a line got, with its arguments.
    std::vector<std::vector<std::string>> all_args(int line, int msgno) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& e : d.trace(line))
            if (e.msgno == msgno) out.push_back(e.args);
        return out;
    }

    // The user-ids of the member rows a line was shown, in order.
    std::vector<std::string> listed(int line) const {
        std::vector<std::string> ids;
        for (const auto& a : all_args(line, MSG_MEMBER)) ids.push_back(a.empty() ? "" : a[0]);
        return ids;
    }

    static constexpr int MSG_INTO_EDITOR = 55;
    static constexpr int MSG_BACK = 56;
    static constexpr int MSG_NO_MEMBER = 214;
    static constexpr int MSG_HEADER = 217;
    static constexpr int MSG_MEMBER = 218;
    static constexpr int MSG_FOOTER = 219;
    static constexpr int MSG_STOPPED = 220;
    static constexpr int MSG_SAVED = 291;
    static constexpr int MSG_SLOT = 292;
    static constexpr int MSG_SLOT_EMPTY = 293;

    Driver d;
};

}  // namespace murm::test
