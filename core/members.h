// Which lines each channel slot may hold and which may watch it, so a
// delivery to a channel visits those lines and not every line.
//
// Both are kept as supersets: a line is added when it is put in a slot or
// starts to watch one, and dropped by the first delivery that finds it gone
// (moved on, or no longer watching). A delivery still checks every line it
// visits by the full rules (in chat, his place, his watched set, jail,
// ignore set), so a line left behind costs a visit and nothing else. Only
// a missed addition could lose a copy: in a build with assertions every
// delivery to a channel is also worked out over all lines, and a difference
// stops the program.
#pragma once

#include "core/chat_area.h"
#include "frame/export.h"

// After line's cur_channel was set: a slot gains him as a possible member.
void note_place(int line);
// After line's watched set gained channels: each of them gains him as a
// possible watcher.
void note_watches(int line);
// Both, for a line whose area was written from outside (tests, benchmarks).
extern "C" MURM_VISIBLE void note_line(int line);

// The possible members of slot, and its possible watchers when watchers is set.
void slot_candidates(int slot, bool watchers, line_set& out);
// Drops line from slot's members when he is elsewhere, and from its watchers
// when he no longer watches it.
void prune_candidate(int slot, int line, const chat_area* a);

// Calls visit(line) for every line of set below lines, in ascending order.
template <class F>
inline void for_each_line(const line_set& set, int lines, F&& visit) {
    for (int w = 0; w < 8 && w * 32 < lines; ++w) {
        uint32_t bits = set.words[w];
        while (bits != 0) {
            const int line = w * 32 + __builtin_ctz(bits);
            bits &= bits - 1;
            if (line >= lines) return;
            visit(line);
        }
    }
}
