// Private messages: "/p" user text (also /p12 and /p-Bob- with the reference
// glued on) and "//" text to the caller last written to. The short form,
// "/" and a name, is part of the talk path.
#include "private/private_messages.h"

#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/lookup.h"
#include "host/host.h"
#include "private/private_msgs.h"

namespace {

constexpr int COMMAND_LENGTH = 2;  // "/p" and "//"

}  // namespace

// "/p": the reference starts right after "/p", past any blanks, so "/p bob",
// "/p12" and "/p-Bob-" all name their caller the same way.
int cmd_private_message(void) {
    expand_carets(input);
    char* text = skpwht(margv[0] + COMMAND_LENGTH);
    int target = -1;
    int result = 0;
    char* rest = lookup_user(text, &target, &result);
    if (result == 1 || result == -1) {
        send_private(target, rest);  // an invisible target is told about as if absent
    } else if (result == 0) {
        prfmsg(MSG_NOBODY_IN_CHAT);
    }  // several: the lookup has said how many
    return 1;
}

// "//": to the caller last written to, whose refusal (if any) applies again.
int cmd_reply_private(void) {
    expand_carets(input);
    const int target = current_area()->last_private_to;
    if (target < 0) {
        prfmsg(MSG_NOBODY_IN_CHAT);
        return 1;
    }
    char* text = margv[0] + COMMAND_LENGTH;
    if (*text == ' ') ++text;
    send_private(target, text);
    return 1;
}
