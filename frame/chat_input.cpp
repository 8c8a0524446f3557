// The input routine: every typed line of a caller in the module comes here
// and goes on by the line's sub-state.
#include "actions/action_editor.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/events.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/live_line.h"

namespace {

// Put out of chat (zapped, or demo time over): the line leaves the module.
int put_out_input(void) { return 0; }

// A line completed in a live private line: its words go to the live line,
// the output is sent and no prompt follows.
int live_input(void) {
    live_line_input();
    outprf(usrnum);
    return 1;
}

// One range of sub-states and the routine that handles a line typed in it.
struct substate_route {
    int first;            // lowest sub-state of the range
    int last;             // highest
    int (*handler)(void); // returns 1 to stay in the module, 0 to leave it
};

const substate_route ROUTES[] = {
    {SS_ENTERING, SS_ENTERING, enter_chat},
    {SS_LISTING, SS_LISTING, stop_listing_input},
    {SS_PUT_OUT, SS_PUT_OUT, put_out_input},
    {SS_ACTION_EDITOR_FIRST, SS_ACTION_EDITOR_LAST, action_editor_input},
    {SS_LIVE_LINE, SS_LIVE_LINE, live_input},
    {SS_CHAT, SS_CHAT, dispatch_line},
};

}  // namespace

int chat_input(void) {
    colour_viewer = usrnum;
    setmbk(msg_file);
    const int state = usrptr->substate;
    for (const substate_route& r : ROUTES) {
        if (state >= r.first && state <= r.last) return r.handler();
    }
    return 1;  // a sub-state the module does not use: nothing happens
}
