// Full-screen forms: for a caller with ANSI whose screen holds the form, the
// form's screen is drawn once with every field at its place, and the caller
// edits the fields in place. Enter, Tab and Down go to the next field, Up and
// Shift-Tab to the previous one, in the order the screen shows them; a
// multiple-choice field cycles with Space and takes the first letter of a
// choice. Leaving a field runs the module's verify routine: a refusal shows
// on the message row and the cursor stays. Enter on the closing field acts
// on its choice; Ctrl-C or ESC twice leaves without saving.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr int kScreenWidth = 79;   // columns a form may use: the last one of 80 stays free
constexpr int kCtrlC = 3;
constexpr int kBackspace = 8;
constexpr int kTab = 9;
constexpr int kCtrlU = 21;         // empties the field
constexpr int kEsc = 27;
constexpr int kDel = 127;
constexpr std::size_t kVerifyRoom = 4096;
constexpr const char* kDoneField = "DONE";
constexpr const char* kHelp =
    "Enter/Tab: next  Up/Shift-Tab: back  Space: next choice  ESC ESC: leave";

Line& line_ref(int line) { return g.lines[static_cast<std::size_t>(line)]; }

std::string move_to(int row, int col) { return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(col + 1) + "H"; }

bool is_done_field(const FormField& f) { return sameas(f.name.c_str(), kDoneField) != 0 && !f.alts.empty(); }

// The colour sequence right in front of `word` somewhere on the screen, the
// word ending there (a palette line: "\e[1;34mLT.BLUE \e[0;34mBLUE ...").
std::string palette_colour(const std::string& screen, const std::string& word) {
    for (std::size_t p = screen.find(word); p != std::string::npos; p = screen.find(word, p + 1)) {
        const std::size_t end = p + word.size();
        if (end < screen.size() && (std::isalnum(static_cast<unsigned char>(screen[end])) || screen[end] == '.')) continue;
        if (p < 3 || screen[p - 1] != 'm') continue;
        const std::size_t esc = screen.rfind('\x1b', p - 1);
        if (esc == std::string::npos || esc + 1 >= p || screen[esc + 1] != '[') continue;
        bool params = true;
        for (std::size_t k = esc + 2; k + 1 < p; ++k)
            if (!std::isdigit(static_cast<unsigned char>(screen[k])) && screen[k] != ';') params = false;
        if (params) return screen.substr(esc, p - esc);
    }
    return "";
}

std::string textvar(const std::string& name) {
    auto it = g.textvars.find(upper(name));
    if (it == g.textvars.end() || it->second == nullptr) return "<?" + name + ">";
    const char* v = it->second();
    return v != nullptr ? v : "";
}

std::string shown_answer(const Line& ln, int field) {
    const FieldPlace& p = ln.run.places[static_cast<std::size_t>(field)];
    const bool current = ln.run.ctl.field == field;
    std::string a = current ? ln.run.edit : ln.run.answers[static_cast<std::size_t>(field)];
    if (static_cast<int>(a.size()) > p.width) a.resize(static_cast<std::size_t>(p.width));
    return a;
}

// The field drawn at its place: its answer (in its choice's own colour when
// the screen has a palette), padded to the field's width.
std::string draw_field(const Line& ln, int field) {
    const FieldPlace& p = ln.run.places[static_cast<std::size_t>(field)];
    if (p.row < 0) return "";
    const FormField& f = ln.form.fields[static_cast<std::size_t>(field)];
    const std::string a = shown_answer(ln, field);
    std::string colour;
    for (std::size_t i = 0; i < f.alts.size() && i < p.alt_sgr.size(); ++i)
        if (!p.alt_sgr[i].empty() && sameas(f.alts[i].c_str(), a.c_str())) colour = p.alt_sgr[i];
    std::string out = move_to(p.row, p.col);
    if (!colour.empty()) out += colour;
    out += a;
    if (!colour.empty()) out += "\x1b[0m" + p.sgr;
    out += std::string(static_cast<std::size_t>(p.width) - a.size(), ' ');
    return out;
}

std::string place_cursor(const Line& ln) {
    const FieldPlace& p = ln.run.places[static_cast<std::size_t>(ln.run.ctl.field)];
    const std::size_t c = std::min(ln.run.cursor, static_cast<std::size_t>(p.width));
    return p.sgr + move_to(p.row, p.col + static_cast<int>(c));
}

std::string message_row(const Line& ln, const std::string& text) {
    std::string t = text.substr(0, static_cast<std::size_t>(kScreenWidth));
    return move_to(ln.run.screen_rows + 1, 0) + "\x1b[0m\x1b[K" + t;
}

void send(int line, const std::string& bytes) { send_to_line(line, bytes, nullptr); }

void enter_field(Line& ln, std::size_t pos) {
    FormRun& r = ln.run;
    r.pos = pos;
    r.ctl.field = r.order[pos];
    r.edit = r.answers[static_cast<std::size_t>(r.ctl.field)];
    const int width = r.places[static_cast<std::size_t>(r.ctl.field)].width;
    if (static_cast<int>(r.edit.size()) > width) r.edit.resize(static_cast<std::size_t>(width));
    const FormField& f = ln.form.fields[static_cast<std::size_t>(r.ctl.field)];
    r.cursor = f.multichoice && !f.alts.empty() ? 0 : r.edit.size();  // a choice is shown from its start
}

// The next shown field from `pos` in direction `step`, round the screen.
std::size_t neighbour(const FormRun& r, std::size_t pos, int step) {
    const std::size_t n = r.order.size();
    std::size_t p = pos;
    for (std::size_t k = 0; k < n; ++k) {
        p = step > 0 ? (p + 1) % n : (p + n - 1) % n;
        if (r.places[static_cast<std::size_t>(r.order[p])].row >= 0) return p;
    }
    return pos;
}

// The module's verify routine on one answer; the accepted (perhaps
// rewritten) text, or false with the refusal in fsdemg.
bool verify(int line, int field, const std::string& text, std::string* accepted) {
    FormRun& r = line_ref(line).run;
    std::vector<char> buf(kVerifyRoom, '\0');
    stzcpy(buf.data(), text.c_str(), buf.size());
    fsdemg[0] = '\0';
    const int saved = r.ctl.field;
    r.ctl.field = field;
    int result = VFYOK;
    {
        ModuleCall call(line);
        fsdscb = &r.ctl;
        result = r.verify(field, buf.data());
    }
    if (active_line(line)) line_ref(line).run.ctl.field = saved;
    buf.back() = '\0';
    *accepted = std::string(buf.data()).substr(0, field_room(line_ref(line).form.fields[static_cast<std::size_t>(field)]));
    return result >= 0;
}

bool still_running(int line) { return active_line(line) && line_ref(line).run.kind == RUN_FORM && line_ref(line).run.full_screen; }

void refusal(int line) {
    Line& ln = line_ref(line);
    send(line, message_row(ln, fsdemg[0] != '\0' ? fsdemg : "That answer is not accepted.") + place_cursor(ln));
}

// The edited text of the current field through the verify routine: stored
// as its answer when accepted; otherwise the refusal is shown and false
// returned (false too when the routine ended the form).
bool take_current(int line, std::string* accepted) {
    Line& ln = line_ref(line);
    const int field = ln.run.ctl.field;
    const bool ok = verify(line, field, ln.run.edit, accepted);
    if (!still_running(line)) return false;
    if (!ok) {
        refusal(line);
        return false;
    }
    Line& now = line_ref(line);
    now.run.answers[static_cast<std::size_t>(field)] = *accepted;
    write_answers(now);
    return true;
}

// Leaves the current field for the one at `to`: verified first; a refusal
// keeps the caller where he is.
void leave_field(int line, std::size_t to) {
    Line& ln = line_ref(line);
    const int field = ln.run.ctl.field;
    if (is_done_field(ln.form.fields[static_cast<std::size_t>(field)])) {
        // The closing field is checked when Enter acts on it, not in passing.
        ln.run.answers[static_cast<std::size_t>(field)] = ln.run.edit;
        write_answers(ln);
        enter_field(ln, to);
        send(line, draw_field(ln, field) + message_row(ln, "") + place_cursor(ln));
        return;
    }
    std::string accepted;
    if (!take_current(line, &accepted)) return;
    Line& l2 = line_ref(line);
    enter_field(l2, to);
    send(line, draw_field(l2, field) + message_row(l2, "") + place_cursor(l2));
}

// Enter on the closing field: its choice, after the form is checked whole
// for SAVE (the first refused field gets the cursor). On a screen that
// shows no closing field, Enter on its last field saves.
void close_form(int line, bool choice) {
    Line& ln = line_ref(line);
    const int field = ln.run.ctl.field;
    std::string accepted;
    if (!take_current(line, &accepted)) return;
    if (!choice) accepted = "SAVE";
    if (sameas(accepted.c_str(), "QUIT")) {
        form_finish(line, false);
        return;
    }
    if (sameas(accepted.c_str(), "EDIT")) {
        Line& l2 = line_ref(line);
        enter_field(l2, neighbour(l2.run, l2.run.order.size() - 1, 1));
        send(line, draw_field(l2, field) + message_row(l2, "") + place_cursor(l2));
        return;
    }
    if (!sameas(accepted.c_str(), "SAVE")) {
        stzcpy(fsdemg, "Please choose SAVE, EDIT or QUIT.", sizeof fsdemg);
        refusal(line);
        return;
    }
    for (std::size_t p = 0; p < line_ref(line).run.order.size(); ++p) {
        const int f = line_ref(line).run.order[p];
        if (f == field) continue;
        std::string again;
        const bool good = verify(line, f, line_ref(line).run.answers[static_cast<std::size_t>(f)], &again);
        if (!still_running(line)) return;
        Line& l2 = line_ref(line);
        if (!good) {
            if (l2.run.places[static_cast<std::size_t>(f)].row < 0) {
                // A field the screen does not show cannot be put right here.
                audit("Host: form", "screen " + std::to_string(l2.form.screen) + ": field " +
                                        l2.form.fields[static_cast<std::size_t>(f)].name +
                                        " is refused and the screen does not show it");
                continue;
            }
            const int was = l2.run.ctl.field;
            enter_field(l2, p);
            send(line, draw_field(l2, was) + draw_field(l2, f));
            refusal(line);
            return;
        }
        l2.run.answers[static_cast<std::size_t>(f)] = again;
    }
    write_answers(line_ref(line));
    form_finish(line, true);
}

// A multiple-choice field: the choice after the current one, or the next
// one beginning with `letter` (0: any).
void next_choice(Line& ln, char letter) {
    const FormField& f = ln.form.fields[static_cast<std::size_t>(ln.run.ctl.field)];
    const std::size_t n = f.alts.size();
    std::size_t cur = n;
    for (std::size_t i = 0; i < n; ++i)
        if (sameas(f.alts[i].c_str(), ln.run.edit.c_str())) cur = i;
    for (std::size_t k = 1; k <= n; ++k) {
        const std::size_t i = cur == n ? k - 1 : (cur + k) % n;
        const char first = f.alts[i].empty() ? 0 : f.alts[i][0];
        if (letter == 0 || std::toupper(static_cast<unsigned char>(first)) == std::toupper(static_cast<unsigned char>(letter))) {
            ln.run.edit = f.alts[i];
            const int width = ln.run.places[static_cast<std::size_t>(ln.run.ctl.field)].width;
            if (static_cast<int>(ln.run.edit.size()) > width) ln.run.edit.resize(static_cast<std::size_t>(width));
            ln.run.cursor = 0;
            return;
        }
    }
}

std::size_t last_shown(const FormRun& r) {
    for (std::size_t p = r.order.size(); p-- > 0;)
        if (r.places[static_cast<std::size_t>(r.order[p])].row >= 0) return p;
    return 0;
}

bool shows_closing_field(const Line& ln) {
    for (std::size_t f = 0; f < ln.form.fields.size(); ++f)
        if (is_done_field(ln.form.fields[f]) && ln.run.places[f].row >= 0) return true;
    return false;
}

void redraw_current(int line) {
    Line& ln = line_ref(line);
    send(line, draw_field(ln, ln.run.ctl.field) + place_cursor(ln));
}

// Whether anything is shown after position i on its screen row.
bool more_on_row(const std::string& s, std::size_t i) {
    for (; i < s.size() && s[i] != '\n'; ++i) {
        if (s[i] == '%' && i + 1 < s.size() && s[i + 1] == '{') {
            const std::size_t close = s.find('}', i + 2);
            if (close == std::string::npos) return true;
            i = close;
            continue;
        }
        if (s[i] == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            ++i;
            while (i + 1 < s.size() && !(s[i + 1] >= '@' && s[i + 1] <= '~')) ++i;
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(s[i]) > 32 && s[i] != 127) return true;
    }
    return false;
}

// Walks the screen: places the fields (with `draw`, also the screen's text
// with each field drawn in place). A field that ends its row reaches to the
// screen's edge or its room, whichever is less; one followed by more text
// takes its whole room and the text follows it.
int walk_screen(Line& ln, bool draw, std::string* out) {
    FormRun& r = ln.run;
    const std::string& s = ln.form.layout;
    int row = 0, col = 0, widest = 0;
    std::string sgr;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '%' && i + 1 < s.size() && (s[i + 1] == '[' || s[i + 1] == '{')) {
            const std::size_t close = s.find(s[i + 1] == '[' ? ']' : '}', i + 2);
            if (close != std::string::npos) {
                const std::string name = s.substr(i + 2, close - i - 2);
                if (s[i + 1] == '{') {
                    const std::string v = textvar(name);
                    if (draw) *out += v;
                    // A colour variable only sets the colour; any other takes room.
                    if (!v.empty() && v[0] == '\x1b') sgr = v;
                    else col += static_cast<int>(v.size());
                } else {
                    for (std::size_t f = 0; f < ln.form.fields.size(); ++f) {
                        if (!sameas(ln.form.fields[f].name.c_str(), name.c_str())) continue;
                        FieldPlace& p = r.places[f];
                        if (!draw) {
                            if (p.row >= 0) break;  // shown once; a second marker is left out
                            p.row = row;
                            p.col = col;
                            p.sgr = sgr;
                            const int room = static_cast<int>(field_room(ln.form.fields[f]));
                            p.width = more_on_row(s, close + 1) ? room : std::min(room, kScreenWidth - col);
                        } else if (p.row == row && p.col == col) {
                            *out += draw_field(ln, static_cast<int>(f)).substr(move_to(p.row, p.col).size());
                        } else {
                            break;
                        }
                        col += p.width;
                        break;
                    }
                }
                i = close + 1;
                continue;
            }
        }
        if (c == '\x1b' && i + 1 < s.size() && s[i + 1] == '[') {
            std::size_t j = i + 2;
            while (j < s.size() && !(s[j] >= '@' && s[j] <= '~')) ++j;
            if (j < s.size() && s[j] == 'm') sgr = s.substr(i, j - i + 1);
            if (draw) *out += s.substr(i, j + 1 - i);
            i = j + 1;
            continue;
        }
        if (draw) *out += c;
        if (c == '\n') {
            widest = std::max(widest, col);
            ++row;
            col = 0;
        } else if (c == '\t') {
            col = (col / 8 + 1) * 8;
        } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
            ++col;
        }
        ++i;
    }
    widest = std::max(widest, col);
    r.screen_rows = row + 1;
    return widest;
}

}  // namespace

bool screen_layout(Line& ln) {
    FormRun& r = ln.run;
    if ((ln.acc.prefs & ACC_ANSI) == 0) return false;
    r.places.assign(ln.form.fields.size(), FieldPlace{});
    const int widest = walk_screen(ln, false, nullptr);
    // Colours of the choices, from the screen's palette.
    for (std::size_t f = 0; f < ln.form.fields.size(); ++f)
        for (const auto& a : ln.form.fields[f].alts) r.places[f].alt_sgr.push_back(palette_colour(ln.form.layout, a));

    const int width = ln.acc.scnwid != 0 ? ln.acc.scnwid : 80;
    const int height = ln.acc.scnlen;
    if (widest > width - 1) return false;
    if (height != 0 && r.screen_rows + 2 > height) return false;
    bool any = false;
    for (const auto& p : r.places) {
        if (p.row < 0) continue;
        if (p.width < 1) return false;  // no room on the screen for the field
        any = true;
    }
    return any;
}

void screen_redraw(int line) {
    Line& ln = line_ref(line);
    FormRun& r = ln.run;
    std::string out = "\x1b[0m\x1b[2J\x1b[H";
    walk_screen(ln, true, &out);
    out += move_to(r.screen_rows, 0) + "\x1b[0m" + kHelp;
    out += place_cursor(ln);
    TraceEntry e{ln.form.screen, {}, {}};
    send_to_line(line, out, &e);
}

void screen_start(int line) {
    Line& ln = line_ref(line);
    ln.run.esc = 0;
    std::size_t first = 0;
    if (ln.run.places[static_cast<std::size_t>(ln.run.order[0])].row < 0) first = neighbour(ln.run, 0, 1);
    enter_field(ln, first);
    screen_redraw(line);
}

void screen_key(int line, Key key) {
    Line& ln = line_ref(line);
    FormRun& r = ln.run;
    r.esc = 0;
    const FormField& f = ln.form.fields[static_cast<std::size_t>(r.ctl.field)];
    const bool choice = f.multichoice && !f.alts.empty();
    switch (key) {
        case Key::down: leave_field(line, neighbour(r, r.pos, 1)); return;
        case Key::up:
        case Key::back_tab: leave_field(line, neighbour(r, r.pos, -1)); return;
        case Key::left:
            if (choice || r.cursor == 0) return;
            --r.cursor;
            break;
        case Key::right:
            if (choice || r.cursor >= r.edit.size()) return;
            ++r.cursor;
            break;
        case Key::home: r.cursor = 0; break;
        case Key::end: r.cursor = choice ? 0 : r.edit.size(); break;
        case Key::del:
            if (choice || r.cursor >= r.edit.size()) return;
            r.edit.erase(r.cursor, 1);
            break;
        default: return;  // no other key edits a form
    }
    redraw_current(line);
}

void screen_char(int line, int c) {
    Line& ln = line_ref(line);
    FormRun& r = ln.run;
    // A sequence the front end did not decode is passed over whole.
    if (r.esc == 2) {
        if (c >= '@' && c <= '~') r.esc = 0;
        return;
    }
    if (r.esc == 3) {
        r.esc = 0;
        return;
    }
    if (r.esc == 1) {
        r.esc = 0;
        if (c == kEsc) {
            form_finish(line, false);
            return;
        }
        if (c == '[') {
            r.esc = 2;
            return;
        }
        if (c == 'O') {
            r.esc = 3;
            return;
        }
    }
    if (c == kEsc) {
        r.esc = 1;
        return;
    }
    if (c == kCtrlC) {
        form_finish(line, false);
        return;
    }
    const int field = r.ctl.field;
    const FormField& f = ln.form.fields[static_cast<std::size_t>(field)];
    const bool choice = f.multichoice && !f.alts.empty();
    if (c == '\r' || c == '\n') {
        if (c == '\n' && ln.last_in_cr) {
            ln.last_in_cr = false;
            return;
        }
        ln.last_in_cr = c == '\r';
        if (is_done_field(f)) close_form(line, true);
        else if (r.pos == last_shown(r) && !shows_closing_field(ln)) close_form(line, false);
        else leave_field(line, neighbour(r, r.pos, 1));
        return;
    }
    ln.last_in_cr = false;
    if (c == kTab) {
        leave_field(line, neighbour(r, r.pos, 1));
        return;
    }
    if (choice) {
        if (c == ' ') next_choice(ln, 0);
        else if (std::isalnum(c)) next_choice(ln, static_cast<char>(c));
        else return;
        redraw_current(line);
        return;
    }
    const std::size_t width = static_cast<std::size_t>(r.places[static_cast<std::size_t>(field)].width);
    if (c == kBackspace || c == kDel) {
        if (r.cursor == 0) return;
        r.edit.erase(--r.cursor, 1);
    } else if (c == kCtrlU) {
        r.edit.clear();
        r.cursor = 0;
    } else if (c >= 32 && c <= eurmsk) {
        if (r.edit.size() >= width) {  // the field is full: refused audibly, as a full chat line
            send_to_line(line, "\a", nullptr);
            return;
        }
        r.edit.insert(r.cursor++, 1, static_cast<char>(c));
    } else {
        return;
    }
    redraw_current(line);
}

}  // namespace murm::host::detail
