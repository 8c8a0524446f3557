// The personal message slot: "/m" alone edits the caller's own slot with the
// host's line editor and stores it in his profile record; "/m" with a
// user-id shows the slot of the first member whose user-id begins with it.
#include "settings/message_slot.h"

#include <cstring>

#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_INTO_EDITOR = 55;  // notice: (name)
constexpr int MSG_NO_MEMBER = 214;
constexpr int MSG_SLOT_SAVED = 291;
constexpr int MSG_SLOT = 292;        // (handle, slot text)
constexpr int MSG_SLOT_EMPTY = 293;  // (handle)
constexpr int MSG_SLOT_NOT_STORED = 330;

constexpr const char* SLOT_TITLE = "Message Slot";
constexpr std::size_t SLOT_TITLE_SIZE = 51;  // title room handed to the editor, terminator included
constexpr int EDITOR_FLAGS = 0x40;           // the editor's flags for the slot
constexpr int EDITOR_FLAG_EMPTY = 0x08;      // added when the slot starts empty
constexpr int EDITOR_SAVED = 0;              // end flag of an editor left with a save

static_assert(sizeof(user_profile::slot_text) == SLOT_TEXT_MAX + 1);
static_assert(SLOT_TITLE_SIZE <= FORM_AREA_SIZE);

// Completion routine of the line editor. The saved text's line ends become
// line feeds and the profile record is rewritten with it (save_profile); a
// demo user has no record and keeps his slot for this call only. When the
// profile is not stored (the rewrite fails, or it could not be stored at
// entry) the caller is told; the slot stays edited for the call.
int finish_slot_edit(int endflag) {
    return_from_form();
    if (endflag == EDITOR_SAVED) {
        for (char* p = current_area()->profile.slot_text; *p != '\0'; ++p) {
            if (*p == '\r') *p = '\n';
        }
        prfmsg(save_profile() >= 0 ? MSG_SLOT_SAVED : MSG_SLOT_NOT_STORED);
    }
    common_end();
    return 1;
}

}  // namespace

// "/m" alone.
int cmd_slot_edit(void) {
    chat_area* a = current_area();
    deliver(DK_NOTICE, usrnum, MSG_INTO_EDITOR, 1, usrnum, nullptr, nullptr);
    stzcpy(a->form_area, SLOT_TITLE, SLOT_TITLE_SIZE);
    int flags = EDITOR_FLAGS;
    if (a->profile.slot_text[0] == '\0') flags |= EDITOR_FLAG_EMPTY;
    bgnedt(sizeof a->profile.slot_text, a->profile.slot_text, SLOT_TITLE_SIZE, a->form_area, finish_slot_edit,
           flags);
    return 1;
}

// "/m" followed by a user-id or its first letters: the first stored profile
// at or after the text, shown when its user-id begins with it. The member
// need not be online.
int cmd_slot_show(void) {
    rstrin();
    char wanted[HOST_INPSIZ];
    stzcpy(wanted, margv[1], sizeof wanted);
    depad(wanted);
    user_profile p;
    if (!find_profile_by_prefix(wanted, &p)) {
        prfmsg(MSG_NO_MEMBER);
    } else if (p.slot_text[0] != '\0') {
        prfmsg(MSG_SLOT, p.handle, p.slot_text);
    } else {
        prfmsg(MSG_SLOT_EMPTY, p.handle);
    }
    return 1;
}
