// The preference and colour forms, shared by a caller's own settings ("/set",
// "/color") and the sysop's defaults for new profiles ("/config2",
// "/config3"). editor_slot tells their routines which of the two they serve.
#pragma once

#include <cstdint>

constexpr uint8_t FORM_CONTEXT_OWN = 0;       // the caller's own profile
constexpr uint8_t FORM_CONTEXT_DEFAULTS = 1;  // the configuration's defaults

// The switches of the preference word, in the order of the form's fields.
struct pref_switch {
    const char* field;  // form field name
    uint16_t bit;       // PREF_* bit
};
constexpr int PREF_SWITCHES = 8;
extern const pref_switch pref_switches[PREF_SWITCHES];

// Opens the preference form (304 own, 301 defaults) on screen.
void open_prefs_form(int screen, uint8_t context);
// Opens the colour form (303 own, 302 defaults) on screen.
void open_colour_form(int screen, uint8_t context);
