// Joining a channel: the channel commands and the private lines use it.
#pragma once

#include <cstdint>

// Takes the current caller into channel ref (-1: the first slot whose name
// begins with the second word of the input line) when he may enter: the old
// channel hears him leave, the new one hears him arrive, and he is shown the
// channel (and its moderator for a temporary channel). Joining the channel he
// is already in only shows it again.
void join_channel(int16_t ref);

// Commands.
int cmd_join(void);         // "/join" name
int cmd_join_number(void);  // "/t" number
