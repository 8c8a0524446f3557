// Layout of one chat channel: the same 100 bytes in the channel table and
// inside its MURMBB.DAT record (at byte 5 of the record data).
#pragma once

#include <cstddef>
#include <cstdint>

// Channel slots: 0..20 are permanent (stored), 21..49 temporary (never stored).
constexpr int MAIN_CHANNEL = 0;         // "Main", always present
constexpr int JAIL_CHANNEL = 20;        // the jail; cannot be deleted
constexpr int FIRST_TEMP_CHANNEL = 21;  // first slot callers open themselves
constexpr int CHANNEL_SLOTS = 50;       // entries of channel_table

// Bytes of the MURMBB.DAT record ahead of a channel_rec (its key "a".."u").
constexpr int CHANNEL_KEY_SIZE = 5;

#pragma pack(push, 1)
struct channel_rec {
    char name[9];          //   0: at most 8 characters; empty = free slot
    char topic[41];        //   9: at most 40 characters
    char key[16];          //  50: host key needed to enter; empty = everyone
    int16_t moderator;     //  66: moderating line, -1 none (always -1 for permanent slots)
    uint32_t invited[8];   //  68: line set of invited lines (temporary channels only)
};
#pragma pack(pop)

static_assert(sizeof(channel_rec) == 100);
static_assert(offsetof(channel_rec, name) == 0);
static_assert(offsetof(channel_rec, topic) == 9);
static_assert(offsetof(channel_rec, key) == 50);
static_assert(offsetof(channel_rec, moderator) == 66);
static_assert(offsetof(channel_rec, invited) == 68);
