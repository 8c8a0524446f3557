// The sysop configuration record: one 1028-byte record of the host's generic
// database under the key "Sysop" + "MURMELAN", held in memory for the whole
// run (the module-wide `config`, frame/module_state.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/export.h"

constexpr unsigned CONFIG_REC_SIZE = 1028;  // stored length of config_rec
constexpr int CONFIG_KEY_SIZE = 16;         // width of every key and command-word field
constexpr int DIRTY_WORDS = 10;             // entries of dirty_words
constexpr int DIRTY_WORD_SIZE = 16;         // width of one dirty word
constexpr int COLOR_ENTRIES = 20;           // entries of def_colors (and of a profile's colors)

// Bits of config_rec.flags.
constexpr uint16_t CFG_LOGGING = 0x0001;  // LOGGING: keep the chat log directory
constexpr uint16_t CFG_ENBLTIM = 0x0002;  // demo users' time limit is enforced

#pragma pack(push, 1)
struct config_rec {
    char userid[30];                            //    0: "Sysop", first part of the database key
    char modname[25];                           //   30: "MURMELAN", second part of the key
    uint8_t reserved1[15];                      //   55
    uint16_t flags;                             //   70: CFG_* bits
    char syskey[CONFIG_KEY_SIZE];               //   72: key of chat sysops (class 2), upper case
    char nmlkey[CONFIG_KEY_SIZE];               //   88: key of normal users (class 1), upper case
    char idtkey[CONFIG_KEY_SIZE];               //  104: holders (without syskey) may not enter
    char glocmd[CONFIG_KEY_SIZE];               //  120: global who-is-chatting word, lower case
    char left_bracket[3];                       //  136: by class, written before a speaker's name
    char right_bracket[3];                      //  139: by class, written after it
    uint8_t caret_limit[3];                     //  142: by class, carets per line turned into line breaks
    uint8_t flood_limit[3];                     //  145: by class, counted units allowed between ticks
    int16_t dmotim;                             //  148: seconds a demo user may chat (CFG_ENBLTIM)
    char chxcmd[CONFIG_KEY_SIZE];               //  150: global female-listing word, lower case
    char guycmd[CONFIG_KEY_SIZE];               //  166: global male-listing word, lower case
    uint8_t reserved2[2];                       //  182
    char def_entcmd[10];                        //  184: enter command of a new profile
    char def_hello[60];                         //  194: hello text of a new profile
    char def_byebye[60];                        //  254: byebye text of a new profile
    char def_prompt[30];                        //  314: prompt of a new profile
    uint8_t def_lgnchn;                         //  344: logon channel slot of a new profile
    uint8_t reserved3;                          //  345
    uint16_t def_prefs;                         //  346: preference bits (PREF_*) of a new profile
    char nd_key[CONFIG_KEY_SIZE];               //  348: holders are exempt from the dirty-word filter
    char dirty_words[DIRTY_WORDS][DIRTY_WORD_SIZE];  //  364: D0..D9
    uint8_t def_colors[COLOR_ENTRIES];          //  524: colour numbers of a new profile
    char gakey[CONFIG_KEY_SIZE];                //  544: key needed for "ga"
    uint8_t reserved4[468];                     //  560: up to 1028
};
#pragma pack(pop)

static_assert(sizeof(config_rec) == CONFIG_REC_SIZE);
static_assert(offsetof(config_rec, userid) == 0);
static_assert(offsetof(config_rec, modname) == 30);
static_assert(offsetof(config_rec, reserved1) == 55);
static_assert(offsetof(config_rec, flags) == 70);
static_assert(offsetof(config_rec, syskey) == 72);
static_assert(offsetof(config_rec, nmlkey) == 88);
static_assert(offsetof(config_rec, idtkey) == 104);
static_assert(offsetof(config_rec, glocmd) == 120);
static_assert(offsetof(config_rec, left_bracket) == 136);
static_assert(offsetof(config_rec, right_bracket) == 139);
static_assert(offsetof(config_rec, caret_limit) == 142);
static_assert(offsetof(config_rec, flood_limit) == 145);
static_assert(offsetof(config_rec, dmotim) == 148);
static_assert(offsetof(config_rec, chxcmd) == 150);
static_assert(offsetof(config_rec, guycmd) == 166);
static_assert(offsetof(config_rec, reserved2) == 182);
static_assert(offsetof(config_rec, def_entcmd) == 184);
static_assert(offsetof(config_rec, def_hello) == 194);
static_assert(offsetof(config_rec, def_byebye) == 254);
static_assert(offsetof(config_rec, def_prompt) == 314);
static_assert(offsetof(config_rec, def_lgnchn) == 344);
static_assert(offsetof(config_rec, reserved3) == 345);
static_assert(offsetof(config_rec, def_prefs) == 346);
static_assert(offsetof(config_rec, nd_key) == 348);
static_assert(offsetof(config_rec, dirty_words) == 364);
static_assert(offsetof(config_rec, def_colors) == 524);
static_assert(offsetof(config_rec, gakey) == 544);
static_assert(offsetof(config_rec, reserved4) == 560);

// Default values of a first start.
constexpr uint16_t CFG_DEFAULT_FLAGS = CFG_ENBLTIM;
constexpr uint16_t CFG_DEFAULT_PREFS = 0x017D;  // DBLSPC OKCHAT ECHOON BEEPPR ACTION EXTCLR LONLOF
constexpr int16_t CFG_DEFAULT_DMOTIM = 300;
constexpr uint8_t CFG_DEFAULT_COLORS[COLOR_ENTRIES] = {3, 10, 11, 14, 14, 4, 15, 4, 15, 8,
                                                       7, 4,  14, 11, 10, 15, 15, 15, 15, 15};

// Database key of the record.
inline constexpr const char* CONFIG_USERID = "Sysop";
inline constexpr const char* CONFIG_MODNAME = "MURMELAN";

// Clears rec and fills in the key and every default of a first start.
void config_defaults(config_rec* rec);

// Reads the stored record into `config`, or installs and stores the
// defaults when there is none. Returns 1 when a stored record was read.
extern "C" MURM_VISIBLE int config_load(void);

// Rewrites the stored record from `config`. Returns 1 when written, 0 when
// the record is gone (nothing is written then; memory keeps the changes),
// -1 when the rewrite failed (memory keeps the changes; the audit trail says so).
extern "C" MURM_VISIBLE int config_save(void);
