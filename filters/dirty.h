// The dirty-word filter: a caller who says one of the sysop's ten words in
// channel talk is disconnected at once; his departure then carries its own
// notice. Holders of the configured exempting key are never tested (an empty
// key name is held by everybody).
#pragma once

// Returns 1 when the line was disconnected for a dirty word.
int dirty_word_check(const char* plain);
// 1 when the text holds one of the dirty words (no key exempts, nobody is
// disconnected): for text from a link.
int dirty_word_in(const char* plain);
