// Finding the caller a refusal, private-line or discipline command names.
#pragma once

// Where the user reference starts: right after the command word (of
// word_len characters) when the line is that word alone, as in /x12;
// otherwise at the second word. The words are rejoined first, so the text
// runs to the end of the line.
char* reference_text(int word_len);

// Looks up the caller named at text. Returns his line when exactly one
// visible line matches, with *rest the text after the reference. Otherwise
// returns -1: message 63 has been shown for no match or an invisible line,
// the lookup's own message 224 for several.
int find_visible_user(char* text, char** rest);
