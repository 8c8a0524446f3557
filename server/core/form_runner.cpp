// The form runner: a bound form shown and asked field by field, a line at a
// time, so that any telnet terminal can fill it in (a caller with ANSI
// whose screen holds the form edits it in place instead: forms_screen.cpp).
// The fields are asked in the order the screen shows them. The screen comes first
// with every %[FIELD] showing its current answer (when it fits the caller's
// width); then each field is asked
// with its current answer in brackets. Enter keeps the answer, a typed
// answer replaces it; either is checked by the module's verify routine and a
// refusal shows its text and asks again. The DONE field's SAVE, QUIT or EDIT
// ends the form or starts it over; the escape word leaves it at any field.
// While the form runs the line is in no module (module word 0) and its
// input comes here; the module's completion routine brings it back.
#include <algorithm>
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr const char* kQuitWord = "/quit";    // leaves the form without saving, at any field
constexpr const char* kClearWord = "/clear";  // makes the field's answer empty
constexpr const char* kDoneField = "DONE";    // the closing field with SAVE / QUIT / EDIT
constexpr std::size_t kVerifyRoom = 4096;     // buffer handed to verify routines

// What the closing field's choice does.
enum done_choice : int { DC_SAVE, DC_QUIT, DC_EDIT, DC_NONE };

struct ChoiceWord {
    const char* word;
    int choice;
};
constexpr ChoiceWord kChoices[] = {{"SAVE", DC_SAVE}, {"QUIT", DC_QUIT}, {"EDIT", DC_EDIT}};

fsd_control no_form{};  // what fsdscb shows before any form ran

Line& line_ref(int line) { return g.lines[static_cast<std::size_t>(line)]; }

void say(int line, const std::string& text) {
    TraceEntry e{-1, {}, {}};
    send_to_line(line, text, &e);
}

bool is_done_field(const FormField& f) { return sameas(f.name.c_str(), kDoneField) != 0 && !f.alts.empty(); }

int choice_of(const std::string& answer) {
    for (const auto& c : kChoices)
        if (sameas(c.word, answer.c_str())) return c.choice;
    return DC_NONE;
}

bool is_word(const std::string& text, const char* word) {
    std::size_t b = 0, e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == '\t')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t')) --e;
    return sameas(text.substr(b, e - b).c_str(), word) != 0;
}

// The screen with each %[NAME] showing that field's answer and each %{NAME}
// the text variable; every other character as it stands.
std::string render_screen(const Line& ln) {
    const std::string& s = ln.run.shown;
    std::string out;
    std::size_t i = 0;
    while (i < s.size()) {
        const bool marker = s[i] == '%' && i + 1 < s.size() && (s[i + 1] == '[' || s[i + 1] == '{');
        const std::size_t close = marker ? s.find(s[i + 1] == '[' ? ']' : '}', i + 2) : std::string::npos;
        if (close == std::string::npos) {
            out += s[i++];
            continue;
        }
        const std::string name = s.substr(i + 2, close - i - 2);
        if (s[i + 1] == '{') {
            auto it = g.textvars.find(upper(name));
            if (it != g.textvars.end() && it->second != nullptr) {
                const char* v = it->second();
                if (v != nullptr) out += v;
            } else {
                out += "<?" + name + ">";
            }
        } else {
            bool found = false;
            for (std::size_t f = 0; f < ln.form.fields.size() && !found; ++f) {
                if (!sameas(ln.form.fields[f].name.c_str(), name.c_str())) continue;
                if (f < ln.run.answers.size()) out += ln.run.answers[f];
                found = true;
            }
            if (!found) {
                out += "<?" + name + ">";
                std::string key = "screen\x1f" + std::to_string(ln.form.screen) + "\x1f" + name;
                if (first_report(key))
                    audit("Host: form", "screen " + std::to_string(ln.form.screen) + " shows %[" + name +
                                            "], which is no field of its form");
            }
        }
        i = close + 1;
    }
    return out;
}

std::string filled(const std::string& text, const std::string& indent, std::size_t width);

// Columns of the widest row of a text, colour and cursor sequences not counted.
std::size_t widest_row(const std::string& text) {
    std::size_t widest = 0, col = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\x1b' && i + 1 < text.size() && text[i + 1] == '[') {
            i += 2;
            while (i < text.size() && !(text[i] >= '@' && text[i] <= '~')) ++i;
        } else if (c == '\n') {
            col = 0;
        } else if (static_cast<unsigned char>(c) >= 32 && c != 127) {
            widest = std::max(widest, ++col);
        }
    }
    return widest;
}

// The columns a question's lines stay within: the caller's screen width
// less one, at most 79 (a width not known is taken as 80).
std::size_t question_width(const Line& ln) {
    const std::size_t width = ln.acc.scnwid != 0 ? ln.acc.scnwid : 80;
    return std::clamp<std::size_t>(width, 21, 80) - 1;
}

// A row wider than `cols` broken at its blanks into rows of at most that
// many columns (colour sequences take none), each further one indented by a
// blank.
std::string wrapped_row(const std::string& row, std::size_t cols) {
    if (widest_row(row) <= cols) return row;
    std::string out;
    std::size_t col = 0, i = 0;
    while (i < row.size()) {
        std::size_t blanks = 0;
        while (i < row.size() && row[i] == ' ') ++blanks, ++i;
        std::string word;
        std::size_t width = 0;
        while (i < row.size() && row[i] != ' ') {
            if (row[i] == '\x1b' && i + 1 < row.size() && row[i + 1] == '[') {
                std::size_t j = i + 2;
                while (j < row.size() && !(row[j] >= '@' && row[j] <= '~')) ++j;
                word += row.substr(i, j + 1 - i);
                i = j + 1;
                continue;
            }
            word += row[i++];
            ++width;
        }
        if (col > 0 && width > 0 && col + blanks + width > cols) {
            out += "\n ";
            col = 1;
            blanks = 0;
        }
        out.append(blanks, ' ');
        out += word;
        col += blanks + width;
    }
    return out;
}

// The screen as an overview ahead of the questions, each row within the
// caller's width (his terminal would break rows anywhere).
void show_screen(int line) {
    Line& ln = line_ref(line);
    TraceEntry e{ln.form.screen, {}, {}};
    const std::string screen = render_screen(ln);
    std::string shown;
    std::size_t from = 0;
    for (std::size_t end; from <= screen.size(); from = end + 1) {
        end = screen.find('\n', from);
        if (end == std::string::npos) end = screen.size();
        shown += wrapped_row(screen.substr(from, end - from), question_width(ln));
        if (end < screen.size()) shown += '\n';
    }
    send_to_line(line, shown + "\n", &e);
    say(line, filled(std::string("(Enter keeps an answer, ") + kClearWord + " empties it, " + kQuitWord +
                         " leaves without saving.)",
                     "", question_width(ln)));
}

// The visible text of a piece of screen: text variables and escape
// sequences left out, blanks and the leader dots at either end trimmed, a
// closing colon dropped.
std::string visible_label(const std::string& piece) {
    std::string out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '%' && i + 1 < piece.size() && piece[i + 1] == '{') {
            const std::size_t close = piece.find('}', i + 2);
            if (close != std::string::npos) {
                i = close;
                continue;
            }
        }
        if (c == '\x1b') {
            std::size_t j = i + 1;
            if (j < piece.size() && piece[j] == '[') {
                ++j;
                while (j < piece.size() && !(piece[j] >= '@' && piece[j] <= '~')) ++j;
            }
            i = j;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 32 && c != 127) out += c;
    }
    const auto trim = [](char c) { return c == ' ' || c == '.'; };
    std::size_t b = 0, e = out.size();
    while (b < e && trim(out[b])) ++b;
    while (e > b && trim(out[e - 1])) --e;
    if (e > b && out[e - 1] == ':') --e;
    while (e > b && trim(out[e - 1])) --e;
    return out.substr(b, e - b);
}

// What the screen says of a field: the text in front of its %[NAME] on the
// same screen line (from the line start or the previous field), or, when
// the field stands alone there, the line above it. Empty when the screen
// does not show the field.
std::string field_label(const std::string& screen, const std::string& name) {
    std::size_t at = std::string::npos;
    for (std::size_t p = screen.find("%["); p != std::string::npos; p = screen.find("%[", p + 2)) {
        const std::size_t close = screen.find(']', p + 2);
        if (close == std::string::npos) break;
        if (sameas(screen.substr(p + 2, close - p - 2).c_str(), name.c_str())) {
            at = p;
            break;
        }
    }
    if (at == std::string::npos) return "";
    const std::size_t line_start = screen.rfind('\n', at) == std::string::npos ? 0 : screen.rfind('\n', at) + 1;
    std::size_t from = line_start;
    const std::size_t prev_field = at == 0 ? std::string::npos : screen.rfind("%[", at - 1);
    if (prev_field != std::string::npos && prev_field >= line_start) {
        const std::size_t close = screen.find(']', prev_field);
        if (close != std::string::npos && close < at) from = close + 1;
    }
    std::string label = visible_label(screen.substr(from, at - from));
    if (label.empty() && from == line_start && line_start >= 1) {
        const std::size_t end = line_start - 1;  // the line break ending the line above
        std::size_t above_start = 0;
        if (end > 0) {
            const std::size_t nl = screen.rfind('\n', end - 1);
            above_start = nl == std::string::npos ? 0 : nl + 1;
        }
        const std::string text = screen.substr(above_start, end - above_start);
        if (text.find("%[") == std::string::npos) label = visible_label(text);
    }
    return label;
}


// Words of `text` filled into lines of at most `width` columns, each
// beginning with `indent`; a word longer than a line is cut.
std::string filled(const std::string& text, const std::string& indent, std::size_t width) {
    std::string out, row = indent;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t e = text.find(' ', i);
        if (e == std::string::npos) e = text.size();
        if (e == i) break;
        std::string word = text.substr(i, e - i);
        i = e;
        const std::size_t room = width - indent.size();
        while (word.size() > room) {
            if (row.size() > indent.size()) out += row + "\n";
            out += indent + word.substr(0, room) + "\n";
            word.erase(0, room);
            row = indent;
        }
        if (row.size() + (row.size() > indent.size() ? 1 : 0) + word.size() > width) {
            out += row + "\n";
            row = indent;
        }
        row += (row.size() > indent.size() ? " " : "") + word;
    }
    if (row.size() > indent.size()) out += row + "\n";
    return out;
}

// "Label (ALT/ALT) [answer]: ", the label being what the screen says of the
// field, or its name when the screen says nothing. When that is wider than
// a question may be, the choices and the current answer go on lines of
// their own above a short prompt.
void ask(int line) {
    Line& ln = line_ref(line);
    const int field = ln.run.ctl.field;
    const FormField& f = ln.form.fields[static_cast<std::size_t>(field)];
    std::string label = field_label(ln.run.shown, f.name);
    if (label.empty()) label = f.name;
    std::string choices;
    for (std::size_t i = 0; i < f.alts.size(); ++i) choices += (i > 0 ? "/" : "") + f.alts[i];
    const std::string& answer = ln.run.answers[static_cast<std::size_t>(field)];
    const std::size_t cols = question_width(ln);
    std::string q = label + (choices.empty() ? "" : " (" + choices + ")") + " [" + answer + "]: ";
    if (q.size() > cols) {
        std::string spaced;
        for (std::size_t i = 0; i < f.alts.size(); ++i) spaced += (i > 0 ? " " : "") + f.alts[i];
        const std::string head = label.size() > cols ? label.substr(0, cols) : label;
        const std::string tail = " [" + answer + "]: ";
        if (!choices.empty() && head.size() + tail.size() <= cols) {
            q = filled("Choices: " + spaced, "", cols) + head + tail;
        } else {
            q = head + "\n";
            if (!choices.empty()) q += filled("Choices: " + spaced, "  ", cols);
            q += filled("Now: " + answer, "  ", cols) + "> ";
        }
    }
    say(line, q);
}

void start_over(int line) {
    FormRun& r = line_ref(line).run;
    r.pos = 0;
    r.ctl.field = r.order.empty() ? 0 : r.order.front();
    if (r.full_screen) {
        screen_start(line);
        return;
    }
    show_screen(line);
    ask(line);
}

void finish(int line, bool save) { form_finish(line, save); }

}  // namespace

std::vector<int> screen_order(const FormBinding& form) {
    std::vector<int> order;
    std::vector<bool> taken(form.fields.size(), false);
    const std::string& s = form.layout;
    for (std::size_t p = s.find("%["); p != std::string::npos; p = s.find("%[", p + 2)) {
        const std::size_t close = s.find(']', p + 2);
        if (close == std::string::npos) break;
        const std::string name = s.substr(p + 2, close - p - 2);
        for (std::size_t f = 0; f < form.fields.size(); ++f) {
            if (taken[f] || !sameas(form.fields[f].name.c_str(), name.c_str())) continue;
            taken[f] = true;
            order.push_back(static_cast<int>(f));
            break;
        }
    }
    for (std::size_t f = 0; f < form.fields.size(); ++f)
        if (!taken[f]) order.push_back(static_cast<int>(f));
    return order;
}

// The form is over: the completion routine runs with the line current.
void form_finish(int line, bool save) {
    FormRun& r = line_ref(line).run;
    if (r.full_screen) send_to_line(line, "\x1b[0m\x1b[2J\x1b[H", nullptr);  // the chat goes on below a clean screen
    r.full_screen = false;
    r.ctl.completed = save ? 1 : 0;
    r.kind = RUN_NONE;
    host_fsd_done done = r.done;
    if (done != nullptr) {
        ModuleCall call(line);
        fsdscb = &line_ref(line).run.ctl;
        done(save ? 1 : 0);
    }
    hand_back(line);
}

void form_line(int line, const std::string& text) {
    Line& ln = line_ref(line);
    FormRun& r = ln.run;
    const int field = r.ctl.field;
    if (is_word(text, kQuitWord)) {
        finish(line, false);
        return;
    }
    std::string candidate = text;
    if (is_word(text, kClearWord)) candidate.clear();
    else if (text.empty()) candidate = r.answers[static_cast<std::size_t>(field)];

    std::vector<char> buf(kVerifyRoom, '\0');
    stzcpy(buf.data(), candidate.c_str(), buf.size());
    fsdemg[0] = '\0';
    int result = VFYOK;
    {
        ModuleCall call(line);
        fsdscb = &r.ctl;
        result = r.verify(field, buf.data());
    }
    // A verify routine may have hung the line up or ended the form.
    if (!active_line(line) || r.kind != RUN_FORM) return;
    if (result < 0) {
        say(line, std::string(fsdemg[0] != '\0' ? fsdemg : "That answer is not accepted.") + "\n");
        ask(line);
        return;
    }
    buf.back() = '\0';
    const FormField& f = ln.form.fields[static_cast<std::size_t>(field)];
    r.answers[static_cast<std::size_t>(field)] = std::string(buf.data()).substr(0, field_room(f));
    write_answers(ln);

    if (is_done_field(f)) {
        switch (choice_of(r.answers[static_cast<std::size_t>(field)])) {
            case DC_SAVE: finish(line, true); return;
            case DC_QUIT: finish(line, false); return;
            case DC_EDIT: start_over(line); return;
            default: ask(line); return;
        }
    }
    if (r.pos + 1 >= r.order.size()) {
        // A form without a closing field is saved after its last answer.
        finish(line, true);
        return;
    }
    r.ctl.field = r.order[++r.pos];
    ask(line);
}

// A form on screen is drawn again for the new size; one that no longer fits
// goes on a question at a time from the field the caller was in (what he
// had typed there and not yet left is dropped, as a field's edit is on
// leaving with ESC). A form asked line by line stays so.
void form_resized(int line) {
    Line& ln = line_ref(line);
    FormRun& r = ln.run;
    if (r.kind != RUN_FORM || !r.full_screen) return;
    if (screen_layout(ln)) {
        screen_redraw(line);
        return;
    }
    r.full_screen = false;
    TraceEntry e{-1, {}, {}};
    send_to_line(line, "\x1b[0m\x1b[2J\x1b[H", &e);
    say(line, filled("Your screen is too small for this form now; it goes on a question at a time.", "",
                     question_width(ln)));
    show_screen(line);
    ask(line);
}

bool run_takes_line(int line, const std::string& text) {
    if (!active_line(line)) return false;
    switch (line_ref(line).run.kind) {
        case RUN_FORM: form_line(line, text); return true;
        case RUN_EDITOR: editor_line(line, text); return true;
        default: return false;
    }
}

void end_run_on_hangup(int line) {
    if (!active_line(line)) return;
    FormRun& r = line_ref(line).run;
    const int kind = r.kind;
    if (kind == RUN_NONE) return;
    r.kind = RUN_NONE;
    r.ctl.completed = 0;
    {
        ModuleCall call(line);
        if (kind == RUN_FORM && r.done != nullptr) {
            fsdscb = &r.ctl;
            r.done(0);
        } else if (kind == RUN_EDITOR && r.edt_done != nullptr) {
            r.edt_done(1);
        }
    }
    // Whatever the completion routine started ends with the line.
    line_ref(line).run.kind = RUN_NONE;
}

void hand_back(int line) {
    if (!active_line(line)) return;
    Line& ln = line_ref(line);
    if (ln.run.kind != RUN_NONE || ln.urec.module_no != 0) return;
    if (g.fe.back_to_menu) g.fe.back_to_menu(line);
}

// Takes the line away from its module for a form or the editor.
void suspend_module(int line, int kind) {
    Line& ln = line_ref(line);
    ln.run.module_no = ln.urec.module_no;
    ln.run.substate = ln.urec.substate;
    ln.urec.module_no = 0;
    ln.urec.substate = 0;
    ln.chi = nullptr;  // the module installs its own again when the line comes back
    ln.run.kind = kind;
    // What the module formatted before it opened the form goes out first.
    if (!g.prf.pieces.empty() && usrnum == line) outprf(line);
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" {

fsd_control* fsdscb = &no_form;
char fsdemg[256];

void fsdego(host_fsd_verify verify, host_fsd_done done) {
    if (!active_line(usrnum)) {
        audit("Host: form", "fsdego without a current line");
        return;
    }
    const int line = usrnum;
    Line& ln = line_ref(line);
    if (ln.run.kind != RUN_NONE) {
        audit("Host: form", "fsdego on line " + std::to_string(line) + ", where a form or the line editor runs already");
        return;
    }
    if (ln.form.fields.empty()) {
        audit("Host: form", "fsdego on line " + std::to_string(line) + " without a bound form (fsdroom with bind)");
        return;
    }
    FormRun& r = ln.run;
    if (r.answers.size() != ln.form.fields.size()) r.answers.assign(ln.form.fields.size(), "");
    if (r.shown.empty()) r.shown = ln.form.layout;
    r.verify = verify != nullptr ? verify : vfyadn;
    r.done = done;
    r.ctl = fsd_control{0, 0};
    r.order = screen_order(ln.form);
    r.pos = 0;
    r.full_screen = screen_layout(ln);
    r.esc = 0;
    fsdscb = &r.ctl;
    suspend_module(line, RUN_FORM);
    start_over(line);
}

// Default handling of a status event for the current line: a line whose
// form or editor runs is asked its current question again; for any other
// line there is nothing to do.
void dfsthn(void) {
    if (!active_line(usrnum)) return;
    Line& ln = line_ref(usrnum);
    if (ln.run.kind == RUN_FORM && ln.run.full_screen) screen_redraw(usrnum);
    else if (ln.run.kind == RUN_FORM) ask(usrnum);
    else if (ln.run.kind == RUN_EDITOR) editor_prompt(usrnum);
}

}  // extern "C"
