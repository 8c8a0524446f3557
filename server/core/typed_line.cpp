// The half-typed line: when other output reaches a caller who is typing
// (character mode, our echo), his row is cleared, the output written, and
// his prompt and typing redrawn after it exactly as they looked, colour
// picks included, with the cursor at their end. The host keeps the bytes
// of the caller's current row as they were sent, so a redraw replays them
// (the prompt, the echo, a colour preview and its erasure) instead of
// guessing how the input buffer looks. A row longer than his screen is
// wide wraps onto the rows below: the host follows his cursor over the
// bytes as a terminal does, so the clear starts at the row's first screen
// row.
#include <algorithm>
#include <string>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr std::size_t kRowMax = 2048;       // row bytes kept; past that the input is redrawn bare
constexpr const char* kFreshRow = "\r\n";  // without ANSI: the output starts below
constexpr int kParamMax = 9999;            // a control sequence's number stops growing here

bool ansi(const Line& ln) { return (ln.acc.prefs & ACC_ANSI) != 0; }

// The caller's screen width now (his terminal's report, kept in his account).
int screen_width(const Line& ln) { return ln.acc.scnwid != 0 ? ln.acc.scnwid : 80; }

// To column 0 of the row's first screen row, then erase from there to the
// end of the screen.
std::string clear_row(int up) {
    std::string s = "\r";
    if (up > 0) s += "\x1b[" + std::to_string(up) + "A";
    return s + "\x1b[J";
}

// A control sequence's final byte: the cursor moves it makes (colours,
// erasures and the rest move nothing).
void control(RowCursor& cur, unsigned char final) {
    const int n = std::max(cur.param, 1);
    switch (final) {
        case 'A': cur.down = std::max(cur.down - n, 0); break;
        case 'B': cur.down = std::min(cur.down + n, cur.deepest); break;
        case 'C': cur.col = std::min(cur.col + n, cur.width - 1); break;
        case 'D': cur.col = std::max(cur.col - n, 0); break;
        case 'G': cur.col = std::min(n - 1, cur.width - 1); break;
        case 's':
            cur.saved_col = cur.col, cur.saved_down = cur.down, cur.saved_deepest = cur.deepest;
            return;
        case 'u':
            // The saved place is a place on the screen: rows the screen
            // scrolled since (a colour preview past the edge) take it down.
            // A wrap that was due then is not due after it.
            cur.col = cur.saved_col;
            cur.down = std::min(cur.saved_down + (cur.deepest - cur.saved_deepest), cur.deepest);
            break;
        default: return;
    }
    cur.wrap_due = false;
}

// Screen rows the cursor stands below the row's first. After a width
// change mid-row terminals differ: some leave what they drew where it was
// (the rows as drawn), others wrap it again at the new width (the row as if
// drawn at it). The fewer of the two is taken, so the clear never erases a
// row of earlier output; at worst a piece of the typing stays above it.
int rows_up(const Line& ln) {
    const bool resized = ln.cursor.resized || (ln.cursor.width != 0 && ln.cursor.width != screen_width(ln));
    if (!resized || ln.row_lost) return ln.cursor.down;
    RowCursor now;
    advance_cursor(now, ln.row, screen_width(ln));
    return std::min(ln.cursor.down, now.down);
}

}  // namespace

void note_input_start(Line& ln) {
    if (!ln.inbuf.empty()) return;
    ln.input_col = ln.row_lost ? 0 : ln.row.size();
}

void advance_cursor(RowCursor& cur, std::string_view bytes, int width) {
    width = std::max(width, 1);
    if (cur.width != width) {
        // His screen changed width: what is drawn stays where it is, the
        // cursor is held inside the new width.
        if (cur.width != 0) {
            cur.col = std::min(cur.col, width - 1);
            cur.wrap_due = false;
            cur.resized = true;
        }
        cur.width = width;
    }
    for (char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (cur.esc == 1) {
            cur.esc = 0;
            if (c == '[') {
                cur.esc = 2;
                cur.param = 0;
            } else if (c == '7') {
                control(cur, 's');
            } else if (c == '8') {
                control(cur, 'u');
            }
            continue;
        }
        if (cur.esc >= 2) {
            if (c >= '0' && c <= '9') {
                if (cur.esc == 2) cur.param = std::min(cur.param * 10 + (c - '0'), kParamMax);
            } else if (c >= 0x20 && c < 0x40) {
                cur.esc = 3;  // past the first number: the rest moves nothing we follow
            } else {
                cur.esc = 0;
                if (c >= 0x40 && c < 0x7f) control(cur, c);
            }
            continue;
        }
        if (c == 0x1b) {
            cur.esc = 1;
        } else if (c == '\r') {
            cur.col = 0;
            cur.wrap_due = false;
        } else if (c == '\b') {
            // From the last column a wrap still due is dropped and the
            // cursor steps back from there; at column 0 it stays.
            cur.wrap_due = false;
            cur.col = std::max(cur.col - 1, 0);
        } else if (c == '\t') {
            cur.col = std::min((cur.col / 8 + 1) * 8, cur.width - 1);
            cur.wrap_due = false;
        } else if (c >= 0x20 && c != 0x7f) {
            // One column each (bytes from 0x80 are characters of the
            // caller's set). Writing the last column leaves the cursor on
            // it until the next character wraps.
            if (cur.wrap_due) {
                cur.col = 0;
                ++cur.down;
                cur.deepest = std::max(cur.deepest, cur.down);
                cur.wrap_due = false;
            }
            if (cur.col >= cur.width - 1) {
                cur.col = cur.width - 1;
                cur.wrap_due = true;
            } else {
                ++cur.col;
            }
        }
    }
}

void track_row(Line& ln, std::string_view bytes) {
    const std::size_t nl = bytes.rfind('\n');
    if (nl != std::string_view::npos) {
        ln.row.clear();
        ln.row_lost = false;
        ln.input_col = 0;  // the typing, if any, went on on a new row (Ctrl-R)
        ln.cursor = RowCursor{};
        bytes.remove_prefix(nl + 1);
    }
    advance_cursor(ln.cursor, bytes, screen_width(ln));
    for (char c : bytes) {
        if (c == '\a') continue;  // a bell shows nothing and is not rung again
        if (ln.row.size() >= kRowMax) {
            ln.row_lost = true;
            break;
        }
        ln.row.push_back(c);
    }
}

void track_row(Line& ln, std::string_view bytes, RowMemo& memo) {
    if (!memo.known) {
        const std::size_t nl = bytes.rfind('\n');
        memo.breaks = nl != std::string_view::npos;
        memo.tail = memo.breaks ? bytes.size() - nl - 1 : bytes.size();
        memo.bell = bytes.find('\a') != std::string_view::npos;
        memo.known = true;
    }
    if (memo.breaks) {
        ln.row.clear();
        ln.row_lost = false;
        ln.input_col = 0;
        ln.cursor = RowCursor{};
    }
    const std::string_view tail = bytes.substr(bytes.size() - memo.tail);
    const int width = screen_width(ln);
    if (memo.moved && memo.width == width && memo.in == ln.cursor) {
        ln.cursor = memo.out;
    } else {
        memo.in = ln.cursor;
        memo.width = width;
        advance_cursor(ln.cursor, tail, width);
        memo.out = ln.cursor;
        memo.moved = true;
    }
    if (!memo.bell && ln.row.size() + tail.size() <= kRowMax) {
        ln.row.append(tail);
        return;
    }
    for (char c : tail) {
        if (c == '\a') continue;
        if (ln.row.size() >= kRowMax) {
            ln.row_lost = true;
            break;
        }
        ln.row.push_back(c);
    }
}

bool clear_typed_row(int line, Line& ln, bool forced) {
    if (ln.redraw_due) return false;  // cleared already: more output before the redraw
    if (!ln.echoing || ln.run.kind != RUN_NONE || line == g.typing_line) return false;
    if (ln.inbuf.empty() && !forced) return false;
    ln.saved_row = ln.row_lost ? std::string() : ln.row;
    ln.saved_col = ln.row_lost ? 0 : ln.input_col;
    if (ln.row_lost) ln.saved_row = ln.inbuf;  // what it looks like, near enough
    ln.redraw_due = true;
    const std::string clear = ansi(ln) ? clear_row(rows_up(ln)) : std::string(kFreshRow);
    ln.out += clear;
    track_row(ln, clear);
    return true;
}

void redraw_typed_line(Line& ln) {
    if (!ln.redraw_due) return;
    ln.redraw_due = false;
    // The output may have ended with a prompt of its own (the chat re-shows
    // the prompt after every message): then only the typing follows it.
    const std::size_t col = ln.saved_col <= ln.saved_row.size() ? ln.saved_col : ln.saved_row.size();
    const std::size_t at = ln.row.size();
    const bool own_prompt = at > 0;
    const std::string redraw = own_prompt ? ln.saved_row.substr(col) : ln.saved_row;
    ln.out += redraw;
    track_row(ln, redraw);
    ln.input_col = own_prompt ? at : col;
    ln.saved_row.clear();
}

}  // namespace murm::host::detail
