// The bulletin editor of the chat sysops: "/createbb" and "/editbb" open the
// board form (306), "/delbb" deletes a board with all its bulletins, one
// bulletin per polling cycle of the sysop's line so that a large board does
// not hold up the host. Every change reaches MURMBB.DAT at once and is
// written to the audit trail; one that cannot be stored is undone in the
// table and reported as not stored.
#include "bulletins/board_editor.h"

#include <cstring>

#include "bulletins/board_store.h"
#include "config/form_open.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "core/numbers.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_BOARD_CREATED = 240;
constexpr int MSG_BOARD_CHANGED = 241;
constexpr int MSG_DELETING_BOARD = 243;  // (name)
constexpr int MSG_BOARD_GONE = 244;      // (name)
constexpr int MSG_KEEPS_BOARD = 245;     // (name): board 0 stays, or a record that will not go
constexpr int MSG_NO_BOARD_ROOM = 249;
constexpr int MSG_BOARD_NOT_STORED = 310;  // (name): the record could not be written
constexpr int MSG_DELETION_RUNNING = 312;  // (name of the board being deleted)
constexpr int MSG_BOARD_SLOT_CHANGED = 325;  // (board, name): the slot was freed or taken meanwhile

// Form 306's fields, in position order.
enum board_field : int { BF_BNAME, BF_BTOP, BF_BKEY, BF_BMOD, BF_BMAX };

constexpr uint8_t NEW_BOARD = 100;       // editor_slot while a board is being created
constexpr int16_t NEW_BOARD_MAX_MSGS = 99;
constexpr int MAIN_BOARD = 0;            // cannot be deleted
// delete_board while no deletion runs: board 0 is never deleted.
constexpr uint8_t NO_DELETION = MAIN_BOARD;
constexpr int BOARD_NUMBER_CAP = 1000;   // digits beyond this name no board anyway

constexpr const char* ERR_DUPLICATE = "That bulletin already exists!  Please choose a new name.";
constexpr const char* ERR_LEADING_DIGIT = "Bulletin names can not start with numbers!";
constexpr const char* ERR_NO_USERID = "UserID not found!";

// The one-letter key of a board record, zero-padded.
void board_key(int board, char (&key)[BOARD_KEY_SIZE]) {
    std::memset(key, 0, sizeof key);
    key[0] = static_cast<char>('A' + board);
}

bool starts_with_digit(const char* text) { return text[0] >= '0' && text[0] <= '9'; }

int first_free_board(void) {
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        if (board_table[b].name[0] == '\0') return b;
    }
    return -1;
}

// The board "/editbb" or "/delbb" names: the current board when the word
// stands alone, else the second word as a number or a name prefix. Refusals
// are reported; -1 when refused.
int named_board(void) {
    int16_t ref = BOARD_BY_NAME;
    if (margc < 2) {
        ref = static_cast<int16_t>(current_board(current_area()));
    } else if (starts_with_digit(margv[1])) {
        ref = static_cast<int16_t>(leading_number(margv[1], BOARD_NUMBER_CAP));
    }
    return check_board_access(&ref, 1) ? ref : -1;
}

// The moderator's user-id completed from the account file: the first
// account at or after the answer, taken only when it begins with the answer
// (a prefix completes, and its case is corrected). An empty answer means no
// moderator. 1 accepted (answer rewritten), 0 no such account.
int complete_moderator(char* answer) {
    if (answer[0] == '\0') return 1;
    if (accbb == nullptr) return 0;
    char typed[HOST_UIDSIZ];
    stzcpy(typed, answer, sizeof typed);
    dfaSetBlk(accbb);
    const int found = dfaQuery(typed, 0, DFA_QUERY_GE) && sameto(typed, dfaLastKey());
    if (found) stzcpy(answer, dfaLastKey(), sizeof board_rec::moderator);
    dfaRstBlk();
    return found;
}

// Form 306's check of one answer: a name no other board has and that does
// not begin with a digit, the key in upper case, the moderator an account.
int verify_board_form(int field, char* answer) {
    const int editing = current_area()->editor_slot;
    switch (field) {
        case BF_BNAME:
            // Compared as it will be stored, so a long name cannot turn into
            // a duplicate when it is cut.
            if (std::strlen(answer) >= sizeof board_rec::name) answer[sizeof board_rec::name - 1] = '\0';
            for (int b = 0; b < BOARD_SLOTS; ++b) {
                const char* name = board_table[b].name;
                if (b != editing && name[0] != '\0' && sameas(name, answer)) {
                    stzcpy(fsdemg, ERR_DUPLICATE, sizeof fsdemg);
                    return VFYREJ;
                }
            }
            if (starts_with_digit(answer)) {
                stzcpy(fsdemg, ERR_LEADING_DIGIT, sizeof fsdemg);
                return VFYREJ;
            }
            break;
        case BF_BTOP:
            if (verify_fits(answer, sizeof board_rec::topic) != VFYOK) return VFYREJ;
            break;
        case BF_BKEY:
            if (verify_fits(answer, sizeof board_rec::key) != VFYOK) return VFYREJ;
            for (char* p = answer; *p != '\0'; ++p) {
                if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
            }
            break;
        case BF_BMOD:
            if (!complete_moderator(answer)) {
                stzcpy(fsdemg, ERR_NO_USERID, sizeof fsdemg);
                return VFYREJ;
            }
            break;
        default:
            break;
    }
    return vfyadn(field, answer);
}

enum store_result { STORE_FAILED, STORE_CREATED, STORE_CHANGED };

// Writes board b's record at once in a cleared record: rewritten when it
// exists, inserted otherwise.
store_result store_board_record(int b) {
    board_record rec{};
    board_key(b, rec.key);
    rec.board = board_table[b];
    dfaSetBlk(board_file);
    // Read into the scratch area, so the prepared record stays as built.
    const int found = dfaAcqLock(vdatmp, rec.key, 0, DFA_GET_EQUAL);
    const int written = found ? dfaUpdateDup(&rec, sizeof rec) : dfaInsertV(&rec, sizeof rec);
    dfaRstBlk();
    if (!written) return STORE_FAILED;
    return found ? STORE_CHANGED : STORE_CREATED;
}

// Completion of form 306: the answers go into the board being edited (or
// the first free slot, for a new board), which becomes the caller's board.
// The board's numbering is left as it is. An edited board whose slot was
// freed or taken while the form was open (a deletion begun before it opened
// may end meanwhile) is no longer there: the slot is left as it is.
void finish_board_form(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    chat_area* a = current_area();
    const bool creating = a->editor_slot == NEW_BOARD;
    const int b = creating ? first_free_board() : a->editor_slot;
    if (b < 0 || b >= BOARD_SLOTS) {
        prfmsg(MSG_NO_BOARD_ROOM);
        common_end();
        return;
    }
    char name[sizeof board_rec::name];
    fsdfxt(BF_BNAME, name, sizeof name);
    if (!creating && editor_generation[usrnum] != board_generation[b]) {
        shocst("Murmelan: Board edit refused", "%s could not store %s: board %d was freed or taken meanwhile",
               usaptr->userid, name, b);
        prfmsg(MSG_BOARD_SLOT_CHANGED, b, name);
        common_end();
        return;
    }
    // The name was checked when it was typed; another sysop may have given
    // it to another board since. Checked again by the form's own rule, so
    // that no two boards share a name.
    if (verify_board_form(BF_BNAME, name) == VFYREJ) {
        shocst("Murmelan: Board not stored", "%s could not store %s as board %d: %s", usaptr->userid, name, b,
               fsdemg);
        prfmsg(MSG_BOARD_NOT_STORED, name);
        common_end();
        return;
    }
    board_rec& bd = board_table[b];
    const board_rec before = bd;
    fsdfxt(BF_BNAME, bd.name, sizeof bd.name);
    fsdfxt(BF_BTOP, bd.topic, sizeof bd.topic);
    fsdfxt(BF_BKEY, bd.key, sizeof bd.key);
    fsdfxt(BF_BMOD, bd.moderator, sizeof bd.moderator);
    bd.max_msgs = static_cast<int16_t>(fsdnan(BF_BMAX));
    const store_result stored = store_board_record(b);
    // The free slot is taken: from now on it holds another board.
    if (creating && stored != STORE_FAILED) ++board_generation[b];
    if (stored == STORE_FAILED) {
        // The slot goes back to what it was (free, for a new board), so the
        // table keeps matching the file; the caller stays on his board.
        shocst("Murmelan: Board not stored", "%s could not store %s as board %d", usaptr->userid, bd.name, b);
        prfmsg(MSG_BOARD_NOT_STORED, bd.name);
        bd = before;
        common_end();
        return;
    }
    if (current_board(a) != b) {
        // Another board: the bulletin last shown was not one of its own.
        a->cur_board = static_cast<int16_t>(b);
        a->cur_msg = 0;
    }
    if (stored == STORE_CREATED) {
        shocst("Murmelan: Bulletin Created", "%s created %s", usaptr->userid, bd.name);
        prfmsg(MSG_BOARD_CREATED);
    } else {
        shocst("Murmelan: Bulletin Modified", "%s modified %s", usaptr->userid, bd.name);
        prfmsg(MSG_BOARD_CHANGED);
    }
    common_end();
}

// Opens form 306 on board b (NEW_BOARD: a new board) with its answers.
void open_board_form(int b) {
    begin_form(FORM_BOARD, FORM_SPEC_BOARD);
    if (b == NEW_BOARD) {
        form_answer("BNAME", "NAME");
        form_answer("BTOP", "");
        form_answer("BKEY", "");
        form_answer("BMOD", "");
        form_answer_number("BMAX", NEW_BOARD_MAX_MSGS);
    } else {
        const board_rec& bd = board_table[b];
        form_answer("BNAME", bd.name);
        form_answer("BTOP", bd.topic);
        form_answer("BKEY", bd.key);
        form_answer("BMOD", bd.moderator);
        form_answer_number("BMAX", bd.max_msgs);
        editor_generation[usrnum] = board_generation[b];
    }
    start_form(static_cast<uint8_t>(b), verify_board_form, finish_board_form);
}

// The end of a board deletion: callers on the board go to board 0, the
// board record goes, and the slot is freed. A slot another deletion has
// freed meanwhile is left alone.
void finish_board_deletion(int b) {
    board_rec& bd = board_table[b];
    if (bd.name[0] == '\0') return;
    // A bulletin that would not go keeps the board: freed, the slot would
    // show it on the next board made there.
    if (highest_bulletin(b) > 0) {
        prfmsg(MSG_KEEPS_BOARD, bd.name);
        return;
    }
    char key[BOARD_KEY_SIZE];
    board_key(b, key);
    // A board that never reached the file (a default board before the first
    // shutdown) is freed all the same. A record that cannot be deleted keeps
    // the board: freed, it would come back from its record at the next start
    // after it was called deleted. So does a lookup that failed: it says
    // nothing of whether the record is there.
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) ? !dfaDelete() : dfaLastFault() != 0) {
        shocst("Murmelan: Board not deleted", "%s could not delete %s in slot %d", usaptr->userid, bd.name, b);
        prfmsg(MSG_KEEPS_BOARD, bd.name);
        return;
    }
    for (int i = 0; i < nterms; ++i) {
        chat_area* other = chat_area_of(i);
        if (other->cur_board != b) continue;
        other->cur_board = MAIN_BOARD;
        // The bulletin last shown belonged to the deleted board.
        other->cur_msg = 0;
    }
    prfmsg(MSG_BOARD_GONE, bd.name);
    shocst("Murmelan: Bulletin Deleted", "%s deleted %s", usaptr->userid, bd.name);
    std::memset(&bd, 0, sizeof bd);
    ++board_generation[b];
}

// Polling routine of a line deleting a board: one bulletin number per call,
// shown as a dot, up to the board's newest (read afresh each time); then
// the board itself and the end of the polling.
void delete_board_step(void) {
    dfaSetBlk(board_file);
    setmbk(msg_file);
    chat_area* a = current_area();
    const int b = a->delete_board;
    if (b < BOARD_SLOTS && a->delete_next <= board_table[b].last_msg) {
        char key[BOARD_KEY_SIZE];
        bulletin_key(b, a->delete_next, key);
        if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) && !dfaDelete()) {
            shocst("Murmelan: Bulletin not deleted", "%s on board %d", key, b);
        }
        prf(".");
        ++a->delete_next;
        outprf(usrnum);
        dfaRstBlk();
        return;
    }
    if (b < BOARD_SLOTS) finish_board_deletion(b);
    dfaRstBlk();
    a->delete_board = NO_DELETION;
    stop_polling(usrnum);
    common_end();
}

// Is another line deleting board b? A line that hung up meanwhile has
// stopped polling; its area lies idle until the next caller's logon clears it.
bool deleted_elsewhere(int b) {
    for (int i = 0; i < nterms; ++i) {
        if (i == usrnum || usroff(i)->line_class == 0) continue;
        if (chat_area_of(i)->delete_board == b) return true;
    }
    return false;
}

}  // namespace

// "/createbb": a new board in the first free slot.
int cmd_create_board(void) {
    if (first_free_board() < 0) {
        prfmsg(MSG_NO_BOARD_ROOM);
        return 1;
    }
    open_board_form(NEW_BOARD);
    return 1;
}

// "/editbb" alone (the caller's board) or with a board.
int cmd_edit_board(void) {
    const int b = named_board();
    if (b >= 0) open_board_form(b);
    return 1;
}

// "/delbb" followed by a board: its bulletins go one per polling cycle.
int cmd_delete_board(void) {
    const int b = named_board();
    if (b < 0) return 1;
    if (b == MAIN_BOARD) {
        prfmsg(MSG_KEEPS_BOARD, board_table[b].name);
        return 1;
    }
    chat_area* a = current_area();
    // The line has one polling routine and one deletion position: a second
    // deletion would abandon the first half done.
    if (a->delete_board != NO_DELETION) {
        prfmsg(MSG_DELETION_RUNNING, board_table[a->delete_board].name);
        return 1;
    }
    // A board has one deletion at a time: a second one would end unheard
    // once the first freed the slot, or delete a board made in it meanwhile.
    if (deleted_elsewhere(b)) {
        prfmsg(MSG_DELETION_RUNNING, board_table[b].name);
        return 1;
    }
    a->delete_board = static_cast<uint8_t>(b);
    a->delete_next = 1;
    begin_polling(usrnum, delete_board_step);
    prfmsg(MSG_DELETING_BOARD, board_table[b].name);
    return 1;
}
