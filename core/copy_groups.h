// The recipients of one delivery, grouped by how their copy looks: lines
// whose copy would come out byte for byte the same share one group, so each
// distinct copy is formatted once and sent to every line of its group.
//
// A copy depends on the recipient only through his double spacing, line
// numbers and name colours, whether he gets it as a watcher, whether he is
// the sender (no prompt then), his colour choices (the colour variables
// render colour_viewer's choices and nothing else of him) and his prompt.
#pragma once

#include <cstdint>

#include "host/server.h"

struct copy_groups {
    static constexpr int SLOTS = 2 * HOST_MAX_LINES;  // hash table, power of two

    int sender;                          // the delivery's sender: his copy has no prompt
    int count;                           // recipients added, in ascending line order
    int16_t line[HOST_MAX_LINES];        // each recipient's line
    bool via_watch[HOST_MAX_LINES];      // he gets the watcher's form
    bool is_head[HOST_MAX_LINES];        // he is the first of his group
    int16_t next[HOST_MAX_LINES];        // next recipient of the same group, -1 none
    int16_t tail[HOST_MAX_LINES];        // for a head: the last recipient of his group
    uint64_t view[HOST_MAX_LINES];       // hash of the recipient's view
    int16_t slot[SLOTS];                 // head recipient of a view, -1 free
};

// Empties the groups for a delivery from sender.
void groups_reset(copy_groups& g, int sender);
// Adds a recipient (lines come in ascending order) to the group of his view.
void groups_add(copy_groups& g, int line, bool via_watch);
