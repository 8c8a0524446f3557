// Posting, replying to and deleting bulletins on the current caller's board.
#pragma once

int cmd_post(void);             // "/bp" text
int cmd_reply_post(void);       // "/br" text
int cmd_bulletin_delete(void);  // "/bd" and its forms
