// Full-screen forms and the line editor, both run by the host.
//
// A form is a screen (a form-screen entry of the selected message file) and a
// field specification: blank-separated field names, each optionally followed
// by options in parentheses, e.g.
//   "NAME(MIN=1 NOSPACES) MODE(ALT=OFF ALT=ON MULTICHOICE) DONE(ALT=SAVE ALT=QUIT MULTICHOICE)"
// Options: MIN=n / MAX=n (length for texts, value for numbers when both are
// numeric), NOSPACES, ALT=text (one alternative), MULTICHOICE (the answer must
// be one of the alternatives). Fields are numbered from 0 in their order.
//
// Opening a form, in order: fsdroom(screen, spec, 1); fsdapr(area, size,
// answers) with the initial answers as "NAME=value" texts each followed by a
// NUL byte (an empty text ends them); fsdbkg(fsdrft()); fsdego(verify, done).
// The module's routine then returns. The host runs the form; the line's
// module word is 0 (not in the module) while it runs. When the caller leaves
// it the host calls done(save): the answers are in the area and are read with
// fsdfxt/fsdnan/fsdord; they count only when save is 1 and fsdscb->completed.
#pragma once

#include <cstddef>

#define VFYOK 0      // verify result: accept the answer
#define VFYREJ (-3)  // verify result: refuse, with the text in fsdemg

struct fsd_control {
    int completed;  // 1 when the caller finished the form with its save choice
    int field;      // field the caller is on
};

typedef int (*host_fsd_verify)(int field, char* answer);  // may rewrite answer in place
typedef void (*host_fsd_done)(int save);
typedef int (*host_edt_done)(int endflag);                // 0 = saved; returns 1

extern "C" {

extern fsd_control* fsdscb;   // control block of the current line's form
extern char fsdemg[256];      // error text of a refusing verify routine

// Room a form needs in the per-line area (declare it with dclvda). With bind
// set, also binds the screen and specification to the current line's next form.
std::size_t fsdroom(int screen, const char* fldspc, int bind);
void fsdapr(char* area, std::size_t size, const char* answers);
const char* fsdrft(void);         // the bound screen, ready for fsdbkg
void fsdbkg(const char* screen);  // prepare the screen
void fsdego(host_fsd_verify verify, host_fsd_done done);  // start the form

char* fsdfxt(int field, char* dst, std::size_t size);  // answer text of a field
long fsdnan(int field);                                // answer as a number
int fsdord(int field);                                 // position of the chosen alternative

int vfyadn(int field, char* answer);  // the host's standard verification
void dfsthn(void);                    // end the current line's form now (as if quit)

// The line editor: edits `buffer` (size bytes, NUL-terminated text) in place.
void bgnedt(std::size_t size, char* buffer, std::size_t title_size, char* title,
            host_edt_done done, int flags);

}  // extern "C"
