// The refusal sets: "/x" toggles a caller in the squelched set (his private
// messages are refused), "/n" in the ignored set (his talk, actions and
// private-line talk are not shown). Delivery honours both sets.
#include "private/refusals.h"

#include "channels/link.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "host/host.h"
#include "private/user_ref.h"

namespace {

constexpr int COMMAND_LENGTH = 2;      // "/x", "/n"
constexpr int MSG_SQUELCHED = 127;     // (name): his private messages are refused now
constexpr int MSG_UNSQUELCHED = 128;   // (name): they are taken again
constexpr int MSG_IGNORED = 131;       // (name): his talk is not shown now
constexpr int MSG_UNIGNORED = 132;     // (name): it is shown again

// Toggles the named caller in the set. Returns his line, or -1 when the
// command named nobody it may act on; *now_in tells the new state.
int toggle(line_set chat_area::*set, bool* now_in) {
    const int target = find_visible_user(reference_text(COMMAND_LENGTH), nullptr);
    if (target < 0) return -1;
    line_set& s = current_area()->*set;
    *now_in = !set_has(s, target);
    if (*now_in) {
        set_add(s, target);
    } else {
        set_remove(s, target);
    }
    return target;
}

}  // namespace

int cmd_squelch(void) {
    bool now_in = false;
    const int target = toggle(&chat_area::squelched, &now_in);
    if (target >= 0) prfmsg(now_in ? MSG_SQUELCHED : MSG_UNSQUELCHED, shown_name(usrnum, target));
    return 1;
}

int cmd_ignore(void) {
    // "name@network" is a speaker on a channel's link.
    if (link_toggle_ignore(reference_text(COMMAND_LENGTH))) return 1;
    bool now_in = false;
    const int target = toggle(&chat_area::ignored, &now_in);
    if (target >= 0) prfmsg(now_in ? MSG_IGNORED : MSG_UNIGNORED, shown_name(usrnum, target));
    return 1;
}
