// Layouts of the chat bulletin boards in MURMBB.DAT: a board record (key one
// upper-case letter, board_rec at byte 5) and a bulletin record (key board
// letter plus three digits, the whole record).
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int BOARD_SLOTS = 26;          // entries of board_table, letters 'A'..'Z'
constexpr int BOARD_KEY_SIZE = 5;        // bytes of key ahead of the record data
constexpr int BULLETIN_REC_SIZE = 1022;  // whole bulletin record = MURMBB.DAT maximum
constexpr int BULLETIN_MAX_NUMBER = 999; // bulletin numbers run 1..999

#pragma pack(push, 1)
struct board_rec {
    char name[9];          //   0: at most 8 characters; empty = free slot
    char topic[41];        //   9: one-line description, at most 40 characters
    char key[16];          //  50: host key needed to use the board, upper case; empty = everyone
    int16_t last_msg;      //  66: highest bulletin number in use, 0 none (recomputed at start-up)
    uint8_t reserved[2];   //  68
    char moderator[30];    //  70: user-id of the moderator; may be empty
    int16_t max_msgs;      // 100: message limit 10..899; stored 0 means 199
};

struct bulletin_rec {
    char key[5];           //   0: board letter + three digits ("D007"), terminated
    char userid[30];       //   5: poster's user-id
    uint8_t reserved1[3];  //  35
    char handle[256];      //  38: poster's handle when posting, colours included
    uint16_t date;         // 294: posting date (host date)
    uint16_t time;         // 296: posting time (host time)
    char text[256];        // 298: the message, at most 255 characters
    char reply_to[5];      // 554: empty, or "#" and three digits of the bulletin replied to
    uint8_t reserved2[463];// 559
};

// A board's record in MURMBB.DAT as this module writes it: the one-letter
// key, then the board. Stored records may be longer (other bytes kept).
struct board_record {
    char key[BOARD_KEY_SIZE];  //   0: "A".."Z", terminated
    board_rec board;           //   5
};
#pragma pack(pop)

static_assert(sizeof(board_rec) == 102);
static_assert(offsetof(board_rec, name) == 0);
static_assert(offsetof(board_rec, topic) == 9);
static_assert(offsetof(board_rec, key) == 50);
static_assert(offsetof(board_rec, last_msg) == 66);
static_assert(offsetof(board_rec, reserved) == 68);
static_assert(offsetof(board_rec, moderator) == 70);
static_assert(offsetof(board_rec, max_msgs) == 100);

static_assert(sizeof(board_record) == BOARD_KEY_SIZE + sizeof(board_rec));
static_assert(offsetof(board_record, board) == BOARD_KEY_SIZE);

static_assert(sizeof(bulletin_rec) == BULLETIN_REC_SIZE);
static_assert(offsetof(bulletin_rec, key) == 0);
static_assert(offsetof(bulletin_rec, userid) == 5);
static_assert(offsetof(bulletin_rec, reserved1) == 35);
static_assert(offsetof(bulletin_rec, handle) == 38);
static_assert(offsetof(bulletin_rec, date) == 294);
static_assert(offsetof(bulletin_rec, time) == 296);
static_assert(offsetof(bulletin_rec, text) == 298);
static_assert(offsetof(bulletin_rec, reply_to) == 554);
static_assert(offsetof(bulletin_rec, reserved2) == 559);
