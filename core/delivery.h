// Delivery: everything one caller's doing puts on other callers' screens
// goes through these primitives, and the talk path that uses them.
//
// Each recipient gets the message formatted for him: colour_viewer is set to
// his line while it is formatted (so the colour variables render his
// colours), his view of the sender's name, his double spacing, his
// line-number preference, and afterwards his own prompt again.
#pragma once

#include "frame/export.h"
#include "host/args.h"

// Delivery kinds; the numbers are fixed.
enum delivery_kind : int {
    DK_EVERYONE = 1,   // every line in chat except the target
    DK_NOTICE = 2,     // lines with LONLOF, except the target; nothing from an invisible sender
    DK_PRIVATE = 3,    // the target only
    DK_TALK = 4,       // the sender's channel except the target, and its watchers
    DK_CHANNEL = 5,    // the sender's channel except sender and target; nothing from an invisible sender
    DK_TALK_TO = 6,    // talk rules, the target only
    DK_ACTION = 20,    // talk rules for actions: ACTION preference on, never the sender
    DK_ACTION_TO = 21, // talk rules, the target only, ACTION preference on
};

// The subject's handle as the viewer sees it: with colours when the viewer's
// EXTCLR preference is on, else the plain handle. Points into the subject's area.
const char* shown_name(int viewer, int subject);

// "#nn" for the sender's line number as the viewer sees it (empty when the
// viewer's LINNUM preference is off); out holds at least 8 bytes.
void line_prefix(int viewer, int sender, char* out);

// One numbered message to the lines chosen by kind. text and extra may be null.
// Visible by name in the loaded module, so tests can send every kind.
extern "C" MURM_VISIBLE void deliver(int kind, int sender, int msgno, int decorated, int target, const char* text,
             const char* extra);

// Talk or an action (action != 0) that arrived on the link of a channel slot
// from a speaker on another host or network, shown by name: to the channel's
// members and watchers by the talk rules (ACTION preference for actions, the
// recipient's remote ignore set), each with his colours, double spacing and
// prompt. The text is already filtered.
void deliver_remote(int slot, const char* name, const char* text, int action);

// One message to one line (not tested for being in chat).
void notify_user_v(int msgno, int line, const host_arg* args, int nargs);
// One message to every member of a channel but one.
void notify_channel_v(int channel, int msgno, int except, const host_arg* args, int nargs);

template <class... A>
inline void notify_user(int msgno, int line, A&&... a) {
    HOST_ARGS(args, a);
    notify_user_v(msgno, line, args, args_n);
}
template <class... A>
inline void notify_channel(int channel, int msgno, int except, A&&... a) {
    HOST_ARGS(args, a);
    notify_channel_v(channel, msgno, except, args, args_n);
}

// A private message from the current caller, with its acknowledgements into
// the caller's own output.
void send_private(int target, const char* text);

// 1 when the current line may talk; else message 38 and 0.
int talk_gate(void);

// The talk path for a line that is neither a command nor an action.
void handle_talk(void);
