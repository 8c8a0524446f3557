// The channel list ("/t" or "/list" alone): every named slot in slot order.
#include "channels/channel_list.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// What a slot without a moderator shows in the moderator column.
constexpr const char* NO_MODERATOR = "(none)";

}  // namespace

// Every channel carries the watch mark "*" or a blank in front of its name,
// so that the names line up; permanent ones (no moderator) show "(none)" in
// the moderator column, temporary ones their moderator.
int cmd_channel_list(void) {
    const chat_area* me = current_area();
    prfmsg(MSG_LIST_HEAD);
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        const channel_rec& ch = channel_table[slot];
        if (ch.name[0] == '\0') continue;
        char marked[sizeof ch.name + 1];
        marked[0] = set_has(me->profile.watched_channels, slot) ? '*' : ' ';
        stzcpy(marked + 1, ch.name, sizeof ch.name);
        if (ch.moderator == -1) {
            prfmsg(MSG_LIST_ROW, slot, marked, ch.topic, NO_MODERATOR);
        } else {
            const bool is_line = ch.moderator >= 0 && ch.moderator < nterms;
            prfmsg(MSG_LIST_ROW, slot, marked, ch.topic, is_line ? shown_name(usrnum, ch.moderator) : "");
        }
    }
    prfmsg(MSG_LIST_FOOT);
    return 1;
}
