// Numbers of the messages that private conversation, private lines and the
// sysop discipline commands show (MURMELAN.MCV), where several files use them.
#pragma once

constexpr int MSG_NOBODY_IN_CHAT = 63;     // no match, or an invisible line
constexpr int MSG_CANNOT_LEAVE_JAIL = 81;  // a jailed caller cannot go anywhere
constexpr int MSG_CHANNEL_SHOWN = 66;      // (channel name, topic)
constexpr int MSG_LEAVES_CHANNEL = 179;    // (caller) to the channel he leaves
constexpr int MSG_LINE_MODE = 111;         // (partner): the private line is in line mode
