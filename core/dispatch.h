// The command level: every line typed at the chat prompt.
#pragma once

#include <cstdint>

int dispatch_line(void);      // input at sub-state 1000; the input routine's result
int common_end(void);         // re-shows the prompt at the chat prompt, sends output; returns 1
int check_not_demo(void);     // 1 unless a demo user (then message 50)
const char* with_commas(uint32_t n);  // "1,000"; a host scratch buffer

// Commands.
int cmd_quit(void);   // "x", "/q"
int cmd_stats(void);  // "/jff"
