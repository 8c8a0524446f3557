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
// module word and sub-state are 0 (not in the module) while it runs, its
// character interceptor is removed, and its input lines go to the form.
// Every answer, kept or typed, passes the verify routine before it counts.
// When the caller leaves it the host calls done(save) with usrnum set to the
// line: the answers are in the area and are read with fsdfxt/fsdnan/fsdord;
// they count only when save is 1 and fsdscb->completed. The completion
// routine puts the line back into its module (module word, sub-state, and its
// interceptor if it had one); a line it leaves in no module goes to the
// host's menu. A hang-up during a form calls done(0) before the modules'
// hang-up routines run, so every form that starts gets exactly one done call.
#pragma once

#include <cstddef>

#define VFYOK 0      // verify result: accept the answer
#define VFYREJ (-3)  // verify result: refuse, with the text in fsdemg

struct fsd_control {
    int completed;  // 1 when the caller finished the form with its save choice (SAVE); 0 otherwise
    int field;      // field the caller is on (the field being verified, during verify)
};

// answer: at least 4096 bytes, NUL-terminated; the routine may rewrite it in
// place (the host keeps at most the field's room of it).
typedef int (*host_fsd_verify)(int field, char* answer);
typedef void (*host_fsd_done)(int save);
typedef int (*host_edt_done)(int endflag);                // 0 = saved; returns 1

extern "C" {

extern fsd_control* fsdscb;   // control block of the form being verified or completed (never null)
extern char fsdemg[256];      // error text of a refusing verify routine

// Room a form needs in the per-line area (declare it with dclvda). With bind
// set, also binds the screen and specification to the current line's next form.
std::size_t fsdroom(int screen, const char* fldspc, int bind);
void fsdapr(char* area, std::size_t size, const char* answers);
const char* fsdrft(void);         // the bound screen, ready for fsdbkg
void fsdbkg(const char* screen);  // prepare the screen
void fsdego(host_fsd_verify verify, host_fsd_done done);  // start the form

// Answers of the current line's last form; they stay readable after done
// until the next fsdapr.
char* fsdfxt(int field, char* dst, std::size_t size);  // answer text of a field (bounded copy)
long fsdnan(int field);                                // answer as a number (0 when it is none)
int fsdord(int field);                                 // position of the chosen alternative, -1 none

// The host's standard verification of the current line's form: MULTICHOICE
// takes an alternative or the one alternative a typed prefix names (case
// ignored) and rewrites the answer to it; MIN and MAX together take a whole
// number in that range; MIN or MAX alone bound the length; NOSPACES refuses
// blanks. A refusal is VFYREJ with its reason in fsdemg.
int vfyadn(int field, char* answer);
// Default handling of a status event for the current line (a module's status
// routine hands on what is not its own): a running form or editor asks its
// current question again; otherwise nothing.
void dfsthn(void);

// The line editor: edits `buffer` (size bytes, NUL-terminated text) a line at
// a time. The caller types lines, or "/s" (save), "/a" (abort), "/l" (list),
// "/c" (clear). Saved lines each end with a carriage return; the text is cut
// to size - 1 characters. The title (title_size bytes) is shown at the start;
// flags are recorded only. done(0) after a save, done(1) after an abort or a
// hang-up; like a form, the editor runs outside the module.
void bgnedt(std::size_t size, char* buffer, std::size_t title_size, char* title,
            host_edt_done done, int flags);

}  // extern "C"
