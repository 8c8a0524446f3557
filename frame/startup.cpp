// The module's one exported routine: registers Murmelan with the host, opens
// its files, loads the configuration and the tables, declares the per-line
// memory, registers the text variables and the global command, arms the tick.
#include "actions/action_names.h"
#include "actions/starter_actions.h"
#include "bulletins/board_store.h"
#include "channels/channel_table.h"
#include "channels/link.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "filters/xlt.h"
#include "frame/events.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/text_variables.h"

namespace {

// A file the host could not open is already in its audit trail; this entry
// says that Murmelan goes on without it.
void note_missing(const void* handle, const char* what) {
    if (handle == nullptr) shocst("Murmelan: Start-up fault", "could not open %s", what);
}

}  // namespace

HOST_MODULE_EXPORT(murmelan) {
    reset_module_state();

    // 1. Menu description from the module definition file.
    stzcpy(chat_module.descrp, gmdnam("MURMELAN.MDF"), sizeof chat_module.descrp);
    chat_module.logon = chat_logon;
    chat_module.input = chat_input;
    chat_module.status = chat_status;
    chat_module.injected = nullptr;
    chat_module.logoff = nullptr;
    chat_module.hangup = chat_hangup;
    chat_module.midnight = nullptr;
    chat_module.delete_account = chat_delete_account;
    chat_module.shutdown = chat_shutdown;

    // 2. Registration.
    module_number = register_module(&chat_module);

    // 3. Message file (selected at once: step 7 reads an option from it).
    msg_file = opnmsg("MURMELAN.MCV");
    note_missing(msg_file, "MURMELAN.MCV");
    setmbk(msg_file);

    // 4. Record files.
    profile_file = dfaOpen("MURMELAN.DAT", PROFILE_MAX_RECORD, nullptr);
    note_missing(profile_file, "MURMELAN.DAT");
    board_file = dfaOpen("MURMBB.DAT", BULLETIN_REC_SIZE, nullptr);
    note_missing(board_file, "MURMBB.DAT");
    action_file = dfaOpen("MURMACT.DAT", 333, nullptr);
    note_missing(action_file, "MURMACT.DAT");

    // 5. No current line while the configuration is read.
    usrnum = -1;

    // 6. Configuration.
    config_load();

    // 7. Text shown when ESC drops a half-typed line.
    stzcpy(esc_text, stgopt(136), sizeof esc_text);

    // 8. Module-wide tables, zero-filled, in this order.
    line_flags = static_cast<uint32_t*>(alczer(sizeof(uint32_t) * static_cast<std::size_t>(nterms)));
    channel_table = static_cast<channel_rec*>(alczer(sizeof(channel_rec) * CHANNEL_SLOTS));
    board_table = static_cast<board_rec*>(alczer(sizeof(board_rec) * BOARD_SLOTS));
    departure_list = static_cast<departure_entry*>(alczer(sizeof(departure_entry) * DEPARTURE_SLOTS));
    action_names = static_cast<char(*)[ACTION_NAME_SIZE]>(alczer(ACTION_NAME_SIZE * ACTION_NAME_SLOTS));
    xlt_lines = static_cast<char(*)[XLT_LINE_SIZE]>(alczer(XLT_LINE_SIZE * XLT_LINES));

    // 9. Per-line memory: the chat area, then the room of each form.
    dclvda(sizeof(chat_area));
    dclvda(fsdroom(FORM_PREFS, FORM_SPEC_PREFS, 0));
    dclvda(fsdroom(FORM_COLOURS, FORM_SPEC_COLOURS, 0));
    dclvda(fsdroom(FORM_ACTION, FORM_SPEC_ACTION, 0));
    dclvda(fsdroom(FORM_BOARD, FORM_SPEC_BOARD, 0));
    dclvda(fsdroom(FORM_CHANNEL, FORM_SPEC_CHANNEL, 0));
    dclvda(fsdroom(FORM_SYSOP_CONFIG, FORM_SPEC_SYSOP_CONFIG, 0));
    dclvda(fsdroom(FORM_DIRTY_WORDS, FORM_SPEC_DIRTY_WORDS, 0));

    // 10. Text variables.
    register_text_variables();

    // 11. Global commands.
    globalcmd(chat_global_command);

    // 12. Permanent channels; MURMBB.DAT stays selected.
    load_channels();

    // 13. Boards (load_boards selects MURMBB.DAT itself and restores the selection).
    load_boards();

    // 14. Undo the selection load_channels made.
    dfaRstBlk();

    // 15. Action names.
    shocst("Murmelan: Installing Actions", MURM_AUDIT_DETAIL);
    txtreg("ACT");              // the starter actions' file, MURMELAN.ACT
    install_starter_actions();  // only when the file holds no action at all
    load_action_names();  // selects MURMACT.DAT and restores the selection

    // 16. Translation table from MURMELAN.XLT (the host opens a module's text
    // files only of kinds it registered).
    txtreg("XLT");
    xlt_load();

    // 17. The periodic tick.
    rtkick(TICK_FIRST_DELAY, chat_tick);

    // 18. The link routine; the host links channels once the module is in.
    link_start();
}
