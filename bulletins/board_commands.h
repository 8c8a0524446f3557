// Board commands: the board list, selecting a board by name or number, and
// marking every board read or unread.
#pragma once

int cmd_board_list(void);        // "/b"
int cmd_board_select(void);      // "/b" name
int cmd_board_number(void);      // "/b" number
int cmd_board_all_read(void);    // "/bnew"
int cmd_board_all_unread(void);  // "/breset"
