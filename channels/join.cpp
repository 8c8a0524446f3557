// Joining channels: join_channel, "/join" name and "/t" followed by a number.
#include "channels/join.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// A jailed caller stays where he is.
bool refuse_jailed(void) {
    if ((line_flags[usrnum] & LF_JAILED) == 0) return false;
    prfmsg(MSG_JAILED_STAYS);
    return true;
}

// The moderator's name for the current caller; "" when the slot's moderator
// is not a line (a stale value must not index past the areas).
const char* moderator_name(const channel_rec& ch) {
    if (ch.moderator < 0 || ch.moderator >= nterms) return "";
    return shown_name(usrnum, ch.moderator);
}

}  // namespace

void join_channel(int16_t ref) {
    int16_t slot = ref;
    if (!check_channel_access(&slot, 1)) return;
    chat_area* me = current_area();
    if (slot != me->cur_channel) {
        // A caller coming from a private place is not announced anywhere.
        if (is_channel_slot(me->cur_channel)) deliver(DK_CHANNEL, usrnum, MSG_LEAVES, 0, -1, nullptr, nullptr);
        move_to_channel(usrnum, slot);
        deliver(DK_CHANNEL, usrnum, MSG_JOINS, 0, -1, nullptr, nullptr);
    }
    const channel_rec& ch = channel_table[slot];
    prfmsg(MSG_IN_CHANNEL, ch.name, ch.topic);
    if (slot >= FIRST_TEMP_CHANNEL) prfmsg(MSG_MODERATED_BY, moderator_name(ch));
}

// "/join" name: the first channel whose name begins with the second word.
int cmd_join(void) {
    if (!refuse_jailed()) join_channel(-1);
    return 1;
}

// "/t" directly followed by a number; further words are ignored.
int cmd_join_number(void) {
    if (!refuse_jailed()) join_channel(typed_channel_number(margv[0] + 2));
    return 1;
}
