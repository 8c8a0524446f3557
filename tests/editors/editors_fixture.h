// Shared set-up of the editor suite: the common chat fixture with a chat
// sysop and an onlooker who takes notices, helpers that answer a form the
// way a caller types it, and direct views of the board table and of the
// records in MURMBB.DAT.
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
#include "tests/support/chat_fixture.h"

namespace murm::test {

inline board_rec* boards() { return *module_var<board_rec*>("board_table"); }
inline host_dfafile* bb_file() { return *module_var<host_dfafile*>("board_file"); }

constexpr int MSG_INTO_FORM = 55;
constexpr int MSG_BACK_FROM_FORM = 56;
constexpr int MSG_NOT_SAVED = 288;

class EditorTest : public ChatFixture {
protected:
    EditorTest() {
        op = sysop("Op");
        watcher = normal("Watcher");
    }

    // Types the command, then one line per field (Enter where `changes`
    // has none) and the closing choice.
    void fill(int line, const std::string& command, int fields, const std::map<int, std::string>& changes,
              const std::string& choice = "save") {
        d.type(line, command);
        for (int f = 0; f < fields; ++f) {
            auto it = changes.find(f);
            d.type(line, it != changes.end() ? it->second : "");
        }
        d.type(line, choice);
    }

    // The last thing a line was sent (the form's current question).
    std::string last_text(int line) const {
        const auto& t = d.trace(line);
        return t.empty() ? std::string() : t.back().text;
    }

    bool in_form(int line) const { return usroff(line)->module_no == 0 && d.connected(line); }

    // The initial answer of a field in the line's form area, "<none>" when absent.
    std::string answer(int line, const std::string& name) const {
        const char* p = area(line)->form_area;
        const char* end = p + FORM_AREA_SIZE;
        while (p < end && *p != '\0') {
            const std::string e(p);
            if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
            p += e.size() + 1;
        }
        return "<none>";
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
