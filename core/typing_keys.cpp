// The typing keys: the character interceptor of a caller in chat. TAB and the
// back-quote pick a colour (previewed at the cursor), which goes into the line
// as a hidden ANSI sequence ahead of the next printable character; Backspace
// takes such a sequence out together with the character before it; Ctrl-R
// shows the half-typed line again; ESC drops it; a blank that starts a line is
// kept as "_" (the talk path turns it back); other control bytes and bytes
// above 126 never reach the input.
#include "core/typing_keys.h"

#include <cstring>

#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/colours.h"

namespace {

constexpr int KEY_BACKSPACE = 8;
constexpr int KEY_TAB = 9;
constexpr int KEY_ENTER = 13;
constexpr int KEY_CTRL_R = 18;
constexpr int KEY_ESC = 27;
constexpr int KEY_BACKQUOTE = 96;
constexpr int FIRST_PRINTABLE = 32;
constexpr int LAST_PRINTABLE = 126;
constexpr int DROP = 0;                     // the interceptor's "swallow it"

constexpr int PICKS = 15;                   // picks 1..15 index colour_name_codes
constexpr int CODE_LENGTH = 7;              // "\x1b[n;nnm" of every pick
constexpr int CODE_AT_START = CODE_LENGTH + 1;  // a code that opens the line, and its character
constexpr int LINE_ROOM = HOST_INPSIZ - 1;  // longest input line in chat
constexpr char BLANK_MARK = '_';            // a leading blank, as the talk path expects it

constexpr const char* ERASE_PREVIEW = "\x1b[K";
constexpr const char* SAVE_CURSOR = "\x1b[s";
constexpr const char* RESTORE_CURSOR = "\x1b[u";
constexpr const char* NEW_LINE = "\r\n";
constexpr const char* AFTER_ESC_TEXT = "\x1b[0;37m\r\n\r\n";

// Enter and ESC: the next line starts without colours.
void reset_line(int line, chat_area* a) {
    line_flags[line] &= ~LF_COLOUR_PICK;
    a->colour_pick = 0;
    a->colour_count = 0;
}

int on_backspace(int line, chat_area* a) {
    const int len = btuibw(line);
    const int n = a->colour_count;
    if (n > 0 && n <= COLOUR_MARKS && (len == a->colour_marks[n - 1] || len == CODE_AT_START)) {
        a->colour_count = static_cast<uint8_t>(n - 1);
        for (int i = 0; i < CODE_LENGTH; ++i) chiinp(line, KEY_BACKSPACE);
    }
    return KEY_BACKSPACE;  // the caller's own Backspace takes the character before
}

// TAB steps forward through the picks, the back-quote backwards; both show
// the pick at the cursor without moving it.
int pick_colour(int line, chat_area* a, bool forward) {
    if (a->colour_count >= COLOUR_MARKS) return DROP;  // this line holds all it may
    int pick = a->colour_pick <= PICKS ? a->colour_pick : 0;
    if (forward) pick = pick % PICKS + 1;
    else pick = pick <= 1 ? PICKS : pick - 1;
    a->colour_pick = static_cast<uint8_t>(pick);
    chious(line, SAVE_CURSOR);
    chious(line, colour_name_codes[pick]);
    chious(line, RESTORE_CURSOR);
    line_flags[line] |= LF_COLOUR_PICK;
    return DROP;
}

int on_tab(int line, chat_area* a) { return pick_colour(line, a, true); }
int on_backquote(int line, chat_area* a) { return pick_colour(line, a, false); }

int on_ctrl_r(int line, chat_area*) {
    if (btuibw(line) > 0 && btuinp(line, partial_line) == -1) {
        chious(line, NEW_LINE);
        chious(line, partial_line);
    }
    return DROP;
}

int on_esc(int line, chat_area* a) {
    if (btuibw(line) == 0) return DROP;
    btucli(line);
    chious(line, NEW_LINE);
    chious(line, esc_text);
    chious(line, AFTER_ESC_TEXT);
    reset_line(line, a);
    return DROP;
}

int on_enter(int line, chat_area* a) {
    reset_line(line, a);
    return KEY_ENTER;
}

// The picked colour goes in ahead of the character, unless the sequence and
// the character would not both fit: a cut sequence would garble the line.
void insert_pick(int line, chat_area* a) {
    line_flags[line] &= ~LF_COLOUR_PICK;
    const int pick = a->colour_pick;
    if (pick < 1 || pick > PICKS || a->colour_count >= COLOUR_MARKS) return;
    if (btuibw(line) + CODE_AT_START > LINE_ROOM) return;
    const char* code = colour_name_codes[pick];
    for (int i = 0; i < CODE_LENGTH; ++i) chiinp(line, static_cast<unsigned char>(code[i]));
    a->colour_marks[a->colour_count] = static_cast<uint8_t>(btuibw(line));
    ++a->colour_count;
}

int on_printable(int line, chat_area* a, int ch) {
    if ((line_flags[line] & LF_COLOUR_PICK) != 0) insert_pick(line, a);
    if (ch == ' ' && btuibw(line) == 0) {
        chiinp(line, BLANK_MARK);
        chious(line, " ");  // the caller sees the blank he typed
        return DROP;
    }
    return ch;
}

struct key_rule {
    int key;
    int (*handle)(int line, chat_area* a);
};

const key_rule KEYS[] = {
    {KEY_BACKSPACE, on_backspace}, {KEY_TAB, on_tab},   {KEY_BACKQUOTE, on_backquote},
    {KEY_CTRL_R, on_ctrl_r},       {KEY_ESC, on_esc},   {KEY_ENTER, on_enter},
};

}  // namespace

int typing_keys(int line, int ch) {
    if (line < 0 || line >= nterms || line_flags == nullptr) return ch;
    chat_area* a = chat_area_of(line);
    const int c = ch & 0xFF;
    if ((line_flags[line] & LF_COLOUR_PICK) != 0) chious(line, ERASE_PREVIEW);
    for (const key_rule& k : KEYS) {
        if (k.key == c) return k.handle(line, a);
    }
    if (c < FIRST_PRINTABLE || c > LAST_PRINTABLE) return DROP;
    return on_printable(line, a, c);
}
