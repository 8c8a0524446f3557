// The colour form: "/color" for the caller's own colours (form 303) and the
// sysop's default colours of new profiles (form 302, "/config3"), with its
// completion routine. The form's fields are colour entries 0..14; entries
// 15..19 are on no form.
#include "settings/colour_form.h"

#include "config/config_rec.h"
#include "config/form_open.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/colours.h"
#include "settings/settings_forms.h"

namespace {

constexpr int MSG_CONFIG_NOT_STORED = 338;  // the changes are in effect but not stored

// The colour entries the form edits.
uint8_t* colours_of(uint8_t context) {
    return context != FORM_CONTEXT_OWN ? config.def_colors : current_area()->profile.colors;
}

// The answer offered for a stored number: its name; a number no form gives
// (above 15, or 0) offers the configured default's name instead, which may
// be empty too, and then the caller must choose.
const char* offered_name(int entry, uint8_t number) {
    if (number >= 1 && number <= MAX_COLOUR) return colour_form_names[number];
    const uint8_t def = config.def_colors[entry];
    return def <= MAX_COLOUR ? colour_form_names[def] : "";
}

void finish_colour_form(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    const uint8_t context = current_area()->editor_slot;
    uint8_t* colours = colours_of(context);
    for (int i = 0; i < CE_FORM_FIELDS; ++i) {
        const int chosen = fsdord(i);  // 0 BLUE .. 14 WHITE
        if (chosen >= 0) colours[i] = static_cast<uint8_t>(chosen + 1);
    }
    // In effect either way; what is not stored (the defaults' rewrite, or
    // the caller's profile) is not called saved.
    if ((context != FORM_CONTEXT_OWN ? config_save() : save_profile()) < 0) {
        prfmsg(MSG_CONFIG_NOT_STORED);
        common_end();
        return;
    }
    form_finished();
}

}  // namespace

void open_colour_form(int screen, uint8_t context) {
    const uint8_t* colours = colours_of(context);
    begin_form(screen, FORM_SPEC_COLOURS);
    for (int i = 0; i < CE_FORM_FIELDS; ++i) form_answer(colour_field_names[i], offered_name(i, colours[i]));
    start_form(context, vfyadn, finish_colour_form);
}

// "/color" alone: the caller's own colours.
int cmd_colours(void) {
    open_colour_form(FORM_COLOURS, FORM_CONTEXT_OWN);
    return 1;
}
