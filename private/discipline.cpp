// Sysop discipline aimed at one caller: kick ("/k"), zap out of chat ("/z"),
// jail and release ("/j"); and the broadcast to everybody in chat ("/msg").
// The dispatcher offers these words to chat sysops only.
#include "private/discipline.h"

#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/entry.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/private_msgs.h"
#include "private/user_ref.h"

namespace {

constexpr int COMMAND_LENGTH = 2;     // "/k", "/z", "/j"
constexpr int BROADCAST_SKIP = 4;     // "/msg"
constexpr int MSG_KICKED_HIM = 71;    // (target)
constexpr int MSG_JAILED_HIM = 74;    // (target)
constexpr int MSG_YOU_ARE_JAILED = 75;  // to the prisoner: (sysop)
constexpr int MSG_JAIL_NOTICE = 76;   // to the sysop's channel: (sysop, prisoner's handle)
constexpr int MSG_ZAPPED_HIM = 78;    // (target)
constexpr int MSG_YOU_ARE_ZAPPED = 79;  // to the target: (sysop)
constexpr int MSG_RELEASED_HIM = 82;  // (target)
constexpr int MSG_YOU_ARE_FREE = 83;  // to the released: (sysop)
constexpr int MSG_KICK_BYE = 84;      // to the kicked caller, before he is disconnected
constexpr int MSG_BROADCAST = 124;    // (sysop, text)

// The named visible caller, or -1 after the lookup's refusal.
int named_user(void) { return find_visible_user(reference_text(COMMAND_LENGTH), nullptr); }

// Runs fn with the target as the current line (his colours too). The
// caller's own output is sent first, so that nothing meant for him goes to
// the target.
void as_line(int target, void (*fn)(void)) {
    const int caller = usrnum;
    outprf(caller);
    curusr(target);
    colour_viewer = target;
    fn();
    curusr(caller);
    colour_viewer = caller;
}

void say_goodbye_and_hang_up(void) { byenow(MSG_KICK_BYE); }

void put_out_of_chat(void) {
    usrptr->substate = SS_PUT_OUT;
    leave_chat();
}

}  // namespace

// "/msg" text: to every line in chat, the sysop included.
int cmd_broadcast(void) {
    rstrin();
    char* text = depad(skpwht(margv[0] + BROADCAST_SKIP));
    deliver(DK_EVERYONE, usrnum, MSG_BROADCAST, 0, -1, text, nullptr);
    return 1;
}

// "/k": the target is disconnected; his hang-up takes him out of chat with
// the kick notice. A sysop may kick himself.
int cmd_kick(void) {
    const int caller = usrnum;
    const int target = named_user();
    if (target < 0) return 1;
    shocst("Murmelan: User /K'd", "%s /K'd %s", uacoff(caller)->userid, uacoff(target)->userid);
    line_flags[target] |= LF_KICKED;
    as_line(target, say_goodbye_and_hang_up);
    prfmsg(MSG_KICKED_HIM, shown_name(caller, target));
    return 1;
}

// "/z": out of chat, and refused at entry until the tick forgets it.
int cmd_zap(void) {
    const int caller = usrnum;
    const int target = named_user();
    if (target < 0 || target == caller) return 1;
    line_flags[target] |= LF_ZAPPED;
    line_flags[target] &= ~LF_JAILED;
    notify_user(MSG_YOU_ARE_ZAPPED, target, shown_name(target, caller));
    prfmsg(MSG_ZAPPED_HIM, shown_name(caller, target));
    as_line(target, put_out_of_chat);
    return 1;
}

// "/j": jails a free caller (into the jail slot, whatever its name) or frees
// a jailed one, who stays in the jail until he joins another channel.
int cmd_jail(void) {
    const int caller = usrnum;
    const int target = named_user();
    if (target < 0) return 1;
    uint32_t& flags = line_flags[target];
    flags ^= LF_JAILED;
    if ((flags & LF_JAILED) == 0) {
        notify_user(MSG_YOU_ARE_FREE, target, shown_name(target, caller));
        prfmsg(MSG_RELEASED_HIM, shown_name(caller, target));
        return 1;
    }
    chat_area* prisoner = chat_area_of(target);
    // A private line he asked for before may not take him out of the jail.
    prisoner->line_request = -1;
    move_to_channel(target, JAIL_CHANNEL);
    const channel_rec& jail = channel_table[JAIL_CHANNEL];
    notify_user(MSG_YOU_ARE_JAILED, target, shown_name(target, caller));
    notify_user(MSG_CHANNEL_SHOWN, target, jail.name, jail.topic);
    deliver(DK_CHANNEL, caller, MSG_JAIL_NOTICE, 0, -1, prisoner->profile.handle, nullptr);
    prfmsg(MSG_JAILED_HIM, shown_name(caller, target));
    return 1;
}
