// Grouping the recipients of one delivery by the look of their copy (see
// copy_groups.h). Each line keeps the view fields as it last saw them and
// the number of that view; a recipient whose fields still match needs one
// short comparison and an array look-up to find his group.
#include "core/copy_groups.h"

#include <cstring>

#include "core/chat_area.h"

namespace {

// Preferences that change how a copy looks.
constexpr uint16_t VIEW_PREFS = PREF_DBLSPC | PREF_LINNUM | PREF_EXTCLR;

// The fields a copy depends on, as one comparable block.
#pragma pack(push, 1)
struct view_fields {
    uint16_t prefs;                                       // prefs & VIEW_PREFS
    uint8_t colors[sizeof(user_profile::colors)];
    char prompt[sizeof(user_profile::prompt)];
};
#pragma pack(pop)

struct line_view {
    view_fields seen;  // the line's fields as they were when id was worked out
    int16_t id;        // view number, -1 none yet
};

struct view_entry {
    view_fields fields;  // prompt zero-filled after its end, so equal views compare equal
    int16_t users;       // lines holding this number; 0 free
};

line_view line_views[HOST_MAX_LINES] = {};
bool line_views_ready = false;
view_entry views[copy_groups::VIEWS] = {};
unsigned refreshes = 0;

void read_fields(const chat_area* a, view_fields& f) {
    f.prefs = static_cast<uint16_t>(a->profile.prefs & VIEW_PREFS);
    std::memcpy(f.colors, a->profile.colors, sizeof f.colors);
    std::memcpy(f.prompt, a->profile.prompt, sizeof f.prompt);
}

bool fields_match(const chat_area* a, const view_fields& f) {
    return static_cast<uint16_t>(a->profile.prefs & VIEW_PREFS) == f.prefs &&
           std::memcmp(a->profile.colors, f.colors, sizeof f.colors) == 0 &&
           std::memcmp(a->profile.prompt, f.prompt, sizeof f.prompt) == 0;
}

// The number of the view with these fields, taken by one more line; a new
// number when no line has it. There are never more views in use than lines
// plus the one being replaced, so a free entry always exists.
int16_t take_view(const view_fields& seen) {
    view_fields norm = seen;
    const std::size_t len = strnlen(seen.prompt, sizeof seen.prompt);
    std::memset(norm.prompt + len, 0, sizeof norm.prompt - len);
    int free_id = -1;
    for (int v = 0; v < copy_groups::VIEWS; ++v) {
        if (views[v].users == 0) {
            if (free_id < 0) free_id = v;
            continue;
        }
        if (std::memcmp(&views[v].fields, &norm, sizeof norm) == 0) {
            ++views[v].users;
            return static_cast<int16_t>(v);
        }
    }
    views[free_id].fields = norm;
    views[free_id].users = 1;
    return static_cast<int16_t>(free_id);
}

}  // namespace

int view_of(int line) {
    if (!line_views_ready) {
        for (line_view& lv : line_views) lv.id = -1;
        line_views_ready = true;
    }
    line_view& lv = line_views[line];
    const chat_area* a = chat_area_of(line);
    if (lv.id >= 0 && fields_match(a, lv.seen)) return lv.id;
    ++refreshes;
    read_fields(a, lv.seen);
    const int16_t old = lv.id;
    lv.id = take_view(lv.seen);
    if (old >= 0) --views[old].users;
    return lv.id;
}

unsigned view_refreshes(void) { return refreshes; }

void groups_reset(copy_groups& g, int sender) {
    g.count = 0;
    g.sender = sender;
    std::memset(g.head_of, 0xff, sizeof g.head_of);  // every head -1
}

void groups_add(copy_groups& g, int line, bool via_watch) {
    if (g.count >= HOST_MAX_LINES || line < 0 || line >= HOST_MAX_LINES) return;
    const int k = g.count++;
    g.line[k] = static_cast<int16_t>(line);
    g.via_watch[k] = via_watch;
    g.next[k] = -1;
    g.is_head[k] = true;
    g.tail[k] = static_cast<int16_t>(k);
    // The sender's copy has no prompt: a group of his own.
    if (line == g.sender) return;
    int16_t& head = g.head_of[via_watch ? 1 : 0][view_of(line)];
    if (head < 0) {
        head = static_cast<int16_t>(k);
        return;
    }
    g.is_head[k] = false;
    g.next[g.tail[head]] = static_cast<int16_t>(k);
    g.tail[head] = static_cast<int16_t>(k);
}
