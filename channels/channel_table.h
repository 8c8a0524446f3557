// The channel table: loading and saving the permanent channels, access to a
// channel, membership, and moving a line from one place to another.
#pragma once

#include <cstdint>

void load_channels(void);   // start-up: slots 0..20 from MURMBB.DAT, defaults for the missing
void save_channels(void);   // shutdown: every named slot 0..20 back to MURMBB.DAT

// May the current caller enter the channel? *ref: -1 searches by the name in
// the second word of the input line (prefix), else a slot number; on success
// it holds the slot. verbose reports a refusal to the caller.
int check_channel_access(int16_t* ref, int verbose);

uint8_t count_members(int slot);          // lines in chat or live whose cur_channel is slot, at most 255
// Does a line other than the caller have the slot as its place? A member
// inside a form (or the member listing) is no member while away, yet he
// comes back to the slot: a channel opened or created in a free slot he
// still holds would take him in uninvited.
bool held_by_another_line(int slot);
void move_to_channel(int line, int place);  // settles what the line leaves behind
void close_channel(int slot);             // frees a temporary slot, clears its watch bits
