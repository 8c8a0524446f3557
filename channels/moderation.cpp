// Moderating the caller's own channel: who may, and the commands that change
// the channel itself ("/topic", "/name", "/public", "/private").
#include "channels/moderation.h"

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "frame/module_state.h"
#include "host/host.h"

// A free slot (empty name) is no channel and has no moderator. A caller who
// was in a form when his channel closed (or was deleted) comes back to it;
// a chat sysop's "/name" there would revive it with the stale moderator of
// its last use, and it would never close again.
int check_moderator(void) {
    const chat_area* me = current_area();
    const int place = me->cur_channel;
    const bool open = is_channel_slot(place) && channel_table[place].name[0] != '\0';
    const bool moderates = open && is_temp_slot(place) && channel_table[place].moderator == usrnum;
    const bool sysop_here = open && me->user_class == UC_SYSOP;
    if (moderates || sysop_here) return 0;
    prfmsg(MSG_NOT_MODERATOR);
    return 1;
}

int check_moderator_target(int target) {
    if (check_moderator() != 0) return 1;
    if (target == usrnum) {
        prfmsg(MSG_NOT_YOURSELF);
        return 1;
    }
    if (chat_area_of(target)->cur_channel != current_area()->cur_channel) {
        prfmsg(MSG_NOT_IN_CHANNEL);
        return 1;
    }
    return 0;
}

// "/topic" text: the stored topic is cut to its field, the notices carry the
// whole text as typed.
int cmd_topic(void) {
    if (check_moderator() != 0) return 1;
    rstrin();
    const char* text = margv[1];
    if (bad_channel_text(text)) {
        prfmsg(MSG_BAD_TOPIC);
        return 1;
    }
    channel_rec& ch = channel_table[current_area()->cur_channel];
    stzcpy(ch.topic, text, sizeof ch.topic);
    deliver(DK_CHANNEL, usrnum, MSG_TOPIC_NOTICE, 0, -1, text, nullptr);
    prfmsg(MSG_TOPIC_SET, text);
    return 1;
}

// "/name" name: the second word only, cut to the name field; names already
// in use are allowed here.
int cmd_rename_channel(void) {
    if (check_moderator() != 0) return 1;
    const char* word = margv[1];
    if (bad_channel_text(word)) {
        prfmsg(MSG_BAD_RENAME);
        return 1;
    }
    channel_rec& ch = channel_table[current_area()->cur_channel];
    stzcpy(ch.name, word, sizeof ch.name);
    deliver(DK_CHANNEL, usrnum, MSG_RENAME_NOTICE, 0, -1, word, nullptr);
    prfmsg(MSG_RENAMED, word);
    return 1;
}

// "/public": every line is invited. Only temporary slots consult invitations.
int cmd_public(void) {
    if (check_moderator() != 0) return 1;
    invite_everyone(channel_table[current_area()->cur_channel], true);
    prfmsg(MSG_PUBLIC);
    return 1;
}

// "/private": nobody is invited, the moderator included.
int cmd_private(void) {
    if (check_moderator() != 0) return 1;
    invite_everyone(channel_table[current_area()->cur_channel], false);
    prfmsg(MSG_PRIVATE);
    return 1;
}
