// The bulletin editor of the chat sysops: "/createbb" and "/editbb" open the
// board form (306), "/delbb" deletes a board with all its bulletins, one
// bulletin per polling cycle of the sysop's line so that a large board does
// not hold up the host. Every change reaches MURMBB.DAT at once and is
// written to the audit trail; one that cannot be stored is undone in the
// table and reported as not stored.
#pragma once

int cmd_create_board(void);  // "/createbb"
int cmd_edit_board(void);    // "/editbb"
int cmd_delete_board(void);  // "/delbb" board
