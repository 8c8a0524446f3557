// The half-typed line: when other output reaches a caller who is typing
// (character mode, our echo), his row is cleared, the output written, and
// his prompt and typing redrawn after it exactly as they looked, colour
// picks included, with the cursor at their end. The host keeps the bytes
// of the caller's current row as they were sent, so a redraw replays them
// (the prompt, the echo, a colour preview and its erasure) instead of
// guessing how the input buffer looks.
#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr std::size_t kRowMax = 2048;       // row bytes kept; past that the input is redrawn bare
constexpr const char* kClearRow = "\r\x1b[K";  // to column 0, erase the row
constexpr const char* kFreshRow = "\r\n";      // without ANSI: the output starts below

bool ansi(const Line& ln) { return (ln.acc.prefs & ACC_ANSI) != 0; }

}  // namespace

void note_input_start(Line& ln) {
    if (!ln.inbuf.empty()) return;
    ln.input_col = ln.row_lost ? 0 : ln.row.size();
}

void track_row(Line& ln, std::string_view bytes) {
    const std::size_t nl = bytes.rfind('\n');
    if (nl != std::string_view::npos) {
        ln.row.clear();
        ln.row_lost = false;
        ln.input_col = 0;  // the typing, if any, went on on a new row (Ctrl-R)
        bytes.remove_prefix(nl + 1);
    }
    for (char c : bytes) {
        if (c == '\a') continue;  // a bell shows nothing and is not rung again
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
    const char* clear = ansi(ln) ? kClearRow : kFreshRow;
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
