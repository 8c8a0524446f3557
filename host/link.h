// The link service: a channel shared with other hosts and IRC users over an
// IRC network. The host owns the network connection; the module hands it
// what is said in a linked channel (link_say) and registers one routine at
// start-up that the host calls with what arrives (link_register).
//
// Channels are the module's slot numbers. The host only carries lines for
// channels whose link it accepted at start (LINK_CHECK); link_say for any
// other channel does nothing and returns 0.
#pragma once

// Kinds of link_say (what a caller said) and of the routine's calls.
#define LINK_TALK 1          // talk: name the speaker, text what he said
#define LINK_ACTION 2        // an action: text the whole action as the channel reads it
// Only from the host to the routine:
#define LINK_JOIN 3          // name arrived in the IRC channel (text: the IRC channel)
#define LINK_PART 4          // name left it (text: the IRC channel)
#define LINK_HELD 5          // text: how many arrivals and departures were held back (rate limit)
#define LINK_DROPPED 6       // text: how many lines of the channel the link did not send
#define LINK_STATE 7         // name: the IRC channel, text: the link's state word ("up", "down", ...)
#define LINK_NAMES 8         // text: the names present in the IRC channel, blank-separated
#define LINK_CHECK 9         // at start: name a chat channel name, text the IRC channel; the
                             // routine returns the channel's slot to link, or -1 to refuse it
#define LINK_LOST 10         // name (a board's nick) says text lines of its callers did not reach the channel

// Names the host passes are plain printable ASCII: at most LINK_NAME_MAX
// characters; texts at most LINK_TEXT_MAX bytes of printable ASCII, CP437
// characters (bytes 0x80-0xFF, as 8-bit callers type them) and colour
// sequences.
#define LINK_NAME_MAX 64
#define LINK_TEXT_MAX 512

// The module's routine. channel is a slot (or -1 for LINK_CHECK); name and
// text are never null. Its result matters only for LINK_CHECK.
typedef int (*host_link_routine)(int kind, int slot, const char* name, const char* text);

extern "C" {

// Start-up: the routine the host calls with what arrives on a link.
void link_register(host_link_routine routine);

// What a caller said in a linked channel: name as a caller without colours
// sees him, text as he typed it (colour sequences and CP437 characters
// allowed, "\r" breaks lines), kind LINK_TALK or LINK_ACTION. Returns 1 when the line was taken
// for sending, 0 when the channel is not linked or its link is down.
int link_say(int slot, const char* name, const char* text, int kind);

}  // extern "C"
