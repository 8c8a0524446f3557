// The channel editor of the chat sysops: "/createchan" and "/editchan" open
// the channel form (307) on a permanent slot, "/delchan" deletes one. Every
// change reaches MURMBB.DAT at once and is written to the audit trail; one
// that cannot be stored is undone in the table and reported as not stored.
#include "channels/channel_editor.h"

#include <cstring>

#include "channels/channel_messages.h"
#include "channels/channel_ref.h"
#include "channels/channel_table.h"
#include "config/form_open.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_CANNOT_DELETE = 253;    // (name): Main, slot 19, the jail, a record that will not go
constexpr int MSG_HAS_MEMBERS = 252;      // (name)
constexpr int MSG_DELETED = 251;          // (name)
constexpr int MSG_CREATED = 254;          // (name)
constexpr int MSG_CHANGED = 255;          // (name)
constexpr int MSG_NO_PERMANENT_SLOT = 256;
constexpr int MSG_NOT_STORED = 309;       // (name): the record could not be written
constexpr int MSG_SLOT_CHANGED = 324;     // (slot, name): the slot was freed or taken meanwhile

// Form 307's fields, in position order.
enum channel_field : int { CF_PNAME, CF_PTOP, CF_PKEY };

constexpr uint8_t NEW_CHANNEL = 100;            // editor_slot while a channel is being created
constexpr int LAST_PERMANENT_CHANNEL = FIRST_TEMP_CHANNEL - 1;
// New channels take slots 0..19; 20 is the jail's.
constexpr int LAST_CREATABLE_CHANNEL = JAIL_CHANNEL - 1;
// Slots "/delchan" may delete: all permanent ones but Main, slot 19 and the jail.
constexpr int FIRST_DELETABLE_CHANNEL = 1;
constexpr int LAST_DELETABLE_CHANNEL = 18;
constexpr unsigned CHANNEL_RECORD_LENGTH = CHANNEL_KEY_SIZE + sizeof(channel_rec);

constexpr const char* ERR_DUPLICATE = "That channel already exists!  Please choose a new name.";
constexpr const char* ERR_LEADING_DIGIT = "Channel names can not start with numbers!";
constexpr const char* ERR_PLAIN_TEXT = "Use only plain characters, without colours or control keys.";

// The record key of permanent slot n: the letter 'a' + n, zero-padded.
void channel_key(int slot, char (&key)[CHANNEL_KEY_SIZE]) {
    std::memset(key, 0, sizeof key);
    key[0] = static_cast<char>('a' + slot);
}

// The first free slot among 0..19 that no other line still has as its
// place, -1 none. "/delchan" counts only members at the prompt, so a caller
// who was in a form comes back to the deleted slot; a channel created there
// (perhaps with a key) would be put round him.
int first_free_slot(void) {
    for (int n = 0; n <= LAST_CREATABLE_CHANNEL; ++n) {
        if (channel_table[n].name[0] == '\0' && !held_by_another_line(n)) return n;
    }
    return -1;
}

bool starts_with_digit(const char* text) { return text[0] >= '0' && text[0] <= '9'; }

// The channel named by the second word: a number when it begins with a
// digit, else a name prefix. Refusals are reported; -1 when refused.
int typed_channel(void) {
    int16_t ref = starts_with_digit(margv[1]) ? typed_channel_number(margv[1]) : int16_t{-1};
    return check_channel_access(&ref, 1) ? ref : -1;
}

// Form 307's check of one answer. The name may not be another permanent
// channel's (the slot being edited is skipped) nor begin with a digit; the
// key is kept in upper case.
int verify_channel_form(int field, char* answer) {
    if (field == CF_PNAME) {
        // Compared as it will be stored, so a long name cannot turn into a
        // duplicate when it is cut.
        if (std::strlen(answer) >= sizeof channel_rec::name) answer[sizeof channel_rec::name - 1] = '\0';
        const int editing = current_area()->editor_slot;
        for (int n = 0; n <= LAST_PERMANENT_CHANNEL; ++n) {
            const char* name = channel_table[n].name;
            if (n != editing && name[0] != '\0' && sameas(name, answer)) {
                stzcpy(fsdemg, ERR_DUPLICATE, sizeof fsdemg);
                return VFYREJ;
            }
            if (starts_with_digit(answer)) {
                stzcpy(fsdemg, ERR_LEADING_DIGIT, sizeof fsdemg);
                return VFYREJ;
            }
        }
    }
    if (field == CF_PTOP && verify_fits(answer, sizeof channel_rec::topic) != VFYOK) return VFYREJ;
    if (field == CF_PKEY && verify_fits(answer, sizeof channel_rec::key) != VFYOK) return VFYREJ;
    if ((field == CF_PNAME || field == CF_PTOP) && bad_channel_text(answer)) {
        stzcpy(fsdemg, ERR_PLAIN_TEXT, sizeof fsdemg);
        return VFYREJ;
    }
    if (field == CF_PKEY) {
        for (char* p = answer; *p != '\0'; ++p) {
            if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
        }
    }
    return vfyadn(field, answer);
}

enum store_result { STORE_FAILED, STORE_CREATED, STORE_CHANGED };

// Writes slot n into its record at once: rewritten when it exists,
// inserted otherwise.
store_result store_channel(int n) {
    char rec[CHANNEL_RECORD_LENGTH] = {};
    char key[CHANNEL_KEY_SIZE];
    channel_key(n, key);
    std::memcpy(rec, key, sizeof key);
    std::memcpy(rec + CHANNEL_KEY_SIZE, &channel_table[n], sizeof(channel_rec));
    dfaSetBlk(board_file);
    // Read into the scratch area, so the prepared record stays as built.
    const int found = dfaAcqLock(vdatmp, key, 0, DFA_GET_EQUAL);
    const int written = found ? dfaUpdateDup(rec, sizeof rec) : dfaInsertV(rec, sizeof rec);
    dfaRstBlk();
    if (!written) return STORE_FAILED;
    return found ? STORE_CHANGED : STORE_CREATED;
}

// Completion of form 307: the answers go into the slot being edited (or the
// first free one, for a new channel) and into its record. An edited slot
// that was freed or taken while the form was open no longer holds the
// channel the form was opened on: it is left as it is.
void finish_channel_form(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    chat_area* a = current_area();
    const bool creating = a->editor_slot == NEW_CHANNEL;
    const int n = creating ? first_free_slot() : a->editor_slot;
    if (n < 0 || n > LAST_PERMANENT_CHANNEL) {
        prfmsg(MSG_NO_PERMANENT_SLOT);
        common_end();
        return;
    }
    char name[sizeof channel_rec::name];
    fsdfxt(CF_PNAME, name, sizeof name);
    if (!creating && editor_generation[usrnum] != channel_generation[n]) {
        shocst("Murmelan: Channel edit refused", "%s could not store %s: slot %d was freed or taken meanwhile",
               usaptr->userid, name, n);
        prfmsg(MSG_SLOT_CHANGED, n, name);
        common_end();
        return;
    }
    // The name was checked when it was typed; another sysop may have given
    // it to another channel since. Checked again by the form's own rule, so
    // that no two channels share a name.
    if (verify_channel_form(CF_PNAME, name) == VFYREJ) {
        shocst("Murmelan: Channel not stored", "%s could not store %s in slot %d: %s", usaptr->userid, name, n,
               fsdemg);
        prfmsg(MSG_NOT_STORED, name);
        common_end();
        return;
    }
    channel_rec& c = channel_table[n];
    const channel_rec before = c;
    fsdfxt(CF_PNAME, c.name, sizeof c.name);
    fsdfxt(CF_PTOP, c.topic, sizeof c.topic);
    fsdfxt(CF_PKEY, c.key, sizeof c.key);
    c.moderator = -1;
    const store_result stored = store_channel(n);
    // The free slot is taken: from now on it holds another channel.
    if (creating && stored != STORE_FAILED) ++channel_generation[n];
    switch (stored) {
        case STORE_CREATED:
            shocst("Murmelan: Channel Created", "%s created %s", usaptr->userid, c.name);
            prfmsg(MSG_CREATED, c.name);
            break;
        case STORE_CHANGED:
            shocst("Murmelan: Channel Modified", "%s modified %s", usaptr->userid, c.name);
            prfmsg(MSG_CHANGED, c.name);
            break;
        case STORE_FAILED:
            // The slot goes back to what it was (free, for a new channel), so
            // the table keeps matching the file.
            shocst("Murmelan: Channel not stored", "%s could not store %s in slot %d", usaptr->userid, c.name, n);
            prfmsg(MSG_NOT_STORED, c.name);
            c = before;
            break;
    }
    common_end();
}

// Opens form 307 on slot n (NEW_CHANNEL: a new channel) with its answers.
void open_channel_form(int n) {
    begin_form(FORM_CHANNEL, FORM_SPEC_CHANNEL);
    if (n == NEW_CHANNEL) {
        form_answer("PNAME", "NAME");
        form_answer("PTOP", "");
        form_answer("PKEY", "");
    } else {
        form_answer("PNAME", channel_table[n].name);
        form_answer("PTOP", channel_table[n].topic);
        form_answer("PKEY", channel_table[n].key);
        editor_generation[usrnum] = channel_generation[n];
    }
    start_form(static_cast<uint8_t>(n), verify_channel_form, finish_channel_form);
}

}  // namespace

// "/createchan": a new permanent channel in the first free slot.
int cmd_create_channel(void) {
    if (first_free_slot() < 0) {
        prfmsg(MSG_NO_PERMANENT_SLOT);
        return 1;
    }
    open_channel_form(NEW_CHANNEL);
    return 1;
}

// "/editchan" alone (the caller's channel) or with a channel.
int cmd_edit_channel(void) {
    int n = -1;
    if (margc < 2) {
        const int here = current_area()->cur_channel;
        if (here > LAST_PERMANENT_CHANNEL || here < 0) {
            prfmsg(MSG_TEMP_ONLY);
            return 1;
        }
        int16_t ref = static_cast<int16_t>(here);
        if (!check_channel_access(&ref, 1)) return 1;
        n = ref;
    } else {
        n = typed_channel();
        if (n < 0) return 1;
        if (n > LAST_PERMANENT_CHANNEL) {
            prfmsg(MSG_TEMP_ONLY);
            return 1;
        }
    }
    open_channel_form(n);
    return 1;
}

// "/delchan" followed by a channel: slots 1..18 without members.
int cmd_delete_channel(void) {
    const int n = typed_channel();
    if (n < 0) return 1;
    channel_rec& c = channel_table[n];
    if (n < FIRST_DELETABLE_CHANNEL || n > LAST_DELETABLE_CHANNEL) {
        prfmsg(MSG_CANNOT_DELETE, c.name);
        return 1;
    }
    if (count_members(n) != 0) {
        prfmsg(MSG_HAS_MEMBERS, c.name);
        return 1;
    }
    char key[CHANNEL_KEY_SIZE];
    channel_key(n, key);
    dfaSetBlk(board_file);
    // A slot without a record (it never reached the file) is freed all the same.
    // A record that cannot be deleted keeps the slot: freed, the channel would
    // come back from its record at the next start after it was called deleted.
    // So does a lookup that failed: it says nothing of whether the record is there.
    const bool kept = dfaAcqLock(vdatmp, key, 0, DFA_GET_EQUAL) ? !dfaDelete() : dfaLastFault() != 0;
    dfaRstBlk();
    if (kept) {
        shocst("Murmelan: Channel not deleted", "%s could not delete %s in slot %d", usaptr->userid, c.name, n);
        prfmsg(MSG_CANNOT_DELETE, c.name);
        return 1;
    }
    prfmsg(MSG_DELETED, c.name);
    shocst("Murmelan: Channel Deleted", "%s deleted %s", usaptr->userid, c.name);
    // Cleared, with no moderator (-1, as a permanent slot always has): left
    // at 0, line 0 back from a form in the freed slot would be taken for the
    // moderator of a channel there.
    std::memset(&c, 0, sizeof c);
    c.moderator = -1;
    ++channel_generation[n];
    return 1;
}
