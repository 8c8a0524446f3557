// Who is in chat: the listing of all channels or of one, the full listing
// with user-ids, the summary of the caller's own channel, date and time, the
// recent departures and the profile lookup by user-id. All output goes to
// the asking caller only.
#include "core/who.h"

#include <cctype>
#include <cstring>

#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/numbers.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Messages.
constexpr int MSG_WHO_HEAD_NUM = 22;   // (date, time, callers) with line numbers
constexpr int MSG_WHO_LINE_NUM = 23;   // (column prefix, location, name, pad, markers)
constexpr int MSG_WHO_FOOT_NUM = 24;
constexpr int MSG_WHO_HEAD = 25;       // (date, time, callers)
constexpr int MSG_WHO_LINE = 26;       // (location, name, pad, markers)
constexpr int MSG_WHO_FOOT = 27;
constexpr int MSG_FULL_HEAD = 28;      // (date, time, callers)
constexpr int MSG_FULL_LINE = 29;      // (column prefix, location, name, pad, user-id)
constexpr int MSG_FULL_FOOT = 30;
constexpr int MSG_MINE_HEAD = 34;
constexpr int MSG_MINE_NAME = 35;      // (plain handle)
constexpr int MSG_MINE_SEPARATOR = 36;
constexpr int MSG_MINE_END = 37;       // ("No one else is" / " is" / " are")
constexpr int MSG_TIME = 51;           // (date, time, minutes in chat this call)
constexpr int MSG_TIME_ONE = 362;      // the same for one minute
constexpr int MSG_NO_CHANNEL = 69;
constexpr int MSG_PROFILE = 213;       // (user-id, handle, date, time, profile text)
constexpr int MSG_NO_USER = 214;
constexpr int MSG_DEPARTURES_HEAD = 221;
constexpr int MSG_DEPARTURE = 222;     // (date, time, user-id, handle)
constexpr int MSG_DEPARTURES_FOOT = 223;

constexpr int TIME_STYLE = 4;          // prntim style "HH:MM"
constexpr int MARKERS_SIZE = 52;       // all markers together take 45
constexpr int PREFIX_SIZE = 16;        // "#nn " or "#nnn", with room to spare
constexpr int DATE_SIZE = 16;          // a copy of ncdate or prntim
constexpr const char* PRIVATE_LOCATION = "chatting";
constexpr const char* OTHER_CHANNEL_WORD = "/sc";

bool is_invisible(int line) { return (usroff(line)->flags & USR_INVISIBLE) != 0; }

// Lines the viewer sees: in chat or live, and visible unless he is a chat sysop.
bool listed(int line, const chat_area* viewer) {
    return in_chat_or_live(line) && (!is_invisible(line) || viewer->user_class == UC_SYSOP);
}

// Date and time texts, copied because the host may format both into one buffer.
struct stamp {
    char date[DATE_SIZE];
    char time[DATE_SIZE];
};

stamp make_stamp(uint16_t date, uint16_t time) {
    stamp s;
    stzcpy(s.date, ncdate(date), sizeof s.date);
    stzcpy(s.time, prntim(TIME_STYLE, time), sizeof s.time);
    return s;
}

stamp current_stamp(void) { return make_stamp(today(), now()); }

// The line number as a four-character column: "#07 " or "#123".
void column_prefix(const chat_area* a, char* out) {
    stzcpy(out, spr("#%02d ", a->line_no), PREFIX_SIZE);
    if (std::strlen(out) == 5 && out[4] == ' ') out[4] = '\0';
}

const char* location_of(const chat_area* a) {
    if (a->cur_channel >= PRIVATE_ROOM_BASE) return PRIVATE_LOCATION;
    if (a->cur_channel >= 0 && a->cur_channel < CHANNEL_SLOTS) return channel_table[a->cur_channel].name;
    return "";
}

// What a marker's condition looks at.
struct marker_view {
    int line;            // the listed line L
    const chat_area* l;  // its area
    int viewer;          // the viewer V
    const chat_area* v;
};

bool mk_away(const marker_view& m) { return m.line != m.viewer && (line_flags[m.line] & LF_AFK) != 0; }
bool mk_watching(const marker_view& m) {
    const int here = m.v->cur_channel;
    return m.line != m.viewer && here >= 0 && here < CHANNEL_SLOTS &&
           set_has(m.l->profile.watched_channels, here) && m.l->cur_channel != here;
}
bool mk_squelches_me(const marker_view& m) { return m.line != m.viewer && set_has(m.l->squelched, m.viewer); }
bool mk_ignores_me(const marker_view& m) { return m.line != m.viewer && set_has(m.l->ignored, m.viewer); }
bool mk_sysop(const marker_view& m) { return m.l->user_class == UC_SYSOP; }
bool mk_demo(const marker_view& m) { return m.l->user_class == UC_DEMO; }
bool mk_jailed(const marker_view& m) { return (line_flags[m.line] & LF_JAILED) != 0; }
bool mk_invisible(const marker_view& m) { return is_invisible(m.line); }
bool mk_i_squelch(const marker_view& m) { return set_has(m.v->squelched, m.line); }
bool mk_i_ignore(const marker_view& m) { return set_has(m.v->ignored, m.line); }
bool mk_live(const marker_view& m) { return m.l->cur_channel >= LIVE_LINE_BASE; }

struct marker {
    const char* text;
    bool (*holds)(const marker_view&);
};

// Appended in this order when their condition holds.
const marker MARKERS[] = {
    {"AFK ", mk_away},      {"W ", mk_watching},    {"X ", mk_squelches_me}, {"N ", mk_ignores_me},
    {"S ", mk_sysop},       {"new ", mk_demo},      {"Jailed! ", mk_jailed}, {"I ", mk_invisible},
    {"/X ", mk_i_squelch},  {"/N ", mk_i_ignore},   {"Do not disturb!", mk_live},
};

void build_markers(const marker_view& m, char* out) {
    out[0] = '\0';
    for (const marker& k : MARKERS) {
        if (!k.holds(m)) continue;
        const std::size_t used = std::strlen(out);
        stzcpy(out + used, k.text, MARKERS_SIZE - used);
    }
}

// The slot of a channel typed after "/sc": a number glued to the word, or
// the first named slot that the second word begins. -1 when there is none.
int other_channel_slot(void) {
    const char* w = margv[0] + std::strlen(OTHER_CHANNEL_WORD);
    if (std::isdigit(static_cast<unsigned char>(*w)) != 0) {
        const int n = leading_number(w, CHANNEL_SLOTS);
        return n < CHANNEL_SLOTS && channel_table[n].name[0] != '\0' ? n : -1;
    }
    if (margc < 2) return -1;
    for (int s = 0; s < CHANNEL_SLOTS; ++s) {
        if (channel_table[s].name[0] != '\0' && sameto(margv[1], channel_table[s].name)) return s;
    }
    return -1;
}

}  // namespace

int count_chatters(void) {
    int n = 0;
    for (int line = 0; line < nterms; ++line) {
        if (in_chat_or_live(line) && !is_invisible(line)) ++n;
    }
    return n;
}

void who_list(int channel_slot) {
    const chat_area* v = current_area();
    const bool numbers = (v->profile.prefs & PREF_LINNUM) != 0;
    const stamp s = current_stamp();
    prfmsg(numbers ? MSG_WHO_HEAD_NUM : MSG_WHO_HEAD, s.date, s.time, count_chatters());
    for (int line = 0; line < nterms; ++line) {
        if (!listed(line, v)) continue;
        const chat_area* l = chat_area_of(line);
        if (channel_slot != -1 && l->cur_channel != channel_slot) continue;
        char markers[MARKERS_SIZE];
        build_markers({line, l, usrnum, v}, markers);
        if (numbers) {
            char prefix[PREFIX_SIZE];
            column_prefix(l, prefix);
            prfmsg(MSG_WHO_LINE_NUM, prefix, location_of(l), shown_name(usrnum, line), l->name_pad, markers);
        } else {
            prfmsg(MSG_WHO_LINE, location_of(l), shown_name(usrnum, line), l->name_pad, markers);
        }
        outprf(usrnum);  // a row at a time: a listing of many callers can pass the output buffer
    }
    prfmsg(numbers ? MSG_WHO_FOOT_NUM : MSG_WHO_FOOT);
}

// "/s" alone.
int cmd_who_all(void) {
    who_list(-1);
    return 1;
}

// "/sc" alone: the caller's own channel or private place.
int cmd_who_my_channel(void) {
    who_list(current_area()->cur_channel);
    return 1;
}

// "/sc" with a channel number glued on or a channel name after it.
int cmd_who_other_channel(void) {
    const int slot = other_channel_slot();
    if (slot < 0) {
        prfmsg(MSG_NO_CHANNEL);
    } else {
        who_list(slot);
    }
    return 1;
}

// "/sf": every listed line with its user-id, no markers.
int cmd_who_full(void) {
    const chat_area* v = current_area();
    const stamp s = current_stamp();
    prfmsg(MSG_FULL_HEAD, s.date, s.time, count_chatters());
    for (int line = 0; line < nterms; ++line) {
        if (!listed(line, v)) continue;
        const chat_area* l = chat_area_of(line);
        char prefix[PREFIX_SIZE];
        column_prefix(l, prefix);
        prfmsg(MSG_FULL_LINE, prefix, location_of(l), shown_name(usrnum, line), l->name_pad, uacoff(line)->userid);
        outprf(usrnum);
    }
    prfmsg(MSG_FULL_FOOT);
    return 1;
}

// "/ss": who else is in my channel, in one sentence.
int cmd_who_summary(void) {
    const chat_area* v = current_area();
    prfmsg(MSG_MINE_HEAD);
    int named = 0;
    for (int line = 0; line < nterms; ++line) {
        if (line == usrnum || !listed(line, v)) continue;
        const chat_area* l = chat_area_of(line);
        if (l->cur_channel != v->cur_channel) continue;
        if (named > 0) prfmsg(MSG_MINE_SEPARATOR);
        prfmsg(MSG_MINE_NAME, l->plain_handle);
        ++named;
    }
    const char* verb = named == 0 ? "No one else is" : named == 1 ? " is" : " are";
    prfmsg(MSG_MINE_END, verb);
    return 1;
}

// "/st": date, time and whole minutes in chat during this call.
int cmd_show_time(void) {
    const stamp s = current_stamp();
    const long minutes = call_seconds[usrnum] / 60;
    prfmsg(minutes == 1 ? MSG_TIME_ONE : MSG_TIME, s.date, s.time, minutes);
    return 1;
}

// "/sp": the recent departures, newest first.
int cmd_departures(void) {
    prfmsg(MSG_DEPARTURES_HEAD);
    for (int i = 0; i < DEPARTURE_SLOTS; ++i) {
        const departure_entry& e = departure_list[i];
        if (e.handle[0] == '\0') continue;
        const stamp s = make_stamp(e.date, e.time);
        prfmsg(MSG_DEPARTURE, s.date, s.time, e.userid, e.handle);
    }
    prfmsg(MSG_DEPARTURES_FOOT);
    return 1;
}

// "/s" with a user-id: the first stored profile at or after the text, shown
// when its user-id begins with it.
int cmd_profile_lookup(void) {
    rstrin();
    char wanted[HOST_INPSIZ];
    stzcpy(wanted, margv[1], sizeof wanted);
    depad(wanted);
    user_profile p;
    if (find_profile_by_prefix(wanted, &p)) {
        stamp s = make_stamp(p.last_date, p.last_time);
        // Someone in chat now, or who never left it, has no time of leaving to show.
        bool here = false;
        for (int l = 0; l < nterms && !here; ++l) here = in_chat_or_live(l) && sameas(uacoff(l)->userid, p.userid);
        if (here || p.last_date == 0) {
            stzcpy(s.date, here ? "in chat now" : "never", sizeof s.date);
            s.time[0] = '\0';
        }
        prfmsg(MSG_PROFILE, p.userid, p.handle, s.date, s.time, p.profile_text);
    } else {
        prfmsg(MSG_NO_USER);
    }
    return 1;
}
