// Linked channels: what callers say in a linked permanent channel goes to
// the host's link; what arrives on it is checked, filtered and delivered by
// the talk rules under the speaker's remote name; "/links" lists them.
#include "channels/link.h"

#include <cstring>

#include "channels/channel_rec.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "filters/dirty.h"
#include "filters/xlt.h"
#include "frame/module_state.h"
#include "host/host.h"

link_entry* link_table = nullptr;
char (*remote_ignored)[REMOTE_IGNORE_SLOTS][LINK_NAME_SIZE] = nullptr;

namespace {

constexpr char ESC = 27;
constexpr const char* LINK_UP = "up";  // the host's state word of a working link
constexpr int MSG_IGNORED = 131;       // (name): his talk is not shown now
constexpr int MSG_UNIGNORED = 132;     // (name): it is shown again

// Copies what the host passed, keeping printable characters and, in a text,
// CP437 characters (bytes from 0x80 up, each reader's terminal gets them in
// its own set) and whole colour sequences (ESC [ digits and semicolons m):
// nothing that arrived from a network may move a caller's cursor or ring
// his bell.
void keep_printable(const char* src, char* dst, std::size_t size, bool text) {
    const bool colours = text;
    std::size_t out = 0;
    for (const char* p = src; *p != '\0' && out + 1 < size; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == ESC) {
            // A colour sequence is kept (when asked); any other sequence goes
            // whole: ESC [ parameters and its final byte, or ESC and one byte.
            const char* q = p + 1;
            if (*q == '\0') break;
            if (*q != '[') {
                p = q;
                continue;
            }
            ++q;
            while (*q >= 0x20 && *q < 0x40) ++q;
            if (*q == '\0') break;
            const std::size_t n = static_cast<std::size_t>(q - p) + 1;
            bool colour = *q == 'm';
            for (const char* k = p + 2; k < q; ++k) colour = colour && ((*k >= '0' && *k <= '9') || *k == ';');
            if (colour && colours && out + n < size) {
                std::memcpy(dst + out, p, n);
                out += n;
            }
            p = q;
            continue;
        }
        if ((c >= 32 && c <= 126) || (text && c >= 0x80)) dst[out++] = static_cast<char>(c);
    }
    dst[out] = '\0';
}

bool linked(int slot) {
    return link_table != nullptr && slot >= 0 && slot < FIRST_TEMP_CHANNEL && link_table[slot].linked;
}

// LINK_CHECK: the permanent channel of that name, when it is not linked yet.
int check_link(const char* channel_name, const char* irc_channel) {
    if (link_table == nullptr || channel_table == nullptr || channel_name[0] == '\0') return -1;
    for (int slot = 0; slot < FIRST_TEMP_CHANNEL; ++slot) {
        if (!sameas(channel_table[slot].name, channel_name)) continue;
        link_entry& e = link_table[slot];
        if (e.linked) return -1;
        e.linked = 1;
        keep_printable(irc_channel, e.irc_channel, sizeof e.irc_channel, false);
        stzcpy(e.state, "down", sizeof e.state);
        return slot;
    }
    return -1;
}

// A new state word; the members hear of it when the link comes up or goes.
void set_state(int slot, const char* word) {
    link_entry& e = link_table[slot];
    char state[LINK_STATE_SIZE];
    keep_printable(word, state, sizeof state, false);
    const bool was_up = sameas(e.state, LINK_UP) != 0;
    const bool is_up = sameas(state, LINK_UP) != 0;
    stzcpy(e.state, state, sizeof e.state);
    if (was_up != is_up) notify_channel(slot, MSG_LINK_STATE, -1, e.irc_channel, e.state);
}

void set_names(int slot, const char* names) {
    link_entry& e = link_table[slot];
    keep_printable(names, e.names, sizeof e.names, false);
    int count = 0;
    for (const char* p = e.names; *p != '\0'; ++p) {
        if (*p != ' ' && (p == e.names || p[-1] == ' ')) ++count;
    }
    e.name_count = static_cast<int16_t>(count);
}

// Talk or an action from a remote speaker: the dirty-word filter drops it
// (a remote speaker cannot be disconnected; the audit trail names him), the
// translation filter works on it as on local talk, then the talk rules.
void remote_line(int slot, const char* raw_name, const char* raw_text, int action) {
    char name[LINK_NAME_SIZE];
    char text[LINK_TEXT_SIZE];
    keep_printable(raw_name, name, sizeof name, false);
    keep_printable(raw_text, text, sizeof text, true);
    char plain[LINK_TEXT_SIZE];
    plain_text(text, plain, sizeof plain);
    if (name[0] == '\0' || skpwht(plain)[0] == '\0') return;  // nothing to see
    if (dirty_word_in(plain)) {
        shocst("Murmelan: dirty word from a link", "%s in %s: line not shown", name, channel_table[slot].name);
        return;
    }
    const char* said = text;
    if (!action) said = xlt_translate_channel(slot, text);
    deliver_remote(slot, name, said, action);
}

}  // namespace

void link_start(void) {
    link_table = static_cast<link_entry*>(alczer(sizeof(link_entry) * FIRST_TEMP_CHANNEL));
    remote_ignored = static_cast<char(*)[REMOTE_IGNORE_SLOTS][LINK_NAME_SIZE]>(
        alczer(sizeof(*remote_ignored) * static_cast<std::size_t>(nterms)));
    link_register(link_arrived);
}

void link_forget_line(int line) {
    if (remote_ignored != nullptr && line >= 0 && line < nterms)
        std::memset(remote_ignored[line], 0, sizeof remote_ignored[line]);
}

bool link_ignores(int line, const char* name) {
    if (remote_ignored == nullptr || line < 0 || line >= nterms) return false;
    for (const auto& slot : remote_ignored[line]) {
        if (slot[0] != '\0' && sameas(slot, name)) return true;
    }
    return false;
}

int link_toggle_ignore(const char* reference) {
    if (remote_ignored == nullptr || usrnum < 0 || std::strchr(reference, '@') == nullptr) return 0;
    char name[LINK_NAME_SIZE];
    keep_printable(skpwht(reference), name, sizeof name, false);
    depad(name);
    if (name[0] == '\0') return 0;
    char* free_slot = nullptr;
    for (auto& slot : remote_ignored[usrnum]) {
        if (slot[0] == '\0') {
            if (free_slot == nullptr) free_slot = slot;
        } else if (sameas(slot, name)) {
            slot[0] = '\0';
            prfmsg(MSG_UNIGNORED, name);
            return 1;
        }
    }
    if (free_slot == nullptr) {
        prfmsg(MSG_REMOTE_IGNORE_FULL, REMOTE_IGNORE_SLOTS);
        return 1;
    }
    stzcpy(free_slot, name, LINK_NAME_SIZE);
    prfmsg(MSG_IGNORED, name);
    return 1;
}

void link_out(int slot, const char* name, const char* text, int kind) {
    if (!linked(slot)) return;
    link_say(slot, name, text, kind);
}

int link_arrived(int kind, int slot, const char* name, const char* text) {
    if (name == nullptr || text == nullptr) return -1;
    if (kind == LINK_CHECK) return check_link(name, text);
    if (!linked(slot)) return -1;
    link_entry& e = link_table[slot];
    switch (kind) {
    case LINK_TALK: remote_line(slot, name, text, 0); break;
    case LINK_ACTION: remote_line(slot, name, text, 1); break;
    case LINK_JOIN:
    case LINK_PART: {
        char who[LINK_NAME_SIZE];
        keep_printable(name, who, sizeof who, false);
        notify_channel(slot, kind == LINK_JOIN ? MSG_REMOTE_JOINED : MSG_REMOTE_LEFT, -1, who,
                       e.irc_channel);
        break;
    }
    case LINK_HELD:
    case LINK_DROPPED: {
        char count[16];
        keep_printable(text, count, sizeof count, false);
        notify_channel(slot, kind == LINK_HELD ? MSG_REMOTE_HELD : MSG_LINK_DROPPED, -1, count);
        break;
    }
    case LINK_LOST: {
        char who[LINK_NAME_SIZE];
        char count[16];
        keep_printable(name, who, sizeof who, false);
        keep_printable(text, count, sizeof count, false);
        notify_channel(slot, MSG_LINK_LOST, -1, count, who);
        break;
    }
    case LINK_STATE: set_state(slot, text); break;
    case LINK_NAMES: set_names(slot, text); break;
    default: return -1;
    }
    return 0;
}

int cmd_links(void) {
    int count = 0;
    for (int slot = 0; link_table != nullptr && slot < FIRST_TEMP_CHANNEL; ++slot) count += link_table[slot].linked;
    prfmsg(MSG_LINKS_HEAD, count);
    for (int slot = 0; count > 0 && slot < FIRST_TEMP_CHANNEL; ++slot) {
        const link_entry& e = link_table[slot];
        if (e.linked) prfmsg(MSG_LINKS_LINE, channel_table[slot].name, e.irc_channel, e.state, e.name_count, e.names);
    }
    return 1;
}
