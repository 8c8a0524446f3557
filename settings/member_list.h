// The member listing ("/sm"): every stored profile from a starting user-id
// on, one member per status event, written only while little of the
// caller's output is still waiting, so a long listing never floods his
// output buffer. Between events the listing keeps only list_pos.
#pragma once

void list_members_step(void);   // the status routine's work for status 240
void end_member_listing(void);  // the member listing is interrupted
int cmd_member_list(void);      // "/sm"
