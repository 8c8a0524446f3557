// The possible members and watchers of each channel slot (see members.h).
#include "core/members.h"

#include "channels/channel_rec.h"
#include "host/host.h"

namespace {

line_set members[CHANNEL_SLOTS] = {};
line_set watchers[CHANNEL_SLOTS] = {};

bool is_slot(int channel) { return channel >= 0 && channel < CHANNEL_SLOTS; }

}  // namespace

void note_place(int line) {
    const int place = chat_area_of(line)->cur_channel;
    // A place outside the table, below 0 or from CHANNEL_SLOTS up, is skipped because it would
    // index past the array.
    if (is_slot(place)) set_add(members[place], line);
}

void note_watches(int line) {
    const chat_area* a = chat_area_of(line);
    for (int s = 0; s < CHANNEL_SLOTS; ++s) {
        if (set_has(a->profile.watched_channels, s)) set_add(watchers[s], line);
    }
}

void note_line(int line) {
    if (line < 0 || line >= nterms) return;
    note_place(line);
    note_watches(line);
}

void slot_candidates(int slot, bool with_watchers, line_set& out) {
    for (int w = 0; w < 8; ++w) {
        out.words[w] = members[slot].words[w] | (with_watchers ? watchers[slot].words[w] : 0u);
    }
}

void prune_candidate(int slot, int line, const chat_area* a) {
    if (!is_slot(slot)) return;
    // Each set is tested separately: a line that moved from slot 3 to 5 but still watches 3 leaves
    // members[3] and stays in watchers[3].
    if (a->cur_channel != slot) set_remove(members[slot], line);
    if (!set_has(a->profile.watched_channels, slot)) set_remove(watchers[slot], line);
}
