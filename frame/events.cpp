// Host event routines: logon, hang-up, account deletion and shutdown.
#include "frame/events.h"

#include <cstring>

#include "bulletins/board_store.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "channels/link.h"
#include "core/chat_area.h"
#include "core/entry.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/member_list.h"

namespace {

// Description of the sibling module that handles keystrokes itself.
constexpr const char* HOTKEYS_MODULE = "Quennavo HotKeys";

// Once per run: the module does its own typing keys unless the sibling is loaded.
void search_hotkeys_module(void) {
    module_flags |= MF_HOTKEYS_SEARCHED;
    for (int m = 0; m < nmods; ++m) {
        if (module[m] != nullptr && sameas(module[m]->descrp, HOTKEYS_MODULE)) return;
    }
    module_flags |= MF_OWN_TYPING;
}

}  // namespace

int chat_logon(void) {
    if ((module_flags & MF_HOTKEYS_SEARCHED) == 0) search_hotkeys_module();
    const int line = usrnum;
    line_flags[line] = 0;
    link_forget_line(line);
    call_seconds[line] = 0;  // the host has just cleared the area's secs_in_chat too
    // The new caller inherits no squelch, ignore or line request aimed at the
    // line's previous caller, no reply ("//") meant for him, and no
    // invitation of his to a private channel (a public one invites every
    // line and stays so).
    for (int n = 0; n < nterms; ++n) {
        chat_area* a = chat_area_of(n);
        set_remove(a->squelched, line);
        set_remove(a->ignored, line);
        if (a->line_request == line) a->line_request = -1;
        if (a->last_private_to == line) a->last_private_to = -1;
    }
    for (int slot = FIRST_TEMP_CHANNEL; slot < CHANNEL_SLOTS; ++slot)
        if (!invites_everyone(channel_table[slot])) uninvite_line(channel_table[slot], line);
    return 0;
}

// The member listing is paced by injected status events; every other
// status event is the host's.
void chat_status(int code) {
    if (code == HOST_STATUS_CYCLE) list_members_step();
    else dfsthn();
}

void chat_hangup(void) {
    setmbk(msg_file);
    // A line below the live-line state (a form, the action editor) is not
    // in chat and leaves without a departure notice; one whose member
    // listing runs is still in chat.
    const bool listing = usrptr->module_no == module_number && usrptr->substate == SS_LISTING;
    if (in_chat_or_live(usrnum) || listing) leave_chat();
}

void chat_delete_account(const char* uid) {
    char key[sizeof(user_profile::userid)];
    stzcpy(key, uid, sizeof key);
    dfaSetBlk(profile_file);
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) dfaDelete();
    dfaRstBlk();
}

void chat_shutdown(void) {
    setmbk(msg_file);
    dfaSetBlk(board_file);
    save_channels();
    save_and_clean_boards();
    shocst("Murmelan: Done with cleanup.", MURM_AUDIT_DETAIL);
    dfaRstBlk();
    clsmsg(msg_file);
    dfaClose(profile_file);
    dfaClose(board_file);
    dfaClose(action_file);
    msg_file = nullptr;
    profile_file = nullptr;
    board_file = nullptr;
    action_file = nullptr;
}
