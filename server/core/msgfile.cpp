// Message files: parsing the text format of docs/message-file.md, and the
// services opnmsg, setmbk, clsmsg, stgopt and getmsg.
#include "server/core/msgfile.h"

#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

struct KindName {
    const char* word;
    int kind;
};
constexpr KindName kKinds[] = {{"text", MK_TEXT}, {"screen", MK_SCREEN}, {"option", MK_OPTION}};

struct Escape {
    char letter;
    char value;
};
constexpr Escape kEscapes[] = {{'n', '\n'}, {'a', '\a'}, {'e', '\x1b'}, {'t', '\t'},
                               {'\\', '\\'}, {'#', '#'}, {'@', '@'}};

bool blank(char c) { return c == ' ' || c == '\t'; }

// Parses "@<number> [kind]". False with a reason when the header is bad.
bool parse_header(std::string_view l, int* number, int* kind, std::string* reason) {
    // Index 0 is the '@' that the caller has already matched, so reading starts at 1. The outputs
    // number and kind are written only once the whole layout has passed.
    std::size_t i = 1, digits = 0;
    long n = 0;
    while (i < l.size() && l[i] >= '0' && l[i] <= '9') {
        // Digits past the sixth are counted but not added, so a long run cannot overflow n:
        // "@12345678" stops at 123456, which the range check below still refuses.
        if (digits < 6) n = n * 10 + (l[i] - '0');
        ++digits;
        ++i;
    }
    if (digits == 0) {
        *reason = "entry header without a number";
        return false;
    }
    if (n > 9999) {
        *reason = "entry number " + std::string(l.substr(1, digits)) + " is above 9999";
        return false;
    }
    std::size_t word_start = i;
    while (i < l.size() && blank(l[i])) ++i;
    // The number must be followed by a blank or the end of the line: "@12x" is refused here, while
    // "@12" and "@12 " go on with an empty word and become MK_TEXT.
    if (i == word_start && i < l.size()) {
        *reason = "entry header: junk after the number";
        return false;
    }
    std::size_t ws = i;
    while (i < l.size() && !blank(l[i])) ++i;
    std::string word(l.substr(ws, i - ws));
    while (i < l.size() && blank(l[i])) ++i;
    if (i < l.size()) {
        *reason = "entry header: junk after the kind";
        return false;
    }
    *number = static_cast<int>(n);
    *kind = MK_TEXT;
    if (word.empty()) return true;
    for (const auto& k : kKinds) {
        if (upper(word) == upper(k.word)) {
            *kind = k.kind;
            return true;
        }
    }
    *reason = "unknown entry kind '" + word + "'";
    return false;
}

// Decodes one body line. `joins` is set when it ends with a lone backslash.
bool decode_line(std::string_view l, std::string* out, bool* joins, std::string* reason) {
    *joins = false;
    for (std::size_t i = 0; i < l.size(); ++i) {
        if (l[i] != '\\') {
            *out += l[i];
            continue;
        }
        if (i + 1 == l.size()) {
            *joins = true;
            break;
        }
        // Steps past both characters of the pair, so in a line ending with two backslashes the
        // second is taken as the escape's letter and does not join the next line.
        char e = l[++i];
        bool found = false;
        for (const auto& x : kEscapes) {
            if (x.letter == e) {
                *out += x.value;
                found = true;
                break;
            }
        }
        if (!found) {
            *reason = std::string("unknown escape \\") + e;
            return false;
        }
    }
    return true;
}

// The entry being gathered. Its lines stay raw with their line numbers, so finish can trim
// trailing empty ones before decoding and name the right line in a fault.
struct Pending {
    bool open = false;
    int number = 0;
    int kind = MK_TEXT;
    int header_line = 0;
    std::vector<std::pair<int, std::string>> body;  // (line, raw text)
};

// Stores the gathered entry and resets p. Without an open entry it does nothing, so it can be
// called at any header and again at the end of the file.
void finish(Pending& p, std::map<int, MsgEntry>& entries, std::vector<ParseFault>& faults) {
    if (!p.open) return;
    while (!p.body.empty() && p.body.back().second.empty()) p.body.pop_back();
    MsgEntry e;
    e.kind = p.kind;
    e.line = p.header_line;
    bool first = true, joined = false;
    for (const auto& [lno, raw] : p.body) {
        std::string decoded, reason;
        bool joins = false;
        if (!decode_line(raw, &decoded, &joins, &reason)) {
            faults.push_back({lno, reason + " (line skipped)"});
            continue;
        }
        // The break goes before a line instead of after it, so the text never gains one at its
        // end: the lines "Hi\", "there", "you" give "Hithere", a break, "you". The first flag, not
        // an empty e.text, decides, so an empty first line still yields its break.
        if (!first && !joined) e.text += '\n';
        e.text += decoded;
        joined = joins;
        first = false;
    }
    entries[p.number] = std::move(e);
    p = Pending{};
}

}  // namespace

void parse_message_file(std::string_view content, std::map<int, MsgEntry>& entries,
                        std::vector<ParseFault>& faults) {
    Pending cur;
    bool skipping = false;  // inside a refused entry
    int lno = 0;
    std::size_t pos = 0;
    // With <=, content that ends in a line break gets one more round with an empty last piece,
    // which the check below drops. The last piece sets pos to size + 1, which ends the loop.
    while (pos <= content.size()) {
        std::size_t nl = content.find('\n', pos);
        bool last = nl == std::string_view::npos;
        std::string_view l = content.substr(pos, last ? std::string_view::npos : nl - pos);
        pos = last ? content.size() + 1 : nl + 1;
        if (last && l.empty()) break;  // the file ended with a line break
        ++lno;
        // Done before any other test, so that in a file with CR LF breaks an empty line counts as
        // empty and a trailing backslash is still the last character.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        // Applies inside a body too, so body text that starts with # or @ has to be written as \#
        // or \@. The line is already counted, which keeps later fault numbers right.
        if (!l.empty() && l[0] == '#') continue;
        if (!l.empty() && l[0] == '@') {
            // Must come before the duplicate check: the previous entry enters the map only here,
            // so two entries numbered 5 in a row would otherwise go unnoticed.
            finish(cur, entries, faults);
            int number = 0, kind = MK_TEXT;
            std::string reason;
            if (!parse_header(l, &number, &kind, &reason)) {
                faults.push_back({lno, reason + " (entry skipped)"});
                // Drops the refused entry's body up to the next accepted header, without a fault
                // for each of its lines.
                skipping = true;
                continue;
            }
            if (entries.count(number) != 0) {
                faults.push_back({lno, "entry " + std::to_string(number) + " appears again (first at line " +
                                           std::to_string(entries[number].line) + "); skipped"});
                skipping = true;
                continue;
            }
            skipping = false;
            cur.open = true;
            cur.number = number;
            cur.kind = kind;
            cur.header_line = lno;
            continue;
        }
        if (skipping) continue;
        if (!cur.open) {
            if (!l.empty()) faults.push_back({lno, "text outside an entry (line skipped)"});
            continue;
        }
        cur.body.emplace_back(lno, std::string(l));
    }
    // The last entry has no header after it to close it.
    finish(cur, entries, faults);
}

namespace {

// Held by pointer so that a host_msgfile keeps its address when the vector grows; selected and the
// handles given to modules rely on that. selected is null or points to one of these.
std::vector<std::unique_ptr<host_msgfile>> open_files;
host_msgfile* selected = nullptr;

// Compares addresses without reading through f.
bool is_open(const host_msgfile* f) {
    for (const auto& p : open_files)
        if (p.get() == f) return true;
    return false;
}

// The whole file of an open descriptor, which is closed; 0, or the errno
// of a read that failed.
int read_whole(int fd, std::string* out) {
    char buf[16384];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0) out->append(buf, static_cast<std::size_t>(n));
    // Taken before close, which may change errno.
    const int err = n < 0 ? errno : 0;
    ::close(fd);
    return err;
}

}  // namespace

void close_all_message_files() {
    open_files.clear();
    selected = nullptr;
}

// The result points into the selected file's entry and is good until that file is closed.
// file_name is filled even when the entry is missing, so a caller can name the file in its report;
// kind is set only on success.
const std::string* find_message(int msgno, int* kind, std::string* file_name) {
    if (selected == nullptr) {
        if (file_name != nullptr) *file_name = "(no message file)";
        return nullptr;
    }
    if (file_name != nullptr) *file_name = selected->name;
    auto it = selected->entries.find(msgno);
    if (it == selected->entries.end()) return nullptr;
    if (kind != nullptr) *kind = it->second.kind;
    return &it->second.text;
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" {

// Faults inside the file are audited but do not fail the call. When null is returned, the earlier
// selection stands.
host_msgfile* opnmsg(const char* name) {
    std::string n = name != nullptr ? name : "";
    if (!plain_file_name(n)) {
        audit("Host: message file", "refused the name \"" + n + "\": not a plain file name");
        return nullptr;
    }
    // Only a module's message files: never one of the host's own files.
    if (host_own_file(n) || file_kind(n) != "MCV") {
        audit("Host: message file", "refused \"" + n + "\": not a message file (NAME.MCV)");
        return nullptr;
    }
    // A sysop's edited copy in the data directory wins over the shipped one.
    std::string found;
    const int fd = open_module_file(n, "Host: message file", &found);
    if (fd < 0) {
        audit("Host: message file", n + ": not found in the data or the module directory");
        return nullptr;
    }
    std::string content;
    if (const int err = read_whole(fd, &content); err != 0) {
        audit("Host: message file", n + ": cannot be read: " + std::strerror(err) + " (" + found + ")");
        return nullptr;
    }
    auto f = std::make_unique<host_msgfile>();
    f->name = n;
    f->path = found;
    std::vector<ParseFault> faults;
    parse_message_file(content, f->entries, faults);
    for (const auto& pf : faults)
        audit("Host: message file", n + " line " + std::to_string(pf.line) + ": " + pf.reason);
    // Taken before the move, which leaves f null.
    host_msgfile* raw = f.get();
    open_files.push_back(std::move(f));
    selected = raw;  // an opened file is selected at once
    return raw;
}

// Null deselects. A handle that is not open also leaves nothing selected, so later lookups find no
// message instead of reading the previous file's.
void setmbk(host_msgfile* file) {
    if (file != nullptr && !is_open(file)) {
        audit("Host: message file", "setmbk with a file that is not open");
        selected = nullptr;
        return;
    }
    selected = file;
}

void clsmsg(host_msgfile* file) {
    for (auto it = open_files.begin(); it != open_files.end(); ++it) {
        if (it->get() == file) {
            // Cleared before the erase destroys the object, so selected never dangles. A handle
            // not in the list, null included, changes nothing.
            if (selected == file) selected = nullptr;
            open_files.erase(it);
            return;
        }
    }
}

// Never returns null. The entry's kind is not checked, and a missing option is audited once per
// file and number, the \x1f keeping the parts of the key apart.
const char* stgopt(int msgno) {
    std::string fname;
    const std::string* t = find_message(msgno, nullptr, &fname);
    if (t == nullptr) {
        std::string key = "option\x1f" + fname + "\x1f" + std::to_string(msgno);
        if (first_report(key))
            audit("Host: message file", fname + ": option " + std::to_string(msgno) + " is missing");
        return "";
    }
    return t->c_str();
}

// Returns the text as stored, with no arguments formatted in; a missing message gives "" without
// an audit entry.
const char* getmsg(int msgno) {
    const std::string* t = find_message(msgno, nullptr, nullptr);
    return t != nullptr ? t->c_str() : "";
}

}  // extern "C"
