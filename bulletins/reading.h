// Showing bulletins of the current caller's board.
#pragma once

// Shows bulletin n of the caller's board; 1 when shown, 0 when it does not
// exist (message 239 unless reading with Enter). Either way the caller's
// position moves past n first.
int show_bulletin(int n);

// The next unread bulletin on the caller's board or on the next usable board
// after it; message 238 when none is left. An empty line repeats it.
void read_next_unread(void);

// Commands.
int cmd_read(void);  // "/r" and its forms
