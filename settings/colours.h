// Colour numbers (0..15, in the colour form's order), their ANSI sequences
// and form names, the typing keys' named colour table, and the indices of a
// profile's colour choices.
#pragma once

constexpr int COLOUR_COUNT = 16;  // colour numbers 0..15
constexpr int MAX_COLOUR = 15;    // highest valid colour number

// Entries of user_profile.colors / config_rec.def_colors (0..14 on the colour form).
enum colour_entry : int {
    CE_HDL = 0,      // handles in general
    CE_TLKHDL = 1,   // name part of channel talk
    CE_TLKMSG = 2,   // text of channel talk
    CE_PRIHDL = 3,   // name part of private messages
    CE_PRIMSG = 4,   // text of private messages
    CE_SYSHDR = 5,   // header of system notices
    CE_SYSMSG = 6,   // text of system notices
    CE_BULHDR = 7,   // header of bulletins
    CE_BULMSG = 8,   // text of bulletins
    CE_WATHDL = 9,   // name part of watched-channel talk
    CE_WATMSG = 10,  // text of watched-channel talk
    CE_ACTHDR = 11,  // header of actions
    CE_ACTMSG = 12,  // text of actions
    CE_YOURS = 13,   // own typing in a live private line (no text variable)
    CE_THEIRS = 14,  // partner's typing in a live private line (no text variable)
    CE_FORM_FIELDS = 15,  // entries on the colour form
};

extern const char* const colour_sequences[COLOUR_COUNT];   // number -> ANSI sequence
extern const char* const colour_form_names[COLOUR_COUNT];  // number -> form name ("" for 0)
extern const char* const colour_name_codes[COLOUR_COUNT];  // ANSI order: sequence + name (typing keys)
extern const char* const colour_field_names[CE_FORM_FIELDS];  // form field / text variable names

// The sequence of entry k as line `colour_viewer` has chosen it; a stored
// number above 15 falls back to the configured default of that entry.
const char* viewer_colour(int entry);
