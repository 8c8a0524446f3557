// Shared set-up of the action suite: a host whose MURMACT.DAT holds the
// actions a test writes before the module loads them again, and callers in
// chat with their sex and preferences.
#pragma once

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "actions/action_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

template <class T>
T* act_module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return static_cast<T*>(s);
}

inline chat_area* act_area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

struct Action {
    const char* name;
    const char* key;
    const char* targ;
    const char* resp;
    const char* targno;
    const char* respno;
};

class ActionTest : public ::testing::Test {
protected:
    static constexpr const char* NORMAL_KEY = "NORMAL";

    ActionTest() : d(8) { configure(); }

    void configure() {
        config_rec& c = *act_module_var<config_rec>("config");
        stzcpy(c.nmlkey, NORMAL_KEY, sizeof c.nmlkey);
    }

    // Writes the actions into MURMACT.DAT and restarts the host so that
    // start-up loads their names.
    void install(const std::vector<Action>& actions) {
        host_dfafile* f = *act_module_var<host_dfafile*>("action_file");
        dfaSetBlk(f);
        for (const Action& a : actions) {
            action_rec rec{};
            stzcpy(rec.name, a.name, sizeof rec.name);
            stzcpy(rec.key, a.key, sizeof rec.key);
            stzcpy(rec.targ, a.targ, sizeof rec.targ);
            stzcpy(rec.resp, a.resp, sizeof rec.resp);
            stzcpy(rec.targno, a.targno, sizeof rec.targno);
            stzcpy(rec.respno, a.respno, sizeof rec.respno);
            EXPECT_NE(dfaInsertV(&rec, sizeof rec), 0) << a.name;
        }
        dfaRstBlk();
        d.restart();
        configure();
    }

    int enter(const std::string& userid, char sex = 'M', std::vector<std::string> keys = {NORMAL_KEY},
              uint16_t flags = 0) {
        Caller c;
        c.userid = userid;
        c.sex = sex;
        c.keys = std::move(keys);
        c.user_flags = flags;
        const int line = d.enter(c);
        d.clear_all();
        return line;
    }

    // Numbered messages a line got since the last clear, without the blank
    // line (52) of double spacing.
    std::vector<int> numbered(int line) const {
        std::vector<int> out;
        for (int m : d.messages(line)) {
            if (m >= 0 && m != 52) out.push_back(m);
        }
        return out;
    }
    std::vector<int> say(int line, const std::string& text) {
        d.clear_all();
        d.type(line, text);
        return numbered(line);
    }
    std::string arg(int line, int msgno, std::size_t i = 0) const {
        const murm::host::TraceEntry* e = d.last(line, msgno);
        if (e == nullptr) return "<none>";
        return i < e->args.size() ? e->args[i] : "<missing>";
    }
    // Lets the periodic tick run, which empties every flood count.
    void settle() { d.advance(12); }

    void set_pref(int line, uint16_t bit, bool on) {
        uint16_t& p = act_area(line)->profile.prefs;
        p = on ? static_cast<uint16_t>(p | bit) : static_cast<uint16_t>(p & ~bit);
    }

    Driver d;
};

}  // namespace murm::test
