// Routines one subsystem calls in another that may not be linked in yet.
//
// Each is declared weak; its owner defines it. A caller tests the routine
// for null before calling it and then does what the description of that
// call says to do when the feature is absent (usually: nothing, or pass the
// text on unchanged). This keeps the chat core usable while features are
// added one by one, without empty placeholder routines.
#pragma once

#include <cstdint>

// Typing keys (per-character interceptor while a caller is in chat).
__attribute__((weak)) int typing_keys(int line, int ch);

// Private lines.
__attribute__((weak)) void end_live_line(int line);  // the line leaves live mode
__attribute__((weak)) int live_line_input(void);     // a completed line at sub-state 999; returns 1

// Bulletins.
__attribute__((weak)) void load_boards(void);            // start-up, MURMBB.DAT selected
__attribute__((weak)) void save_and_clean_boards(void);  // shutdown, MURMBB.DAT selected
__attribute__((weak)) int count_unread(void);            // unread bulletins of the current caller
__attribute__((weak)) void read_next_unread(void);       // an empty line with LF_AUTOREAD

// Actions.
__attribute__((weak)) void load_action_names(void);      // start-up
__attribute__((weak)) int action_editor_input(void);     // sub-states 100..199; the input routine's result

// Member listing (status routine and its interruption).
__attribute__((weak)) void list_members_step(void);      // the status routine's work for status 240
__attribute__((weak)) void end_member_listing(void);

// Word filters.
__attribute__((weak)) void xlt_load(void);               // start-up and "/xltfile"
// Returns the text to deliver (the input itself, or a translated copy).
__attribute__((weak)) const char* xlt_translate(int sender, const char* text);
// Translation for text that arrived on a channel's link (no sender line).
__attribute__((weak)) const char* xlt_translate_channel(int slot, const char* text);
// Returns 1 when the line was disconnected for a dirty word.
__attribute__((weak)) int dirty_word_check(const char* plain);
// 1 when the text holds one of the dirty words (no key exempts, nobody is
// disconnected): for text from a link.
__attribute__((weak)) int dirty_word_in(const char* plain);
