// "/mod" name: a caller opens a temporary channel, becomes its moderator and
// moves into it. The channel starts private.
#include "channels/open_channel.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr const char* NEW_CHANNEL_TOPIC = "(private channel)";

// The whole typed word is compared, so a long word whose first characters
// equal an existing name is not "in use".
bool name_in_use(const char* word) {
    for (int slot = 0; slot < CHANNEL_SLOTS; ++slot) {
        if (channel_table[slot].name[0] != '\0' && sameas(channel_table[slot].name, word)) return true;
    }
    return false;
}

// First free temporary slot that nobody else still sits in, -1 when there
// is none.
int free_temp_slot(void) {
    for (int slot = FIRST_TEMP_CHANNEL; slot < CHANNEL_SLOTS; ++slot) {
        if (channel_table[slot].name[0] == '\0' && !held_by_another_line(slot)) return slot;
    }
    return -1;
}

}  // namespace

// Refusals come in the order: demo user, jailed, already moderating here,
// bad characters, name in use, no free slot. A jailed caller may not move
// out of the jail into a channel of his own.
int cmd_mod(void) {
    if (!check_not_demo()) return 1;
    if ((line_flags[usrnum] & LF_JAILED) != 0) {
        prfmsg(MSG_JAILED_STAYS);
        return 1;
    }
    const chat_area* me = current_area();
    if (is_channel_slot(me->cur_channel) && channel_table[me->cur_channel].moderator == usrnum) {
        prfmsg(MSG_ALREADY_MODERATOR);
        return 1;
    }
    const char* word = margv[1];
    if (bad_channel_text(word)) {
        prfmsg(MSG_BAD_CHANNEL_NAME);
        return 1;
    }
    if (name_in_use(word)) {
        prfmsg(MSG_NAME_IN_USE);
        return 1;
    }
    const int slot = free_temp_slot();
    if (slot < 0) {
        prfmsg(MSG_NO_FREE_SLOT);
        return 1;
    }
    channel_rec& ch = channel_table[slot];
    ch.key[0] = '\0';
    stzcpy(ch.name, word, sizeof ch.name);
    stzcpy(ch.topic, NEW_CHANNEL_TOPIC, sizeof ch.topic);
    ch.moderator = static_cast<int16_t>(usrnum);
    deliver(DK_CHANNEL, usrnum, MSG_OPENS_CHANNEL, 0, -1, ch.name, nullptr);
    move_to_channel(usrnum, slot);
    prfmsg(MSG_IN_CHANNEL, ch.name, ch.topic);
    prfmsg(MSG_NOW_PRIVATE_HINT);
    // Stale invitations of the slot's last use go; the moderator too needs an
    // invitation to come back once he has left.
    invite_everyone(ch, false);
    return 1;
}
