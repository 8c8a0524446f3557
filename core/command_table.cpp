// The command table in testing order. Within each group the first matching
// row wins; the groups themselves are tried in the order of command_group.
#include "core/commands.h"

#include "actions/action_editor.h"
#include "bulletins/board_commands.h"
#include "bulletins/board_editor.h"
#include "bulletins/posting.h"
#include "bulletins/reading.h"
#include "channels/channel_editor.h"
#include "channels/channel_list.h"
#include "channels/join.h"
#include "channels/link.h"
#include "channels/moderation.h"
#include "channels/moderation_members.h"
#include "channels/open_channel.h"
#include "channels/watch.h"
#include "config/config_forms.h"
#include "config/sysop_commands.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "core/who.h"
#include "private/away.h"
#include "private/discipline.h"
#include "private/private_line.h"
#include "private/private_messages.h"
#include "private/refusals.h"
#include "private/sysop_changes.h"
#include "settings/colour_form.h"
#include "settings/member_list.h"
#include "settings/message_slot.h"
#include "settings/preferences.h"
#include "settings/set_text.h"

namespace {

// Row builders keep the table readable.
// A help row only shows its message.
constexpr command_row help(const char* w, uint8_t g, int msg) {
    // The values are positional in the field order of command_row: word, group, match, need,
    // help_msg, routine. A help row has a null routine, so msg must be above 0 for the row to
    // count as one that shows a message. CMM_WORD keeps it to the bare word: "/z" in
    // CG_SINGLE_SYSOP gives message 77, while "/z5" does not equal the word and falls through to
    // the CG_SLASH_SYSOP row that takes a digit. The row keeps the pointer w, not a copy, so pass
    // a string literal.
    return {w, g, CMM_WORD, CN_NONE, msg, nullptr};
}
// A help_msg of 0 marks the row as one that runs fn, so fn must not be null. The defaults compare
// the whole word and ask for no operator bit; a row that needs CN_OPERATOR must therefore spell
// out its match first, as "/config" does. Both m and need are plain uint8_t, so the compiler
// accepts them in the wrong order: CN_OPERATOR is 1, and in the place of m it would be read as
// CMM_DIGIT, also 1, leaving a row that matches "/config5" but not "/config", with no operator
// condition.
constexpr command_row cmd(const char* w, uint8_t g, command_fn fn, uint8_t m = CMM_WORD, uint8_t need = CN_NONE) {
    return {w, g, m, need, 0, fn};
}

}  // namespace

// The same word may stand in several groups, and the kind of line decides which row it reaches.
// "/b" alone matches in CG_SINGLE and lists the boards; "/b 3" has two words and goes to
// cmd_board_select in CG_ARGS; "/b3" is one word but not equal to "/b", so it passes CG_SINGLE and
// reaches the CMM_DIGIT row in CG_SLASH. Likewise "/p" alone stops at its help row, though
// CMM_PRIVATE would accept it too. Before adding a row or loosening a match, check the rows and
// groups tried earlier: "/r" already takes "/r5" in CG_SINGLE, so a later row for that form would
// not be reached by it.
const command_row command_table[] = {
    // ---- single: the line is one word
    cmd("x", CG_SINGLE, cmd_quit),
    cmd("/q", CG_SINGLE, cmd_quit),
    cmd("/s", CG_SINGLE, cmd_who_all),
    cmd("/sf", CG_SINGLE, cmd_who_full),
    cmd("/ss", CG_SINGLE, cmd_who_summary),
    cmd("/sc", CG_SINGLE, cmd_who_my_channel),
    cmd("/st", CG_SINGLE, cmd_show_time),
    help("/h", CG_SINGLE, 49),
    help("/p", CG_SINGLE, 64),
    help("/x", CG_SINGLE, 126),
    help("/n", CG_SINGLE, 130),
    help("/c", CG_SINGLE, 102),
    cmd("/ver", CG_SINGLE, cmd_version),
    help("/??", CG_SINGLE, 15),
    help("/sethelp", CG_SINGLE, 19),
    help("/join", CG_SINGLE, 65),
    help("/b?", CG_SINGLE, 18),
    help("/channel", CG_SINGLE, 20),
    help("/new", CG_SINGLE, 4),
    help("/mod", CG_SINGLE, 144),
    help("/name", CG_SINGLE, 153),
    help("/boot", CG_SINGLE, 163),
    help("/invite", CG_SINGLE, 177),
    help("/assign", CG_SINGLE, 182),
    help("/watch", CG_SINGLE, 209),
    help("/unwatch", CG_SINGLE, 209),
    cmd("/jff", CG_SINGLE, cmd_stats),
    help("/bp", CG_SINGLE, 230),
    help("/br", CG_SINGLE, 230),
    cmd("/set", CG_SINGLE, cmd_preferences),
    cmd("/color", CG_SINGLE, cmd_colours),
    cmd("/sp", CG_SINGLE, cmd_departures),
    cmd("/t", CG_SINGLE, cmd_channel_list),
    cmd("/list", CG_SINGLE, cmd_channel_list),
    cmd("/links", CG_SINGLE, cmd_links),
    cmd("/public", CG_SINGLE, cmd_public),
    cmd("/private", CG_SINGLE, cmd_private),
    cmd("/b", CG_SINGLE, cmd_board_list),
    cmd("/bnew", CG_SINGLE, cmd_board_all_read),
    cmd("/breset", CG_SINGLE, cmd_board_all_unread),
    cmd("/r", CG_SINGLE, cmd_read, CMM_WORD_OR_DIGIT),
    cmd("/rn", CG_SINGLE, cmd_read),
    cmd("/rl", CG_SINGLE, cmd_read),
    cmd("/rb", CG_SINGLE, cmd_read),
    cmd("/rg", CG_SINGLE, cmd_read),
    cmd("/m", CG_SINGLE, cmd_slot_edit),

    // ---- single, chat sysops only
    help("/sysop", CG_SINGLE_SYSOP, 16),
    help("/sysop2", CG_SINGLE_SYSOP, 17),
    help("/msg", CG_SINGLE_SYSOP, 125),
    help("/k", CG_SINGLE_SYSOP, 70),
    help("/v", CG_SINGLE_SYSOP, 169),
    help("/g", CG_SINGLE_SYSOP, 169),
    help("/j", CG_SINGLE_SYSOP, 73),
    help("/z", CG_SINGLE_SYSOP, 77),
    help("/line#", CG_SINGLE_SYSOP, 226),
    help("/deluser", CG_SINGLE_SYSOP, 88),
    help("/ch", CG_SINGLE_SYSOP, 45),
    help("/delchan", CG_SINGLE_SYSOP, 250),
    help("/delbb", CG_SINGLE_SYSOP, 242),
    cmd("/action", CG_SINGLE_SYSOP, cmd_action_editor),
    cmd("/createbb", CG_SINGLE_SYSOP, cmd_create_board),
    cmd("/createchan", CG_SINGLE_SYSOP, cmd_create_channel),
    cmd("/lock", CG_SINGLE_SYSOP, cmd_lock),
    cmd("/config", CG_SINGLE_SYSOP, cmd_config, CMM_WORD, CN_OPERATOR),
    cmd("/config2", CG_SINGLE_SYSOP, cmd_config2, CMM_WORD, CN_OPERATOR),
    cmd("/config3", CG_SINGLE_SYSOP, cmd_config3, CMM_WORD, CN_OPERATOR),
    cmd("/dw", CG_SINGLE_SYSOP, cmd_dirty_words),
    cmd("/si", CG_SINGLE_SYSOP, cmd_system_info),
    cmd("/xltfile", CG_SINGLE_SYSOP, cmd_reload_xlt),

    // ---- args: two or more words
    cmd("/h", CG_ARGS, cmd_handle),
    cmd("/s", CG_ARGS, cmd_profile_lookup),
    cmd("/m", CG_ARGS, cmd_slot_show),
    cmd("/b", CG_ARGS, cmd_board_select),
    cmd("/set", CG_ARGS, cmd_set_text),
    cmd("/mod", CG_ARGS, cmd_mod),
    cmd("/join", CG_ARGS, cmd_join),
    cmd("/topic", CG_ARGS, cmd_topic),
    cmd("/name", CG_ARGS, cmd_rename_channel),
    cmd("/boot", CG_ARGS, cmd_boot),
    cmd("/invite", CG_ARGS, cmd_invite),
    cmd("/assign", CG_ARGS, cmd_assign),
    cmd("/watch", CG_ARGS, cmd_watch),
    cmd("/unwatch", CG_ARGS, cmd_unwatch),
    cmd("/bp", CG_ARGS, cmd_post),
    cmd("/br", CG_ARGS, cmd_reply_post),

    // ---- args, chat sysops only
    cmd("/delchan", CG_ARGS_SYSOP, cmd_delete_channel),
    cmd("/delbb", CG_ARGS_SYSOP, cmd_delete_board),
    cmd("/msg", CG_ARGS_SYSOP, cmd_broadcast),
    cmd("/line#", CG_ARGS_SYSOP, cmd_line_number),
    cmd("/ch", CG_ARGS_SYSOP, cmd_change_handle),
    cmd("/deluser", CG_ARGS_SYSOP, cmd_delete_user),

    // ---- slash: words that may carry their argument glued on
    cmd("/p", CG_SLASH, cmd_private_message, CMM_PRIVATE),
    cmd("//", CG_SLASH, cmd_reply_private, CMM_PREFIX),
    cmd("/c", CG_SLASH, cmd_line_request, CMM_WORD_OR_DIGIT),
    cmd("/x", CG_SLASH, cmd_squelch, CMM_WORD_OR_DIGIT),
    cmd("/n", CG_SLASH, cmd_ignore, CMM_WORD_OR_DIGIT),
    cmd("/t", CG_SLASH, cmd_join_number, CMM_DIGIT),
    cmd("/b", CG_SLASH, cmd_board_number, CMM_DIGIT),
    cmd("/afk", CG_SLASH, cmd_afk),
    cmd("/aut", CG_SLASH, cmd_profile_text),
    cmd("/sm", CG_SLASH, cmd_member_list),
    cmd("/sc", CG_SLASH, cmd_who_other_channel, CMM_OTHER_CHANNEL),
    cmd("/bd", CG_SLASH, cmd_bulletin_delete, CMM_WORD_OR_DIGIT),

    // ---- slash, chat sysops only
    cmd("/z", CG_SLASH_SYSOP, cmd_zap, CMM_WORD_OR_DIGIT),
    cmd("/k", CG_SLASH_SYSOP, cmd_kick, CMM_WORD_OR_DIGIT),
    cmd("/g", CG_SLASH_SYSOP, cmd_set_class, CMM_WORD_OR_DIGIT, CN_OPERATOR),
    cmd("/v", CG_SLASH_SYSOP, cmd_make_normal, CMM_WORD_OR_DIGIT),
    cmd("/j", CG_SLASH_SYSOP, cmd_jail, CMM_WORD_OR_DIGIT),
    cmd("/editbb", CG_SLASH_SYSOP, cmd_edit_board),
    cmd("/editchan", CG_SLASH_SYSOP, cmd_edit_channel),
};

// The count is worked out here because the header declares the array without a bound, and sizeof
// cannot be applied to it there. The table has no end marker, so a loop over it has to stop at
// this number. It follows the rows by itself when one is added or removed: with 8-byte pointers
// and a 4-byte int a row takes 24 bytes, so three rows would give 72 / 24 = 3.
const int command_table_size = static_cast<int>(sizeof command_table / sizeof command_table[0]);
