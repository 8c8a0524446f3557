// Delivery: one numbered message to the lines a delivery kind chooses, each
// copy formatted for its recipient (his colours, his view of the sender's
// name, double spacing, line numbers, his prompt afterwards) and formatted
// once for all recipients whose copy looks the same; the single-line and
// channel-wide notices; private messages. The talk path is in talk.cpp.
#include "core/delivery.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "actions/action_rec.h"
#include "channels/channel_rec.h"
#include "channels/link.h"
#include "core/chat_area.h"
#include "core/copy_groups.h"
#include "core/members.h"
#include "core/numbers.h"
#include "filters/xlt.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_BLANK_LINE = 52;        // before every message to a DBLSPC line
constexpr int MSG_NOT_IN_CHAT = 63;       // nobody in chat by that name or number
constexpr int MSG_PRIVATE = 59;           // (prefix, bracket, name, bracket, text)
constexpr int MSG_PRIVATE_SENT = 60;      // (name)
constexpr int MSG_PRIVATE_SENT_AWAY = 61; // (name), the target is away
constexpr int MSG_PRIVATE_SENT_AWAY_TEXT = 62;  // (name, away text)
constexpr int MSG_BEEP = 101;             // ahead of a private message to a BEEPPR line
constexpr int MSG_SQUELCHED = 129;        // (name) refuses private messages from the caller
constexpr int MSG_WATCHED_ACTION = 273;   // (channel, text, extra): an action seen by a watcher

constexpr char GREY[] = "\x1b[0;37m";  // reset after every message to another line
constexpr int FIRST_TEXT_KIND = 20;         // kinds from here on carry a ready-made text
constexpr std::size_t PREFIX_SIZE = 8;      // "#" and up to six characters

// Which lines a delivery kind reaches, before the talk rules.
enum reach : uint8_t {
    REACH_ALL_BUT_TARGET = 0,  // every line in chat except the target
    REACH_TARGET_ONLY = 1,     // the target alone
};

struct kind_rule {
    int kind;
    uint8_t reach;        // reach
    uint16_t pref;        // preference the recipient must have on, 0 none
    bool not_sender;      // the sender never receives
    bool same_channel;    // only lines in the sender's channel, no watchers
    bool talk_rules;      // echo, ignore set, the channel and its watchers
    bool hidden_sender;   // nothing at all from an invisible sender
};

const kind_rule KIND_RULES[] = {
    {DK_EVERYONE, REACH_ALL_BUT_TARGET, 0, false, false, false, false},
    {DK_NOTICE, REACH_ALL_BUT_TARGET, PREF_LONLOF, false, false, false, true},
    {DK_PRIVATE, REACH_TARGET_ONLY, 0, false, false, false, false},
    {DK_TALK, REACH_ALL_BUT_TARGET, 0, false, false, true, false},
    {DK_CHANNEL, REACH_ALL_BUT_TARGET, 0, true, true, false, true},
    {DK_TALK_TO, REACH_TARGET_ONLY, 0, false, false, true, false},
    {DK_ACTION, REACH_ALL_BUT_TARGET, PREF_ACTION, true, false, true, false},
    {DK_ACTION_TO, REACH_TARGET_ONLY, PREF_ACTION, false, false, true, false},
};

// Any kind number not in the table behaves like DK_EVERYONE.
const kind_rule& rule_of(int kind) {
    for (const kind_rule& r : KIND_RULES) {
        if (r.kind == kind) return r;
    }
    return KIND_RULES[0];
}

// The grey reset and the line's prompt, appended as one piece: each piece of
// the shared text costs the host a separate pass per recipient.
void append_prompt(const chat_area* to) {
    char tail[sizeof GREY + sizeof to->profile.prompt];
    std::memcpy(tail, GREY, sizeof GREY - 1);
    stzcpy(tail + sizeof GREY - 1, to->profile.prompt, sizeof to->profile.prompt);
    pmlt(tail);
}

bool invisible(int line) { return (usroff(line)->flags & USR_INVISIBLE) != 0; }
bool has_pref(const chat_area* a, uint16_t bit) { return (a->profile.prefs & bit) != 0; }
bool is_slot(int channel) { return channel >= 0 && channel < CHANNEL_SLOTS; }

// "#nn" of a line number: "#%02d " with the blank dropped in the fourth or
// fifth place, so lines below 1000 never keep it. out holds PREFIX_SIZE bytes.
void format_prefix(int line_no, char* out) {
    char full[16];
    std::snprintf(full, sizeof full, "#%02d ", line_no);
    std::size_t len = std::strlen(full);
    if (len == 4 || len == 5) full[--len] = '\0';
    if (len >= PREFIX_SIZE) len = PREFIX_SIZE - 1;
    std::memcpy(out, full, len);
    out[len] = '\0';
}

// What every copy of one delivery shares: the sender's facts, worked out once.
struct sending {
    int sender;
    const chat_area* from;
    int channel;          // the sender's cur_channel
    const char* channel_name;  // its name when it is a slot, else ""
    char left;            // brackets of the sender's class
    char right;
    bool echo;            // the sender sees his own talk
    char prefix[PREFIX_SIZE];  // line_prefix for recipients with LINNUM
};

// Does line i receive, and as a watcher of the sender's channel?
bool receives(const kind_rule& r, const sending& s, int target, int i, const chat_area* to,
              bool* via_watch) {
    *via_watch = false;
    bool w = r.reach == REACH_ALL_BUT_TARGET ? i != target : i == target;
    if (w && r.pref != 0 && !has_pref(to, r.pref)) w = false;
    if (w && r.not_sender && i == s.sender) w = false;
    if (w && r.same_channel && to->cur_channel != s.channel) w = false;
    if (!w || !r.talk_rules) return w;

    // The sender's own copy needs his echo; every copy, his own included,
    // is held back by the recipient's ignore set.
    if (i == s.sender && !s.echo) return false;
    if (set_has(to->ignored, s.sender)) return false;
    if (to->cur_channel == s.channel) return true;
    // Another place: only a watcher of the sender's channel, and a jailed
    // caller watches nothing unless he is a chat sysop.
    const bool jailed = (line_flags[i] & LF_JAILED) != 0 && to->user_class != UC_SYSOP;
    if (is_slot(s.channel) && !jailed && set_has(to->profile.watched_channels, s.channel)) {
        *via_watch = true;
        return true;
    }
    return false;
}

// With assertions on, the lines a channel's possible members and watchers
// gave are compared with the lines found over all lines: a line missing is
// a place that moved or set watching without noting it, and stops here.
template <class R>
void check_reached(int slot, const line_set& reached, R&& receives_at) {
#ifdef NDEBUG
    (void)slot;
    (void)reached;
    (void)receives_at;
#else
    for (int i = 0; i < nterms; ++i) {
        bool via_watch = false;
        if (receives_at(i, &via_watch) == set_has(reached, i)) continue;
        shocst("Murmelan: member list wrong", "channel %d, line %d", slot, i);
        std::fprintf(stderr, "member list wrong: channel %d, line %d\n", slot, i);
        std::abort();
    }
#endif
}

// The lines a delivery may reach: the target alone, a slot's possible
// members (and watchers, by the talk rules), or every line.
enum class visit_set { target, slot, all };

visit_set lines_to_visit(const kind_rule& r, const sending& s) {
    if (r.reach == REACH_TARGET_ONLY) return visit_set::target;
    if ((r.talk_rules || r.same_channel) && is_slot(s.channel)) return visit_set::slot;
    return visit_set::all;
}

// Calls found(line, via_watch) for every line that receives, in ascending order.
template <class F>
void for_each_recipient(const kind_rule& r, const sending& s, int target, F&& found) {
    auto receives_at = [&](int i, bool* via_watch) {
        return in_chat(i) && receives(r, s, target, i, chat_area_of(i), via_watch);
    };
    bool via_watch = false;
    switch (lines_to_visit(r, s)) {
    case visit_set::target:
        if (target >= 0 && target < nterms && receives_at(target, &via_watch)) found(target, via_watch);
        return;
    case visit_set::slot: {
        line_set candidates;
        slot_candidates(s.channel, r.talk_rules, candidates);
        line_set reached{};
        for_each_line(candidates, nterms, [&](int i) {
            prune_candidate(s.channel, i, chat_area_of(i));
            if (!receives_at(i, &via_watch)) return;
            set_add(reached, i);
            found(i, via_watch);
        });
        check_reached(s.channel, reached, receives_at);
        return;
    }
    case visit_set::all:
        for (int i = 0; i < nterms; ++i) {
            if (receives_at(i, &via_watch)) found(i, via_watch);
        }
        return;
    }
}

// Formats the copy of one group for its first recipient into the shared
// text and sends it to every recipient of the group.
void send_group(int kind, const sending& s, int msgno, int decorated, const copy_groups& g, int head,
                const char* text, const char* extra) {
    const int i = g.line[head];
    const bool via_watch = g.via_watch[head];
    const chat_area* to = chat_area_of(i);
    colour_viewer = i;
    if (has_pref(to, PREF_DBLSPC)) prfmlt(MSG_BLANK_LINE);
    const char* prefix = has_pref(to, PREF_LINNUM) ? s.prefix : "";
    if (kind >= FIRST_TEXT_KIND) {
        if (via_watch) {
            prfmlt(MSG_WATCHED_ACTION, s.channel_name, text, extra);
        } else {
            prfmlt(msgno, text, extra);
        }
    } else if (via_watch) {
        prfmlt(msgno + 1, s.channel_name, prefix, s.left, shown_name(i, s.sender), s.right, text, extra);
    } else if (decorated) {
        prfmlt(msgno, prefix, s.left, shown_name(i, s.sender), s.right, text, extra);
    } else {
        prfmlt(msgno, shown_name(i, s.sender), text, extra);
    }
    if (i != s.sender) append_prompt(to);
    for (int k = head; k >= 0; k = g.next[k]) outmlt(g.line[k]);
    clrmlt();
}

// The text the translation filter works on. Addressed talk carries the
// addressee word as text and what was said as extra; the filter is for what
// was said, so it gets extra there.
void translate(int sender, const char** text, const char** extra) {
    const char** said = *extra != nullptr ? extra : text;
    if (*said != nullptr) *said = xlt_translate(sender, *said);
}

}  // namespace

const char* shown_name(int viewer, int subject) {
    const chat_area* s = chat_area_of(subject);
    return has_pref(chat_area_of(viewer), PREF_EXTCLR) ? s->profile.handle : s->plain_handle;
}

void line_prefix(int viewer, int sender, char* out) {
    out[0] = '\0';
    if (has_pref(chat_area_of(viewer), PREF_LINNUM)) format_prefix(chat_area_of(sender)->line_no, out);
}

void deliver(int kind, int sender, int msgno, int decorated, int target, const char* text,
             const char* extra) {
    sender &= 0xFF;
    if (sender >= nterms) return;
    const kind_rule& r = rule_of(kind);
    sending s{};
    s.sender = sender;
    s.from = chat_area_of(sender);
    s.channel = s.from->cur_channel;

    // Talk is translated once, before any recipient; never in a private place.
    if ((kind == DK_TALK || kind == DK_TALK_TO) && is_slot(s.channel)) translate(sender, &text, &extra);
    if (r.hidden_sender && invisible(sender)) return;

    s.channel_name = is_slot(s.channel) ? channel_table[s.channel].name : "";
    const uint8_t cls = class_index(s.from);
    s.left = config.left_bracket[cls];
    s.right = config.right_bracket[cls];
    s.echo = has_pref(s.from, PREF_ECHOON);
    format_prefix(s.from->line_no, s.prefix);

    // Who receives, in ascending line order; then each distinct copy is
    // formatted once for all the lines that get it.
    copy_groups groups;
    groups_reset(groups, sender);
    for_each_recipient(r, s, target, [&](int i, bool via_watch) { groups_add(groups, i, via_watch); });
    for (int k = 0; k < groups.count; ++k) {
        if (groups.is_head[k]) send_group(kind, s, msgno, decorated, groups, k, text, extra);
    }
    colour_viewer = usrnum;
}

void deliver_remote(int slot, const char* name, const char* text, int action) {
    if (!is_slot(slot)) return;
    const char* channel_name = channel_table[slot].name;
    // An action reads as the speaker's name followed by what he does.
    char action_text[LINK_NAME_SIZE + LINK_TEXT_SIZE + 1];
    if (action) stzcpy(action_text, spr("%s %s", name, text), sizeof action_text);
    line_set candidates;
    slot_candidates(slot, true, candidates);
    auto receives_at = [&](int i, bool* via_watch) {
        *via_watch = false;
        if (!in_chat(i)) return false;
        const chat_area* to = chat_area_of(i);
        if (action && !has_pref(to, PREF_ACTION)) return false;
        if (link_ignores(i, name)) return false;
        if (to->cur_channel == slot) return true;
        const bool jailed = (line_flags[i] & LF_JAILED) != 0 && to->user_class != UC_SYSOP;
        if (jailed || !set_has(to->profile.watched_channels, slot)) return false;
        *via_watch = true;
        return true;
    };
    line_set reached{};
    for_each_line(candidates, nterms, [&](int i) {
        const chat_area* to = chat_area_of(i);
        prune_candidate(slot, i, to);
        bool via_watch = false;
        if (!receives_at(i, &via_watch)) return;
        set_add(reached, i);
        colour_viewer = i;
        if (has_pref(to, PREF_DBLSPC)) prfmlt(MSG_BLANK_LINE);
        if (action) {
            if (via_watch) {
                prfmlt(MSG_WATCHED_ACTION, channel_name, action_text, nullptr);
            } else {
                prfmlt(MSG_ACTION, action_text);
            }
        } else if (via_watch) {
            prfmlt(MSG_REMOTE_TALK_WATCHED, channel_name, name, text);
        } else {
            prfmlt(MSG_REMOTE_TALK, name, text);
        }
        if (i != usrnum) append_prompt(to);
        outmlt(i);
        clrmlt();
    });
    check_reached(slot, reached, receives_at);
    colour_viewer = usrnum;
}

void notify_user_v(int msgno, int line, const host_arg* args, int nargs) {
    if (line < 0 || line >= nterms) return;
    const chat_area* to = chat_area_of(line);
    colour_viewer = line;
    if (has_pref(to, PREF_DBLSPC)) prfmlt(MSG_BLANK_LINE);
    prfmlt_v(msgno, args, nargs);
    if (line != usrnum) append_prompt(to);
    outmlt(line);
    clrmlt();
    colour_viewer = usrnum;
}

void notify_channel_v(int slot, int msgno, int except, const host_arg* args, int nargs) {
    // A slot's possible members; any other place (a private room) by all lines.
    line_set candidates;
    if (is_slot(slot)) {
        slot_candidates(slot, false, candidates);
    } else {
        for (int w = 0; w < 8; ++w) candidates.words[w] = ~0u;
    }
    auto receives_at = [&](int i, bool*) {
        return i != except && in_chat(i) && chat_area_of(i)->cur_channel == slot;
    };
    line_set reached{};
    for_each_line(candidates, nterms, [&](int i) {
        const chat_area* to = chat_area_of(i);
        if (is_slot(slot)) prune_candidate(slot, i, to);
        if (!receives_at(i, nullptr)) return;
        set_add(reached, i);
        colour_viewer = i;  // also for the blank line, which is the recipient's too
        if (has_pref(to, PREF_DBLSPC)) prfmlt(MSG_BLANK_LINE);
        prfmlt_v(msgno, args, nargs);
        append_prompt(to);
        outmlt(i);
        clrmlt();
    });
    check_reached(slot, reached, receives_at);
    colour_viewer = usrnum;
}

void send_private(int target, const char* text) {
    if (!in_chat(target)) {
        prfmsg(MSG_NOT_IN_CHAT);
        return;
    }
    chat_area* me = current_area();
    const int caller = usrnum;
    me->last_private_to = static_cast<int16_t>(target);
    chat_area* to = chat_area_of(target);
    if (set_has(to->squelched, caller)) {
        prfmsg(MSG_SQUELCHED, shown_name(caller, target));
        return;
    }
    add_saturating(me->profile.stat_privates, 1);
    add_saturating(total_privates, 1);
    if (has_pref(to, PREF_BEEPPR)) {
        colour_viewer = target;
        prfmlt(MSG_BEEP);  // stays in the shared text, ahead of the message
    }
    deliver(DK_PRIVATE, caller, MSG_PRIVATE, 1, target, text, nullptr);

    // The sender is told nobody is there when the target is invisible,
    // although the message was delivered.
    const char* name = shown_name(caller, target);
    if (invisible(target)) {
        prfmsg(MSG_NOT_IN_CHAT, name);
    } else if ((line_flags[target] & LF_AFK) != 0) {
        const char* away = away_text(to);
        if (away[0] == '\0') {
            prfmsg(MSG_PRIVATE_SENT_AWAY, name);
        } else {
            prfmsg(MSG_PRIVATE_SENT_AWAY_TEXT, name, away);
        }
    } else {
        prfmsg(MSG_PRIVATE_SENT, name);
    }
}
