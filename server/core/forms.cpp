// Forms: the field specification parser, fsdroom and the binding of a
// screen to a line, the answers of a line's form (fsdapr, fsdfxt, fsdnan,
// fsdord) and the standard verification vfyadn. The dialogue that runs a
// form is in form_runner.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "server/core/msgfile.h"
#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr std::size_t kTextRoom = 255;     // answer room of a text field without MAX
// Caps what field_room returns, since a MAX may have up to nine digits. The full-screen editor
// verifies an answer in a buffer of 4096 bytes, which is this many characters and the closing NUL;
// raising one means raising the other.
constexpr std::size_t kMaxFieldRoom = 4095;
constexpr std::size_t kPerField = 16;      // bookkeeping per field
constexpr std::size_t kPerForm = 64;       // bookkeeping per form

// Nine characters at most keep the value inside an int: 999999999 fits, a tenth digit might not. A
// sign counts as one of the nine, so a bound may be negative. Trailing characters, as in "12x",
// fail, and *v is written only on success.
bool number_text(const std::string& s, int* v) {
    if (s.empty() || s.size() > 9) return false;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return false;
    *v = static_cast<int>(n);
    return true;
}

// The word is compared after upper(), while the value keeps its spelling, because an ALT is shown
// and stored as written. A known word in the wrong shape, such as "NOSPACES=1", "ALT=" or
// "MAX=ten", falls through to the unknown-option error.
bool apply_option(FormField& f, const std::string& opt, std::string* error) {
    std::size_t eq = opt.find('=');
    std::string word = upper(opt.substr(0, eq));
    std::string value = eq == std::string::npos ? "" : opt.substr(eq + 1);
    if (word == "NOSPACES" && eq == std::string::npos) f.nospaces = true;
    else if (word == "MULTICHOICE" && eq == std::string::npos) f.multichoice = true;
    else if (word == "ALT" && eq != std::string::npos && !value.empty()) f.alts.push_back(value);
    else if (word == "MIN" && number_text(value, &f.min)) f.has_min = true;
    else if (word == "MAX" && number_text(value, &f.max)) f.has_max = true;
    else {
        *error = "field " + f.name + ": unknown option \"" + opt + "\"";
        return false;
    }
    return true;
}

}  // namespace

// Answer room of one field.
std::size_t field_room(const FormField& f) {
    std::size_t room = 0;
    // Alternatives take precedence over MIN and MAX. choose_alternative copies a whole alternative
    // into the answer and counts on this room.
    if (!f.alts.empty()) {
        for (const auto& a : f.alts) room = std::max(room, a.size());
    } else if (f.has_min && f.has_max) {
        // A number between MIN and MAX: as many characters as the wider bound.
        room = std::max(std::to_string(f.min).size(), std::to_string(f.max).size());
    } else if (f.has_max && f.max > 0) {
        // Without a MIN, MAX counts characters instead of bounding a number: MAX=30 gives room 30,
        // while MIN=1 MAX=30 gives 2, the length of "30".
        room = static_cast<std::size_t>(f.max);
    } else {
        room = kTextRoom;
    }
    return std::min(room, kMaxFieldRoom);
}

// Parses "NAME(OPT OPT) NAME ..."; false with the first fault. Fields parsed
// before the fault are kept.
bool parse_field_spec(const std::string& spec, std::vector<FormField>* fields, std::string* error) {
    std::size_t i = 0, n = spec.size();
    while (i < n) {
        while (i < n && spec[i] == ' ') ++i;
        if (i >= n) break;
        FormField f;
        while (i < n && spec[i] != ' ' && spec[i] != '(' && spec[i] != ')') f.name += spec[i++];
        // A name is empty here only when a parenthesis stands where a name should begin, as in
        // "(MAX=3)" or a stray ")". The position in the message counts from 0.
        if (f.name.empty()) {
            *error = "a field without a name at position " + std::to_string(i);
            return false;
        }
        if (i < n && spec[i] == '(') {
            // The first ")" ends the options and blanks separate them, so no ALT value can contain
            // either character.
            std::size_t close = spec.find(')', i);
            if (close == std::string::npos) {
                *error = "field " + f.name + ": options without a closing parenthesis";
                return false;
            }
            std::string opts = spec.substr(i + 1, close - i - 1);
            std::size_t p = 0;
            while (p < opts.size()) {
                while (p < opts.size() && opts[p] == ' ') ++p;
                std::size_t e = opts.find(' ', p);
                if (e == std::string::npos) e = opts.size();
                // After trailing blanks p and e both stand at the end, and the test e > p keeps an
                // empty option from being reported as unknown.
                if (e > p && !apply_option(f, opts.substr(p, e - p), error)) return false;
                p = e;
            }
            // The next field may follow the parenthesis directly: "A(MAX=3)B" gives the two fields
            // A and B.
            i = close + 1;
        }
        // Added only once its options have all been accepted, so a field with a faulty option is
        // not among those kept.
        fields->push_back(std::move(f));
    }
    return true;
}

// Mirrors the layout write_answers produces: name, "=", answer and NUL for each field, plus the
// bookkeeping. "NAME(MAX=30)" needs 64 + 4 + 1 + 30 + 1 + 16 = 116 bytes. The closing empty text
// is covered by kPerForm, so an area of this size holds all answers that keep to their rooms.
std::size_t form_room(const std::vector<FormField>& fields) {
    std::size_t room = kPerForm;
    for (const auto& f : fields) room += f.name.size() + 1 + field_room(f) + 1 + kPerField;
    return room;
}

// The answers as the module reads them from its area: "NAME=value" texts,
// each followed by a NUL, and an empty text at the end. What does not fit is
// left out whole, so every entry in the area is complete.
void write_answers(Line& ln) {
    FormRun& r = ln.run;
    if (r.area == nullptr || r.area_size == 0) return;
    // Clearing the whole area removes the rest of longer earlier answers and also supplies the NUL
    // after each entry and the closing empty text; the copy below writes neither.
    std::memset(r.area, 0, r.area_size);
    std::size_t used = 0;
    const std::size_t room = r.area_size - 1;  // the closing empty text
    for (std::size_t i = 0; i < ln.form.fields.size() && i < r.answers.size(); ++i) {
        const std::string entry = ln.form.fields[i].name + "=" + r.answers[i];
        // The added 1 is the entry's own NUL. In an area of 10 bytes room is 9, so "A=123456" with
        // its NUL just fits and one more character does not.
        if (used + entry.size() + 1 > room) {
            audit("Host: form", "screen " + std::to_string(ln.form.screen) + ": the answer area of " +
                                    std::to_string(r.area_size) + " bytes holds the answers only up to field " +
                                    ln.form.fields[i].name);
            // Stops instead of trying shorter answers further on, so the area holds an unbroken
            // run of fields from the first.
            break;
        }
        std::memcpy(r.area + used, entry.data(), entry.size());
        used += entry.size() + 1;
    }
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

// Returns the room the form needs and, with bind set, also ties screen and fields to the current
// line. The bind has to come before fsdapr, which sizes the answers by the bound fields. A fault
// in the specification is only audited: the fields before it are still counted and bound.
extern "C" std::size_t fsdroom(int screen, const char* fldspc, int bind) {
    std::vector<FormField> fields;
    std::string error;
    std::string spec = fldspc != nullptr ? fldspc : "";
    if (!parse_field_spec(spec, &fields, &error))
        audit("Host: form", "screen " + std::to_string(screen) + ": " + error);
    if (bind != 0) {
        int kind = -1;
        // Only audited; the binding below still takes place, with an empty layout if the message
        // is not found.
        if (find_message(screen, &kind, nullptr) == nullptr || kind != MK_SCREEN)
            audit("Host: form", "screen " + std::to_string(screen) + " is not a screen entry of the selected message file");
        // A running form indexes its answers and places by the bound fields, so exchanging the
        // fields under it would make those indexes point at the wrong entries.
        if (active_line(usrnum) && g.lines[static_cast<std::size_t>(usrnum)].run.kind != RUN_NONE) {
            audit("Host: form", "fsdroom bind on line " + std::to_string(usrnum) +
                                    ", where a form or the line editor runs; the running one keeps its screen");
        } else if (active_line(usrnum)) {
            FormBinding& b = g.lines[static_cast<std::size_t>(usrnum)].form;
            b.screen = screen;
            b.spec = spec;
            b.fields = fields;
            const std::string* text = find_message(screen, nullptr, nullptr);
            // The text is copied, so the binding does not depend on which message file is selected
            // later.
            b.layout = text != nullptr ? *text : "";
        } else {
            audit("Host: form", "fsdroom bind without a current line");
        }
    }
    return form_room(fields);
}

namespace {

constexpr std::size_t kAnswerScan = 65536;  // longest initial-answer list fsdapr reads

// Null means no current line and is already audited. field_of and answer_of pass that null on
// silently, so one failed call leaves one entry.
Line* form_line_of_current(const char* what) {
    if (!active_line(usrnum)) {
        audit("Host: form", std::string(what) + " without a current line");
        return nullptr;
    }
    return &g.lines[static_cast<std::size_t>(usrnum)];
}

// The field of the current line's form, or null (audited).
const FormField* field_of(Line* ln, int field, const char* what) {
    if (ln == nullptr) return nullptr;
    if (field < 0 || static_cast<std::size_t>(field) >= ln->form.fields.size()) {
        audit("Host: form", std::string(what) + "(" + std::to_string(field) + "): screen " +
                                std::to_string(ln->form.screen) + " has no such field");
        return nullptr;
    }
    return &ln->form.fields[static_cast<std::size_t>(field)];
}

// Answers exist only after fsdapr. Between the bind and that call the field is known but its
// answer may not be, which gives null without an audit entry.
const std::string* answer_of(Line* ln, int field, const char* what) {
    if (field_of(ln, field, what) == nullptr) return nullptr;
    if (static_cast<std::size_t>(field) >= ln->run.answers.size()) return nullptr;
    return &ln->run.answers[static_cast<std::size_t>(field)];
}

bool blank_char(char c) { return c == ' ' || c == '\t'; }

// A text of blanks alone gives an empty string: b reaches e and the second loop does not run.
std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && blank_char(s[b])) ++b;
    while (e > b && blank_char(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// Leaves the reason in fsdemg, where the full-screen dialogue picks it up for the message row, and
// returns the result so a check can end in one statement.
int refuse(const std::string& why) {
    stzcpy(fsdemg, why.c_str(), sizeof fsdemg);
    return VFYREJ;
}

std::string alternatives_text(const FormField& f) {
    std::string t;
    for (const auto& a : f.alts) t += (t.empty() ? "" : ", ") + a;
    return t;
}

// MULTICHOICE: the alternative equal to the answer, else the only one the
// answer begins (case ignored); the answer becomes its spelling.
int choose_alternative(const FormField& f, char* answer) {
    const std::string typed = trimmed(answer);
    const std::string* pick = nullptr;
    std::vector<const std::string*> candidates;
    for (const auto& a : f.alts) {
        // An exact match ends the search, so "red" picks RED even when REDDISH is also a choice,
        // while "re" would leave both as candidates.
        if (sameas(typed.c_str(), a.c_str())) {
            pick = &a;
            break;
        }
        // An empty answer would begin every alternative; kept out here, it gets the full list of
        // choices instead.
        if (!typed.empty() && sameto(typed.c_str(), a.c_str())) candidates.push_back(&a);
    }
    if (pick == nullptr && candidates.size() == 1) pick = candidates.front();
    if (pick == nullptr && candidates.size() > 1) {
        std::string list;
        for (const auto* c : candidates) list += (list.empty() ? "" : ", ") + *c;
        return refuse("That could be " + list + "; please type more of it.");
    }
    if (pick == nullptr) return refuse("Please choose one of: " + alternatives_text(f) + ".");
    std::memcpy(answer, pick->c_str(), pick->size() + 1);  // fits: the room is the longest alternative
    return VFYOK;
}

// MIN and MAX together: a whole number in that range, rewritten plainly.
int check_number(const FormField& f, char* answer) {
    const std::string t = trimmed(answer);
    const std::string range = "Please type a number from " + std::to_string(f.min) + " to " + std::to_string(f.max) + ".";
    std::size_t i = (!t.empty() && (t[0] == '-' || t[0] == '+')) ? 1 : 0;
    // Refuses an empty text, a lone sign and anything longer than ten characters, which is room
    // for a sign and the nine digits a bound can have.
    if (i >= t.size() || t.size() > 10) return refuse(range);
    for (std::size_t k = i; k < t.size(); ++k)
        if (t[k] < '0' || t[k] > '9') return refuse(range);
    const long v = std::strtol(t.c_str(), nullptr, 10);
    if (v < f.min || v > f.max) return refuse(range);
    // Drops a plus sign and leading zeros: " +007 " is stored as "7".
    const std::string plain = std::to_string(v);
    std::memcpy(answer, plain.c_str(), plain.size() + 1);  // never longer than the typed text
    return VFYOK;
}

}  // namespace

extern "C" {

// Starts a form's answers afresh from a list in the same format write_answers produces. The area
// is kept by pointer and rewritten whenever an answer is stored, so it must stay valid while the
// form runs.
void fsdapr(char* area, std::size_t size, const char* answers) {
    Line* ln = form_line_of_current("fsdapr");
    if (ln == nullptr) return;
    if (ln->run.kind != RUN_NONE) {
        audit("Host: form", "fsdapr while a form or the line editor runs on line " + std::to_string(usrnum));
        return;
    }
    FormRun& r = ln->run;
    const auto& fields = ln->form.fields;
    r.area = area;
    // Without an area the size is 0 and write_answers does nothing; the answers are still kept in
    // the run and can be read with fsdfxt.
    r.area_size = area != nullptr ? size : 0;
    r.answers.assign(fields.size(), "");
    r.shown.clear();
    std::size_t pos = 0;
    while (answers != nullptr && pos < kAnswerScan && answers[pos] != '\0') {
        const std::string entry(answers + pos);
        pos += entry.size() + 1;
        const std::size_t eq = entry.find('=');
        const std::string name = entry.substr(0, eq);
        bool known = false;
        // An entry without "=" skips the loop and is audited as unknown. If an entry repeats a
        // name, the later value replaces the earlier one.
        for (std::size_t i = 0; i < fields.size() && eq != std::string::npos; ++i) {
            if (!sameas(fields[i].name.c_str(), name.c_str())) continue;
            // Cut to the field's room, but not checked against MIN, MAX or the alternatives.
            r.answers[i] = entry.substr(eq + 1, field_room(fields[i]));
            known = true;
            break;
        }
        if (!known)
            audit("Host: form", "screen " + std::to_string(ln->form.screen) + ": initial answer \"" + entry +
                                    "\" names no field of the form");
    }
    // Comes after the loop because it clears the area: the list may lie in that same area, and its
    // entries have been copied by now.
    write_answers(*ln);
}

// The pointer leads into the line's binding, so it is good only until the next bind changes the
// layout.
const char* fsdrft(void) {
    Line* ln = form_line_of_current("fsdrft");
    return ln != nullptr ? ln->form.layout.c_str() : "";
}

void fsdbkg(const char* screen) {
    Line* ln = form_line_of_current("fsdbkg");
    // A null screen selects the bound layout.
    if (ln != nullptr) ln->run.shown = screen != nullptr ? screen : ln->form.layout;
}

// A missing line, field or answer gives an empty text, so dst is filled in either case.
char* fsdfxt(int field, char* dst, std::size_t size) {
    const std::string* a = answer_of(form_line_of_current("fsdfxt"), field, "fsdfxt");
    if (dst != nullptr) stzcpy(dst, a != nullptr ? a->c_str() : "", size);
    return dst;
}

// Reads the leading number only: "12abc" gives 12. A result of 0 may also mean an empty answer, a
// text or a missing field.
long fsdnan(int field) {
    const std::string* a = answer_of(form_line_of_current("fsdnan"), field, "fsdnan");
    return a != nullptr ? std::strtol(a->c_str(), nullptr, 10) : 0;
}

// Counts from 0 in the order of the ALT options: with ALT=RED ALT=BLUE the answer "blue" gives 1.
// An answer that equals no alternative gives -1, as does a missing one.
int fsdord(int field) {
    Line* ln = form_line_of_current("fsdord");
    const std::string* a = answer_of(ln, field, "fsdord");
    if (a == nullptr) return -1;
    const FormField& f = ln->form.fields[static_cast<std::size_t>(field)];
    for (std::size_t i = 0; i < f.alts.size(); ++i)
        if (sameas(f.alts[i].c_str(), a->c_str())) return static_cast<int>(i);
    return -1;
}

// May rewrite the answer in place, so the caller should store the buffer after the call and not
// the text it passed in. An unknown field is audited and accepted.
int vfyadn(int field, char* answer) {
    const FormField* f = field_of(form_line_of_current("vfyadn"), field, "vfyadn");
    if (f == nullptr || answer == nullptr) return VFYOK;
    // Returns at once, so MIN, MAX and NOSPACES have no effect on a multiple-choice field.
    // Alternatives without MULTICHOICE restrict nothing here.
    if (f->multichoice && !f->alts.empty()) return choose_alternative(*f, answer);
    if (f->has_min && f->has_max) {
        if (check_number(*f, answer) != VFYOK) return VFYREJ;
    } else {
        // With only one of MIN and MAX the bound is a length, and blanks at either end count
        // towards it.
        const std::size_t len = std::strlen(answer);
        if (f->has_min && len < static_cast<std::size_t>(f->min))
            return refuse(f->min == 1 ? "Please type something here."
                                      : "Please type at least " + std::to_string(f->min) + " characters.");
        if (f->has_max && len > static_cast<std::size_t>(f->max))
            return refuse("Please type at most " + std::to_string(f->max) + " characters.");
    }
    if (f->nospaces && std::strpbrk(answer, " \t") != nullptr) return refuse("Please type it without blanks.");
    return VFYOK;
}

}  // extern "C"
