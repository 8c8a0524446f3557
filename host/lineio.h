// The host's per-line input/output library. Every service takes the line
// number first.
#pragma once

// A character interceptor: receives each character as it arrives and returns
// the character to pass on to the line's input, or 0 to swallow it.
typedef int (*host_chi_routine)(int line, int ch);

extern "C" {

void btumil(int line, int maxlen);        // longest input line (at most 255)
void btuxnf(int line, int xon, int xoff);  // flow-control characters (recorded)
void btutsw(int line, int width);          // the caller's screen width
void btuchi(int line, host_chi_routine routine);  // install; null removes
int btuibw(int line);                     // characters in the line's input buffer
int btuinp(int line, char* buf);          // copy pending input (buf >= 256 bytes); -1 if no whole line
void btucli(int line);                    // discard pending input
int btuoba(int line);                     // room left in the line's output buffer
void btuinj(int line, int code);          // inject a status code (HOST_STATUS_CYCLE)
void chiinp(int line, int ch);            // put a character into the input as if typed
void chiout(int line, int ch);            // put a character straight into the output
void chious(int line, const char* text);  // put a text straight into the output

}  // extern "C"
