// Text-variable routines the host calls while it formats a message: each
// colour variable renders colour_viewer's choice, CHXCMD and GUYCMD the
// current global command words.
//
// Delivery formats one copy for every group of recipients whose copies look
// alike (core/copy_groups.h); it relies on these variables reading nothing of
// colour_viewer's line but his colour choices. A variable that reads more of
// him must be added to that view.
#include "settings/text_variables.h"

#include "frame/module_state.h"
#include "host/host.h"
#include "settings/colours.h"

namespace {

template <int Entry>
const char* colour_variable(void) {
    return viewer_colour(Entry);
}

const char* chxcmd_variable(void) { return config.chxcmd; }
const char* guycmd_variable(void) { return config.guycmd; }

struct text_variable {
    const char* name;              // as written in message texts: %{NAME}
    const char* (*routine)(void);  // renders it
};

// Registration order.
const text_variable TEXT_VARIABLES[] = {
    {"HDL", colour_variable<CE_HDL>},
    {"CHXCMD", chxcmd_variable},
    {"GUYCMD", guycmd_variable},
    {"TLKHDL", colour_variable<CE_TLKHDL>},
    {"TLKMSG", colour_variable<CE_TLKMSG>},
    {"PRIHDL", colour_variable<CE_PRIHDL>},
    {"PRIMSG", colour_variable<CE_PRIMSG>},
    {"SYSHDR", colour_variable<CE_SYSHDR>},
    {"SYSMSG", colour_variable<CE_SYSMSG>},
    {"BULHDR", colour_variable<CE_BULHDR>},
    {"BULMSG", colour_variable<CE_BULMSG>},
    {"WATHDL", colour_variable<CE_WATHDL>},
    {"WATMSG", colour_variable<CE_WATMSG>},
    {"ACTHDR", colour_variable<CE_ACTHDR>},
    {"ACTMSG", colour_variable<CE_ACTMSG>},
};

}  // namespace

void register_text_variables(void) {
    for (const text_variable& v : TEXT_VARIABLES) register_textvar(v.name, v.routine);
}
