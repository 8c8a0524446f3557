// The personal message slot: "/m" alone edits the caller's own slot with the
// host's line editor and stores it in his profile record; "/m" with a
// user-id shows the slot of the first member whose user-id begins with it.
#pragma once

int cmd_slot_edit(void);  // "/m" alone
int cmd_slot_show(void);  // "/m" user-id
