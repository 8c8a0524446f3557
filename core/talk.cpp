// The talk path: a typed line that is neither a command nor an action. It is
// a private message in its short form ("/" and a name), talk inside a private
// room, talk addressed to someone with ">", or plain talk to the channel.
#include <cstdint>
#include <cstring>

#include "channels/link.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/lookup.h"
#include "core/numbers.h"
#include "filters/dirty.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_INVISIBLE_TALK = 38;   // invisible callers without the operator bit cannot talk
constexpr int MSG_TALK = 39;             // (prefix, bracket, name, bracket, text)
constexpr int MSG_ADDRESSED = 41;        // (prefix, bracket, name, bracket, addressee, text)
constexpr int MSG_HOW_TO_ADDRESS = 43;   // how to address someone
constexpr int MSG_NOBODY_BY_NAME = 58;   // "/" followed by a name that fits nobody
constexpr int MSG_ROOM_TALK = 113;       // (name, text) in a private room

constexpr const char* TO_ALL = ">all ";  // addressed to everyone (any case), then a blank
constexpr const char* TO_YOU = "you";    // the addressee word each recipient of ">all" reads
constexpr const char* TO_UNKNOWN = "?";  // the addressee word when the name fits nobody

// Talk inside a private room goes to the partner and, as his echo, to the
// speaker; it is not counted, filtered or watched.
void room_talk(int caller, const chat_area* me) {
    deliver(DK_TALK_TO, caller, MSG_ROOM_TALK, 0, me->line_partner, input, nullptr);
    if (me->line_partner != caller) deliver(DK_TALK_TO, caller, MSG_ROOM_TALK, 0, caller, input, nullptr);
}

// The line after its first word and the one blank that follows it.
char* after_first_word(char* line) {
    char* p = line;
    while (*p != '\0' && *p != ' ') ++p;
    if (*p == ' ') ++p;
    return p;
}

// ">name text", ">all text": the channel reads whom it is addressed to.
// False when the line was refused (message 43) and said nothing.
bool addressed_talk(int caller) {
    if (margc == 1 || margv[0][1] == ' ') {
        prfmsg(MSG_HOW_TO_ADDRESS);
        return false;
    }
    if (sameto(TO_ALL, margv[0])) {
        deliver(DK_TALK, caller, MSG_ADDRESSED, 1, -1, TO_YOU, margv[1]);
        return true;
    }
    int t = -1;
    int result = 0;
    char* rest = lookup_user(margv[0] + 1, &t, &result);
    if (result == 1) {
        deliver(DK_TALK, caller, MSG_ADDRESSED, 1, t, chat_area_of(t)->plain_handle, rest);
        deliver(DK_TALK_TO, caller, MSG_ADDRESSED, 1, t, TO_YOU, rest);
    } else if (result == -1) {
        // An invisible addressee stays hidden; the text after his name arrives whole.
        deliver(DK_TALK, caller, MSG_ADDRESSED, 1, -1, TO_UNKNOWN, rest);
    } else {
        deliver(DK_TALK, caller, MSG_ADDRESSED, 1, -1, TO_UNKNOWN, after_first_word(margv[0]));
    }
    return true;
}

}  // namespace

int talk_gate(void) {
    if ((usrptr->flags & USR_INVISIBLE) != 0 && (usrptr->flags & USR_OPERATOR) == 0) {
        prfmsg(MSG_INVISIBLE_TALK);
        return 0;
    }
    return 1;
}

void handle_talk(void) {
    expand_carets(input);
    if (margc == 0) return;
    const int caller = usrnum;
    chat_area* me = current_area();

    if (margv[0][0] == '/') {
        int found = -1;
        int result = 0;
        char* rest = lookup_user(margv[0] + 1, &found, &result);
        if (result == 1 || result == -1) {
            send_private(found, rest);
        } else if (result == 0) {
            prfmsg(MSG_NOBODY_BY_NAME);
        }  // several: lookup_user has said how many
        return;
    }

    if (input[0] == '_') input[0] = ' ';  // a line may start with a blank this way

    if (me->cur_channel >= PRIVATE_ROOM_BASE) {
        room_talk(caller, me);
        return;
    }

    if (me->flood_count < UINT8_MAX) ++me->flood_count;  // the dispatcher applies the limit
    add_saturating(me->profile.stat_talk_words, margc);
    add_saturating(total_talk_words, margc);

    char plain[HOST_INPSIZ];
    plain_text(input, plain, sizeof plain);
    if (dirty_word_check(plain)) return;  // the caller is being disconnected

    // A linked channel's talk also goes to its link, as typed (addressed
    // talk with its ">name"); the lookup of an addressee may cut the input.
    char said[HOST_INPSIZ];
    stzcpy(said, input, sizeof said);
    if (margv[0][0] == '>') {
        if (!addressed_talk(caller)) return;
    } else {
        deliver(DK_TALK, caller, MSG_TALK, 1, -1, input, nullptr);
    }
    link_out(me->cur_channel, me->plain_handle, said, LINK_TALK);
}
