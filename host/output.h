// Host output services: message files, formatted output to the current line
// and to other lines, scratch formatting, dates and times.
//
// Formats (message texts and the literal formats of prf/spr/prfmsg) use these
// placeholders, each consuming the next argument:
//   %s            text            %c        character
//   %d %i %u %x   number          %%        a percent sign
//   flags "-" and "0", a width and, for %s, a precision, e.g. "%-20s" "%02d" "%.8s"
//   %ld %lu %lld  number (the length letters are accepted and ignored)
// and %{NAME}, which expands the registered text variable NAME at the moment
// the text is formatted. A placeholder that does not fit its argument, a
// missing argument or a missing message number renders a visible marker
// ("<?...>") and writes an audit entry; it is never undefined behaviour.
//
// Line breaks: "\r", "\n" and "\r\n" each end a line; the host sends CR LF.
#pragma once

#include <cstdint>

#include "host/args.h"

struct host_msgfile;  // an open message file (opaque)

extern "C" {

host_msgfile* opnmsg(const char* name);  // open a message file of the host's format
void setmbk(host_msgfile* file);         // select it for prfmsg/prfmlt/stgopt/getmsg
void clsmsg(host_msgfile* file);
const char* stgopt(int msgno);           // text of an option entry (host-owned copy)
const char* getmsg(int msgno);           // raw text of a text entry, "" when missing

extern int outbsz;  // size of each line's output buffer in bytes

// Output to the current line: formatted into the prf buffer, sent by outprf.
void prfmsg_v(int msgno, const host_arg* args, int nargs);
void prf_v(const char* fmt, const host_arg* args, int nargs);
void outprf(int line);  // send the prf buffer to line, then empty it
void clrprf(void);      // empty the prf buffer

// Output to other lines: gathered in the shared multi-recipient text.
void prfmlt_v(int msgno, const host_arg* args, int nargs);
void pmlt(const char* text);  // append literal text, no placeholders
void outmlt(int line);        // send the shared text to line (it stays gathered)
void clrmlt(void);            // empty the shared text

// Formats into one of several rotating host scratch buffers (each 1024 bytes).
const char* spr_v(const char* fmt, const host_arg* args, int nargs);

// Message followed by disconnection of the current line (the host then calls
// every module's hang-up routine for it).
void byenow_v(int msgno, const host_arg* args, int nargs);

// 16-bit host dates (bits 15-9 year-1980, 8-5 month, 4-0 day) and times
// (bits 15-11 hour, 10-5 minute, 4-0 seconds/2).
uint16_t today(void);
uint16_t now(void);
const char* ncdate(uint16_t date);            // "MM/DD/YY"
const char* prntim(int style, uint16_t time);  // style 4: "HH:MM"; otherwise "HH:MM:SS"
const char* ul2as(unsigned long value);        // decimal text

}  // extern "C"

template <class... A>
inline void prfmsg(int msgno, A&&... a) {
    HOST_ARGS(args, a);
    prfmsg_v(msgno, args, args_n);
}
template <class... A>
inline void prf(const char* fmt, A&&... a) {
    HOST_ARGS(args, a);
    prf_v(fmt, args, args_n);
}
template <class... A>
inline void prfmlt(int msgno, A&&... a) {
    HOST_ARGS(args, a);
    prfmlt_v(msgno, args, args_n);
}
template <class... A>
inline const char* spr(const char* fmt, A&&... a) {
    HOST_ARGS(args, a);
    return spr_v(fmt, args, args_n);
}
template <class... A>
inline void byenow(int msgno, A&&... a) {
    HOST_ARGS(args, a);
    byenow_v(msgno, args, args_n);
}
