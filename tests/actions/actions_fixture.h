// Shared set-up of the action suite: the common chat fixture on a host whose
// MURMACT.DAT holds the actions a test writes before the module loads them
// again, and callers in chat with their sex and preferences.
#pragma once

#include <fstream>

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "actions/action_rec.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {

struct Action {
    const char* name;
    const char* key;
    const char* targ;
    const char* resp;
    const char* targno;
    const char* respno;
};

class ActionTest : public ChatFixture {
protected:
    // The suites start from an empty action file: the starter actions the
    // first start stored are taken out, and an empty list of them in the
    // data directory keeps a later start from storing them again.
    ActionTest() {
        std::ofstream(d.data_dir() + "/MURMELAN.ACT") << "# no starter actions in these tests\n";
        dfaSetBlk(*module_var<host_dfafile*>("action_file"));
        for (int guard = 0; guard < 1000 && dfaStepLock(nullptr, DFA_STEP_FIRST) == 1; ++guard) EXPECT_NE(dfaDelete(), 0);
        dfaRstBlk();
        restart();
    }

    // Writes the actions into MURMACT.DAT and restarts the host so that
    // start-up loads their names.
    void install(const std::vector<Action>& actions) {
        host_dfafile* f = *module_var<host_dfafile*>("action_file");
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
        restart();
    }

    // Enters a caller (a demo user stays at the time notice); output cleared.
    int enter(const std::string& userid, char sex = 'M', std::vector<std::string> keys = NORMAL_KEYS,
              uint16_t flags = 0) {
        Caller who = caller(userid, std::move(keys), flags, sex);
        if (line_by_line_forms) who.ansi = false;
        const int line = d.enter(who);
        d.clear_all();
        return line;
    }

    // Lets the periodic tick run, which empties every flood count.
    void settle() { d.advance(12); }

    void set_pref(int line, uint16_t bit, bool on) {
        uint16_t& p = area(line)->profile.prefs;
        p = on ? static_cast<uint16_t>(p | bit) : static_cast<uint16_t>(p & ~bit);
    }
};

}  // namespace murm::test
