// The line library: per-line input editing with echo, interceptors, the
// services of host/lineio.h, and the dispatch of a completed input line.
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

namespace {

constexpr int kBackspace = 8;
constexpr int kEsc = 27;
constexpr int kDel = 127;

Line* line_at(int line) { return valid_line(line) ? &g.lines[static_cast<std::size_t>(line)] : nullptr; }

void complete(int line, Line& ln) {
    g.completed.push_back({line, ln.inbuf});
    ln.inbuf.clear();
}

}  // namespace

// One character into a line's input, as typed (or as an interceptor passed
// it on): editing, echo (unless the caller's client shows his typing
// itself), the length limit, completion.
void feed_char(int line, int ch, bool from_interceptor, bool echo) {
    Line* ln = line_at(line);
    if (ln == nullptr) return;
    int c = ch & 0xff;
    if (c == '\r' || c == '\n') {
        bool lf_of_crlf = c == '\n' && ln->last_in_cr;
        ln->last_in_cr = c == '\r';
        if (lf_of_crlf) return;
        if (echo) send_to_line(line, "\r\n", nullptr);
        complete(line, *ln);
        return;
    }
    ln->last_in_cr = false;
    if (c == kBackspace || c == kDel) {
        if (!ln->inbuf.empty()) {
            ln->inbuf.pop_back();
            if (echo) send_to_line(line, "\b \b", nullptr);
        }
        return;
    }
    if (c < 32 || c == kEsc) {
        // Control bytes reach the input only when an interceptor hands them on.
        if (from_interceptor && c != 0 && static_cast<int>(ln->inbuf.size()) < ln->maxlen) {
            note_input_start(*ln);
            ln->inbuf += static_cast<char>(c);
        }
        return;
    }
    if (!from_interceptor && c > eurmsk) return;
    if (static_cast<int>(ln->inbuf.size()) >= ln->maxlen) {
        // The line is full: the character is refused with a bell, so what
        // he sees is what is sent.
        if (echo) send_to_line(line, "\a", nullptr);
        return;
    }
    note_input_start(*ln);
    ln->inbuf += static_cast<char>(c);
    if (echo) send_to_line(line, std::string(1, static_cast<char>(c)), nullptr);
}

// A completed line: to the line's running form or editor, else offered to
// every global command routine in turn, then to the line's module, or to
// the front end's menu.
void dispatch_line(int line, const std::string& text) {
    // A running form or line editor takes every line first.
    if (run_takes_line(line, text)) return;
    const std::vector<int (*)(void)> routines = g.global_commands;
    for (auto r : routines) {
        set_input(text);
        int taken;
        {
            ModuleCall call(line);
            taken = r();
        }
        if (!active_line(line)) return;
        if (taken != 0) {
            const Line& ln = g.lines[static_cast<std::size_t>(line)];
            if (ln.urec.module_no == 0 && ln.run.kind == RUN_NONE && g.fe.menu_prompt) g.fe.menu_prompt(line);
            return;
        }
    }
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    int m = ln.urec.module_no;
    if (m == 0) {
        if (g.fe.menu_input) g.fe.menu_input(line, text);
        return;
    }
    if (m < 0 || m >= nmods || ::module[m] == nullptr) {
        audit("Host: bad module", "line " + std::to_string(line) + " was in module " + std::to_string(m) +
                                      ", which does not exist; back to the menu");
        ln.urec.module_no = 0;
        if (g.fe.back_to_menu) g.fe.back_to_menu(line);
        return;
    }
    if (::module[m]->input == nullptr) return;
    set_input(text);
    int stay;
    {
        ModuleCall call(line);
        stay = ::module[m]->input();
    }
    if (stay == 0 && active_line(line)) {
        ln.urec.module_no = 0;
        if (g.fe.back_to_menu) g.fe.back_to_menu(line);
    }
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

namespace {

// The line a service names, or null: a number outside the lines is the
// calling module's fault, written to the audit trail once per service and
// number so that a routine repeating it cannot flood the trail.
Line* target(const char* service, int line) {
    if (valid_line(line)) return &g.lines[static_cast<std::size_t>(line)];
    const std::string call = std::string(service) + "(" + std::to_string(line) + ")";
    if (first_report("bad line\x1f" + call)) audit("Host: bad line", call + ": no such line");
    return nullptr;
}

}  // namespace

extern "C" {

void btumil(int line, int maxlen) {
    if (Line* ln = target("btumil", line)) ln->maxlen = maxlen < 1 ? 1 : (maxlen > HOST_INPSIZ - 1 ? HOST_INPSIZ - 1 : maxlen);
}

void btuxnf(int line, int xon, int xoff) {
    if (Line* ln = target("btuxnf", line)) {
        ln->xon = xon;
        ln->xoff = xoff;
    }
}

void btutsw(int line, int width) {
    if (Line* ln = target("btutsw", line)) ln->width = width;
}

void btuchi(int line, host_chi_routine routine) {
    if (Line* ln = target("btuchi", line)) ln->chi = routine;
}

int btuibw(int line) {
    Line* ln = target("btuibw", line);
    return ln != nullptr ? static_cast<int>(ln->inbuf.size()) : 0;
}

int btuinp(int line, char* buf) {
    Line* ln = target("btuinp", line);
    if (buf == nullptr) return -1;
    buf[0] = '\0';
    if (ln == nullptr) return -1;
    // A line completed but not yet dispatched is a whole line.
    for (const auto& q : g.completed) {
        if (q.line == line) {
            stzcpy(buf, q.text.c_str(), HOST_INPSIZ);
            return static_cast<int>(std::strlen(buf));
        }
    }
    stzcpy(buf, ln->inbuf.c_str(), HOST_INPSIZ);
    return -1;
}

void btucli(int line) {
    Line* ln = target("btucli", line);
    if (ln == nullptr) return;
    ln->inbuf.clear();
    for (auto it = g.completed.begin(); it != g.completed.end();) {
        if (it->line == line) it = g.completed.erase(it);
        else ++it;
    }
}

int btuoba(int line) {
    Line* ln = target("btuoba", line);
    if (ln == nullptr) return 0;
    long room = static_cast<long>(outbsz) - static_cast<long>(ln->out.size()) - static_cast<long>(ln->unsent);
    return room > 0 ? static_cast<int>(room) : 0;
}

void btuinj(int line, int code) {
    if (target("btuinj", line) == nullptr || !active_line(line)) return;
    for (const auto& s : g.statuses)
        if (s.line == line && s.code == code) return;  // already waiting
    g.statuses.push_back({line, code});
}

void chiinp(int line, int ch) {
    Line* ln = target("chiinp", line);
    if (ln == nullptr || !active_line(line)) return;
    int c = ch & 0xff;
    if (c == '\r' || c == '\n') {
        complete(line, *ln);
    } else if (c == kBackspace) {
        if (!ln->inbuf.empty()) ln->inbuf.pop_back();
    } else if (c != 0 && static_cast<int>(ln->inbuf.size()) < ln->maxlen) {
        note_input_start(*ln);
        ln->inbuf += static_cast<char>(c);
    }
}

void chiout(int line, int ch) {
    if (target("chiout", line) == nullptr) return;
    murm::host::TraceEntry e{-1, {}, {}};
    char c = static_cast<char>(ch & 0xff);
    send_to_line(line, std::string_view(&c, 1), &e);
}

void chious(int line, const char* text) {
    if (target("chious", line) == nullptr) return;
    murm::host::TraceEntry e{-1, {}, {}};
    send_to_line(line, text != nullptr ? text : "", &e);
}

}  // extern "C"
