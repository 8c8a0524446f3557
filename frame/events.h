// The routines the host calls: the module record's slots, the periodic tick
// and the global-command routine.
#pragma once

int chat_logon(void);                       // a caller logged on to usrnum; returns 0
int chat_input(void);                       // a line was typed; 1 stay in the module, 0 leave
void chat_status(int code);                 // a status event for usrnum (the member listing's pacing)
void chat_hangup(void);                     // usrnum hung up
void chat_delete_account(const char* uid);  // the account uid is being deleted
void chat_shutdown(void);                   // the host stops
void chat_tick(void);                       // every 2 seconds (first after 10)
int chat_global_command(void);              // offered every typed line; 1 = taken

// Seconds from start-up to the first tick, and between later ticks.
constexpr int TICK_FIRST_DELAY = 10;
constexpr int TICK_INTERVAL = 2;
