// Set-up of the message slot and member listing suite: the common chat
// fixture with normal callers who must reach the chat prompt, profiles
// stored straight into MURMELAN.DAT, and reads of the stored records.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/chat_fixture.h"

namespace murm::test {

inline host_dfafile* profiles() { return *module_var<host_dfafile*>("profile_file"); }

// A stored profile record, raw; empty when there is none.
inline std::string stored_record(const std::string& userid) {
    char key[30] = {};
    stzcpy(key, userid.c_str(), sizeof key);
    const std::vector<unsigned char> rec = read_record(profiles(), key);
    return std::string(rec.begin(), rec.end());
}

// The slot text of a stored record (the text after the fixed part).
inline std::string stored_slot(const std::string& userid) {
    const std::string rec = stored_record(userid);
    if (rec.size() <= PROFILE_FIXED_PART) return {};
    return std::string(rec.c_str() + PROFILE_FIXED_PART);
}

class SlotTest : public ChatFixture {
protected:
    using ChatFixture::ChatFixture;

    void entered(int line, const Caller& who) override {
        EXPECT_TRUE(at_prompt(line)) << who.userid << " did not get into chat";
    }

    bool at_prompt(int line) const { return in_module(line) && substate(line) == SS_CHAT; }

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
    static constexpr int MSG_NOT_STORED = 330;
};

}  // namespace murm::test
