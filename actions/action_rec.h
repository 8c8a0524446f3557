// Layout of one action in MURMACT.DAT (key 0 is the name), and the limits
// and messages of performing actions.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ACTION_REC_SIZE = 333;     // MURMACT.DAT maximum record length
constexpr int ACTION_TEXT_SIZE = 76;     // each text: at most 75 characters
constexpr int ACTION_EXPAND_SIZE = 256;  // expanded text: at most 255 characters
constexpr int ACTION_MAX_COUNT = 255;    // action_count is 8 bits wide
constexpr int GA_TEXT_MAX = 90;          // "ga" text kept after the handle

// Numbered messages of the actions.
constexpr int MSG_GA_USAGE = 269;         // "ga" alone
constexpr int MSG_ACTION = 270;           // an action text (text, extra)
constexpr int MSG_ACTION_PRIVATE_ACK = 271;  // the actor's text of a private action
constexpr int MSG_ACTION_PRIVATE = 272;   // the target's text of a private action
constexpr int MSG_ACTION_USAGE = 274;     // "action" without "list"
constexpr int MSG_ACTION_LIST_HEAD = 284;
constexpr int MSG_ACTION_LIST_NAME = 285;  // one name
constexpr int MSG_ACTION_LIST_FOOT = 286;
constexpr int ACTION_LIST_PER_LINE = 8;    // names between line breaks

#pragma pack(push, 1)
struct action_rec {
    char name[9];                     //   0: the action word, lower case; key 0
    char key[15];                     //   9: host key the actor must hold, upper case; empty = everyone
    char targ[ACTION_TEXT_SIZE];      //  24: targeted: to the target (2nd person) and the channel (3rd)
    char resp[ACTION_TEXT_SIZE];      // 100: targeted: shown to the actor
    char targno[ACTION_TEXT_SIZE];    // 176: without a target: to the channel
    char respno[ACTION_TEXT_SIZE];    // 252: without a target: shown to the actor
    uint8_t reserved[5];              // 328: never read or written
};
#pragma pack(pop)

static_assert(sizeof(action_rec) == ACTION_REC_SIZE);
static_assert(offsetof(action_rec, name) == 0);
static_assert(offsetof(action_rec, key) == 9);
static_assert(offsetof(action_rec, targ) == 24);
static_assert(offsetof(action_rec, resp) == 100);
static_assert(offsetof(action_rec, targno) == 176);
static_assert(offsetof(action_rec, respno) == 252);
static_assert(offsetof(action_rec, reserved) == 328);
