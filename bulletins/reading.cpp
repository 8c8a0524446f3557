// Reading bulletins: one by number, read on, first unread, newest,
// backwards, and the next unread one on any usable board ("/rg" and Enter).
#include "bulletins/reading.h"

#include <cctype>

#include "bulletins/board_store.h"
#include "core/dispatch.h"
#include "core/numbers.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// "/r" digits beyond this are all the same: past every bulletin.
constexpr int READ_NUMBER_CAP = BULLETIN_MAX_NUMBER + 1;
constexpr int DATE_TEXT_SIZE = 16;
constexpr int TIME_STYLE_SHORT = 4;  // prntim: "HH:MM"

// The number in a first word such as "/r12" (digits after the two-character prefix).
int number_after_prefix(const char* word) { return leading_number(word + 2, READ_NUMBER_CAP); }

// "/rb": from the newest, or from the one before the bulletin last shown.
void read_backwards(chat_area* a) {
    const int b = current_board(a);
    if (a->cur_msg == 0) {
        a->cur_msg = board_table[b].last_msg;
    } else {
        a->cur_msg = static_cast<int16_t>(a->cur_msg - 2);
    }
    if (a->cur_msg < 1) {
        prfmsg(MSG_NO_SUCH_BULLETIN);
        a->cur_msg = 1;
        return;
    }
    show_bulletin(a->cur_msg);
}

// The forms of "/r" other than the digit form, by their word.
enum read_form { RF_ON, RF_FIRST_UNREAD, RF_NEWEST, RF_BACKWARDS, RF_NEXT_UNREAD };
struct read_word {
    const char* word;
    read_form form;
};
constexpr read_word READ_WORDS[] = {
    {"/r", RF_ON}, {"/rn", RF_FIRST_UNREAD}, {"/rl", RF_NEWEST}, {"/rb", RF_BACKWARDS}, {"/rg", RF_NEXT_UNREAD},
};

}  // namespace

int show_bulletin(int n) {
    chat_area* a = current_area();
    const int b = current_board(a);
    if (n < 0) n = 0;
    if (n > READ_NUMBER_CAP) n = READ_NUMBER_CAP;
    // The caller is moved past the number before it is looked up.
    a->cur_msg = static_cast<int16_t>(n + 1);
    if (a->profile.board_lastread[b] < n + 1) a->profile.board_lastread[b] = static_cast<int16_t>(n + 1);

    bulletin_rec rec;
    const int found = read_bulletin(b, n, &rec);
    board_file_done();
    if (!found) {
        if ((line_flags[usrnum] & LF_AUTOREAD) == 0) prfmsg(MSG_NO_SUCH_BULLETIN);
        return 0;
    }
    char number[BULLETIN_NUMBER_TEXT_SIZE];
    bulletin_number_text(rec.key, number);
    char date[DATE_TEXT_SIZE];
    char time[DATE_TEXT_SIZE];
    stzcpy(date, ncdate(rec.date), sizeof date);
    stzcpy(time, prntim(TIME_STYLE_SHORT, rec.time), sizeof time);
    const board_rec& bd = board_table[b];
    if (rec.reply_to[0] == '\0') {
        prfmsg(MSG_BULLETIN, b, bd.topic, number, rec.userid, rec.handle, date, time, rec.text);
    } else {
        prfmsg(MSG_BULLETIN_REPLY, b, bd.topic, number, rec.userid, rec.handle, date, time, rec.reply_to,
               rec.text);
    }
    return 1;
}

void read_next_unread(void) {
    chat_area* a = current_area();
    line_flags[usrnum] |= LF_AUTOREAD;
    const int start = current_board(a);
    // A starting board the caller may not use is told as such and not read;
    // the search still goes on to the boards he may use.
    const bool start_usable = usable_current_board(a) >= 0;
    int16_t start_msg = a->cur_msg;  // the starting board's position when the search leaves it
    int b = start;
    for (;;) {
        // This board's unread bulletins; a missing number moves the position on.
        while (b != start || start_usable) {
            const int16_t e = clamp_lastread(a, b);
            if (e > board_table[b].last_msg) break;
            if (show_bulletin(e)) return;
        }
        if (b == start) start_msg = a->cur_msg;
        // The next usable board after it, wrapping past the last.
        do {
            b = (b + 1) % BOARD_SLOTS;
        } while (b != start && !board_usable(b));
        a->cur_board = static_cast<int16_t>(b);
        if (b == start) {
            // Numbers looked at on other boards mean nothing here.
            a->cur_msg = start_msg;
            prfmsg(MSG_NO_MORE_UNREAD);
            return;
        }
    }
}

int cmd_read(void) {
    if (!check_not_demo()) return 1;
    chat_area* a = current_area();
    const char* word = margv[0];
    if (!sameas(word, "/rg") && usable_current_board(a) < 0) return 1;
    if (std::isdigit(static_cast<unsigned char>(word[2]))) {
        show_bulletin(number_after_prefix(word));
        return 1;
    }
    for (const read_word& rw : READ_WORDS) {
        if (!sameas(word, rw.word)) continue;
        const int b = current_board(a);
        switch (rw.form) {
        case RF_ON: show_bulletin(a->cur_msg == 0 ? 1 : a->cur_msg); break;
        case RF_FIRST_UNREAD: show_bulletin(clamp_lastread(a, b)); break;
        case RF_NEWEST: show_bulletin(board_table[b].last_msg); break;
        case RF_BACKWARDS: read_backwards(a); break;
        case RF_NEXT_UNREAD: read_next_unread(); break;
        }
        break;
    }
    return 1;
}
