// A live private line: the character relay that puts every typed character
// on the partner's screen at once, and the few inputs a live line takes.
#pragma once

int live_line_input(void);  // a completed line at sub-state 999; returns 1
