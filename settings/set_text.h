// "/set" followed by a word: the one-line settings of the caller's profile
// (the switches, the colour defaults, logon channel, hello and byebye texts,
// enter command, prompt) and the view of them all.
#pragma once

int cmd_set_text(void);  // "/set" word ...
