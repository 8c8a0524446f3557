// Lines as modules see them: the current line (usrnum and its pointers),
// other lines' records, keys, onsys, and the guard around module calls.
#include <cstdlib>
#include <cstring>

#include "server/core/state.h"

namespace murm::host::detail {

CoreState g;

namespace {

// What the line pointers show when there is no current line, so that a
// module reading them then finds zeros instead of crashing.
Line none_line;

// Gives the area at least one byte, so vdaptr is not null even before dclvda has set a size. It is
// read after the resize, which may move the block.
void point_at(Line& ln) {
    usrptr = &ln.urec;
    usaptr = &ln.acc;
    if (ln.area.size() < g.vda_size || ln.area.empty()) ln.area.resize(g.vda_size > 0 ? g.vda_size : 1);
    vdaptr = ln.area.data();
}

}  // namespace

void set_current(int line) {
    if (valid_line(line)) {
        usrnum = line;
        point_at(g.lines[static_cast<std::size_t>(line)]);
    } else {
        usrnum = -1;
        point_at(none_line);
    }
}

// Clears the line but carries over the channel number, the trace and the area. Moving the area out
// and back keeps its mapping, so its contents survive and a vdaptr into it stays valid.
void reset_line(Line& ln) {
    int16_t ch = ln.urec.channel;
    std::vector<TraceEntry> trace = std::move(ln.trace);
    LineArea area = std::move(ln.area);
    ln = Line{};
    ln.urec.channel = ch;
    ln.trace = std::move(trace);
    ln.area = std::move(area);
}

// saved_ takes usrnum before set_current changes it, so nested calls each return to the line they
// interrupted.
ModuleCall::ModuleCall(int line) : line_(line), saved_(usrnum) {
    ++g.depth;
    set_current(line);
}

ModuleCall::~ModuleCall() {
    // Pending output goes to the line the call was made for, even if the module has switched lines
    // with curusr.
    if (!g.prf.pieces.empty()) flush_prf(line_);
    --g.depth;
    set_current(saved_);
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

namespace {
char vdatmp_area[HOST_VDATMP_SIZE];  // host-owned scratch behind vdatmp
}  // namespace

extern "C" {

int nterms = 0;
int usrnum = -1;
user* usrptr = nullptr;
account* usaptr = nullptr;
void* vdaptr = nullptr;
char* vdatmp = vdatmp_area;
int channel[HOST_MAX_LINES];
int othusn = -1;
user* othusp = nullptr;
account* othuap = nullptr;

// -1 deselects the current line; another bad number is audited and changes nothing.
void curusr(int line) {
    if (line != -1 && !valid_line(line)) {
        audit("Host: bad line", "curusr(" + std::to_string(line) + "): no such line");
        return;
    }
    set_current(line);
}

user* usroff(int line) {
    if (!valid_line(line)) {
        audit("Host: bad line", "usroff(" + std::to_string(line) + "): no such line");
        return &none_line.urec;
    }
    return &g.lines[static_cast<std::size_t>(line)].urec;
}

account* uacoff(int line) {
    if (!valid_line(line)) {
        audit("Host: bad line", "uacoff(" + std::to_string(line) + "): no such line");
        return &none_line.acc;
    }
    return &g.lines[static_cast<std::size_t>(line)].acc;
}

void* vdaoff(int line) {
    Line* ln = &none_line;
    if (valid_line(line)) ln = &g.lines[static_cast<std::size_t>(line)];
    else audit("Host: bad line", "vdaoff(" + std::to_string(line) + "): no such line");
    if (ln->area.size() < g.vda_size || ln->area.empty()) ln->area.resize(g.vda_size > 0 ? g.vda_size : 1);
    return ln->area.data();
}

// The lowest matching line wins. On a miss the pointers go to none_line, so they do not keep the
// record of an earlier search.
int onsys(const char* userid) {
    for (std::size_t i = 0; i < g.lines.size(); ++i) {
        Line& ln = g.lines[i];
        if (ln.urec.line_class != 0 && sameas(ln.acc.userid, userid)) {
            othusn = static_cast<int>(i);
            othusp = &ln.urec;
            othuap = &ln.acc;
            return 1;
        }
    }
    othusn = -1;
    othusp = &none_line.urec;
    othuap = &none_line.acc;
    return 0;
}

int haskey(const char* key) {
    // An empty key means nothing is required, so it passes even with no current line.
    if (key == nullptr || *key == '\0') return 1;
    if (!active_line(usrnum)) return 0;
    for (const auto& k : g.lines[static_cast<std::size_t>(usrnum)].keys)
        if (sameas(k.c_str(), key)) return 1;
    return 0;
}

// A request for 0 bytes allocates 1, so null means failure alone.
void* alczer(std::size_t bytes) {
    void* p = std::calloc(bytes > 0 ? bytes : 1, 1);
    if (p == nullptr) {
        audit("Host: memory", "alczer(" + std::to_string(bytes) + ") failed");
        return nullptr;
    }
    g.allocations.push_back(p);
    return p;
}

// The size is the largest asked for, not the sum: 200, then 100, then 300 leaves 300.
void dclvda(std::size_t bytes) {
    if (bytes <= g.vda_size) return;
    g.vda_size = bytes;
    // Areas grow zero-filled; a new caller gets a cleared area at logon.
    for (auto& ln : g.lines) ln.area.resize(bytes);
    none_line.area.resize(bytes);
    // Resizing can move the current line's area, so vdaptr must be set again.
    set_current(usrnum);
}

}  // extern "C"
