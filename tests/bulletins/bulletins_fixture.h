// Shared set-up of the bulletin suite: a host with the module loaded,
// callers of each class in chat, views of the board table, and bulletin and
// board records written or read straight through the host's record API.
#pragma once

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bulletins/board_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// A visible variable of the loaded module.
template <class T>
T* bb_module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return static_cast<T*>(s);
}

inline board_rec* boards() { return *bb_module_var<board_rec*>("board_table"); }
inline host_dfafile* bb_file() { return *bb_module_var<host_dfafile*>("board_file"); }
inline uint32_t& bb_line_flags(int line) { return (*bb_module_var<uint32_t*>("line_flags"))[line]; }
inline chat_area* bb_area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// Key of bulletin n on board b ("D007").
inline std::string bkey(int b, int n) {
    char k[8];
    std::snprintf(k, sizeof k, "%c%03d", 'A' + b, n);
    return k;
}

class BulletinTest : public ::testing::Test {
protected:
    static constexpr const char* NORMAL_KEY = "NORMAL";
    static constexpr const char* SYSOP_KEY = "SYSOP";

    explicit BulletinTest(int lines = 8) : d(lines) { configure(); }

    // The default nmlkey is the sysop key: give normal users their own key.
    void configure() {
        config_rec& c = *bb_module_var<config_rec>("config");
        stzcpy(c.nmlkey, NORMAL_KEY, sizeof c.nmlkey);
    }
    // Stops and starts the host on the same data (boards load again).
    void restart() {
        d.restart();
        configure();
    }

    int enter(const std::string& userid, std::vector<std::string> keys) {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        const int line = d.enter(c);
        d.clear_all();
        return line;
    }
    int normal(const std::string& userid) { return enter(userid, {NORMAL_KEY}); }
    int sysop(const std::string& userid) { return enter(userid, {SYSOP_KEY}); }
    int demo(const std::string& userid) {
        const int line = enter(userid, {});
        d.type(line, "hello");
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
    std::string arg(int line, int msgno, std::size_t i) const {
        const murm::host::TraceEntry* e = d.last(line, msgno);
        if (e == nullptr) return "<none>";
        return i < e->args.size() ? e->args[i] : "<missing>";
    }
    // The "#nnn" of every bulletin a line was shown, in order.
    std::vector<std::string> shown(int line) const {
        std::vector<std::string> out;
        for (const murm::host::TraceEntry& e : d.trace(line)) {
            if ((e.msgno == 232 || e.msgno == 233) && e.args.size() > 2) out.push_back(e.args[2]);
        }
        return out;
    }

    // Writes a bulletin record and raises the board's last_msg in memory to it.
    void put_bulletin(int b, int n, const std::string& userid, const std::string& text,
                      const std::string& reply_to = "") {
        bulletin_rec rec{};
        stzcpy(rec.key, bkey(b, n).c_str(), sizeof rec.key);
        stzcpy(rec.userid, userid.c_str(), sizeof rec.userid);
        stzcpy(rec.handle, userid.c_str(), sizeof rec.handle);
        stzcpy(rec.text, text.c_str(), sizeof rec.text);
        stzcpy(rec.reply_to, reply_to.c_str(), sizeof rec.reply_to);
        dfaSetBlk(bb_file());
        EXPECT_NE(dfaInsertV(&rec, sizeof rec), 0) << bkey(b, n);
        dfaRstBlk();
        if (boards()[b].last_msg < n) boards()[b].last_msg = static_cast<int16_t>(n);
    }
    // Bulletins 1..n on board b.
    void put_bulletins(int b, int n) {
        for (int i = 1; i <= n; ++i) put_bulletin(b, i, "Poster", "text " + std::to_string(i));
    }
    // The stored record with this key; empty when there is none.
    std::vector<unsigned char> record(const std::string& key) {
        char k[BOARD_KEY_SIZE] = {};
        stzcpy(k, key.c_str(), sizeof k);
        std::vector<unsigned char> rec;
        dfaSetBlk(bb_file());
        if (dfaAcqLock(nullptr, k, 0, DFA_GET_EQUAL)) {
            const auto* p = static_cast<const unsigned char*>(dfaBuffer());
            rec.assign(p, p + dfaLastLen());
        }
        dfaRstBlk();
        return rec;
    }
    bulletin_rec stored_bulletin(int b, int n) {
        bulletin_rec rec{};
        const std::vector<unsigned char> raw = record(bkey(b, n));
        if (!raw.empty()) std::memcpy(&rec, raw.data(), std::min(raw.size(), sizeof rec));
        return rec;
    }
    void insert_raw(const void* rec, unsigned len) {
        dfaSetBlk(bb_file());
        EXPECT_NE(dfaInsertV(rec, len), 0);
        dfaRstBlk();
    }
    // A board record "A" + b with the given contents.
    void put_board_record(int b, const char* name, int16_t max_msgs, const char* key = "") {
        board_record rec{};
        rec.key[0] = static_cast<char>('A' + b);
        stzcpy(rec.board.name, name, sizeof rec.board.name);
        stzcpy(rec.board.topic, "stored topic", sizeof rec.board.topic);
        stzcpy(rec.board.key, key, sizeof rec.board.key);
        rec.board.max_msgs = max_msgs;
        insert_raw(&rec, sizeof rec);
    }
    // Frees every slot in memory, so that shutdown stores no board over the
    // records a test writes.
    void forget_boards() {
        for (int b = 0; b < BOARD_SLOTS; ++b) boards()[b].name[0] = '\0';
    }
    // A board slot named in memory (as the board editor would leave it).
    void make_board(int b, const char* name, const char* key = "", const char* moderator = "") {
        board_rec& bd = boards()[b];
        std::memset(&bd, 0, sizeof bd);
        stzcpy(bd.name, name, sizeof bd.name);
        stzcpy(bd.topic, "a topic", sizeof bd.topic);
        stzcpy(bd.key, key, sizeof bd.key);
        stzcpy(bd.moderator, moderator, sizeof bd.moderator);
        bd.max_msgs = 99;
    }

    int16_t lastread(int line, int b) const { return bb_area(line)->profile.board_lastread[b]; }
    // Copies of packed fields (a reference to them may be misaligned).
    int cur_msg(int line) const { return bb_area(line)->cur_msg; }
    int cur_board(int line) const { return bb_area(line)->cur_board; }

    Driver d;
};

}  // namespace murm::test
