// Shared set-up of the editor suite: the chat suite's fixture (its callers
// must get into chat) with a chat sysop and an onlooker who takes notices,
// direct views of the board table and of the records in MURMBB.DAT, and the
// checks of a save of Op's form and of the slots it leaves.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bulletins/board_rec.h"
#include "tests/chat/chat_fixture.h"

namespace murm::test {

constexpr int MSG_INTO_FORM = 55;
constexpr int MSG_BACK_FROM_FORM = 56;
constexpr int MSG_NOT_SAVED = 288;

// What a slot holds: its name and topic; a name "" means the slot is free.
using SlotContents = std::map<int, std::pair<std::string, std::string>>;

class EditorTest : public ChatTest {
protected:
    EditorTest() {
        line_by_line_forms = true;
        op = sysop("Op");
        watcher = normal("Watcher");
    }

    // The stored MURMBB.DAT record with this key; empty when there is none.
    std::vector<unsigned char> record(const std::string& key) {
        char k[BOARD_KEY_SIZE] = {};
        stzcpy(k, key.c_str(), sizeof k);
        return read_record(bb_file(), k);
    }
    void insert_bb_record(const void* rec, unsigned len) { insert_record(bb_file(), rec, len); }

    // Was this audit entry written?
    bool audited(const std::string& caption, const std::string& detail) const {
        const auto& a = d.audit();
        return std::find(a.begin(), a.end(), std::make_pair(caption, detail)) != a.end();
    }
    std::size_t audits_with(const std::string& caption) const {
        const auto& a = d.audit();
        return static_cast<std::size_t>(
            std::count_if(a.begin(), a.end(), [&](const auto& e) { return e.first == caption; }));
    }

    // Op saves the form he has open: he is back in chat and told msg with
    // msg_args; a refused save tells him neither `created` nor `changed`.
    void expect_saved(int msg, const std::vector<std::string>& msg_args, bool refused, int created, int changed) {
        d.clear_all();
        d.type(op, "save");
        EXPECT_TRUE(in_chat(op));
        EXPECT_EQ(args(op, msg), msg_args);
        if (refused) {
            EXPECT_THAT(numbered(op), ::testing::Not(::testing::Contains(created)));
            EXPECT_THAT(numbered(op), ::testing::Not(::testing::Contains(changed)));
        }
    }

    // Each slot of `table` listed in `after` holds that name; a taken one
    // also that topic and a stored record (read by stored(slot, &rec)) equal
    // to the slot, a free one no record. Stops at the first taken slot
    // without a record.
    template <class Rec, class Lookup>
    static void expect_slots(const SlotContents& after, const std::string& label, const Rec* table, Lookup stored) {
        for (const auto& [slot, content] : after) {
            SCOPED_TRACE(label + " " + std::to_string(slot));
            const Rec& now = table[slot];
            EXPECT_EQ(now.name, content.first);
            Rec rec{};
            if (content.first.empty()) {
                EXPECT_FALSE(stored(slot, &rec));
            } else {
                EXPECT_EQ(now.topic, content.second);
                ASSERT_TRUE(stored(slot, &rec));
                EXPECT_EQ(std::memcmp(&rec, &now, sizeof now), 0);
            }
        }
    }

    int op = -1;       // a chat sysop
    int watcher = -1;  // a normal user who takes arrival and departure notices
};

}  // namespace murm::test
