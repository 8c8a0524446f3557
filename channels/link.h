// Linked channels: a permanent channel shared with other hosts and IRC users
// through the host's link (host/link.h). The host carries the lines; this
// side hands it what callers say in a linked channel, delivers what arrives
// to the channel's members and watchers, and lists the links ("/links").
// Nothing here is stored: the links are the host's settings.
#pragma once

#include <cstdint>

#include "frame/export.h"
#include "host/link.h"

constexpr int REMOTE_IGNORE_SLOTS = 8;              // remote names one caller may ignore
constexpr int LINK_NAME_SIZE = LINK_NAME_MAX + 1;   // a remote name, terminator included
constexpr int LINK_TEXT_SIZE = LINK_TEXT_MAX + 1;
constexpr int LINK_STATE_SIZE = 16;                 // the host's state word

// Messages of the link.
constexpr int MSG_REMOTE_TALK = 390;        // (name, text)
constexpr int MSG_REMOTE_TALK_WATCHED = 391;  // (channel, name, text)
constexpr int MSG_REMOTE_JOINED = 392;      // (name, IRC channel)
constexpr int MSG_REMOTE_LEFT = 393;        // (name, IRC channel)
constexpr int MSG_REMOTE_HELD = 394;        // (count): arrivals and departures not shown
constexpr int MSG_LINK_DROPPED = 395;       // (count): lines the link did not send
constexpr int MSG_LINK_STATE = 396;         // (IRC channel, state)
constexpr int MSG_LINKS_HEAD = 397;         // (count): "/links" heading
constexpr int MSG_LINKS_LINE = 398;         // (channel, IRC channel, state, count, names)
constexpr int MSG_REMOTE_IGNORE_FULL = 399; // (slots): no room for another remote name
constexpr int MSG_LINK_LOST = 400;          // (count, remote name): lines of another side not sent

// One permanent channel's link.
struct link_entry {
    uint8_t linked;                     // the host accepted the link at start
    char irc_channel[LINK_NAME_SIZE];   // the IRC channel it is linked to
    char state[LINK_STATE_SIZE];        // the host's last state word
    char names[LINK_TEXT_SIZE];         // names present on the IRC side, blank-separated
    int16_t name_count;                 // how many names that is
};

// FIRST_TEMP_CHANNEL entries, alczer at start-up.
extern MURM_VISIBLE link_entry* link_table;
// nterms x REMOTE_IGNORE_SLOTS names each line ignores; cleared at logon.
extern MURM_VISIBLE char (*remote_ignored)[REMOTE_IGNORE_SLOTS][LINK_NAME_SIZE];

// Start-up: the tables, and the routine registered with the host.
void link_start(void);
// The line's caller ignores no remote name (a new caller on the line).
void link_forget_line(int line);
// Whether line ignores that remote name.
bool link_ignores(int line, const char* name);
// "/n name@network": toggles the name in the caller's remote ignore set.
// Returns 1 when it took the command (the reference names a remote speaker).
int link_toggle_ignore(const char* reference);

// What the current caller said in his channel, handed to the host when the
// channel is linked (plain name, text as typed, LINK_TALK or LINK_ACTION).
void link_out(int slot, const char* name, const char* text, int kind);

// The module's link routine (host_link_routine). Visible for tests.
extern "C" MURM_VISIBLE int link_arrived(int kind, int slot, const char* name, const char* text);

// "/links".
int cmd_links(void);
