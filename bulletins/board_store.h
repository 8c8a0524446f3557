// The chat bulletin boards kept in MURMBB.DAT: bulletin keys, loading and
// saving the board table, access to a board, read positions and bulletin
// records. The reading and posting commands build on these.
#pragma once

#include <cstdint>

#include "bulletins/board_rec.h"
#include "core/chat_area.h"

// Numbered messages of the boards.
constexpr int MSG_BULLETIN_HELP = 18;      // "/b?"
constexpr int MSG_BOARD_LIST_HEAD = 227;   // board list header
constexpr int MSG_BOARD_LIST_ROW = 228;    // number, name, topic, last_msg, unread
constexpr int MSG_BOARD_LIST_FOOT = 229;   // board list footer
constexpr int MSG_POST_USAGE = 230;        // "/bp" or "/br" without text
constexpr int MSG_POSTED = 231;            // number, board number, board name
constexpr int MSG_BULLETIN = 232;          // board, topic, #nnn, userid, handle, date, time, text
constexpr int MSG_BULLETIN_REPLY = 233;    // the same with reply_to before text
constexpr int MSG_NO_SUCH_BOARD = 235;
constexpr int MSG_BOARD_NOT_ALLOWED = 236;
constexpr int MSG_BOARD_SELECTED = 237;    // name, moderator
constexpr int MSG_BOARD_SELECTED_FREE = 365;  // name: the board has no moderator
constexpr int MSG_NO_MORE_UNREAD = 238;
constexpr int MSG_NO_SUCH_BULLETIN = 239;
constexpr int MSG_NOTHING_SHOWN = 246;     // "/bd" before any bulletin was shown
constexpr int MSG_BULLETIN_DELETED = 247;  // #nnn, board number, board name
constexpr int MSG_DELETE_NOT_ALLOWED = 248;
constexpr int MSG_BULLETIN_NOT_DELETED = 311;  // #nnn, board number, board name: the record stays
constexpr int MSG_UNREAD_AT_ENTRY = 257;   // total unread
constexpr int MSG_ALL_READ = 258;          // "/bnew"
constexpr int MSG_ALL_UNREAD = 259;        // "/breset"
// Not posted: the board's numbering has reached BULLETIN_MAX_NUMBER.
// Arguments: board number, board name.
constexpr int MSG_BOARD_FULL = 299;
// Not posted: the record could not be stored, because the disk is full
// (MSG_POST_DISK_FULL) or for another fault of the file. No arguments.
constexpr int MSG_POST_DISK_FULL = 340;
constexpr int MSG_POST_NOT_STORED = 341;

constexpr int16_t BOARD_BY_NAME = -1;         // check_board_access: search the second word
constexpr int16_t DEFAULT_MAX_MSGS = 199;     // a stored limit of 0 means this
constexpr int BULLETIN_NUMBER_TEXT_SIZE = 5;  // "#007" and its terminator

// Builds the key of bulletin `number` (0..999) on `board` (0..25): the
// number plus 1000 in four digits, its first digit replaced by the board's
// letter ("D007" for bulletin 7 on board 3).
void bulletin_key(int board, int number, char key[BOARD_KEY_SIZE]);

// The highest bulletin number the file holds for the board (0 none): the
// greatest key below the next board's letter, when it still carries this
// board's letter. MURMBB.DAT must be selected.
int16_t highest_bulletin(int board);

// Start-up: the 26 boards from their records (defaults when board "A" is
// missing), then every board's highest bulletin number from the file. With
// MURMBB.DAT not open: the defaults, an audit entry, and nothing read.
void load_boards(void);
// Shutdown: stores every named board (one that cannot be written is named in
// the audit trail) and empties each board whose numbering passed its limit.
// With MURMBB.DAT not open: an audit entry, nothing else.
void save_and_clean_boards(void);

// May the current caller use the board? *ref: BOARD_BY_NAME searches the
// second input word as a name prefix, else a slot; on success it holds the
// slot. verbose reports a refusal (235, 236).
int check_board_access(int16_t* ref, int verbose);
// The board slot without reporting anything: 1 when usable.
int board_usable(int board);

// Unread bulletins of the current caller on every board he may use.
int count_unread(void);

// Lowers the caller's read position on the board to one past its newest
// bulletin (a board emptied and renumbered leaves nobody beyond its end);
// returns the position.
int16_t clamp_lastread(chat_area* a, int board);

// The current caller's board, put back to 0 should it ever be out of range.
int current_board(chat_area* a);
// The current caller's board when he may use it now, else -1 after telling
// him what selecting it would (235, 236). He may be on a board he was never
// let onto (board 0 from logon) or one whose key changed after he chose it,
// so every read, post and deletion asks.
int usable_current_board(chat_area* a);

// Reads bulletin `number` of `board` into rec (every text terminated);
// 1 found, 0 not (also for numbers outside 1..999). The record stays current
// in MURMBB.DAT, which stays selected: call board_file_done() afterwards.
int read_bulletin(int board, int number, bulletin_rec* rec);
void board_file_done(void);

// "#" and the three digits of a bulletin key ("#007").
void bulletin_number_text(const char* key, char out[BULLETIN_NUMBER_TEXT_SIZE]);
