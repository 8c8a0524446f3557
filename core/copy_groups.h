// The recipients of one delivery, grouped by how their copy looks: lines
// whose copy would come out byte for byte the same share one group, so each
// distinct copy is formatted once and sent to every line of its group.
//
// A copy depends on the recipient only through his double spacing, line
// numbers and name colours, whether he gets it as a watcher, whether he is
// the sender (no prompt then), his colour choices (the colour variables
// render colour_viewer's choices and nothing else of him) and his prompt.
//
// Each line's view (the preferences, colours and prompt above) is kept as a
// small number shared by every line with the same view. A line's number is
// worked out again only when those fields differ from the copy kept with it,
// which is checked at every use, so a field changed anywhere (a form, a
// command, a profile read at entry, a sysop's edit) can never leave a stale one.
#pragma once

#include <cstdint>

#include "frame/export.h"
#include "host/server.h"

struct copy_groups {
    static constexpr int VIEWS = HOST_MAX_LINES + 1;  // view numbers: one per line, one spare while it changes

    int sender;                          // the delivery's sender: his copy has no prompt
    int count;                           // recipients added, in ascending line order
    int16_t line[HOST_MAX_LINES];        // each recipient's line
    bool via_watch[HOST_MAX_LINES];      // he gets the watcher's form
    bool is_head[HOST_MAX_LINES];        // he is the first of his group
    int16_t next[HOST_MAX_LINES];        // next recipient of the same group, -1 none
    int16_t tail[HOST_MAX_LINES];        // for a head: the last recipient of his group
    int16_t head_of[2][VIEWS];           // [via_watch][view]: head recipient of that group, -1 none
};

// Empties the groups for a delivery from sender.
void groups_reset(copy_groups& g, int sender);
// Adds a recipient (lines come in ascending order) to the group of his view.
void groups_add(copy_groups& g, int line, bool via_watch);

// The line's view number (see above): equal numbers, equal views.
int view_of(int line);
// How many times view numbers were worked out again since the module loaded
// (for tests: a delivery to unchanged lines adds none).
extern "C" MURM_VISIBLE unsigned view_refreshes(void);
