// Forms: the field specification parser and fsdroom. The form runner and
// the line editor are built on the binding made here: a line whose form is
// running has module_no 0 while it runs, and its completed lines go to the
// form instead of the menu.
#include <algorithm>
#include <cstdlib>

#include "server/core/msgfile.h"
#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr std::size_t kTextRoom = 255;     // answer room of a text field without MAX
constexpr std::size_t kMaxFieldRoom = 4095;
constexpr std::size_t kPerField = 16;      // bookkeeping per field
constexpr std::size_t kPerForm = 64;       // bookkeeping per form

bool number_text(const std::string& s, int* v) {
    if (s.empty() || s.size() > 9) return false;
    char* end = nullptr;
    long n = std::strtol(s.c_str(), &end, 10);
    if (end == nullptr || *end != '\0') return false;
    *v = static_cast<int>(n);
    return true;
}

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

// Answer room of one field.
std::size_t field_room(const FormField& f) {
    std::size_t room = 0;
    if (!f.alts.empty()) {
        for (const auto& a : f.alts) room = std::max(room, a.size());
    } else if (f.has_min && f.has_max) {
        // A number between MIN and MAX: as many characters as the wider bound.
        room = std::max(std::to_string(f.min).size(), std::to_string(f.max).size());
    } else if (f.has_max && f.max > 0) {
        room = static_cast<std::size_t>(f.max);
    } else {
        room = kTextRoom;
    }
    return std::min(room, kMaxFieldRoom);
}

}  // namespace

// Parses "NAME(OPT OPT) NAME ..."; false with the first fault. Fields parsed
// before the fault are kept.
bool parse_field_spec(const std::string& spec, std::vector<FormField>* fields, std::string* error) {
    std::size_t i = 0, n = spec.size();
    while (i < n) {
        while (i < n && spec[i] == ' ') ++i;
        if (i >= n) break;
        FormField f;
        while (i < n && spec[i] != ' ' && spec[i] != '(' && spec[i] != ')') f.name += spec[i++];
        if (f.name.empty()) {
            *error = "a field without a name at position " + std::to_string(i);
            return false;
        }
        if (i < n && spec[i] == '(') {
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
                if (e > p && !apply_option(f, opts.substr(p, e - p), error)) return false;
                p = e;
            }
            i = close + 1;
        }
        fields->push_back(std::move(f));
    }
    return true;
}

std::size_t form_room(const std::vector<FormField>& fields) {
    std::size_t room = kPerForm;
    for (const auto& f : fields) room += f.name.size() + 1 + field_room(f) + 1 + kPerField;
    return room;
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" std::size_t fsdroom(int screen, const char* fldspc, int bind) {
    std::vector<FormField> fields;
    std::string error;
    std::string spec = fldspc != nullptr ? fldspc : "";
    if (!parse_field_spec(spec, &fields, &error))
        audit("Host: form", "screen " + std::to_string(screen) + ": " + error);
    if (bind != 0) {
        int kind = -1;
        if (find_message(screen, &kind, nullptr) == nullptr || kind != MK_SCREEN)
            audit("Host: form", "screen " + std::to_string(screen) + " is not a screen entry of the selected message file");
        if (active_line(usrnum)) {
            FormBinding& b = g.lines[static_cast<std::size_t>(usrnum)].form;
            b.screen = screen;
            b.spec = spec;
            b.fields = fields;
        } else {
            audit("Host: form", "fsdroom bind without a current line");
        }
    }
    return form_room(fields);
}
