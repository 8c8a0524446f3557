// Numbers of the messages the channel commands show (MURMELAN.MCV).
#pragma once

// Joining and listing.
constexpr int MSG_JAILED_STAYS = 81;       // a jailed caller cannot change channel
constexpr int MSG_NO_SUCH_CHANNEL = 69;    // also shown by the channel table
constexpr int MSG_IN_CHANNEL = 66;         // (name, topic)
constexpr int MSG_MODERATED_BY = 67;       // (moderator's name)
constexpr int MSG_NOW_PRIVATE_HINT = 68;   // a new channel starts private
constexpr int MSG_JOINS = 178;             // (caller) to the channel he joins
constexpr int MSG_LEAVES = 179;            // (caller) to the channel he leaves
constexpr int MSG_LIST_HEAD = 141;
constexpr int MSG_LIST_ROW = 142;          // (slot, name, topic, moderator)
constexpr int MSG_LIST_FOOT = 143;

// Watching.
constexpr int MSG_WATCH_ALL = 207;
constexpr int MSG_UNWATCH_ALL = 208;
constexpr int MSG_BAD_WATCH_REF = 210;
constexpr int MSG_WATCHING = 211;          // (channel name)
constexpr int MSG_NOT_WATCHING = 212;      // (channel name)

// Moderation.
constexpr int MSG_NOBODY_THERE = 63;       // no match, or an invisible line
constexpr int MSG_BAD_CHANNEL_NAME = 145;  // "/mod"
constexpr int MSG_NAME_IN_USE = 146;
constexpr int MSG_INVITED = 149;           // (target) to the moderator
constexpr int MSG_TOPIC_NOTICE = 151;      // (caller, topic as typed)
constexpr int MSG_TOPIC_SET = 152;         // (topic as typed)
constexpr int MSG_RENAMED = 154;           // (word as typed)
constexpr int MSG_RENAME_NOTICE = 155;     // (caller, word as typed)
constexpr int MSG_NOT_MODERATOR = 156;
constexpr int MSG_BAD_RENAME = 157;        // "/name"
constexpr int MSG_BAD_TOPIC = 158;
constexpr int MSG_PUBLIC = 159;
constexpr int MSG_PRIVATE = 160;
constexpr int MSG_NO_FREE_SLOT = 161;
constexpr int MSG_ALREADY_MODERATOR = 162;
constexpr int MSG_BOOT_NOTICE = 164;       // (caller, target's handle)
constexpr int MSG_NOT_IN_CHANNEL = 165;
constexpr int MSG_NOT_YOURSELF = 166;
constexpr int MSG_BOOTED = 167;            // (target) to the moderator
constexpr int MSG_PUT_OUT = 168;           // (channel name) to the booted caller
constexpr int MSG_INVITATION = 176;        // (caller, channel name, channel name)
constexpr int MSG_TEMP_ONLY = 180;
constexpr int MSG_ASSIGNED = 183;          // (target) to the former moderator
constexpr int MSG_YOU_MODERATE = 184;      // (caller) to the new moderator
constexpr int MSG_ASSIGN_NOTICE = 185;     // (caller, target's handle)
constexpr int MSG_MODERATOR_STAYS = 201;   // (target): the moderator cannot be booted
constexpr int MSG_OPENS_CHANNEL = 202;     // (caller, new channel's name)
