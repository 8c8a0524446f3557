// The sysop's one-word configuration commands: "/ver" (for everybody),
// "/lock", "/si" and "/xltfile".
#include "config/sysop_commands.h"

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/who.h"
#include "filters/xlt.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_LOCKED = 137;
constexpr int MSG_UNLOCKED = 138;
constexpr int MSG_VERSION = 203;      // (banner)
constexpr int MSG_SYSTEM_INFO = 287;  // (date, time, banner, lock word, callers, channel slots, demo minutes, limit word)

constexpr const char* VERSION_BANNER = "Murmelan! 2.6";
constexpr int TIME_STYLE = 4;         // prntim: hours and minutes
constexpr int SECONDS_PER_MINUTE = 60;

}  // namespace

// "/ver": the version banner.
int cmd_version(void) {
    prfmsg(MSG_VERSION, VERSION_BANNER);
    return 1;
}

// "/lock": chat locked or unlocked for demo users; never stored.
int cmd_lock(void) {
    module_flags = static_cast<uint8_t>(module_flags ^ MF_LOCKED);
    prfmsg((module_flags & MF_LOCKED) != 0 ? MSG_LOCKED : MSG_UNLOCKED);
    return 1;
}

// "/si": the state of the chat at a glance.
int cmd_system_info(void) {
    prfmsg(MSG_SYSTEM_INFO, ncdate(today()), prntim(TIME_STYLE, now()), VERSION_BANNER,
           (module_flags & MF_LOCKED) != 0 ? "locked" : "unlocked", count_chatters(), CHANNEL_SLOTS,
           config.dmotim / SECONDS_PER_MINUTE, (config.flags & CFG_ENBLTIM) != 0 ? "enabled" : "disabled");
    return 1;
}

// "/xltfile": the translation table read again (it reports itself).
int cmd_reload_xlt(void) {
    xlt_load();
    return 1;
}
