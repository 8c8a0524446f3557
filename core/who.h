// Who is in chat: listings for the current caller.
#pragma once

void who_list(int channel);   // -1: every channel; else one slot (or private place)
int count_chatters(void);     // visible lines in chat or live
