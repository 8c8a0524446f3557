// Shared set-up of the bulletin suite: the common chat fixture with views of
// the board table, and bulletin and board records written or read straight
// through the host's record API.
#pragma once

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bulletins/board_rec.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {

// Key of bulletin n on board b ("D007").
inline std::string bkey(int b, int n) {
    char k[16];  // room for any int, so the compiler sees no truncation
    std::snprintf(k, sizeof k, "%c%03d", 'A' + b, n);
    return k;
}

class BulletinTest : public ChatFixture {
protected:
    using ChatFixture::ChatFixture;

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
        return read_record(bb_file(), k);
    }
    bulletin_rec stored_bulletin(int b, int n) {
        bulletin_rec rec{};
        const std::vector<unsigned char> raw = record(bkey(b, n));
        if (!raw.empty()) std::memcpy(&rec, raw.data(), std::min(raw.size(), sizeof rec));
        return rec;
    }
    // A board record "A" + b with the given contents.
    void put_board_record(int b, const char* name, int16_t max_msgs, const char* key = "") {
        board_record rec{};
        rec.key[0] = static_cast<char>('A' + b);
        stzcpy(rec.board.name, name, sizeof rec.board.name);
        stzcpy(rec.board.topic, "stored topic", sizeof rec.board.topic);
        stzcpy(rec.board.key, key, sizeof rec.board.key);
        rec.board.max_msgs = max_msgs;
        insert_record(bb_file(), &rec, sizeof rec);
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

    int16_t lastread(int line, int b) const { return area(line)->profile.board_lastread[b]; }
    // Copies of packed fields (a reference to them may be misaligned).
    int cur_msg(int line) const { return area(line)->cur_msg; }
    int cur_board(int line) const { return area(line)->cur_board; }
};

}  // namespace murm::test
