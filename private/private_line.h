// Private lines between two callers: live (every character relayed as it is
// typed) or in line mode (lines of talk at the chat prompt).
#pragma once

// Puts a line into live mode: the character relay as its interceptor,
// sub-state 999, the host's live-line bit, pending input discarded (with
// the colours the typing keys had put into it).
void begin_live_line(int line);

// The character relay, installed on both lines of a live private line:
// returns the character to pass on to the line's own input, or 0.
int relay_live_char(int line, int ch);

// "/line" from a live line, typed or by Ctrl-X: both partners go to line
// mode in the private room of the line that accepted.
void switch_to_line_mode(int line);

void end_live_line(int line);  // the line leaves live mode
int cmd_line_request(void);    // "/c"
