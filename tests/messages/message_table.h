// The numbered messages of MURMELAN.MCV and the arguments the chat formats
// each of them with, as the table the message-file tests check against.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace murm::msgtest {

// Delivery kinds of the chat's deliver().
enum DeliveryKind : int {
    DK_EVERYONE = 1,
    DK_NOTICE = 2,
    DK_PRIVATE = 3,
    DK_TALK = 4,
    DK_CHANNEL = 5,
    DK_TALK_TO = 6,
    DK_ACTION = 20,
    DK_ACTION_TO = 21,
};

// How a message reaches the formatter.
enum class Route {
    Direct,       // prfmsg/prfmlt/byenow with exactly the listed arguments
    Notify,       // notify_user/notify_channel: the listed arguments, the rest of three empty
    Line,         // deliver, decorated: (line prefix, left bracket, name, right bracket, text, extra)
    Plain,        // deliver, undecorated: (name, text, extra)
    Action,       // deliver, action kinds: (text, extra)
    Watch,        // watcher's copy n+1 of a talk message: (channel, then as Line)
    WatchAction,  // watcher's copy of an action: (channel, text, extra)
};

// One way the chat shows a message. `args` holds the kinds of the arguments
// that carry something ('t' text, 'n' number, 'c' character); for the deliver
// routes they are the text and extra arguments only, the rest being fixed by
// the route. Arguments of a route that `args` leaves out arrive as empty texts.
struct Use {
    Route route;
    std::string args;
    std::set<int> kinds;  // delivery kinds the chat passes (deliver routes only)
};

struct MessageEntry {
    int number;
    std::vector<Use> uses;
};

// Every text entry the chat uses, in ascending number order.
const std::vector<MessageEntry>& message_table();
const MessageEntry* find_message(int number);

// The argument kinds the formatter receives for a use. For Notify, `padded`
// chooses between the three arguments a fixed-arity notify passes and only
// the listed ones.
std::string received_kinds(const Use& use, bool padded = true);
// How many leading arguments of received_kinds() carry something; the rest are empty.
std::size_t meaningful_count(const Use& use);

// A short description for failure reports, e.g. "deliver decorated (text), kinds 2".
std::string describe(const Use& use);
std::string describe_kinds(const std::string& kinds);  // "tn" -> "text, number"

// The full-screen forms: screen number and field specification.
struct FormEntry {
    int screen;
    std::string fields;
};
const std::vector<FormEntry>& form_table();

// Field names of a field specification, in order.
std::vector<std::string> field_names(const std::string& fields);

// Texts formatted before the caller's colour choices are loaded, or by
// routines that run outside the input routine (global commands, the tick,
// the member listing, a board deletion): the colour variables could render
// another caller's colours or none, so these texts use none.
inline const std::set<int> uncoloured_messages = {5,   6,   7,   8,   10,  31,  32,  33,  217, 218,
                                                  219, 244, 262, 263, 264, 265, 266, 267, 268};

// The option entries.
inline const std::vector<int> option_numbers = {136};

}  // namespace murm::msgtest
