// A live private line: the character relay that puts every typed character
// on the partner's screen at once, and the few inputs a live line takes.
#include "private/live_line.h"

#include <cstring>

#include "channels/channel_ref.h"
#include "channels/join.h"
#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/private_line.h"
#include "settings/colours.h"

namespace {

constexpr int CTRL_X = 24;      // types "/line": line mode
constexpr int BACKSPACE = 8;
constexpr int DELETE = 127;     // the backspace key of many terminals
constexpr int CR = 13;
constexpr int FIRST_PRINTABLE = 32;
constexpr const char* LINE_MODE_WORD = "/line";
constexpr const char* ERASE = "\b \b";  // backspace, blank, backspace
constexpr const char* NEW_LINE = "\r\n";

bool uses_ansi(int line) { return (uacoff(line)->prefs & ACC_ANSI) != 0; }

// The sequence of a line's colour choice for entry k (YOURS, THEIRS).
const char* colour_of(int line, int entry) {
    const int32_t viewer = colour_viewer;
    colour_viewer = line;
    const char* seq = viewer_colour(entry);
    colour_viewer = viewer;
    return seq;
}

// A printable character from a typist who did not type last: both screens
// change colour first, the partner's to his THEIRS and the typist's to his
// own YOURS.
void change_typist(int line, int partner) {
    if (partner >= 0 && uses_ansi(partner)) chious(partner, colour_of(partner, CE_THEIRS));
    if (uses_ansi(line)) chious(line, colour_of(line, CE_YOURS));
    line_flags[line] |= LF_LIVE_TYPIST;
    if (partner >= 0) line_flags[partner] &= ~LF_LIVE_TYPIST;
}

// The partner of a live line, or -1 when the line has none.
int partner_of(int line) {
    const int p = chat_area_of(line)->line_partner;
    return p >= 0 && p < nterms ? p : -1;
}

// One input of a live line and what it does.
struct live_input {
    const char* word;  // first word, compared ignoring case
    bool digit;        // the word must be directly followed by a digit
    void (*run)(void);
};

void join_logon_channel(void) { join_channel(current_area()->profile.logon_channel); }
void join_by_number(void) { join_channel(typed_channel_number(margv[0] + 2)); }
void join_by_name(void) { join_channel(-1); }
void line_mode(void) { switch_to_line_mode(usrnum); }

const live_input LIVE_INPUTS[] = {
    {"x", false, join_logon_channel},
    {"/t", true, join_by_number},
    {"/join", false, join_by_name},
    {LINE_MODE_WORD, false, line_mode},
};

bool input_matches(const live_input& in, const char* w) {
    if (!in.digit) return sameas(in.word, w) != 0;
    const std::size_t n = std::strlen(in.word);
    return sameto(in.word, w) != 0 && w[n] >= '0' && w[n] <= '9';
}

}  // namespace

int relay_live_char(int line, int ch) {
    const int c = ch & eurmsk;
    const int partner = partner_of(line);
    if (c == CTRL_X) {
        btucli(line);
        for (const char* p = LINE_MODE_WORD; *p != '\0'; ++p) chiinp(line, *p);
        return CR;  // completes the input line "/line"
    }
    if (c == BACKSPACE || c == DELETE) {
        if (partner >= 0) chious(partner, ERASE);
        return c;
    }
    if (c == CR) {
        if (partner >= 0) chious(partner, NEW_LINE);
        return CR;
    }
    if (c < FIRST_PRINTABLE) return 0;
    if ((line_flags[line] & LF_LIVE_TYPIST) == 0) change_typist(line, partner);
    if (partner >= 0) chiout(partner, c);
    return c;
}

// A line completed in a live line: its characters have reached the partner
// already, so only the inputs above do anything.
int live_line_input(void) {
    if (margc == 0) return 1;
    for (const live_input& in : LIVE_INPUTS) {
        if (input_matches(in, margv[0])) {
            in.run();
            break;
        }
    }
    return 1;
}
