// Posting, replying to and deleting bulletins on the current caller's board.
#include "bulletins/posting.h"

#include <cctype>
#include <cstring>

#include "bulletins/board_store.h"
#include "core/dispatch.h"
#include "core/numbers.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int DELETE_NUMBER_CAP = BULLETIN_MAX_NUMBER + 1;  // "/bd" digits past every bulletin

// Stores a new bulletin from the rest of the input line. reply: "/br".
void post_bulletin(bool reply) {
    chat_area* a = current_area();
    const int b = usable_current_board(a);
    if (b < 0) return;
    board_rec& bd = board_table[b];

    // Numbers are three digits in the key: a board at 999 takes no more
    // until shutdown has emptied it.
    const int number = bd.last_msg + 1;
    if (number > BULLETIN_MAX_NUMBER) {
        prfmsg(MSG_BOARD_FULL, b, bd.name);
        return;
    }

    // A reply names the bulletin last shown (or the one below the newest).
    char reply_to[sizeof(bulletin_rec::reply_to)] = "";
    if (reply) {
        if (a->cur_msg == 0) a->cur_msg = bd.last_msg;
        stzcpy(reply_to, spr("#%03d", (a->cur_msg - 1 + 1000) % 1000), sizeof reply_to);
    }

    expand_carets(margv[1]);
    bulletin_rec rec{};
    bulletin_key(b, number, rec.key);
    stzcpy(rec.userid, usaptr->userid, sizeof rec.userid);
    stzcpy(rec.handle, a->profile.handle, sizeof rec.handle);
    rec.date = today();
    rec.time = now();
    stzcpy(rec.text, margc > 1 ? margv[1] : "", sizeof rec.text);
    stzcpy(rec.reply_to, reply_to, sizeof rec.reply_to);

    dfaSetBlk(board_file);
    const int stored = dfaInsertV(&rec, sizeof rec);
    const int fault = stored ? 0 : dfaLastFault();
    dfaRstBlk();
    if (!stored) {
        // The board has room: the store did not take the record.
        const char* cause = fault == DFA_FAULT_FULL ? "the disk is full"
                            : fault != 0            ? "the record file failed"
                                                    : "a bulletin with that number exists";
        shocst("Murmelan: Bulletin not stored", "%s on board %d as %s: %s", usaptr->userid, b, rec.key, cause);
        prfmsg(fault == DFA_FAULT_FULL ? MSG_POST_DISK_FULL : MSG_POST_NOT_STORED);
        return;
    }
    bd.last_msg = static_cast<int16_t>(number);
    prfmsg(MSG_POSTED, number, b, bd.name);
}

// Deletes bulletin n of the caller's board when he wrote it, moderates the
// board or is a chat sysop.
void delete_bulletin(int n) {
    chat_area* a = current_area();
    const int b = current_board(a);
    board_rec& bd = board_table[b];
    bulletin_rec rec;
    if (!read_bulletin(b, n, &rec)) {
        board_file_done();
        prfmsg(MSG_NO_SUCH_BULLETIN);
        return;
    }
    const char* me = usaptr->userid;
    if (a->user_class != UC_SYSOP && !sameas(me, rec.userid) && !sameas(me, bd.moderator)) {
        board_file_done();
        prfmsg(MSG_DELETE_NOT_ALLOWED);
        return;
    }
    const int deleted = dfaDelete();
    board_file_done();
    char number[BULLETIN_NUMBER_TEXT_SIZE];
    bulletin_number_text(rec.key, number);
    if (!deleted) {
        shocst("Murmelan: Bulletin not deleted", "%s on board %d", rec.key, b);
        prfmsg(MSG_BULLETIN_NOT_DELETED, number, b, bd.name);
        return;
    }
    prfmsg(MSG_BULLETIN_DELETED, number, b, bd.name);
    if (n == bd.last_msg) bd.last_msg = static_cast<int16_t>(bd.last_msg - 1);
}

// The number typed after a command word of `prefix_len` characters, or
// after it as a separate word ("/bd 5"); -1 when there is none.
int typed_number(int prefix_len) {
    const char* p = margv[0] + prefix_len;
    if (*p == '\0' && margc > 1) p = margv[1];
    if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
    return leading_number(p, DELETE_NUMBER_CAP);
}

}  // namespace

int cmd_post(void) {
    if (check_not_demo()) post_bulletin(false);
    return 1;
}

int cmd_reply_post(void) {
    if (check_not_demo()) post_bulletin(true);
    return 1;
}

// "/bd" deletes the bulletin last shown; "/bd" and a number deletes that one.
int cmd_bulletin_delete(void) {
    if (!check_not_demo()) return 1;
    if (usable_current_board(current_area()) < 0) return 1;
    const int n = typed_number(3);
    if (n >= 0) {
        delete_bulletin(n);
        return 1;
    }
    chat_area* a = current_area();
    if (a->cur_msg == 0) {
        prfmsg(MSG_NOTHING_SHOWN);
        return 1;
    }
    delete_bulletin(a->cur_msg - 1);
    return 1;
}
