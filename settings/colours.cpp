// The colour tables and the rendering of a caller's colour choice.
#include "settings/colours.h"

#include "core/chat_area.h"
#include "frame/module_state.h"

// Holds the colour tables and picks the escape sequence for a colour entry as one viewer should
// see it. A stored colour number indexes colour_sequences and colour_form_names, which must keep
// the same order; viewer_colour does the lookup with fallbacks.
const char* const colour_sequences[COLOUR_COUNT] = {
    "\x1b[0;30m", "\x1b[0;34m", "\x1b[0;32m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;35m",
    "\x1b[0;33m", "\x1b[0;37m", "\x1b[1;30m", "\x1b[1;34m", "\x1b[1;32m", "\x1b[1;36m",
    "\x1b[1;31m", "\x1b[1;35m", "\x1b[1;33m", "\x1b[1;37m",
};

// Number 0, black, has no name, so the form cannot offer it.
const char* const colour_form_names[COLOUR_COUNT] = {
    "",        "BLUE",     "GREEN",    "CYAN",    "RED",    "MAGENTA", "BROWN",  "GRAY",
    "MED.GRAY", "LT.BLUE", "LT.GREEN", "LT.CYAN", "LT.RED", "PINK",    "YELLOW", "WHITE",
};

// Ordered by the escape codes' own digits, not by stored number: index 4 is blue here but red in
// the two tables above.
const char* const colour_name_codes[COLOUR_COUNT] = {
    "\x1b[0;30mBLACK",   "\x1b[0;31mRED",      "\x1b[0;32mGREEN",   "\x1b[0;33mBROWN",
    "\x1b[0;34mBLUE",    "\x1b[0;35mMAGENTA",  "\x1b[0;36mCYAN",    "\x1b[0;37mGRAY",
    "\x1b[1;30mMD.GRAY", "\x1b[1;31mLT.RED",   "\x1b[1;32mLT.GREEN", "\x1b[1;33mYELLOW",
    "\x1b[1;34mLT.BLUE", "\x1b[1;35mPINK",     "\x1b[1;36mLT.CYAN", "\x1b[1;37mWHITE",
};

const char* const colour_field_names[CE_FORM_FIELDS] = {
    "HDL",    "TLKHDL", "TLKMSG", "PRIHDL", "PRIMSG", "SYSHDR", "SYSMSG", "BULHDR",
    "BULMSG", "WATHDL", "WATMSG", "ACTHDR", "ACTMSG", "YOURS",  "THEIRS",
};

namespace {

constexpr int FALLBACK_COLOUR = 7;  // gray, when the default itself is out of range

}  // namespace

const char* viewer_colour(int entry) {
    const int def = config.def_colors[entry];
    int number = def;
    // Outside delivery and the input routine colour_viewer may name no line.
    if (colour_viewer >= 0 && colour_viewer < nterms) {
        // A stored 200 gives way to the default; if that is also above MAX_COLOUR, gray is used.
        number = chat_area_of(colour_viewer)->profile.colors[entry];
        if (number > MAX_COLOUR) number = def;
    }
    if (number > MAX_COLOUR) number = FALLBACK_COLOUR;
    return colour_sequences[number];
}
