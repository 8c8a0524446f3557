// Grouping the recipients of one delivery by the look of their copy (see
// copy_groups.h): a hash of each recipient's view finds his group, and a full
// comparison with the group's first member confirms it.
#include "core/copy_groups.h"

#include <cstring>

#include "core/chat_area.h"

namespace {

// Preferences that change how a copy looks.
constexpr uint16_t VIEW_PREFS = PREF_DBLSPC | PREF_LINNUM | PREF_EXTCLR;
constexpr uint64_t FNV_OFFSET = 14695981039346656037ull;
constexpr uint64_t FNV_PRIME = 1099511628211ull;

uint64_t mix(uint64_t h, const void* bytes, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(bytes);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * FNV_PRIME;
    return h;
}

uint64_t view_hash(const copy_groups& g, int line, bool via_watch) {
    const chat_area* a = chat_area_of(line);
    const uint16_t prefs = a->profile.prefs & VIEW_PREFS;
    const unsigned char flags = static_cast<unsigned char>((via_watch ? 1 : 0) | (line == g.sender ? 2 : 0));
    uint64_t h = mix(FNV_OFFSET, &prefs, sizeof prefs);
    h = mix(h, &flags, 1);
    h = mix(h, a->profile.colors, sizeof a->profile.colors);
    return mix(h, a->profile.prompt, strnlen(a->profile.prompt, sizeof a->profile.prompt));
}

bool same_view(const copy_groups& g, int a_line, bool a_watch, int b_line, bool b_watch) {
    if (a_watch != b_watch || (a_line == g.sender) != (b_line == g.sender)) return false;
    const chat_area* a = chat_area_of(a_line);
    const chat_area* b = chat_area_of(b_line);
    return (a->profile.prefs & VIEW_PREFS) == (b->profile.prefs & VIEW_PREFS) &&
           std::memcmp(a->profile.colors, b->profile.colors, sizeof a->profile.colors) == 0 &&
           std::strncmp(a->profile.prompt, b->profile.prompt, sizeof a->profile.prompt) == 0;
}

}  // namespace

void groups_reset(copy_groups& g, int sender) {
    g.count = 0;
    g.sender = sender;
    std::memset(g.slot, 0xff, sizeof g.slot);  // every slot -1
}

void groups_add(copy_groups& g, int line, bool via_watch) {
    if (g.count >= HOST_MAX_LINES) return;
    const int k = g.count++;
    g.line[k] = static_cast<int16_t>(line);
    g.via_watch[k] = via_watch;
    g.next[k] = -1;
    g.view[k] = view_hash(g, line, via_watch);
    // Open addressing: the first slot holding an equal view, or a free one.
    for (unsigned s = static_cast<unsigned>(g.view[k]) & (copy_groups::SLOTS - 1);;
         s = (s + 1) & (copy_groups::SLOTS - 1)) {
        const int head = g.slot[s];
        if (head < 0) {
            g.slot[s] = static_cast<int16_t>(k);
            g.is_head[k] = true;
            g.tail[k] = static_cast<int16_t>(k);
            return;
        }
        if (g.view[head] == g.view[k] && same_view(g, g.line[head], g.via_watch[head], line, via_watch)) {
            g.is_head[k] = false;
            g.next[g.tail[head]] = static_cast<int16_t>(k);
            g.tail[head] = static_cast<int16_t>(k);
            return;
        }
    }
}
