// Every module-wide variable of Murmelan, in one place. Start-up resets all
// of them (reset_module_state) before it builds them again, because a host
// may stop and start again in the same process and call start-up anew.
// All of them are visible by name in the loaded module, for tests.
#pragma once

#include <cstdint>

#include "bulletins/board_rec.h"
#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "frame/export.h"
#include "host/host.h"

// Bits of module_flags.
constexpr uint8_t MF_LOCKED = 0x04;            // chat locked against demo users ("/lock")
constexpr uint8_t MF_OWN_TYPING = 0x08;        // the module installs its own typing keys
constexpr uint8_t MF_HOTKEYS_SEARCHED = 0x10;  // the sibling hot-key module was looked for

// Sizes of the module-wide tables.
constexpr int DEPARTURE_SLOTS = 20;     // entries of departure_list, newest first
constexpr int ACTION_NAME_SIZE = 9;     // one action name, terminator included
constexpr int ACTION_NAME_SLOTS = 257;  // 0..255 names, 256 scratch for the sort
constexpr int XLT_LINES = 300;          // entries of xlt_lines
constexpr int XLT_LINE_SIZE = 70;       // one translation line, terminator included
constexpr int ESC_TEXT_SIZE = 256;      // copy of message-file option 136
constexpr int MEMBER_PAD_SIZE = 255;    // member listing column padding
constexpr int PARTIAL_LINE_SIZE = 257;  // Ctrl-R scratch of the typing keys

// Audit detail of the module's administrative entries.
inline constexpr const char* MURM_AUDIT_DETAIL = "Murmelan! 2.6";

#pragma pack(push, 1)
// One recent departure ("/sp"); free while handle is empty.
struct departure_entry {
    char userid[30];   //   0: the caller's user-id
    char handle[256];  //  30: his handle, colours included
    uint16_t time;     // 286: host time of the departure
    uint16_t date;     // 288: host date
};
#pragma pack(pop)
static_assert(sizeof(departure_entry) == 290);

// ------------------------------------------------------------ registration, files
extern MURM_VISIBLE module_rec chat_module;     // the record registered with the host
extern MURM_VISIBLE int module_number;          // result of register_module; a line is here when its module_no equals it
extern MURM_VISIBLE host_msgfile* msg_file;     // MURMELAN.MCV; select with setmbk before formatting
extern MURM_VISIBLE host_dfafile* profile_file; // MURMELAN.DAT, profiles (maximum record 5005)
extern MURM_VISIBLE host_dfafile* board_file;   // MURMBB.DAT, channels, boards, bulletins (maximum 1022)
extern MURM_VISIBLE host_dfafile* action_file;  // MURMACT.DAT, actions (maximum 333)

// ------------------------------------------------------------------ settings
extern MURM_VISIBLE config_rec config;          // the sysop configuration, as stored in genbb
extern MURM_VISIBLE uint8_t module_flags;       // MF_* bits; all clear after start-up
extern MURM_VISIBLE char esc_text[ESC_TEXT_SIZE];  // option 136: shown when ESC drops a half-typed line

// ------------------------------------------------------- tables (alczer at start-up)
extern MURM_VISIBLE uint32_t* line_flags;       // nterms words of LF_* bits
extern MURM_VISIBLE channel_rec* channel_table; // CHANNEL_SLOTS channels
extern MURM_VISIBLE board_rec* board_table;     // BOARD_SLOTS boards, slot n = letter 'A' + n
extern MURM_VISIBLE departure_entry* departure_list;  // DEPARTURE_SLOTS recent departures
extern MURM_VISIBLE char (*action_names)[ACTION_NAME_SIZE];  // ACTION_NAME_SLOTS sorted action names
extern MURM_VISIBLE uint8_t action_count;       // used slots of action_names (at most 255)
extern MURM_VISIBLE char (*xlt_lines)[XLT_LINE_SIZE];  // XLT_LINES translation lines; first empty one ends it

// ------------------------------------------------------------ running state
extern MURM_VISIBLE uint8_t tick_step;          // periodic tick's step: 0 first, then 1..15 cyclically
extern MURM_VISIBLE int32_t colour_viewer;      // line whose colours the colour variables render
extern MURM_VISIBLE int32_t total_words;        // words typed at command level, all callers
extern MURM_VISIBLE int32_t total_talk_words;   // words sent as channel talk
extern MURM_VISIBLE int32_t total_chars;        // characters typed
extern MURM_VISIBLE int32_t total_privates;     // private messages sent
extern MURM_VISIBLE char member_pad[MEMBER_PAD_SIZE];      // blanks lining up the member listing
extern MURM_VISIBLE char partial_line[PARTIAL_LINE_SIZE];  // partial input line for Ctrl-R

// Identity of what a permanent channel or board slot holds: bumped each time
// the slot is freed or taken, so a form opened on one channel or board can
// tell at its end whether the slot still holds it.
extern MURM_VISIBLE uint32_t channel_generation[FIRST_TEMP_CHANNEL];  // permanent slots 0..20
extern MURM_VISIBLE uint32_t board_generation[BOARD_SLOTS];
// Per line: the generation of the slot its channel or board form was opened on.
extern MURM_VISIBLE uint32_t editor_generation[HOST_MAX_LINES];
// Per line: seconds in chat during this call, counted by the tick beside the
// area's 16-bit secs_in_chat (which wraps after about 18 hours and serves the
// demo limit); "/q" and "/st" show its minutes. Cleared at each logon.
extern MURM_VISIBLE uint32_t call_seconds[HOST_MAX_LINES];

// Sets every variable above to its state before start-up (tables null).
void reset_module_state(void);
