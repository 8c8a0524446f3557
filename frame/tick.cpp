// The periodic tick: counts time in chat, resets flood counters, ages the
// time-limited line flags and puts demo users out at their time limit.
#include "core/chat_area.h"
#include "core/entry.h"
#include "core/numbers.h"
#include "frame/events.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_DEMO_TIME_UP = 263;  // the demo time allowance is used up

bool demo_time_over(const chat_area* a) {
    return a->user_class == UC_DEMO && (config.flags & CFG_ENBLTIM) != 0 &&
           static_cast<int>(a->secs_in_chat) > config.dmotim;
}

}  // namespace

void chat_tick(void) {
    setmbk(msg_file);
    for (int n = 0; n < nterms; ++n) {
        curusr(n);
        if (usrptr->line_class == HOST_ACTIVE_CLASS && in_chat_or_live(n)) {
            chat_area* a = current_area();
            if (demo_time_over(a)) {
                line_flags[n] |= LF_TIME_UP;
                leave_chat();
                prfmsg(MSG_DEMO_TIME_UP);
                outprf(n);
                usrptr->substate = SS_PUT_OUT;
            } else {
                if (tick_step == 15) line_flags[n] &= ~LF_AFK_RETURNED;
                a->flood_count = 0;
                a->secs_in_chat = static_cast<uint16_t>(a->secs_in_chat + TICK_INTERVAL);
                add_saturating(call_seconds[n], TICK_INTERVAL);
                add_saturating(a->profile.stat_seconds, TICK_INTERVAL);
            }
        } else {
            if (tick_step % 5 == 0) line_flags[n] &= ~LF_LEFT;
            if (tick_step == 15) line_flags[n] &= ~LF_ZAPPED;
        }
    }
    tick_step = static_cast<uint8_t>(tick_step % 15 + 1);
    rtkick(TICK_INTERVAL, chat_tick);
}
