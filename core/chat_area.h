// The per-line chat area (its head is the profile stored in MURMELAN.DAT),
// the per-line flag bits, line and channel sets, and the small routines that
// derive, check and store the texts held in the area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "frame/export.h"

// ------------------------------------------------------------ line / channel sets

// 256 bits in eight 32-bit words: member n is bit (n mod 32) of word (n div 32).
// Used for lines (squelched, ignored, invited) and for channel slots (watched).
#pragma pack(push, 1)
struct bit_set256 {
    uint32_t words[8];  // member n: words[n >> 5] bit (n & 31)
};
#pragma pack(pop)
static_assert(sizeof(bit_set256) == 32);

using line_set = bit_set256;
using channel_set = bit_set256;

// Members outside 0..255 are never members; adding or removing one does nothing.
inline void set_add(bit_set256& s, int n) {
    if (n >= 0 && n < 256) s.words[n >> 5] |= (uint32_t{1} << (n & 31));
}
inline void set_remove(bit_set256& s, int n) {
    if (n >= 0 && n < 256) s.words[n >> 5] &= ~(uint32_t{1} << (n & 31));
}
inline bool set_has(const bit_set256& s, int n) {
    return n >= 0 && n < 256 && (s.words[n >> 5] & (uint32_t{1} << (n & 31))) != 0;
}
// By index: sets sit at odd offsets inside packed records, so no reference
// to a word may be formed.
inline void set_clear_all(bit_set256& s) {
    for (int i = 0; i < 8; ++i) s.words[i] = 0;
}

// ------------------------------------------------------------------- constants

// user_class: decided at every entry.
constexpr uint8_t UC_DEMO = 0;    // holds neither syskey nor nmlkey
constexpr uint8_t UC_NORMAL = 1;  // holds nmlkey
constexpr uint8_t UC_SYSOP = 2;   // holds syskey (chat sysop)

// The module's sub-states (the host user record's state word).
constexpr int SS_ENTERING = 0;             // entering; the host sets it on selection
constexpr int SS_LISTING = 1;              // member listing in progress
constexpr int SS_PUT_OUT = 99;             // put out; the next line leaves the module
constexpr int SS_ACTION_EDITOR_FIRST = 100;  // action editor states, first ..
constexpr int SS_ACTION_EDITOR_LAST = 199;   // .. and last routed to it
constexpr int SS_LIVE_LINE = 999;          // live private line
constexpr int SS_CHAT = 1000;              // command level (the chat prompt)

// cur_channel beyond the channel slots: a private place of another line.
constexpr int PRIVATE_ROOM_BASE = 1000;  // 1000 + n: private room of line n
constexpr int LIVE_LINE_BASE = 2000;     // 2000 + n: live private line accepted by line n

// Bits of user_profile.prefs (the preference form's fields).
constexpr uint16_t PREF_DBLSPC = 0x0001;  // blank line before every delivered message
constexpr uint16_t PREF_OKCHAT = 0x0004;  // accepts private-line requests
constexpr uint16_t PREF_ECHOON = 0x0008;  // sees his own talk
constexpr uint16_t PREF_BEEPPR = 0x0010;  // beep before a private message
constexpr uint16_t PREF_ACTION = 0x0020;  // performs and receives actions
constexpr uint16_t PREF_EXTCLR = 0x0040;  // sees other callers' handles in their colours
constexpr uint16_t PREF_LINNUM = 0x0080;  // sees line numbers
constexpr uint16_t PREF_LONLOF = 0x0100;  // receives arrival and departure notices

// Bits of line_flags[line] (module-wide; the whole word is cleared at logon).
constexpr uint32_t LF_IN_CHAT = 0x0001;       // in chat, or a demo user who saw the time notice
constexpr uint32_t LF_LEFT = 0x0002;          // left chat a moment ago (tick clears it)
constexpr uint32_t LF_ZAPPED = 0x0004;        // zapped: refused at entry (tick clears it)
constexpr uint32_t LF_KICKED = 0x0008;        // kicked: departure adds a notice
constexpr uint32_t LF_DIRTY = 0x0010;         // put out by the dirty-word filter
constexpr uint32_t LF_TIME_UP = 0x0020;       // demo time used up on this logon
constexpr uint32_t LF_LIVE_TYPIST = 0x0040;   // typed last in its live private line
constexpr uint32_t LF_LISTING_FLAG = 0x0080;  // host flag seen when the member listing began
constexpr uint32_t LF_JAILED = 0x0100;        // jailed
constexpr uint32_t LF_AFK = 0x0200;           // away from the keyboard
constexpr uint32_t LF_AFK_RETURNED = 0x0400;  // came back from away lately; no second announcement
constexpr uint32_t LF_AUTOREAD = 0x0800;      // an empty line reads the next bulletin
constexpr uint32_t LF_COLOUR_PICK = 0x1000;   // a picked colour goes in before the next character
constexpr uint32_t LF_PROFILE_UNSTORED = 0x2000;  // the profile could not be stored at entry: not written back this visit

// Sizes.
constexpr int BOARDS = 26;            // entries of board_lastread
constexpr int SLOT_TEXT_MAX = 4000;   // characters of the message slot
constexpr int AWAY_TEXT_SIZE = 250;   // away_text: first bytes of form_area
constexpr int FORM_AREA_SIZE = 4096;  // answer area handed to fsdapr
constexpr int HANDLE_VISIBLE_MAX = 29;  // visible characters of a handle
constexpr int COLOUR_MARKS = 21;      // colour codes one typed line may hold

// ---------------------------------------------------------------- user_profile

#pragma pack(push, 1)
// The persisted head of chat_area; key 0 of MURMELAN.DAT is userid.
struct user_profile {
    char userid[30];                //    0: host user-id
    char handle[256];               //   30: name shown in chat; colour sequences + at most 29 visible
    char hello[60];                 //  286: arrival text
    char byebye[60];                //  346: departure text
    uint16_t prefs;                 //  406: PREF_* bits
    uint8_t logon_channel;          //  408: slot joined at entry
    uint8_t reserved1[3];           //  409
    channel_set watched_channels;   //  412: channels whose talk he also receives
    uint16_t last_date;             //  444: host date of the last entry or departure
    uint16_t last_time;             //  446: host time of the same
    char profile_text[256];         //  448: text set with "/aut"
    uint8_t colors[20];             //  704: colour numbers; 0..14 the colour form's fields
    int16_t board_lastread[BOARDS]; //  724: per board, first unread bulletin number
    char enter_cmd[10];             //  776: line run for an empty input line
    char prompt[30];                //  786: prompt re-shown after output
    int32_t stat_words;             //  816: words typed in chat, all visits
    int32_t stat_talk_words;        //  820: words sent as channel talk
    int32_t stat_chars;             //  824: characters typed in chat
    int32_t stat_privates;          //  828: private messages sent
    uint32_t stat_seconds;          //  832: seconds in chat, counted by the tick
    uint8_t reserved2[167];         //  836
    char slot_text[SLOT_TEXT_MAX + 1];  // 1003: personal message slot
};

// One line's area. Only lines with in_chat_or_live() have meaningful contents.
struct chat_area {
    user_profile profile;           //     0: persisted part
    char name_pad[30];              //  5004: blanks padding the visible handle to 30 columns
    char plain_handle[30];          //  5034: handle without colour sequences
    int16_t line_no;                //  5064: host channel number of the line (#nn)
    uint8_t user_class;             //  5066: UC_*
    int16_t cur_board;              //  5067: board the reading commands work on
    int16_t cur_channel;            //  5069: slot, or PRIVATE_ROOM_BASE / LIVE_LINE_BASE + line
    int16_t cur_msg;                //  5071: one more than the last bulletin shown, 0 none
    int16_t last_private_to;        //  5073: line last sent a private message, -1 none
    uint16_t secs_in_chat;          //  5075: seconds in chat this call (tick)
    int16_t line_request;           //  5077: line asked for a private line, -1 none
    int16_t line_partner;           //  5079: private line partner, -1 none
    line_set squelched;             //  5081: lines whose private messages he refuses
    line_set ignored;               //  5113: lines whose talk and actions he does not receive
    uint8_t flood_count;            //  5145: units typed since the last tick
    uint8_t colour_pick;            //  5146: colour picked with the typing keys, 0 none
    uint8_t colour_marks[COLOUR_MARKS]; // 5147: input length after each inserted colour code
    uint8_t colour_count;           //  5168: colour codes in the line being typed
    int32_t list_pos;               //  5169: member listing position
    int16_t delete_next;            //  5173: next bulletin to delete (board deletion)
    uint8_t delete_board;           //  5175: board being deleted
    union {
        uint8_t editor_slot;        //  5176: slot a form edits (100 = new) or form context
        char action_old_name[10];   //  5176: action editor: the name before the edit
    };
    char form_area[FORM_AREA_SIZE]; //  5186: form answers / editor title; else away_text
    uint8_t reserved_tail[4354];    //  9282: up to the declared area size
};
#pragma pack(pop)

constexpr unsigned PROFILE_SIZE = 5004;       // bytes of user_profile
constexpr unsigned CHAT_AREA_SIZE = 13636;    // bytes declared with dclvda
constexpr unsigned PROFILE_FIXED_PART = 1003; // record bytes ahead of slot_text
constexpr unsigned PROFILE_MIN_RECORD = 1004; // record with an empty slot
constexpr unsigned PROFILE_MAX_RECORD = 5005; // MURMELAN.DAT maximum record length

static_assert(sizeof(user_profile) == PROFILE_SIZE);
static_assert(offsetof(user_profile, userid) == 0);
static_assert(offsetof(user_profile, handle) == 30);
static_assert(offsetof(user_profile, hello) == 286);
static_assert(offsetof(user_profile, byebye) == 346);
static_assert(offsetof(user_profile, prefs) == 406);
static_assert(offsetof(user_profile, logon_channel) == 408);
static_assert(offsetof(user_profile, reserved1) == 409);
static_assert(offsetof(user_profile, watched_channels) == 412);
static_assert(offsetof(user_profile, last_date) == 444);
static_assert(offsetof(user_profile, last_time) == 446);
static_assert(offsetof(user_profile, profile_text) == 448);
static_assert(offsetof(user_profile, colors) == 704);
static_assert(offsetof(user_profile, board_lastread) == 724);
static_assert(offsetof(user_profile, enter_cmd) == 776);
static_assert(offsetof(user_profile, prompt) == 786);
static_assert(offsetof(user_profile, stat_words) == 816);
static_assert(offsetof(user_profile, stat_talk_words) == 820);
static_assert(offsetof(user_profile, stat_chars) == 824);
static_assert(offsetof(user_profile, stat_privates) == 828);
static_assert(offsetof(user_profile, stat_seconds) == 832);
static_assert(offsetof(user_profile, reserved2) == 836);
static_assert(offsetof(user_profile, slot_text) == PROFILE_FIXED_PART);

static_assert(sizeof(chat_area) == CHAT_AREA_SIZE);
static_assert(offsetof(chat_area, profile) == 0);
static_assert(offsetof(chat_area, name_pad) == 5004);
static_assert(offsetof(chat_area, plain_handle) == 5034);
static_assert(offsetof(chat_area, line_no) == 5064);
static_assert(offsetof(chat_area, user_class) == 5066);
static_assert(offsetof(chat_area, cur_board) == 5067);
static_assert(offsetof(chat_area, cur_channel) == 5069);
static_assert(offsetof(chat_area, cur_msg) == 5071);
static_assert(offsetof(chat_area, last_private_to) == 5073);
static_assert(offsetof(chat_area, secs_in_chat) == 5075);
static_assert(offsetof(chat_area, line_request) == 5077);
static_assert(offsetof(chat_area, line_partner) == 5079);
static_assert(offsetof(chat_area, squelched) == 5081);
static_assert(offsetof(chat_area, ignored) == 5113);
static_assert(offsetof(chat_area, flood_count) == 5145);
static_assert(offsetof(chat_area, colour_pick) == 5146);
static_assert(offsetof(chat_area, colour_marks) == 5147);
static_assert(offsetof(chat_area, colour_count) == 5168);
static_assert(offsetof(chat_area, list_pos) == 5169);
static_assert(offsetof(chat_area, delete_next) == 5173);
static_assert(offsetof(chat_area, delete_board) == 5175);
static_assert(offsetof(chat_area, editor_slot) == 5176);
static_assert(offsetof(chat_area, action_old_name) == 5176);
static_assert(offsetof(chat_area, form_area) == 5186);
static_assert(offsetof(chat_area, reserved_tail) == 9282);

// ------------------------------------------------------------------- accessors

chat_area* chat_area_of(int line);  // line's area (host vdaoff)
chat_area* current_area(void);      // the current line's area (host vdaptr)

// The caller's class as an index into the configuration's per-class tables
// (brackets, caret and flood limits); a class above UC_SYSOP counts as a sysop.
inline uint8_t class_index(const chat_area* a) { return a->user_class <= UC_SYSOP ? a->user_class : UC_SYSOP; }

// away_text lives in the first bytes of form_area while no form is open.
inline char* away_text(chat_area* a) { return a->form_area; }

// 1 when the line is in this module at the chat prompt (sub-state >= 1000).
int in_chat(int line);
// 1 when in this module at sub-state >= 999: the chat prompt or a live private line.
int in_chat_or_live(int line);

// ------------------------------------------------------------------ text routines

// Characters that colour sequences take: each ESC up to and including the
// next 'm'; a sequence running to the end of the text counts one more.
int colour_code_length(const char* text);
// Copies src without colour sequences (an unterminated one drops the rest);
// the result is cut to fit dst_size bytes, terminator included.
void strip_colour(const char* src, char* dst, std::size_t dst_size);
// As strip_colour, and also drops every byte outside 32..126.
void plain_text(const char* src, char* dst, std::size_t dst_size);
int has_control_chars(const char* text);  // any byte below 32
int has_high_chars(const char* text);     // any byte above 126, or a bell (7)

// The handle as set_handle stores it: name cut to HANDLE_VISIBLE_MAX visible
// characters (colour sequences not counted), in dst of sizeof(user_profile::handle).
void cut_handle(const char* name, char* dst);
// Stores a handle and derives name_pad and plain_handle from it.
void set_handle(int line, const char* name);
void set_area_handle(chat_area* area, const char* name);  // the same, on an area

// Turns up to the current caller's caret limit of '^' into "\r " in the host's
// input line, from `text` (a point inside `input`) on; re-parses the line.
extern "C" MURM_VISIBLE void expand_carets(char* text);
// The same on any line buffer of HOST_INPSIZ bytes; returns the carets converted.
int expand_carets_in(char* line, char* text, int limit);

// ----------------------------------------------------------- MURMELAN.DAT records
// (The routines with C names are visible in the loaded module for tests.)

// Record length of a profile: the fixed part, the slot text and its terminator.
unsigned profile_record_length(const user_profile* p);
// Fills p from a stored record of len bytes. A short record is read as far as
// it goes: missing bytes are zero, the slot text ends where the record ends.
// Every text field comes out terminated.
void load_profile_record(user_profile* p, const void* rec, unsigned len);
// Reads the profile stored under userid into p; 1 found, 0 not (p unchanged).
extern "C" MURM_VISIBLE int read_profile(const char* userid, user_profile* p);
// Reads the first stored profile whose user-id is equal to or sorts after
// text into p; 1 when there is one and its user-id begins with text (ignoring
// case), else 0. Looks up members by the first letters of their user-ids.
int find_profile_by_prefix(const char* text, user_profile* p);
// Rewrites the current caller's stored record from his area when he is not a
// demo user and the record exists; a missing record is not created. Nothing
// is written in a visit whose profile could not be stored at entry. A
// rewrite that fails is written to the audit trail. Returns 1 when the
// record was rewritten, 0 when there is none to write (a demo user, or a
// record gone meanwhile), -1 when the profile is not stored (that visit, or
// a failed rewrite).
extern "C" MURM_VISIBLE int save_profile(void);
// After a change of the caller's own profile was confirmed to him: the
// profile is stored at once, and when it is not (save_profile < 0) he is
// told that the change is in effect but could not be stored.
void store_profile_change(void);
