// Chat-area routines that work through the host: the per-line accessors, the
// in-chat tests, handle and caret routines on lines, and MURMELAN.DAT access.
#include <cstring>

#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"

chat_area* chat_area_of(int line) { return static_cast<chat_area*>(vdaoff(line)); }

chat_area* current_area(void) { return static_cast<chat_area*>(vdaptr); }

namespace {

constexpr int MSG_CHANGES_NOT_STORED = 338;  // the changes are in effect but not stored

// Sub-states are compared by size, so a live private line (999) passes the SS_LIVE_LINE threshold
// but not SS_CHAT, and a put-out line (99) passes neither. The range test must come before usroff.
int in_module_at_least(int line, int lowest_state) {
    if (line < 0 || line >= nterms) return 0;
    const user* u = usroff(line);
    return u->module_no == module_number && u->substate >= lowest_state ? 1 : 0;
}

}  // namespace

int in_chat(int line) { return in_module_at_least(line, SS_CHAT); }

int in_chat_or_live(int line) { return in_module_at_least(line, SS_LIVE_LINE); }

void set_handle(int line, const char* name) { set_area_handle(chat_area_of(line), name); }

void expand_carets(char* text) {
    const chat_area* a = current_area();
    const int cls = class_index(a);
    // Parsing splits the line with NULs; rstrin puts the blanks back so the scan sees the whole
    // text. After the rewrite, parsin rebuilds the word pointers and the second rstrin leaves the
    // line whole again.
    rstrin();
    expand_carets_in(input, text, config.caret_limit[cls]);
    parsin();
    rstrin();
}

int read_profile(const char* userid, user_profile* p) {
    char key[sizeof(user_profile::userid)];
    stzcpy(key, userid, sizeof key);
    dfaSetBlk(profile_file);
    const int found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL);
    // Records vary in length, so the length just read is passed along, before the previous file is
    // reselected.
    if (found) load_profile_record(p, dfaBuffer(), dfaLastLen());
    dfaRstBlk();
    return found ? 1 : 0;
}

int find_profile_by_prefix(const char* text, user_profile* p) {
    char key[sizeof(user_profile::userid)];
    stzcpy(key, text, sizeof key);
    dfaSetBlk(profile_file);
    const int found = dfaAcqLock(nullptr, key, 0, DFA_GET_GE);
    if (found) load_profile_record(p, dfaBuffer(), dfaLastLen());
    dfaRstBlk();
    // The search yields the next higher user-id when none matches: "ann" may find "Bob", which is
    // refused here, yet p has already been overwritten.
    return found && sameto(text, p->userid) ? 1 : 0;
}

void store_profile_change(void) {
    if (save_profile() < 0) prfmsg(MSG_CHANGES_NOT_STORED);
}

int save_profile(void) {
    chat_area* a = current_area();
    if (a->user_class == UC_DEMO) return 0;
    if ((line_flags[usrnum] & LF_PROFILE_UNSTORED) != 0) return -1;
    dfaSetBlk(profile_file);
    // This read positions the file for the update; the null destination keeps the stored copy out
    // of the caller's changed area.
    const int found = dfaAcqLock(nullptr, usaptr->userid, 0, DFA_GET_EQUAL);
    const int written = found && dfaUpdateV(&a->profile, profile_record_length(&a->profile));
    dfaRstBlk();
    if (!found) return 0;
    if (!written) {
        shocst("Murmelan: Profile not saved", "%s: the stored profile keeps its earlier contents", usaptr->userid);
        return -1;
    }
    return 1;
}
