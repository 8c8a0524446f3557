// Board commands: the board list, selecting a board by name or number, and
// marking every board read or unread.
#include "bulletins/board_commands.h"

#include "bulletins/board_store.h"
#include "core/numbers.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Largest board number worth reading from "/b" digits; anything above is no board.
constexpr int BOARD_NUMBER_CAP = 1000;

// Makes the board current after the access check (reported when refused).
void select_board(int16_t ref) {
    if (!check_board_access(&ref, 1)) return;
    chat_area* a = current_area();
    a->cur_board = ref;
    a->cur_msg = 0;
    if (board_table[ref].moderator[0] == '\0') prfmsg(MSG_BOARD_SELECTED_FREE, board_table[ref].name);
    else prfmsg(MSG_BOARD_SELECTED, board_table[ref].name, board_table[ref].moderator);
}

}  // namespace

int cmd_board_list(void) {
    chat_area* a = current_area();
    prfmsg(MSG_BOARD_LIST_HEAD);
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        const int16_t e = clamp_lastread(a, b);
        if (!board_usable(b)) continue;
        const board_rec& bd = board_table[b];
        prfmsg(MSG_BOARD_LIST_ROW, b, bd.name, bd.topic, bd.last_msg, bd.last_msg + 1 - e);
    }
    prfmsg(MSG_BOARD_LIST_FOOT);
    return 1;
}

int cmd_board_select(void) {
    select_board(BOARD_BY_NAME);
    return 1;
}

// "/b" directly followed by digits.
int cmd_board_number(void) {
    select_board(static_cast<int16_t>(leading_number(margv[0] + 2, BOARD_NUMBER_CAP)));
    return 1;
}

int cmd_board_all_read(void) {
    chat_area* a = current_area();
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        a->profile.board_lastread[b] = static_cast<int16_t>(board_table[b].last_msg + 1);
    }
    prfmsg(MSG_ALL_READ);
    store_profile_change();
    return 1;
}

int cmd_board_all_unread(void) {
    chat_area* a = current_area();
    for (int16_t& e : a->profile.board_lastread) e = 1;
    prfmsg(MSG_ALL_UNREAD);
    store_profile_change();
    return 1;
}
