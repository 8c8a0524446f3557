// Host services a module calls: registration, lines and accounts, per-line
// memory, keys, timers, polling, the audit trail and the generic helpers.
//
// This directory is the whole boundary between a module and the host. It holds
// declarations only, in plain C types; the host's implementation lives apart.
// Every routine here is called on the host's one thread, from inside a module
// routine that the host called (or from start-up).
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/args.h"

// Version of this interface. A module exports it (HOST_MODULE_EXPORT) and the
// host refuses to load a module built for another version.
#define HOST_API_VERSION 1

#define HOST_MAX_LINES 256    // nterms never exceeds this
#define HOST_MAX_MODULES 32   // entries of module[]
#define HOST_UIDSIZ 30        // user-id field, terminator included
#define HOST_VDATMP_SIZE 8192 // bytes of the scratch area vdatmp
#define HOST_ACTIVE_CLASS 6   // user.line_class of a line with a caller on it

// ---------------------------------------------------------------- records --

// Bits of user.flags.
#define USR_HOSTBIT1 0x0001   // host-owned; cleared by a module's listing end
#define USR_HOSTBIT2 0x0002   // host-owned; while set, modules ignore typed lines
#define USR_OPERATOR 0x0040   // system operator
#define USR_LIVE_LINE 0x2000  // set by a module while the line is in a live private line
#define USR_INVISIBLE 0x4000  // not shown to other callers

// The host's record of one line.
#pragma pack(push, 1)
struct user {
    uint16_t flags;      // USR_* bits
    int16_t line_class;  // HOST_ACTIVE_CLASS when a caller is on; 0 when free
    int16_t module_no;   // module the line is in (0: the host menu)
    int16_t substate;    // the module's own sub-state for the line
    int16_t channel;     // host channel number of the line (same as channel[])
    uint8_t reserved[22];
};
static_assert(sizeof(user) == 32);

// Bits of account.prefs (byte 208).
#define ACC_ANSI 0x01  // the caller's terminal shows ANSI colour

// The account record of the caller on a line, as stored in accbb.
struct account {
    char userid[HOST_UIDSIZ];  //   0: user-id, key 0 of accbb
    uint16_t created_date;     //  30: host date the account was made
    uint16_t last_date;        //  32: host date of the last logon
    uint16_t last_time;        //  34: host time of the last logon
    uint32_t calls;            //  36: logons so far
    uint8_t reserved[168];     //  40
    uint8_t prefs;             // 208: ACC_* bits
    uint8_t scnwid;            // 209: screen width for this call
    uint8_t scnlen;            // 210: screen length
    uint8_t reserved2;         // 211
    uint8_t age;               // 212
    char sex;                  // 213: 'F' or 'M'; 0 on a free line
    uint8_t reserved3[42];     // 214
};
static_assert(sizeof(account) == 256);
static_assert(offsetof(account, prefs) == 208);
static_assert(offsetof(account, scnwid) == 209);
static_assert(offsetof(account, age) == 212);
static_assert(offsetof(account, sex) == 213);
#pragma pack(pop)

// ---------------------------------------------------------------- modules --

// A module's registration record. Routine slots may be null.
struct module_rec {
    char descrp[25];                          // menu description
    int (*logon)(void);                       // a caller logged on to usrnum; returns 0
    int (*input)(void);                       // a line was typed; 1 stay, 0 back to menu
    void (*status)(int code);                 // a status event (btuinj) for usrnum
    void (*injected)(void);                   // unused by our host
    int (*logoff)(void);                      // unused by our host
    void (*hangup)(void);                     // usrnum hung up
    void (*midnight)(void);                   // unused by our host
    void (*delete_account)(const char* uid);  // an account is being deleted
    void (*shutdown)(void);                   // the host stops
};

// Status codes for btuinj.
#define HOST_STATUS_CYCLE 240  // call the line's module status routine again

extern "C" {

// Loaded modules; module[0] is the host's own menu ("Main Menu").
extern module_rec* module[HOST_MAX_MODULES];
extern int nmods;

int register_module(module_rec* rec);       // returns the module number
const char* gmdnam(const char* mdf_name);   // description from a module definition file
void globalcmd(int (*routine)(void));       // offered every typed line first; 1 = taken
void register_textvar(const char* name, const char* (*routine)(void));

// ------------------------------------------------------------------ lines --

extern int nterms;       // number of lines, at most HOST_MAX_LINES
extern int usrnum;       // current line, -1 none
extern user* usrptr;     // current line's user record
extern account* usaptr;  // current line's account
extern void* vdaptr;     // current line's module area
extern char* vdatmp;     // scratch area of HOST_VDATMP_SIZE bytes
extern int channel[HOST_MAX_LINES];  // host channel number of each line

extern int othusn;       // line found by onsys()
extern user* othusp;
extern account* othuap;

void curusr(int line);        // make line current (usrnum, usrptr, usaptr, vdaptr)
user* usroff(int line);
account* uacoff(int line);
void* vdaoff(int line);       // the line's module area
int onsys(const char* userid);  // 1 when that user-id is on a line (sets othus*)

int haskey(const char* key);  // the current caller holds key; "" is held by all

// ----------------------------------------------------------------- memory --

void* alczer(std::size_t bytes);  // zero-filled, owned by the host until it stops
void dclvda(std::size_t bytes);   // per-line area is at least this large

// --------------------------------------------------------- timers, events --

void rtkick(int seconds, void (*routine)(void));  // one-shot timer
void begin_polling(int line, void (*routine)(void));  // once per host cycle, usrnum = line
void stop_polling(int line);

// Audit trail: a caption and a detail line formatted from typed arguments.
void shocst_v(const char* caption, const char* detail_fmt, const host_arg* args, int nargs);

// ---------------------------------------------------------------- helpers --

int sameas(const char* a, const char* b);   // equal, ignoring case
int sameto(const char* a, const char* b);   // b begins with a, ignoring case
int samein(const char* a, const char* b);   // a occurs in b, ignoring case
char* stzcpy(char* dst, const char* src, std::size_t size);  // at most size-1 chars, terminated
char* skpwht(const char* s);                // first non-blank
char* depad(char* s);                       // remove trailing blanks; returns s

}  // extern "C"

template <class... A>
inline void shocst(const char* caption, const char* detail_fmt, A&&... a) {
    HOST_ARGS(args, a);
    shocst_v(caption, detail_fmt, args, args_n);
}

// A module exports its interface version and its start-up routine
// `_init__<name>`; the host looks for `_api__<name>` before calling it.
#define HOST_MODULE_EXPORT(name)                                                  \
    extern "C" __attribute__((visibility("default"))) const int _api__##name =   \
        HOST_API_VERSION;                                                         \
    extern "C" __attribute__((visibility("default"))) void _init__##name(void)
