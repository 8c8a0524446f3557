// Watching channels: "/watch" and "/unwatch" with a channel or "all". A
// watched channel's talk and actions also reach the watcher (delivery does
// that); here only the caller's watched_channels set changes.
#include "channels/watch.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/members.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr const char* ALL_WORD = "all";

// The slot the second word names: a number when it begins with a digit,
// otherwise the first slot whose whole name equals it (no prefix match).
// -1 after message 210 when there is none.
int watch_ref(const char* word) {
    if (*word >= '0' && *word <= '9') {
        const int slot = typed_channel_number(word);
        if (slot < CHANNEL_SLOTS && channel_table[slot].name[0] != '\0') return slot;
    } else {
        for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
            if (channel_table[slot].name[0] != '\0' && sameas(channel_table[slot].name, word)) return slot;
        }
    }
    prfmsg(MSG_BAD_WATCH_REF);
    return -1;
}

// Watches exactly the channels the caller may enter right now.
void watch_all(chat_area* me) {
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        int16_t ref = static_cast<int16_t>(slot);
        if (channel_table[slot].name[0] != '\0' && check_channel_access(&ref, 0)) {
            set_add(me->profile.watched_channels, slot);
        } else {
            set_remove(me->profile.watched_channels, slot);
        }
    }
    note_watches(usrnum);
    prfmsg(MSG_WATCH_ALL);
    store_profile_change();
}

}  // namespace

// "/watch" channel or "all"; not for demo users.
int cmd_watch(void) {
    if (!check_not_demo()) return 1;
    chat_area* me = current_area();
    if (sameas(margv[1], ALL_WORD)) {
        watch_all(me);
        return 1;
    }
    const int slot = watch_ref(margv[1]);
    if (slot < 0) return 1;
    int16_t ref = static_cast<int16_t>(slot);
    if (!check_channel_access(&ref, 1)) return 1;
    set_add(me->profile.watched_channels, slot);
    note_watches(usrnum);
    prfmsg(MSG_WATCHING, channel_table[slot].name);
    store_profile_change();
    return 1;
}

// "/unwatch" channel or "all"; no access check.
int cmd_unwatch(void) {
    chat_area* me = current_area();
    if (sameas(margv[1], ALL_WORD)) {
        set_clear_all(me->profile.watched_channels);
        prfmsg(MSG_UNWATCH_ALL);
        store_profile_change();
        return 1;
    }
    const int slot = watch_ref(margv[1]);
    if (slot < 0) return 1;
    set_remove(me->profile.watched_channels, slot);
    prfmsg(MSG_NOT_WATCHING, channel_table[slot].name);
    store_profile_change();
    return 1;
}
