// Finding a caller in chat by line number or by the beginning of his name.
#pragma once

// Looks up the caller named at the start of text (which points into the
// host's input line; the words are rejoined first). Returns the rest of the
// text after the reference. *result: 1 one match, -1 one match and invisible,
// 0 none, n > 1 that many matched (message 224 has been shown). *line is set
// for results 1 and -1.
char* lookup_user(char* text, int* line, int* result);
