// The current input line and the host's parsing helpers.
//
// When the host calls a module's input routine, `input` holds the line the
// caller typed (at most HOST_INPSIZ-1 characters), already parsed: `margc`
// words, `margv[i]` pointing at each word inside `input`, every word
// terminated in place. rstrin() puts the blanks back, so `input` is whole
// again and `margv[i]` then points at the rest of the line from word i.
#pragma once

#include <cstddef>

#define HOST_INPSIZ 256     // bytes of `input`, terminator included
#define HOST_MAXWORDS 128   // most words parsin() splits

extern "C" {

extern char input[HOST_INPSIZ];
extern int inplen;                     // length of `input` as typed
extern int margc;
extern char* margv[HOST_MAXWORDS];     // word starts
extern char* margn[HOST_MAXWORDS];     // word ends (the terminator of each word)
extern unsigned char eurmsk;           // highest byte value accepted from a caller (127 or 255; C1 controls 0x80-0x9F never arrive)

void parsin(void);   // split `input` into words (blanks separate them)
void rstrin(void);   // rejoin the words of the last parsin

// Command concatenation: reading several answers from one line in turn.
extern char* nxtcmd;       // where the next answer starts
void bgncnc(void);         // start at the beginning of the (rejoined) line
int endcnc(void);          // 1 when nothing is left
int cncchr(void);          // next non-blank character, upper case; 0 at the end
char* cncall(void);        // the rest of the line; afterwards nothing is left
char* cncuid(void);        // next user-id (up to the next blank, at most 29 chars)
int cncyesno(void);        // next word as 'Y' (y, ye, yes) or 'N' (n, no); 0, nothing taken, for any other
void clrxrf(void);         // drop the rest of the line

}  // extern "C"
