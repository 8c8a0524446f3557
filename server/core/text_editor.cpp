// The line editor (bgnedt): a text typed a line at a time into the module's
// buffer. The caller sees the title and the commands, then a numbered prompt
// for each line; "/s" saves, "/a" aborts, "/l" lists and "/c" clears the
// text. Lines are kept apart by carriage returns in the saved buffer. Like a
// form, the editor takes the line away from its module while it runs.
#include <cstdio>
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr int kEndSaved = 0;    // done's end flag: the text was saved
constexpr int kEndAborted = 1;  // aborted, or the caller hung up
constexpr char kLineEnd = '\r'; // between the lines of the saved text

enum editor_command : int { EC_SAVE, EC_ABORT, EC_LIST, EC_CLEAR };

struct CommandWord {
    const char* word;
    int command;
};
constexpr CommandWord kCommands[] = {{"/s", EC_SAVE}, {"/a", EC_ABORT}, {"/l", EC_LIST}, {"/c", EC_CLEAR}};

Line& line_ref(int line) { return g.lines[static_cast<std::size_t>(line)]; }

void say(int line, const std::string& text) {
    TraceEntry e{-1, {}, {}};
    send_to_line(line, text, &e);
}

// Characters the text takes in the buffer, line ends included. A text
// loaded without its last line end may come to one more than the buffer
// holds; saving then drops that line end.
std::size_t text_size(const FormRun& r) {
    std::size_t n = 0;
    for (const auto& l : r.lines) n += l.size() + 1;
    return n;
}

std::size_t room_left(const FormRun& r) {
    const std::size_t cap = r.buffer_size > 0 ? r.buffer_size - 1 : 0;
    const std::size_t used = text_size(r);
    return used < cap ? cap - used : 0;
}

// The buffer's text split at its line ends (CR, LF or CR LF).
std::vector<std::string> split_lines(const char* text, std::size_t size) {
    std::vector<std::string> lines;
    const std::size_t len = strnlen(text, size);
    std::string cur;
    for (std::size_t i = 0; i < len; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(cur);
            cur.clear();
            if (c == '\r' && i + 1 < len && text[i + 1] == '\n') ++i;
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) lines.push_back(cur);
    return lines;
}

int command_of(const std::string& text) {
    for (const auto& c : kCommands)
        if (sameas(c.word, text.c_str())) return c.command;
    return -1;
}

void list_text(int line) {
    const FormRun& r = line_ref(line).run;
    if (r.lines.empty()) {
        say(line, "(The text is empty.)\n");
        return;
    }
    std::string out;
    for (std::size_t i = 0; i < r.lines.size(); ++i) {
        char num[32];
        std::snprintf(num, sizeof num, "%3zu: ", i + 1);
        out += num + r.lines[i] + "\n";
    }
    say(line, out);
}

void end_editor(int line, int end_flag) {
    FormRun& r = line_ref(line).run;
    if (end_flag == kEndSaved) {
        std::string text;
        for (const auto& l : r.lines) text += l + kLineEnd;
        stzcpy(r.buffer, text.c_str(), r.buffer_size);
    }
    r.kind = RUN_NONE;
    host_edt_done done = r.edt_done;
    if (done != nullptr) {
        ModuleCall call(line);
        done(end_flag);
    }
    hand_back(line);
}

}  // namespace

void editor_prompt(int line) {
    char num[32];
    std::snprintf(num, sizeof num, "%3zu: ", line_ref(line).run.lines.size() + 1);
    say(line, num);
}

void editor_line(int line, const std::string& text) {
    FormRun& r = line_ref(line).run;
    switch (command_of(text)) {
        case EC_SAVE: end_editor(line, kEndSaved); return;
        case EC_ABORT: end_editor(line, kEndAborted); return;
        case EC_LIST: list_text(line); break;
        case EC_CLEAR:
            r.lines.clear();
            say(line, "(The text is cleared.)\n");
            break;
        default:
            if (text.size() + 1 > room_left(r)) {
                say(line, "(No room for that line: " + std::to_string(room_left(r)) +
                              " characters are left. /s saves the text.)\n");
            } else {
                r.lines.push_back(text);
            }
            break;
    }
    editor_prompt(line);
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" void bgnedt(std::size_t size, char* buffer, std::size_t title_size, char* title, host_edt_done done,
                       int flags) {
    if (!active_line(usrnum)) {
        audit("Host: line editor", "bgnedt without a current line");
        return;
    }
    const int line = usrnum;
    FormRun& r = line_ref(line).run;
    if (r.kind != RUN_NONE) {
        audit("Host: line editor", "bgnedt on line " + std::to_string(line) + ", where a form or the editor runs already");
        return;
    }
    if (buffer == nullptr || size == 0) {
        audit("Host: line editor", "bgnedt without a buffer");
        return;
    }
    r.buffer = buffer;
    r.buffer_size = size;
    r.title = title != nullptr ? std::string(title, strnlen(title, title_size)) : std::string();
    r.flags = flags;
    r.edt_done = done;
    r.lines = split_lines(buffer, size);
    suspend_module(line, RUN_EDITOR);
    std::string head = "\n" + r.title + "\n" + "(Type the text a line at a time, up to " + std::to_string(size - 1) +
                       " characters. /s saves it, /a aborts, /l lists it, /c clears it.)\n";
    if (!r.lines.empty()) head += "(The text has " + std::to_string(r.lines.size()) + " lines so far; /l lists them.)\n";
    say(line, head);
    editor_prompt(line);
}
