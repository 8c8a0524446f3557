// The global-command routine the host offers every typed line on the system.
#include "frame/events.h"
#include "frame/module_state.h"
#include "host/host.h"

int chat_global_command(void) {
    if (margc == 0) return 0;
    // The who-is-chatting (glocmd) and the two sex listings (chxcmd, guycmd)
    // go here; until then no line is taken.
    return 0;
}
