// The action editor: a chat sysop's menu for creating, changing, listing and
// deleting actions, run in the input routine's own sub-states outside chat,
// with form 305 for an action's fields. Every change to MURMACT.DAT is
// mirrored in action_names at once, so the talk path sees it immediately.
#include "actions/action_editor.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "actions/action_names.h"
#include "actions/action_rec.h"
#include "config/form_open.h"
#include "core/chat_area.h"
#include "core/entry.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// The editor's sub-states.
constexpr int AE_MENU = 101;            // the menu
constexpr int AE_EDIT_NAME = 110;       // asks for the action to edit
constexpr int AE_DELETE_NAME = 130;     // asks for the action to delete
constexpr int AE_DELETE_CONFIRM = 131;  // asks to confirm the deletion

// Messages of the editor.
constexpr int MSG_AED_MENU = 275;
constexpr int MSG_AED_PROMPT = 276;
constexpr int MSG_AED_LEAVING = 277;
constexpr int MSG_AED_ASK_EDIT = 278;
constexpr int MSG_AED_ASK_DELETE = 279;
constexpr int MSG_AED_NO_CHOICE = 280;
constexpr int MSG_AED_NO_ACTION = 281;
constexpr int MSG_AED_CONFIRM = 282;     // (name)
constexpr int MSG_AED_DELETED = 283;
constexpr int MSG_AED_NOT_SAVED = 288;
constexpr int MSG_AED_SAVED = 290;

// Form 305's fields, in position order.
enum action_field : int { AF_NAME, AF_KEY, AF_TARG, AF_RESP, AF_TARGNO, AF_RESPNO };

constexpr std::size_t NAME_ANSWER = 8;   // NAME is read back with 8 bytes: 7 characters
constexpr std::size_t LOOKUP_NAME = 9;   // a typed name is cut to 8 characters
constexpr std::size_t KEY_ANSWER = 15;

inline constexpr const char* ERR_NAME_TAKEN = "That action already exists!  Please choose a new name.";
inline constexpr const char* ERR_TARGET_CODE = "This message does not support a TO field!";
// Codes that name a target; TARGNO and RESPNO have none (case is ignored).
constexpr const char* TARGET_CODES[] = {"%t", "%h", "%e"};

// The answers form 305 starts with for a new action.
constexpr action_rec NEW_ACTION = {"action", "", "Message", "Response", "Message", "Response", {}};

void fold_lower(char* text) {
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
}
void fold_upper(char* text) {
    for (char* p = text; *p != '\0'; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
}

// The name of the action being edited or deleted; empty for a new one.
char* editing_action(void) { return current_area()->action_old_name; }

// Reads the action named `name` (MURMACT.DAT selected) into rec; 1 found.
// Every text of the result is terminated.
int read_action_rec(const char* name, action_rec* rec) {
    char key[LOOKUP_NAME] = {};
    stzcpy(key, name, sizeof key);
    if (!dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) return 0;
    *rec = action_rec{};
    std::memcpy(rec, dfaBuffer(), std::min<unsigned>(dfaLastLen(), sizeof *rec));
    rec->name[sizeof rec->name - 1] = '\0';
    rec->key[sizeof rec->key - 1] = '\0';
    for (char* text : {rec->targ, rec->resp, rec->targno, rec->respno}) text[ACTION_TEXT_SIZE - 1] = '\0';
    return 1;
}

// 1 when an action of that name is stored (MURMACT.DAT selected); the
// record buffer is left alone.
int action_exists(const char* name) {
    char key[LOOKUP_NAME] = {};
    stzcpy(key, name, sizeof key);
    return dfaQuery(key, 0, DFA_QUERY_EQUAL);
}

// The rest of the input line as a name: lower case, at most 8 characters.
void rest_as_name(char* name, std::size_t size) {
    stzcpy(name, cncall(), size);
    depad(name);
    fold_lower(name);
}

// 1 when the rest of the input is a lone "?"; it is then consumed.
int asks_for_list(void) {
    const char* rest = skpwht(nxtcmd);
    if (rest[0] != '?' || *skpwht(rest + 1) != '\0') return 0;
    clrxrf();
    return 1;
}

void show_menu(void) {
    prfmsg(MSG_AED_MENU);
    prfmsg(MSG_AED_PROMPT);
}

void back_to_menu(void) {
    prfmsg(MSG_AED_PROMPT);
    usrptr->substate = AE_MENU;
}

int verify_action_form(int field, char* answer);
void finish_action_form(int save);

// Opens form 305 on the given answers. The caller is already out of chat,
// so nobody is told; the host runs the form until finish_action_form.
void open_action_form(const action_rec& rec) {
    fsdroom(FORM_ACTION, FORM_SPEC_ACTION, 1);
    std::memset(vdatmp, 0, HOST_VDATMP_SIZE);
    form_answer("NAME", rec.name);
    form_answer("KEY", rec.key);
    form_answer("TARG", rec.targ);
    form_answer("RESP", rec.resp);
    form_answer("TARGNO", rec.targno);
    form_answer("RESPNO", rec.respno);
    chat_area* a = current_area();
    fsdapr(a->form_area, sizeof a->form_area, vdatmp);
    fsdbkg(fsdrft());
    fsdego(verify_action_form, finish_action_form);
}

// ------------------------------------------------------------- menu choices

void choose_help(void) { show_menu(); }

void choose_add(void) {
    clrxrf();  // the form takes the line's place
    editing_action()[0] = '\0';
    open_action_form(NEW_ACTION);
}

void choose_edit(void) {
    prfmsg(MSG_AED_ASK_EDIT);
    usrptr->substate = AE_EDIT_NAME;
}

void choose_delete(void) {
    prfmsg(MSG_AED_ASK_DELETE);
    usrptr->substate = AE_DELETE_NAME;
}

void choose_list(void) {
    list_actions();
    back_to_menu();
}

struct menu_choice {
    int letter;  // as cncchr gives it: upper case
    void (*run)(void);
};
constexpr menu_choice MENU[] = {
    {'?', choose_help}, {'A', choose_add}, {'E', choose_edit}, {'D', choose_delete}, {'L', choose_list},
};

// ------------------------------------------------------------- editor steps

// 101: one menu letter.
void action_menu(void) {
    if (endcnc()) {
        if ((usrptr->flags & USR_HOSTBIT2) == 0) prfmsg(MSG_AED_MENU);
        prfmsg(MSG_AED_PROMPT);
        return;
    }
    const int letter = cncchr();
    for (const menu_choice& c : MENU) {
        if (c.letter == letter) {
            c.run();
            return;
        }
    }
    prfmsg(MSG_AED_NO_CHOICE);
    cncall();
    back_to_menu();
}

// 110: the name of the action to edit; found, its form opens.
void action_edit_name(void) {
    if (endcnc()) {
        prfmsg(MSG_AED_ASK_EDIT);
        return;
    }
    if (asks_for_list()) {
        list_actions();
        prfmsg(MSG_AED_ASK_EDIT);
        return;
    }
    char name[LOOKUP_NAME];
    rest_as_name(name, sizeof name);
    action_rec rec;
    if (!read_action_rec(name, &rec)) {
        prfmsg(MSG_AED_NO_ACTION);
        prfmsg(MSG_AED_ASK_EDIT);
        return;
    }
    stzcpy(editing_action(), rec.name, sizeof current_area()->action_old_name);
    open_action_form(rec);
}

// 130: the name of the action to delete; found, the deletion is confirmed.
void action_delete_name(void) {
    if (endcnc()) {
        prfmsg(MSG_AED_ASK_DELETE);
        return;
    }
    if (asks_for_list()) {
        list_actions();
        prfmsg(MSG_AED_ASK_DELETE);
        return;
    }
    char* name = editing_action();
    rest_as_name(name, LOOKUP_NAME);
    if (!action_exists(name)) {
        prfmsg(MSG_AED_NO_ACTION);
        prfmsg(MSG_AED_ASK_DELETE);
        return;
    }
    usrptr->substate = AE_DELETE_CONFIRM;
    prfmsg(MSG_AED_CONFIRM, name);
}

// 131: yes deletes the action (if it is still there); any other answer
// goes back to the menu. After a yes or a no the rest of the line goes on
// to the menu as further steps.
void action_delete_confirm(void) {
    const char* name = editing_action();
    if (endcnc() || asks_for_list()) {
        prfmsg(MSG_AED_CONFIRM, name);
        return;
    }
    const int answer = cncyesno();
    if (answer != 'Y') {
        if (answer == 0) clrxrf();  // an answer that is neither yes nor no is no menu choice either
        back_to_menu();
        return;
    }
    if (dfaAcqLock(nullptr, name, 0, DFA_GET_EQUAL)) {
        if (!dfaDelete()) {
            // The record is still there: the name stays usable.
            prfmsg(MSG_AED_NOT_SAVED);
            back_to_menu();
            return;
        }
        remove_action_name(name);
    }
    prfmsg(MSG_AED_DELETED);
    back_to_menu();
}

struct editor_step {
    int substate;
    void (*run)(void);
};
constexpr editor_step STEPS[] = {
    {AE_MENU, action_menu},
    {AE_EDIT_NAME, action_edit_name},
    {AE_DELETE_NAME, action_delete_name},
    {AE_DELETE_CONFIRM, action_delete_confirm},
};

// The step of the line's sub-state; null outside the editor (a form opened).
void (*step_of(int substate))(void) {
    for (const editor_step& s : STEPS) {
        if (s.substate == substate) return s.run;
    }
    return nullptr;
}

// 1 when the current line is still in one of the editor's own steps.
int at_editor_step(void) {
    return usrptr->module_no == module_number && step_of(usrptr->substate) != nullptr;
}

// -------------------------------------------------------------------- form

int has_target_code(const char* text) {
    for (const char* code : TARGET_CODES) {
        if (samein(code, text)) return 1;
    }
    return 0;
}

// Verify routine of form 305.
int verify_action_form(int field, char* answer) {
    if (field == AF_NAME) {
        // Checked as it will be stored, so a long name cannot become a
        // stored one when it is cut.
        answer[NAME_ANSWER - 1] = '\0';
        fold_lower(answer);
        dfaSetBlk(action_file);
        const int taken = action_exists(answer) && !sameas(answer, editing_action());
        dfaRstBlk();
        if (taken) {
            stzcpy(fsdemg, ERR_NAME_TAKEN, sizeof fsdemg);
            return VFYREJ;
        }
    } else if (field == AF_KEY) {
        if (verify_fits(answer, KEY_ANSWER) != VFYOK) return VFYREJ;
        fold_upper(answer);
    } else if (field >= AF_TARG && field <= AF_RESPNO && verify_fits(answer, ACTION_TEXT_SIZE) != VFYOK) {
        return VFYREJ;
    } else if ((field == AF_TARGNO || field == AF_RESPNO) && has_target_code(answer)) {
        stzcpy(fsdemg, ERR_TARGET_CODE, sizeof fsdemg);
        return VFYREJ;
    }
    return vfyadn(field, answer);
}

void read_form_answers(action_rec* rec) {
    fsdfxt(AF_NAME, rec->name, NAME_ANSWER);
    fold_lower(rec->name);
    fsdfxt(AF_KEY, rec->key, KEY_ANSWER);
    fold_upper(rec->key);
    fsdfxt(AF_TARG, rec->targ, ACTION_TEXT_SIZE);
    fsdfxt(AF_RESP, rec->resp, ACTION_TEXT_SIZE);
    fsdfxt(AF_TARGNO, rec->targno, ACTION_TEXT_SIZE);
    fsdfxt(AF_RESPNO, rec->respno, ACTION_TEXT_SIZE);
}

// A new action: stored, then indexed. Refused (0) when the table is full or
// the name was taken meanwhile by another editor.
int store_new(const action_rec& rec) {
    const bool indexed = find_action(rec.name) >= 0;
    if (!indexed && action_count >= ACTION_MAX_COUNT) return 0;
    if (!dfaInsertV(&rec, sizeof rec)) return 0;
    if (!indexed) add_action_name(rec.name);
    return 1;
}

// The same action changed: rewritten in place, the index untouched. A record
// deleted meanwhile by another editor is stored anew.
int store_changed(action_rec rec) {
    action_rec stored;
    if (!read_action_rec(rec.name, &stored)) return store_new(rec);
    std::memcpy(rec.reserved, stored.reserved, sizeof rec.reserved);
    return dfaUpdateV(&rec, sizeof rec);
}

// The action under a new name: the new record first, then the index moves
// to the new name and the old record goes. A name taken meanwhile refuses.
int store_renamed(const action_rec& rec, const char* old_name) {
    const bool indexed = find_action(old_name) >= 0;  // not when deleted meanwhile
    if (!indexed && action_count >= ACTION_MAX_COUNT) return 0;
    if (!dfaInsertV(&rec, sizeof rec)) return 0;
    if (indexed) rename_action_name(old_name, rec.name);
    else add_action_name(rec.name);
    // An old record that cannot be deleted stays usable under its name.
    if (dfaAcqLock(nullptr, old_name, 0, DFA_GET_EQUAL) && !dfaDelete()) add_action_name(old_name);
    return 1;
}

// Completion routine of form 305: stores the answers, then the caller is
// back at the editor's menu.
void finish_action_form(int save) {
    setmbk(msg_file);
    dfaSetBlk(action_file);
    int saved = 0;
    if (fsdscb->completed != 0 && save != 0) {
        action_rec rec{};
        read_form_answers(&rec);
        char old_name[sizeof current_area()->action_old_name];
        stzcpy(old_name, editing_action(), sizeof old_name);
        if (old_name[0] == '\0') saved = store_new(rec);
        else if (sameas(rec.name, old_name)) saved = store_changed(rec);
        else saved = store_renamed(rec, old_name);
    }
    dfaRstBlk();
    prfmsg(saved ? MSG_AED_SAVED : MSG_AED_NOT_SAVED);
    usrptr->module_no = static_cast<int16_t>(module_number);
    back_to_menu();
    outprf(usrnum);
}

}  // namespace

// "/action": the sysop leaves chat (the others see him go) for the editor.
int cmd_action_editor(void) {
    leave_chat();
    usrptr->substate = AE_MENU;
    show_menu();
    return 1;
}

// Every line typed in the editor: the exit word, else the line's answers
// taken in turn by the steps, so that several steps fit on one line.
int action_editor_input(void) {
    dfaSetBlk(action_file);
    if (margc > 0 && (sameas(margv[0], "x") || sameas(margv[0], "exit"))) {
        clrxrf();
        if (usrptr->substate == AE_MENU) {
            prfmsg(MSG_AED_LEAVING);
            editing_action()[0] = '\0';
            usrptr->substate = SS_ENTERING;
        } else {
            back_to_menu();
        }
    } else {
        bgncnc();
        do {
            // A sub-state of the range that is no step goes to the menu.
            if (step_of(usrptr->substate) == nullptr) usrptr->substate = AE_MENU;
            step_of(usrptr->substate)();
        } while (at_editor_step() && !endcnc());
    }
    dfaRstBlk();
    outprf(usrnum);
    return 1;
}
