// The global commands, offered by the host every typed line on the system
// (at its menu and inside any module): the who-is-chatting listing and the
// listings of the callers on line by sex.
#include "frame/global_commands.h"

#include <cstring>

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "core/who.h"
#include "frame/events.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Messages of the listings.
constexpr int MSG_CHATTING_HEAD = 31;  // (date, time, visible callers in chat)
constexpr int MSG_CHATTING_ROW = 32;   // (line_no, place, plain handle, pad, user-id)
constexpr int MSG_CHATTING_FOOT = 33;
constexpr int MSG_SEX_ROW = 6;         // (channel, user-id, age, module description)

// One sex listing: its header, the account sex byte it lists, its footer.
struct sex_listing {
    int head;
    char sex;
    int foot;
};
constexpr sex_listing FEMALE_LISTING = {5, 'F', 7};
constexpr sex_listing MALE_LISTING = {8, 'M', 10};

// Where a line in chat is: its channel's name, or "chatting" in a private place.
const char* place_text(const chat_area* a) {
    if (a->cur_channel >= 0 && a->cur_channel < CHANNEL_SLOTS) return channel_table[a->cur_channel].name;
    return "chatting";
}

// Who is chatting: invisible callers only for viewers who hold the sysop key,
// and never in the count.
void who_is_chatting(void) {
    prfmsg(MSG_CHATTING_HEAD, ncdate(today()), prntim(4, now()), count_chatters());
    const bool sees_invisible = haskey(config.syskey) != 0;
    for (int n = 0; n < nterms; ++n) {
        if (!in_chat_or_live(n)) continue;
        if ((usroff(n)->flags & USR_INVISIBLE) != 0 && !sees_invisible) continue;
        const chat_area* a = chat_area_of(n);
        prfmsg(MSG_CHATTING_ROW, a->line_no, place_text(a), a->plain_handle, a->name_pad, uacoff(n)->userid);
    }
    prfmsg(MSG_CHATTING_FOOT);
}

// The description of the module a line is in; "" for a number no module has.
void module_description(int modno, char* out, std::size_t size) {
    out[0] = '\0';
    if (modno < 0 || modno >= nmods || module[modno] == nullptr) return;
    const char* d = module[modno]->descrp;
    const std::size_t len = strnlen(d, sizeof module[modno]->descrp);
    const std::size_t n = len < size - 1 ? len : size - 1;
    std::memcpy(out, d, n);
    out[n] = '\0';
}

// The first word against one configured command word.
bool is_word(const char* configured) { return configured[0] != '\0' && sameas(margv[0], configured); }

}  // namespace

// Every caller on the system with that sex byte, whatever module he is in;
// invisible callers are left out.
void list_by_sex(int female) {
    const sex_listing& l = female != 0 ? FEMALE_LISTING : MALE_LISTING;
    prfmsg(l.head);
    for (int n = 0; n < nterms; ++n) {
        const account* acc = uacoff(n);
        const user* u = usroff(n);
        if (acc->sex != l.sex || (u->flags & USR_INVISIBLE) != 0) continue;
        char desc[sizeof(module_rec::descrp) + 1];
        module_description(u->module_no, desc, sizeof desc);
        prfmsg(MSG_SEX_ROW, channel[n], acc->userid, acc->age, desc);
    }
    prfmsg(l.foot);
}

int chat_global_command(void) {
    if (margc == 0) return 0;
    setmbk(msg_file);
    if (is_word(config.glocmd)) {
        who_is_chatting();
    } else if (is_word(config.chxcmd)) {
        list_by_sex(1);
    } else if (is_word(config.guycmd)) {
        list_by_sex(0);
    } else {
        return 0;
    }
    outprf(usrnum);
    return 1;
}
