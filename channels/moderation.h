// Who may moderate the current caller's channel.
#pragma once

// 0 when the current caller may moderate his channel (he is the moderator of
// the temporary channel he is in, or a chat sysop in any channel; a free
// slot is none); else message 156 and 1.
int check_moderator(void);

// 0 when the current caller may moderate and act on target: the target is
// someone else in the same channel. Else the refusal (156, 166 or 165) and 1.
int check_moderator_target(int target);

// Commands.
int cmd_public(void);          // "/public"
int cmd_private(void);         // "/private"
int cmd_topic(void);           // "/topic" text
int cmd_rename_channel(void);  // "/name" name
