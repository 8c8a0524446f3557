// The command level: every line typed at the chat prompt is counted, an
// empty line, a return from away and the flood limit are handled, and the
// line is matched against the command table group by group; a line that is
// no command is an action or talk. Also quitting, the help words and the
// statistics display, which belong to the dispatcher itself.
#include "core/dispatch.h"

#include <cctype>
#include <cstring>

#include "actions/perform.h"
#include "bulletins/reading.h"
#include "core/chat_area.h"
#include "core/commands.h"
#include "core/delivery.h"
#include "core/entry.h"
#include "core/numbers.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Messages.
constexpr int MSG_HELP = 12;
constexpr int MSG_HELP_SYSOP = 13;
constexpr int MSG_HELP_END = 14;
constexpr int MSG_MORE_HELP = 15;     // "/??"
constexpr int MSG_TYPING_KEYS = 350;  // the typing keys, shown with "?" and "/??"
constexpr int MSG_NOT_FOR_DEMO = 50;
constexpr int MSG_QUIT = 57;            // (whole minutes in chat this call)
constexpr int MSG_QUIT_ONE = 361;       // the same for one minute
constexpr int MSG_JAILED_STAYS = 81;
constexpr int MSG_WELCOME_BACK = 94;
constexpr int MSG_FLOOD_BYE = 260;      // to the flooder, then disconnection
constexpr int MSG_FLOOD_NOTICE = 261;   // notice: (name)
constexpr int MSG_STATS_TOTALS = 296;   // (talk words, words, characters, privates)
constexpr int MSG_STATS_OWN = 297;      // the same for the caller, all visits
constexpr int MSG_STATS_MINUTES = 298;  // (minutes in chat, all visits)
constexpr int MSG_STATS_MINUTE = 364;   // the same for one minute

constexpr const char* PROMPT_RESET = "\x1b[0;37m";  // grey, ahead of the prompt

// First words that show the help pages, whatever follows them.
constexpr const char* HELP_WORDS[] = {"?", "/?", "help"};

// Room for a 32-bit number with its commas, and the terminator.
constexpr int COMMA_TEXT_SIZE = 16;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_sysop(const chat_area* a) { return a->user_class == UC_SYSOP; }

// Does the first word w match a row's word in the row's way?
bool word_matches(const command_row& row, const char* w) {
    const std::size_t n = std::strlen(row.word);
    const bool prefix = sameto(row.word, w) != 0;
    const char after = prefix ? w[n] : '\0';
    switch (row.match) {
        case CMM_WORD: return sameas(row.word, w) != 0;
        case CMM_DIGIT: return prefix && is_digit(after);
        case CMM_WORD_OR_DIGIT: return sameas(row.word, w) != 0 || (prefix && is_digit(after));
        case CMM_PREFIX: return prefix;
        case CMM_PRIVATE: return sameas(row.word, w) != 0 || (prefix && (is_digit(after) || after == '-'));
        case CMM_OTHER_CHANNEL: return (prefix && is_digit(after)) || (sameas(row.word, w) != 0 && margc >= 2);
        default: return false;
    }
}

// Does the current line meet a group's condition?
bool group_applies(uint8_t group, const chat_area* a) {
    const char* w = margv[0];
    const bool slash = w[0] == '/';
    switch (group) {
        case CG_SINGLE: return margc == 1 && (slash || sameas(w, "x"));
        case CG_SINGLE_SYSOP: return margc == 1 && (slash || sameas(w, "x")) && is_sysop(a);
        case CG_ARGS: return margc >= 2 && slash;
        case CG_ARGS_SYSOP: return margc >= 2 && slash && is_sysop(a);
        case CG_SLASH: return margc >= 1 && slash;
        case CG_SLASH_SYSOP: return margc >= 1 && slash && is_sysop(a);
        default: return false;
    }
}

bool need_met(const command_row& row) {
    return row.need != CN_OPERATOR || (usrptr->flags & USR_OPERATOR) != 0;
}

// The groups in testing order.
constexpr uint8_t GROUP_ORDER[] = {CG_SINGLE, CG_SINGLE_SYSOP, CG_ARGS, CG_ARGS_SYSOP, CG_SLASH, CG_SLASH_SYSOP};

// The first row that takes the line, or null.
const command_row* find_command(const chat_area* a) {
    for (uint8_t g : GROUP_ORDER) {
        if (!group_applies(g, a)) continue;
        for (int i = 0; i < command_table_size; ++i) {
            const command_row& row = command_table[i];
            if (row.group != g) continue;
            if (need_met(row) && word_matches(row, margv[0])) return &row;
        }
    }
    return nullptr;
}

bool is_help_word(const char* w) {
    for (const char* h : HELP_WORDS) {
        if (sameas(h, w)) return true;
    }
    return false;
}

void show_help(const chat_area* a) {
    prfmsg(MSG_HELP);
    prfmsg(MSG_TYPING_KEYS);
    if (is_sysop(a)) prfmsg(MSG_HELP_SYSOP);
    prfmsg(MSG_HELP_END);
}

// An empty line runs the caller's enter command. Returns false when the line
// stays empty (nothing more to do but the common end).
bool take_enter_command(const chat_area* a) {
    if (a->profile.enter_cmd[0] == '\0') return false;
    stzcpy(input, a->profile.enter_cmd, sizeof a->profile.enter_cmd);
    inplen = static_cast<int>(std::strlen(input));
    parsin();
    return margc > 0;
}

// Flooding: everybody is told, the caller is disconnected. The line stays in
// the module (result 1, no prompt) so that the hang-up that follows finds him
// in chat and takes him out properly: departure notice, profile saved,
// channel and private line settled. Back at the host menu he would be gone
// from the module without any of that.
int disconnect_flooder(void) {
    deliver(DK_NOTICE, usrnum, MSG_FLOOD_NOTICE, 1, usrnum, nullptr, nullptr);
    byenow(MSG_FLOOD_BYE);
    outprf(usrnum);
    return 1;
}

bool over_flood_limit(const chat_area* a) {
    const int cls = class_index(a);
    return a->flood_count > config.flood_limit[cls];
}

// Formats n with commas into out (COMMA_TEXT_SIZE bytes).
void format_with_commas(uint32_t n, char* out) {
    char digits[COMMA_TEXT_SIZE];
    int len = 0;
    do {
        digits[len++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    int o = 0;
    for (int i = len - 1; i >= 0; --i) {
        out[o++] = digits[i];
        if (i > 0 && i % 3 == 0) out[o++] = ',';
    }
    out[o] = '\0';
}

// Four statistics through with_commas, each kept apart from the host's
// rotating scratch buffers while the message is formatted.
void show_stats_line(int msgno, int32_t a, int32_t b, int32_t c, int32_t d) {
    char ta[COMMA_TEXT_SIZE], tb[COMMA_TEXT_SIZE], tc[COMMA_TEXT_SIZE], td[COMMA_TEXT_SIZE];
    format_with_commas(static_cast<uint32_t>(a), ta);
    format_with_commas(static_cast<uint32_t>(b), tb);
    format_with_commas(static_cast<uint32_t>(c), tc);
    format_with_commas(static_cast<uint32_t>(d), td);
    prfmsg(msgno, ta, tb, tc, td);
}

}  // namespace

int dispatch_line(void) {
    chat_area* a = current_area();
    uint32_t& flags = line_flags[usrnum];

    add_saturating(a->profile.stat_words, margc);
    add_saturating(total_words, margc);
    add_saturating(a->profile.stat_chars, inplen);
    add_saturating(total_chars, inplen);

    if ((usrptr->flags & USR_HOSTBIT2) != 0) return common_end();

    if (margc == 0) {
        if ((flags & LF_AUTOREAD) != 0) {
            read_next_unread();
            return common_end();
        }
        if (!take_enter_command(a)) return common_end();
    }
    flags &= ~LF_AUTOREAD;

    if ((flags & LF_AFK) != 0) {
        flags &= ~LF_AFK;
        flags |= LF_AFK_RETURNED;
        away_text(a)[0] = '\0';
        prfmsg(MSG_WELCOME_BACK);
        outprf(usrnum);  // ahead of the echo of his own talk, which goes out at once
    }

    if (over_flood_limit(a)) return disconnect_flooder();

    if (is_help_word(margv[0])) {
        show_help(a);
        return common_end();
    }

    if (const command_row* row = find_command(a)) {
        if (row->help_msg > 0) {
            prfmsg(row->help_msg);
            if (row->help_msg == MSG_MORE_HELP) prfmsg(MSG_TYPING_KEYS);
            return common_end();
        }
        return row->routine() != 0 ? common_end() : 0;
    }

    // Talk: the action step applies the talk gate and hands on what is no
    // action.
    return action_step() != 0 ? common_end() : 0;
}

int common_end(void) {
    // A line the dirty-word filter has just disconnected gets no prompt.
    if (usrptr->substate == SS_CHAT && (line_flags[usrnum] & LF_DIRTY) == 0) {
        // The prompt is the caller's own text: appended as it is, never as a format.
        prf("%s%s", PROMPT_RESET, current_area()->profile.prompt);
    }
    outprf(usrnum);
    return 1;
}

int check_not_demo(void) {
    if (current_area()->user_class != UC_DEMO) return 1;
    prfmsg(MSG_NOT_FOR_DEMO);
    return 0;
}

const char* with_commas(uint32_t n) {
    char text[COMMA_TEXT_SIZE];
    format_with_commas(n, text);
    return spr("%s", text);
}

// "x", "/q": out of chat and back to the host's menu, unless jailed.
int cmd_quit(void) {
    if ((line_flags[usrnum] & LF_JAILED) != 0) {
        prfmsg(MSG_JAILED_STAYS);
        return 1;
    }
    leave_chat();
    const long minutes = call_seconds[usrnum] / 60;
    prfmsg(minutes == 1 ? MSG_QUIT_ONE : MSG_QUIT, minutes);
    outprf(usrnum);
    return 0;
}

// "/jff": the module's totals since start-up, the caller's over all visits.
int cmd_stats(void) {
    const user_profile& p = current_area()->profile;
    show_stats_line(MSG_STATS_TOTALS, total_talk_words, total_words, total_chars, total_privates);
    show_stats_line(MSG_STATS_OWN, p.stat_talk_words, p.stat_words, p.stat_chars, p.stat_privates);
    char minutes[COMMA_TEXT_SIZE];
    format_with_commas(p.stat_seconds / 60, minutes);
    prfmsg(p.stat_seconds / 60 == 1 ? MSG_STATS_MINUTE : MSG_STATS_MINUTES, minutes);
    return 1;
}
