// The channel editor of the chat sysops: "/createchan" and "/editchan" open
// the channel form (307) on a permanent slot, "/delchan" deletes one. Every
// change reaches MURMBB.DAT at once and is written to the audit trail; one
// that cannot be stored is undone in the table and reported as not stored.
#pragma once

int cmd_create_channel(void);  // "/createchan"
int cmd_edit_channel(void);    // "/editchan"
int cmd_delete_channel(void);  // "/delchan" channel
