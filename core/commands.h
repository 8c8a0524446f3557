// The command table: every command word of chat, in the order the
// dispatcher tests them, with the routine that carries it out.
//
// Each command routine is declared weak here and defined (strongly) by the
// subsystem that owns the command. A row whose routine is not linked into the
// module has a null routine and simply matches nothing, so the line goes on
// to the next rows exactly as it would for a caller whose class may not use
// the command.
//
// A command routine runs for the current line (usrnum) with the parsed input
// (margc/margv). It returns 1 to go on to the dispatcher's common end (the
// prompt is re-shown, output sent, the caller stays), or 0 when the caller
// leaves the module (the routine has already sent its output).
#pragma once

#include <cstdint>

typedef int (*command_fn)(void);

// Command groups, in testing order.
enum command_group : uint8_t {
    CG_SINGLE = 0,        // the line is exactly one word (beginning with "/", or "x")
    CG_SINGLE_SYSOP = 1,  // as CG_SINGLE, chat sysops only
    CG_ARGS = 2,          // two or more words, the first beginning with "/"
    CG_ARGS_SYSOP = 3,    // as CG_ARGS, chat sysops only
    CG_SLASH = 4,         // at least one word, the first beginning with "/"
    CG_SLASH_SYSOP = 5,   // as CG_SLASH, chat sysops only
};

// How a row's word is compared with the first word of the line (ignoring case).
enum command_match : uint8_t {
    CMM_WORD = 0,         // the first word equals the row's word
    CMM_DIGIT = 1,        // the first word is the row's word directly followed by a digit
    CMM_WORD_OR_DIGIT = 2,  // either of the two above
    CMM_PREFIX = 3,       // the first word begins with the row's word
    CMM_PRIVATE = 4,      // "/p" alone, or directly followed by a digit or "-"
    CMM_OTHER_CHANNEL = 5,  // the word directly followed by a digit, or the word alone with a second word on the line
};

// Extra conditions of a row.
enum command_need : uint8_t {
    CN_NONE = 0,
    CN_OPERATOR = 1,  // the host user record must have the operator bit
};

struct command_row {
    const char* word;     // command word as typed, lower case
    uint8_t group;        // command_group
    uint8_t match;        // command_match
    uint8_t need;         // command_need
    int help_msg;         // > 0: the row only shows this message (routine then gates the row)
    command_fn routine;   // the routine; null: not built, the row matches nothing
};

extern const command_row command_table[];
extern const int command_table_size;

// ---- command routines, by the subsystem that owns them ------------------

// Chat core: leaving, who listings, statistics, handle.
__attribute__((weak)) int cmd_quit(void);               // "x", "/q"
__attribute__((weak)) int cmd_who_all(void);            // "/s"
__attribute__((weak)) int cmd_who_full(void);           // "/sf"
__attribute__((weak)) int cmd_who_summary(void);        // "/ss"
__attribute__((weak)) int cmd_who_my_channel(void);     // "/sc" alone
__attribute__((weak)) int cmd_show_time(void);          // "/st"
__attribute__((weak)) int cmd_stats(void);              // "/jff"
__attribute__((weak)) int cmd_departures(void);         // "/sp"
__attribute__((weak)) int cmd_handle(void);             // "/h" name
__attribute__((weak)) int cmd_profile_lookup(void);     // "/s" user-id
__attribute__((weak)) int cmd_who_other_channel(void);  // "/sc" number or name

// Configuration.
__attribute__((weak)) int cmd_version(void);            // "/ver"
__attribute__((weak)) int cmd_lock(void);               // "/lock"
__attribute__((weak)) int cmd_config(void);             // "/config"
__attribute__((weak)) int cmd_config2(void);            // "/config2"
__attribute__((weak)) int cmd_config3(void);            // "/config3"
__attribute__((weak)) int cmd_dirty_words(void);        // "/dw"
__attribute__((weak)) int cmd_system_info(void);        // "/si"
__attribute__((weak)) int cmd_reload_xlt(void);         // "/xltfile"

// Channels.
__attribute__((weak)) int cmd_channel_list(void);       // "/t", "/list"
__attribute__((weak)) int cmd_join(void);               // "/join" name
__attribute__((weak)) int cmd_join_number(void);        // "/t" number
__attribute__((weak)) int cmd_watch(void);              // "/watch" channel
__attribute__((weak)) int cmd_unwatch(void);            // "/unwatch" channel
__attribute__((weak)) int cmd_public(void);             // "/public"
__attribute__((weak)) int cmd_private(void);            // "/private"
__attribute__((weak)) int cmd_mod(void);                // "/mod" name
__attribute__((weak)) int cmd_topic(void);              // "/topic" text
__attribute__((weak)) int cmd_rename_channel(void);     // "/name" name
__attribute__((weak)) int cmd_boot(void);               // "/boot" user
__attribute__((weak)) int cmd_invite(void);             // "/invite" user
__attribute__((weak)) int cmd_assign(void);             // "/assign" user
__attribute__((weak)) int cmd_create_channel(void);     // "/createchan"
__attribute__((weak)) int cmd_edit_channel(void);       // "/editchan"
__attribute__((weak)) int cmd_delete_channel(void);     // "/delchan" channel

// Private conversation.
__attribute__((weak)) int cmd_private_message(void);    // "/p" forms
__attribute__((weak)) int cmd_reply_private(void);      // "//"
__attribute__((weak)) int cmd_squelch(void);            // "/x"
__attribute__((weak)) int cmd_ignore(void);             // "/n"
__attribute__((weak)) int cmd_links(void);              // "/links"
__attribute__((weak)) int cmd_afk(void);                // "/afk"
__attribute__((weak)) int cmd_profile_text(void);       // "/aut"
__attribute__((weak)) int cmd_line_request(void);       // "/c"

// Sysop discipline.
__attribute__((weak)) int cmd_broadcast(void);          // "/msg" text
__attribute__((weak)) int cmd_kick(void);               // "/k" user
__attribute__((weak)) int cmd_zap(void);                // "/z" user
__attribute__((weak)) int cmd_jail(void);               // "/j" user
__attribute__((weak)) int cmd_set_class(void);          // "/g" user letter
__attribute__((weak)) int cmd_make_normal(void);        // "/v" user
__attribute__((weak)) int cmd_line_number(void);        // "/line#" number user
__attribute__((weak)) int cmd_change_handle(void);      // "/ch" user handle
__attribute__((weak)) int cmd_delete_user(void);        // "/deluser" user-id

// Bulletins.
__attribute__((weak)) int cmd_board_list(void);         // "/b"
__attribute__((weak)) int cmd_board_select(void);       // "/b" name
__attribute__((weak)) int cmd_board_number(void);       // "/b" number
__attribute__((weak)) int cmd_board_all_read(void);     // "/bnew"
__attribute__((weak)) int cmd_board_all_unread(void);   // "/breset"
__attribute__((weak)) int cmd_read(void);               // "/r" and its forms
__attribute__((weak)) int cmd_post(void);               // "/bp" text
__attribute__((weak)) int cmd_reply_post(void);         // "/br" text
__attribute__((weak)) int cmd_bulletin_delete(void);    // "/bd" and its forms
__attribute__((weak)) int cmd_create_board(void);       // "/createbb"
__attribute__((weak)) int cmd_edit_board(void);         // "/editbb"
__attribute__((weak)) int cmd_delete_board(void);       // "/delbb" board

// Actions.
__attribute__((weak)) int cmd_action_editor(void);      // "/action"

// Personal settings.
__attribute__((weak)) int cmd_preferences(void);        // "/set" alone
__attribute__((weak)) int cmd_set_text(void);           // "/set" word ...
__attribute__((weak)) int cmd_colours(void);            // "/color"
__attribute__((weak)) int cmd_slot_edit(void);          // "/m" alone
__attribute__((weak)) int cmd_slot_show(void);          // "/m" user-id
__attribute__((weak)) int cmd_member_list(void);        // "/sm"

// The talk group: the action step, which hands lines that are no action to
// handle_talk. Until actions exist the dispatcher calls handle_talk itself.
__attribute__((weak)) int action_step(void);
