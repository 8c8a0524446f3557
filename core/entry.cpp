// Entering and leaving chat: the caller's class and the entry refusals, the
// profile load or creation, line set-up, greeting and arrival notice; the
// departure with its notices and the recent-departures list; the return
// from a form or the line editor; the handle change "/h".
#include "core/entry.h"

#include <cstring>

#include "bulletins/board_store.h"
#include "channels/channel_table.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "core/members.h"
#include "core/typing_keys.h"
#include "core/who.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/member_list.h"

namespace {

// Messages.
constexpr int MSG_GREETING = 11;        // (own name, callers in chat)
constexpr int MSG_NEW_SYSOP_PROFILE = 21;
constexpr int MSG_HANDLE_CHANGED = 44;
constexpr int MSG_HANDLE_REFUSED = 47;  // high characters or too many colour codes
constexpr int MSG_HANDLE_TAKEN = 48;
constexpr int MSG_HANDLE_HELP = 49;
constexpr int MSG_ARRIVAL = 53;         // notice: (name, hello)
constexpr int MSG_DEPARTURE = 54;       // notice: (name, byebye)
constexpr int MSG_BACK_FROM_FORM = 56;  // notice: (name)
constexpr int MSG_KICKED = 72;          // notice ahead of the departure
constexpr int MSG_ZAPPED = 80;          // notice instead of the departure
constexpr int MSG_LISTING_STOPPED = 220;
constexpr int MSG_UNREAD = 257;         // (unread bulletins)
constexpr int MSG_UNREAD_ONE = 363;     // the same for one bulletin
constexpr int MSG_DEMO_NOTICE = 262;    // (whole minutes allowed)
constexpr int MSG_DEMO_NOTICE_ONE = 360;  // the same for one minute
constexpr int MSG_DEMO_TIME_UP = 264;
constexpr int MSG_LEFT_LATELY = 265;
constexpr int MSG_ZAPPED_REFUSED = 266;
constexpr int MSG_IDIOT_REFUSED = 267;
constexpr int MSG_LOCKED = 268;
constexpr int MSG_DIRTY = 294;          // notice instead of the departure
constexpr int MSG_PROFILE_NOT_STORED = 337;  // a new profile is kept for this visit only

constexpr int CHAT_LINE_LENGTH = 255;   // longest input line while in chat
constexpr int XON_CHAR = 0;             // flow-control characters handed to btuxnf
constexpr int XOFF_CHAR = 19;
constexpr int HANDLE_COLOUR_MAX = 200;  // characters of colour codes a new handle may hold
constexpr int BOARD_FIRST_UNREAD = 1;   // board_lastread of a new profile

bool is_invisible(int line) { return (usroff(line)->flags & USR_INVISIBLE) != 0; }

// A refused entry: the message goes out at once and the caller is back at the menu.
int refuse(int msgno) {
    prfmsg(msgno);
    outprf(usrnum);
    return 0;
}

// The class test of entry, with the refusals in their order. Returns -1 when
// the caller may go on with the class in *cls, else the input routine's
// result (0 refused, 1 the demo notice was shown).
int decide_class(uint8_t* cls) {
    uint32_t& flags = line_flags[usrnum];
    if (haskey(config.syskey)) {
        *cls = UC_SYSOP;
        return -1;
    }
    if ((flags & LF_ZAPPED) != 0) return refuse(MSG_ZAPPED_REFUSED);
    if (haskey(config.idtkey)) return refuse(MSG_IDIOT_REFUSED);
    if (haskey(config.nmlkey)) {
        *cls = UC_NORMAL;
        return -1;
    }
    *cls = UC_DEMO;
    if ((flags & LF_IN_CHAT) != 0) return -1;  // saw the demo notice: in with this line

    // Demo refusals, in this order; the first that holds refuses.
    struct demo_refusal {
        bool holds;
        int msgno;
    };
    const demo_refusal refusals[] = {
        {(module_flags & MF_LOCKED) != 0, MSG_LOCKED},
        {(flags & LF_TIME_UP) != 0 && (config.flags & CFG_ENBLTIM) != 0, MSG_DEMO_TIME_UP},
        {(flags & LF_LEFT) != 0, MSG_LEFT_LATELY},
    };
    for (const demo_refusal& r : refusals) {
        if (r.holds) return refuse(r.msgno);
    }
    const int minutes = config.dmotim / 60;
    prfmsg(minutes == 1 ? MSG_DEMO_NOTICE_ONE : MSG_DEMO_NOTICE, minutes);
    flags |= LF_IN_CHAT;
    outprf(usrnum);
    return 1;  // still at sub-state 0: the next line brings him in
}

// A profile made from the configured defaults.
void build_new_profile(user_profile* p) {
    std::memset(p, 0, sizeof *p);
    stzcpy(p->userid, usaptr->userid, sizeof p->userid);
    stzcpy(p->handle, usaptr->userid, sizeof p->userid);
    stzcpy(p->hello, config.def_hello, sizeof p->hello);
    stzcpy(p->byebye, config.def_byebye, sizeof p->byebye);
    stzcpy(p->enter_cmd, config.def_entcmd, sizeof p->enter_cmd);
    stzcpy(p->prompt, config.def_prompt, sizeof p->prompt);
    p->prefs = config.def_prefs;
    p->logon_channel = config.def_lgnchn;
    for (int16_t& b : p->board_lastread) b = BOARD_FIRST_UNREAD;
    std::memcpy(p->colors, config.def_colors, sizeof p->colors);
}

// Loads the caller's stored profile, or makes one (stored unless a demo user).
// A new profile whose insert fails serves for this visit only: the caller
// and the audit trail are told, and nothing is written back when he leaves.
// The insert also fails when a stored record could not be read just before;
// that record must not be overwritten with the defaults.
void load_or_create_profile(chat_area* a) {
    uint32_t& flags = line_flags[usrnum];
    flags &= ~LF_PROFILE_UNSTORED;
    if (a->user_class != UC_DEMO && read_profile(usaptr->userid, &a->profile)) return;
    build_new_profile(&a->profile);
    if (a->user_class == UC_DEMO) return;  // demo users are never stored
    dfaSetBlk(profile_file);
    const int stored = dfaInsertV(&a->profile, profile_record_length(&a->profile));
    dfaRstBlk();
    if (stored == 0) {
        flags |= LF_PROFILE_UNSTORED;
        shocst("Murmelan: Profile not stored", "%s: a new profile could not be stored; it serves this visit only",
               usaptr->userid);
        prfmsg(MSG_PROFILE_NOT_STORED);
        return;
    }
    if (a->user_class == UC_SYSOP) prfmsg(MSG_NEW_SYSOP_PROFILE);
}

// Tunes the line for chat.
void set_up_line(chat_area* a) {
    a->line_no = static_cast<int16_t>(channel[usrnum]);
    btumil(usrnum, CHAT_LINE_LENGTH);
    btuxnf(usrnum, XON_CHAR, XOFF_CHAR);
    if ((module_flags & MF_OWN_TYPING) != 0) btuchi(usrnum, typing_keys);
    btutsw(usrnum, usaptr->scnwid);
}

// Puts the caller at the chat prompt in his logon channel.
void place_in_chat(chat_area* a) {
    set_handle(usrnum, a->profile.handle);
    away_text(a)[0] = '\0';
    // A stored logon channel beyond the slots would index past the channel
    // table; such a caller starts in Main instead.
    const int slot = a->profile.logon_channel;
    a->cur_channel = static_cast<int16_t>(slot < CHANNEL_SLOTS ? slot : MAIN_CHANNEL);
    a->line_partner = -1;
    a->line_request = -1;
    a->last_private_to = -1;
    line_flags[usrnum] |= LF_IN_CHAT;
    usrptr->substate = SS_CHAT;
    // Temporary channels are not watched from one visit to the next.
    for (int s = FIRST_TEMP_CHANNEL; s < CHANNEL_SLOTS; ++s) set_remove(a->profile.watched_channels, s);
    note_place(usrnum);
    note_watches(usrnum);
}

void greet(void) {
    prfmsg(MSG_GREETING, shown_name(usrnum, usrnum), count_chatters());
    who_list(-1);
    prf("\r");
    const int unread = count_unread();
    if (unread > 0) prfmsg(unread == 1 ? MSG_UNREAD_ONE : MSG_UNREAD, unread);
    outprf(usrnum);
}

// The notices of a departure, in order: a kick adds one ahead of the usual
// notice, which the dirty-word filter or a zap replaces.
void departure_notices(const chat_area* a) {
    const uint32_t flags = line_flags[usrnum];
    if ((flags & LF_KICKED) != 0) deliver(DK_NOTICE, usrnum, MSG_KICKED, 1, usrnum, nullptr, nullptr);
    if ((flags & LF_DIRTY) != 0) {
        deliver(DK_NOTICE, usrnum, MSG_DIRTY, 1, usrnum, nullptr, nullptr);
    } else if ((flags & LF_ZAPPED) != 0) {
        deliver(DK_NOTICE, usrnum, MSG_ZAPPED, 0, usrnum, nullptr, nullptr);
    } else {
        deliver(DK_NOTICE, usrnum, MSG_DEPARTURE, 1, usrnum, a->profile.byebye, nullptr);
    }
}

// The newest departure goes first; the oldest of the twenty is lost.
void record_departure(const chat_area* a, uint16_t time, uint16_t date) {
    std::memmove(&departure_list[1], &departure_list[0], sizeof(departure_entry) * (DEPARTURE_SLOTS - 1));
    departure_entry& e = departure_list[0];
    stzcpy(e.userid, a->profile.userid, sizeof e.userid);
    stzcpy(e.handle, a->profile.handle, sizeof e.handle);
    e.time = time;
    e.date = date;
}

// 1 when another caller present has a name or user-id beginning with text.
bool name_taken(const char* text) {
    for (int n = 0; n < nterms; ++n) {
        if (n == usrnum || !in_chat_or_live(n)) continue;
        const char* uid = uacoff(n)->userid;
        if (uid[0] == '\0') continue;
        if (sameto(text, chat_area_of(n)->plain_handle) || sameto(text, uid)) return true;
    }
    return false;
}

}  // namespace

int enter_chat(void) {
    chat_area* a = current_area();
    uint8_t cls = UC_DEMO;
    a->user_class = UC_DEMO;
    const int result = decide_class(&cls);
    if (result >= 0) return result;
    a->user_class = cls;

    load_or_create_profile(a);
    set_up_line(a);
    place_in_chat(a);
    greet();
    if (is_invisible(usrnum)) return common_end();

    deliver(DK_NOTICE, usrnum, MSG_ARRIVAL, 1, usrnum, a->profile.hello, nullptr);
    a->profile.last_time = now();
    a->profile.last_date = today();
    return common_end();
}

void leave_chat(void) {
    chat_area* a = current_area();
    if ((module_flags & MF_OWN_TYPING) != 0) btuchi(usrnum, nullptr);
    line_flags[usrnum] &= ~LF_IN_CHAT;
    line_flags[usrnum] |= LF_LEFT;
    move_to_channel(usrnum, MAIN_CHANNEL);
    if (!is_invisible(usrnum)) {
        departure_notices(a);
        const uint16_t time = now();
        const uint16_t date = today();
        record_departure(a, time, date);
        a->profile.last_time = time;
        a->profile.last_date = date;
    }
    save_profile();
}

void return_from_form(void) {
    if ((module_flags & MF_OWN_TYPING) != 0) btuchi(usrnum, typing_keys);
    btutsw(usrnum, usaptr->scnwid);
    usrptr->substate = SS_CHAT;
    usrptr->module_no = static_cast<int16_t>(module_number);
    setmbk(msg_file);
    deliver(DK_NOTICE, usrnum, MSG_BACK_FROM_FORM, 1, usrnum, nullptr, nullptr);
    colour_viewer = usrnum;
}

int stop_listing_input(void) {
    btumil(usrnum, CHAT_LINE_LENGTH);
    if ((module_flags & MF_OWN_TYPING) != 0) btuchi(usrnum, typing_keys);
    end_member_listing();
    prfmsg(MSG_LISTING_STOPPED);
    return common_end();
}

// "/h" followed by a new name.
int cmd_handle(void) {
    if (!check_not_demo()) return 1;
    rstrin();
    char* text = depad(margv[1]);
    // The name is checked as it will be stored and looked up: without
    // trailing blanks, cut to its visible length, whose end may be blanks
    // again ("Alice   " would otherwise pass beside Alice and become her name).
    char stored[sizeof(user_profile::handle)];
    cut_handle(text, stored);
    char plain[sizeof stored];
    plain_text(stored, plain, sizeof plain);
    depad(plain);
    // A name of colour codes alone would leave the caller without a visible
    // name (and would be the beginning of every other name): no name at all.
    if (plain[0] == '\0') {
        prfmsg(MSG_HANDLE_HELP);
        return 1;
    }
    if (name_taken(plain)) {
        prfmsg(MSG_HANDLE_TAKEN);
        return 1;
    }
    if (has_high_chars(text) || colour_code_length(text) > HANDLE_COLOUR_MAX) {
        prfmsg(MSG_HANDLE_REFUSED);
        return 1;
    }
    set_handle(usrnum, depad(stored));
    prfmsg(MSG_HANDLE_CHANGED);
    store_profile_change();
    return 1;
}
