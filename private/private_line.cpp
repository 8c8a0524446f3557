// Asking for and accepting a private line ("/c"), a caller's own private
// room, and putting lines into live mode and out of it again.
#include "private/private_line.h"

#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "core/lookup.h"
#include "core/members.h"
#include "core/typing_keys.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/private_msgs.h"
#include "private/user_ref.h"

namespace {

constexpr int COMMAND_LENGTH = 2;          // "/c"
constexpr int CHAT_LINE_LENGTH = 255;      // longest input line at the chat prompt
constexpr int MSG_LINE_ASKED = 103;        // to the target: (caller, caller's plain handle)
constexpr int MSG_YOU_ASKED = 104;         // (target)
constexpr int MSG_TAKES_NO_REQUESTS = 105; // (target)
constexpr int MSG_LEAVES_FOR_LINE = 108;   // to the channel: (caller, target's handle)
constexpr int MSG_OWN_ROOM = 109;
constexpr int MSG_LINE_STARTS = 110;       // (partner)
constexpr int LIVE_TO_ROOM = LIVE_LINE_BASE - PRIVATE_ROOM_BASE;  // a live line's place less its room's

bool jailed(int line) { return (line_flags[line] & LF_JAILED) != 0; }

// "/c" naming oneself: out of the channel (or line) into one's own room.
void go_to_own_room(int caller) {
    deliver(DK_CHANNEL, caller, MSG_LEAVES_CHANNEL, 0, -1, nullptr, nullptr);
    move_to_channel(caller, PRIVATE_ROOM_BASE + caller);
    current_area()->line_partner = -1;
    prfmsg(MSG_OWN_ROOM);
}

// The target had asked the caller first: both go live in the caller's line.
void start_live_line(int caller, int target) {
    chat_area* me = current_area();
    chat_area* other = chat_area_of(target);
    deliver(DK_CHANNEL, caller, MSG_LEAVES_FOR_LINE, 0, target, other->profile.handle, nullptr);
    const int place = LIVE_LINE_BASE + caller;
    move_to_channel(caller, place);
    move_to_channel(target, place);
    begin_live_line(caller);
    begin_live_line(target);
    me->line_partner = static_cast<int16_t>(target);
    other->line_partner = static_cast<int16_t>(caller);
    me->line_request = -1;
    other->line_request = -1;
    notify_user(MSG_LINE_STARTS, target, shown_name(target, caller));
    prfmsg(MSG_LINE_STARTS, shown_name(caller, target));
}

}  // namespace

// "/c" user: ask for a private line, or accept the named caller's request.
int cmd_line_request(void) {
    if (!check_not_demo()) return 1;
    const int caller = usrnum;
    int target = -1;
    int result = 0;
    lookup_user(reference_text(COMMAND_LENGTH), &target, &result);
    if (jailed(caller)) {
        prfmsg(MSG_CANNOT_LEAVE_JAIL);
        return 1;
    }
    if (result == 0 || result == -1) prfmsg(MSG_NOBODY_IN_CHAT);
    if (result != 1) return 1;  // several: the lookup has said how many

    chat_area* other = chat_area_of(target);
    if (target == caller) {
        go_to_own_room(caller);
    } else if (other->line_request == caller) {
        start_live_line(caller, target);
    } else if ((other->profile.prefs & PREF_OKCHAT) != 0) {
        current_area()->line_request = static_cast<int16_t>(target);
        notify_user(MSG_LINE_ASKED, target, shown_name(target, caller), current_area()->plain_handle);
        prfmsg(MSG_YOU_ASKED, shown_name(caller, target));
    } else {
        prfmsg(MSG_TAKES_NO_REQUESTS, shown_name(caller, target));
    }
    return 1;
}

void begin_live_line(int line) {
    btuchi(line, relay_live_char);
    user* u = usroff(line);
    u->substate = SS_LIVE_LINE;
    u->flags |= USR_LIVE_LINE;
    line_flags[line] &= ~LF_LIVE_TYPIST;
    btucli(line);
    // The typing keys' record of colours in the discarded input goes with
    // it; left behind, it would make a Backspace in the next line at the
    // prompt erase characters that were never colour sequences.
    line_flags[line] &= ~LF_COLOUR_PICK;
    chat_area* a = chat_area_of(line);
    a->colour_pick = 0;
    a->colour_count = 0;
    btumil(line, uacoff(line)->scnwid - 1);
}

// Only a line that is live has anything to leave: a partner in line mode, in
// a form or already put out of chat keeps his sub-state and interceptor.
void end_live_line(int line) {
    if (line < 0 || line >= nterms) return;
    user* u = usroff(line);
    if (u->substate != SS_LIVE_LINE) return;
    // A line on its way out of chat gets no typing keys back.
    const bool typing = (module_flags & MF_OWN_TYPING) != 0 && (line_flags[line] & LF_IN_CHAT) != 0;
    btuchi(line, typing ? typing_keys : nullptr);
    u->substate = SS_CHAT;
    u->flags &= static_cast<uint16_t>(~USR_LIVE_LINE);
    btumil(line, CHAT_LINE_LENGTH);
}

void switch_to_line_mode(int line) {
    chat_area* me = chat_area_of(line);
    const int partner = me->line_partner;
    end_live_line(line);
    if (me->cur_channel >= LIVE_LINE_BASE) me->cur_channel = static_cast<int16_t>(me->cur_channel - LIVE_TO_ROOM);
    note_place(line);
    if (partner < 0 || partner >= nterms) {
        // Nobody at the other end: the caller sits alone in his own room.
        me->line_partner = -1;
        me->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + line);
        note_place(line);
        return;
    }
    chat_area* other = chat_area_of(partner);
    end_live_line(partner);
    if (other->cur_channel >= LIVE_LINE_BASE) other->cur_channel = static_cast<int16_t>(other->cur_channel - LIVE_TO_ROOM);
    note_place(partner);
    notify_user(MSG_LINE_MODE, partner, shown_name(partner, line));
    prfmsg(MSG_LINE_MODE, shown_name(line, partner));
}
