// Away from the keyboard ("/afk", with or without a reason) and the profile
// text ("/aut") that the profile lookup shows.
#include "private/away.h"

#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/dispatch.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_AWAY = 91;               // away, no reason given
constexpr int MSG_AWAY_BECAUSE = 92;       // (reason)
constexpr int MSG_AWAY_NOTICE = 93;        // to the channel: (caller)
constexpr int MSG_PROFILE_TEXT_SET = 215;
constexpr int MSG_PROFILE_TEXT_CLEARED = 216;
constexpr int MSG_PROFILE_TEXT_NOT_STORED = 339;

}  // namespace

// "/afk": the channel hears of it unless the caller came back from being
// away a moment ago, so that going away again at once is announced once.
int cmd_afk(void) {
    uint32_t& flags = line_flags[usrnum];
    flags |= LF_AFK;
    if ((flags & LF_AFK_RETURNED) == 0) deliver(DK_CHANNEL, usrnum, MSG_AWAY_NOTICE, 0, -1, nullptr, nullptr);
    char* reason = away_text(current_area());
    if (margc < 2) {
        // The reason shares its bytes with the form answers, which a form
        // leaves behind: without a reason there must be none to show.
        reason[0] = '\0';
        prfmsg(MSG_AWAY);
        return 1;
    }
    expand_carets(input);
    stzcpy(reason, margv[1], AWAY_TEXT_SIZE);
    prfmsg(MSG_AWAY_BECAUSE, reason);
    return 1;
}

// "/aut" alone clears the profile text, "/aut" text sets it; either way the
// profile is stored at once. When it is not stored (the rewrite fails, or
// the profile could not be stored at entry) the caller is told instead; the
// text stays in effect for the visit.
int cmd_profile_text(void) {
    if (!check_not_demo()) return 1;
    user_profile& p = current_area()->profile;
    const bool cleared = margc < 2;
    if (cleared) {
        p.profile_text[0] = '\0';
    } else {
        expand_carets(input);
        stzcpy(p.profile_text, margv[1], sizeof p.profile_text);
    }
    if (save_profile() < 0) prfmsg(MSG_PROFILE_TEXT_NOT_STORED);
    else prfmsg(cleared ? MSG_PROFILE_TEXT_CLEARED : MSG_PROFILE_TEXT_SET);
    return 1;
}
