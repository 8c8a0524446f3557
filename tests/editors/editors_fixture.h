// Shared set-up of the editor suite: the chat suite's fixture (its callers
// must get into chat) with a chat sysop and an onlooker who takes notices,
// and direct views of the board table and of the records in MURMBB.DAT.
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

class EditorTest : public ChatTest {
protected:
    EditorTest() {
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

    int op = -1;       // a chat sysop
    int watcher = -1;  // a normal user who takes arrival and departure notices
};

}  // namespace murm::test
