// Who is in chat: listings for the current caller.
#pragma once

void who_list(int channel);   // -1: every channel; else one slot (or private place)
int count_chatters(void);     // visible lines in chat or live

// Commands.
int cmd_who_all(void);            // "/s"
int cmd_who_full(void);           // "/sf"
int cmd_who_summary(void);        // "/ss"
int cmd_who_my_channel(void);     // "/sc" alone
int cmd_show_time(void);          // "/st"
int cmd_departures(void);         // "/sp"
int cmd_profile_lookup(void);     // "/s" user-id
int cmd_who_other_channel(void);  // "/sc" number or name
