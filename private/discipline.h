// Sysop discipline aimed at one caller: kick ("/k"), zap out of chat ("/z"),
// jail and release ("/j"); and the broadcast to everybody in chat ("/msg").
#pragma once

int cmd_broadcast(void);  // "/msg" text
int cmd_kick(void);       // "/k" user
int cmd_zap(void);        // "/z" user
int cmd_jail(void);       // "/j" user
