// Small tests on channel references shared by the channel commands: which
// places are channel slots, reading a typed channel number, and the
// character test for channel names and topics.
#pragma once

#include <cstdint>

#include "channels/channel_rec.h"
#include "core/chat_area.h"
#include "core/numbers.h"

// A cur_channel that is one of the 50 slots (not a private place).
inline bool is_channel_slot(int place) { return place >= 0 && place < CHANNEL_SLOTS; }
// A temporary slot (21..49).
inline bool is_temp_slot(int place) { return place >= FIRST_TEMP_CHANNEL && place < CHANNEL_SLOTS; }

// The number at the start of digits, saturated at CHANNEL_SLOTS so that a
// long number never wraps round into a valid slot (the channel table refuses
// CHANNEL_SLOTS like any other out-of-range reference).
inline int16_t typed_channel_number(const char* digits) {
    return static_cast<int16_t>(leading_number(digits, CHANNEL_SLOTS));
}

// A channel's invitation set (a line set inside the packed record, so it is
// reached by index rather than by reference).
inline void invite_line(channel_rec& ch, int line) {
    if (line >= 0 && line < 256) ch.invited[line >> 5] |= uint32_t{1} << (line & 31);
}
inline void uninvite_line(channel_rec& ch, int line) {
    if (line >= 0 && line < 256) ch.invited[line >> 5] &= ~(uint32_t{1} << (line & 31));
}
inline void invite_everyone(channel_rec& ch, bool on) {
    for (int w = 0; w < 8; ++w) ch.invited[w] = on ? 0xFFFFFFFFu : 0u;
}
// Every line is invited: the channel was made public.
inline bool invites_everyone(const channel_rec& ch) {
    for (int w = 0; w < 8; ++w)
        if (ch.invited[w] != 0xFFFFFFFFu) return false;
    return true;
}

// Names and topics may hold only printable characters 32..126 (no colours, no bell).
inline bool bad_channel_text(const char* text) {
    return has_control_chars(text) != 0 || has_high_chars(text) != 0;
}
