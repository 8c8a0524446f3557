// The member listing ("/sm"): every stored profile from a starting user-id
// on, one member per status event, written only while little of the
// caller's output is still waiting, so a long listing never floods his
// output buffer. Between events the listing keeps only list_pos.
#include "settings/member_list.h"

#include <cstring>

#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/typing_keys.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_HEADER = 217;
constexpr int MSG_MEMBER = 218;  // (user-id, handle, padding, slot marker)
constexpr int MSG_FOOTER = 219;

constexpr int CHAT_LINE_LENGTH = 255;   // longest input line while in chat
constexpr int OUTPUT_RESERVE = 512;     // output that may wait before the next member is written
constexpr int HANDLE_COLUMN = 29;       // visible width of the handle column
constexpr const char* SLOT_FILLED = "\x1b[1mYes";  // both markers are three columns wide
constexpr const char* SLOT_EMPTY = "No ";
constexpr const char* PROMPT_RESET = "\x1b[0;37m";

// member_pad = the blanks that bring a handle of `handle` to the column width.
void pad_handle(const char* handle) {
    int visible = static_cast<int>(std::strlen(handle)) - colour_code_length(handle);
    if (visible < 0) visible = 0;
    int blanks = HANDLE_COLUMN - visible;
    if (blanks < 0) blanks = 0;
    if (blanks > MEMBER_PAD_SIZE - 1) blanks = MEMBER_PAD_SIZE - 1;
    std::memset(member_pad, ' ', static_cast<std::size_t>(blanks));
    member_pad[blanks] = '\0';
}

// The listing's last step: footer, back at the prompt, typing keys again.
void finish_listing(void) {
    prfmsg(MSG_FOOTER);
    end_member_listing();
    prf("%s%s", PROMPT_RESET, current_area()->profile.prompt);
    if ((module_flags & MF_OWN_TYPING) != 0) btuchi(usrnum, typing_keys);
}

}  // namespace

// "/sm", alone or with a starting user-id. The header goes out at once; the
// rows follow through status events. list_pos holds the absolute position
// of the next member, found here, so that other lines using the profile
// file before the first event cannot move the start.
int cmd_member_list(void) {
    char start[HOST_UIDSIZ] = "";
    if (margc > 1) {
        rstrin();
        nxtcmd = margv[1];
        stzcpy(start, cncuid(), sizeof start);
    }
    dfaSetBlk(profile_file);
    const int found = dfaQuery(start, 0, DFA_QUERY_GE);
    const long pos = found ? dfaAbs() : 0;
    dfaRstBlk();
    if (!found || pos <= 0) return 1;

    btumil(usrnum, CHAT_LINE_LENGTH);
    current_area()->list_pos = static_cast<int32_t>(pos);
    usrptr->substate = SS_LISTING;
    if ((usrptr->flags & USR_HOSTBIT1) != 0) line_flags[usrnum] |= LF_LISTING_FLAG;
    prfmsg(MSG_HEADER);
    btuinj(usrnum, HOST_STATUS_CYCLE);
    return 1;
}

// One status event of a listing line: the member at list_pos, then the
// position of the next one, or the end of the listing.
void list_members_step(void) {
    if (usrptr->module_no != module_number || usrptr->substate != SS_LISTING) {
        dfsthn();
        return;
    }
    if (btuoba(usrnum) < outbsz - OUTPUT_RESERVE) {
        btuinj(usrnum, HOST_STATUS_CYCLE);
        return;
    }
    chat_area* a = current_area();
    setmbk(msg_file);
    dfaSetBlk(profile_file);
    // A member deleted since the last step leaves no position to go on
    // from: the listing ends there.
    user_profile p;
    if (a->list_pos <= 0 || !dfaGetAbsLock(nullptr, a->list_pos, 0)) {
        dfaRstBlk();
        finish_listing();
        outprf(usrnum);
        return;
    }
    load_profile_record(&p, dfaBuffer(), dfaLastLen());
    pad_handle(p.handle);
    prfmsg(MSG_MEMBER, p.userid, p.handle, member_pad, p.slot_text[0] != '\0' ? SLOT_FILLED : SLOT_EMPTY);
    const int more = dfaQueryNP(0, DFA_QUERY_NEXT);
    const long next = more ? dfaAbs() : 0;
    dfaRstBlk();
    if (more && next > 0) {
        a->list_pos = static_cast<int32_t>(next);
        btuinj(usrnum, HOST_STATUS_CYCLE);
    } else {
        finish_listing();
    }
    outprf(usrnum);
}

// Back at the chat prompt; the host flag seen when the listing began is
// cleared.
void end_member_listing(void) {
    usrptr->substate = SS_CHAT;
    if ((line_flags[usrnum] & LF_LISTING_FLAG) != 0) usrptr->flags &= static_cast<uint16_t>(~USR_HOSTBIT1);
}
