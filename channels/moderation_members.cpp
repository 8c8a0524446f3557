// Moderating the members of a temporary channel: "/invite", "/boot" and
// "/assign". Each names its target from the second word on.
#include "channels/moderation_members.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "channels/moderation.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/lookup.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// The caller's channel when it is a temporary one, else -1 after message 180.
int temp_channel_here(void) {
    const int place = current_area()->cur_channel;
    if (is_temp_slot(place)) return place;
    prfmsg(MSG_TEMP_ONLY);
    return -1;
}

// The one visible caller named from the second word on, or -1: nobody or an
// invisible line (message 63), several (the lookup has shown 224).
int named_target(void) {
    int line = -1;
    int result = 0;
    lookup_user(margv[1], &line, &result);
    if (result == 1) return line;
    if (result == 0 || result == -1) prfmsg(MSG_NOBODY_THERE);
    return -1;
}

}  // namespace

// The target may be anywhere in chat; he is told how to come.
int cmd_invite(void) {
    const int slot = temp_channel_here();
    if (slot < 0) return 1;
    const int target = named_target();
    if (target < 0 || check_moderator() != 0) return 1;
    if (target == usrnum) {
        prfmsg(MSG_NOT_YOURSELF);
        return 1;
    }
    channel_rec& ch = channel_table[slot];
    invite_line(ch, target);
    notify_user(MSG_INVITATION, target, shown_name(target, usrnum), ch.name, ch.name);
    prfmsg(MSG_INVITED, shown_name(usrnum, target));
    return 1;
}

// Puts a member out into Main without announcement there, and takes back his
// invitation. The moderator himself cannot be put out, not even by a sysop.
int cmd_boot(void) {
    const int slot = temp_channel_here();
    if (slot < 0) return 1;
    const int target = named_target();
    if (target < 0 || check_moderator_target(target) != 0) return 1;
    channel_rec& ch = channel_table[slot];
    if (target == ch.moderator) {
        prfmsg(MSG_MODERATOR_STAYS, shown_name(usrnum, target));
        return 1;
    }
    // The target is a plain member here: no private line to end, no
    // moderation to hand on, so the move only changes his place.
    move_to_channel(target, MAIN_CHANNEL);
    uninvite_line(ch, target);
    const channel_rec& lobby = channel_table[MAIN_CHANNEL];
    notify_user(MSG_PUT_OUT, target, ch.name);
    notify_user(MSG_IN_CHANNEL, target, lobby.name, lobby.topic);
    deliver(DK_CHANNEL, usrnum, MSG_BOOT_NOTICE, 0, -1, chat_area_of(target)->profile.handle, nullptr);
    prfmsg(MSG_BOOTED, shown_name(usrnum, target));
    return 1;
}

// Hands moderation to another member; the former moderator stays as a member.
int cmd_assign(void) {
    const int slot = temp_channel_here();
    if (slot < 0) return 1;
    const int target = named_target();
    if (target < 0 || check_moderator_target(target) != 0) return 1;
    channel_table[slot].moderator = static_cast<int16_t>(target);
    notify_user(MSG_YOU_MODERATE, target, shown_name(target, usrnum));
    deliver(DK_CHANNEL, usrnum, MSG_ASSIGN_NOTICE, 0, target, chat_area_of(target)->profile.handle, nullptr);
    prfmsg(MSG_ASSIGNED, shown_name(usrnum, target));
    return 1;
}
