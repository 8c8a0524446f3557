// The preference form: "/set" alone for the caller's own profile (form 304)
// and the sysop's defaults of new profiles (form 301, "/config2"), with the
// form's verify and completion routines.
#include "settings/preferences.h"

#include <cctype>
#include <cstdlib>

#include "channels/channel_rec.h"
#include "channels/channel_table.h"
#include "config/config_rec.h"
#include "config/form_open.h"
#include "core/chat_area.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/settings_forms.h"

const pref_switch pref_switches[PREF_SWITCHES] = {
    {"DBLSPC", PREF_DBLSPC}, {"BEEPPR", PREF_BEEPPR}, {"OKCHAT", PREF_OKCHAT}, {"ECHOON", PREF_ECHOON},
    {"LINNUM", PREF_LINNUM}, {"EXTCLR", PREF_EXTCLR}, {"ACTION", PREF_ACTION}, {"LONLOF", PREF_LONLOF},
};

namespace {

// Fields after the switches.
constexpr int PF_LGNCHN = 8;
constexpr int PF_ENTCMD = 9;
constexpr int PF_PROMPT = 10;
constexpr int PF_HELLO = 11;
constexpr int PF_BYEBYE = 12;

constexpr int LAST_PERMANENT_SLOT = FIRST_TEMP_CHANNEL - 1;
constexpr int CHANNEL_NAME_SIZE = sizeof(channel_rec::name);
constexpr const char* NO_LOGON_CHANNEL = "You may not logon to that channel!";
constexpr int MSG_CONFIG_NOT_STORED = 338;  // the changes are in effect but not stored

// What the form edits: the caller's profile or the configuration's defaults.
// (The preference words are packed fields, so they are read and written by value.)
struct pref_target {
    uint8_t* channel;
    char* enter_cmd;
    char* prompt;
    char* hello;
    char* byebye;
};

pref_target target_of(uint8_t context) {
    if (context != FORM_CONTEXT_OWN)
        return {&config.def_lgnchn, config.def_entcmd, config.def_prompt, config.def_hello, config.def_byebye};
    user_profile& p = current_area()->profile;
    return {&p.logon_channel, p.enter_cmd, p.prompt, p.hello, p.byebye};
}

uint16_t prefs_of(uint8_t context) {
    return context != FORM_CONTEXT_OWN ? config.def_prefs : current_area()->profile.prefs;
}

void set_prefs_of(uint8_t context, uint16_t word) {
    if (context != FORM_CONTEXT_OWN) config.def_prefs = word;
    else current_area()->profile.prefs = word;
}

// Widths of the texts read back (both targets have the same).
constexpr std::size_t ENTCMD_SIZE = sizeof(user_profile::enter_cmd);
constexpr std::size_t PROMPT_SIZE = sizeof(user_profile::prompt);
constexpr std::size_t HELLO_SIZE = sizeof(user_profile::hello);
constexpr std::size_t BYEBYE_SIZE = sizeof(user_profile::byebye);
static_assert(ENTCMD_SIZE == sizeof(config_rec::def_entcmd) && PROMPT_SIZE == sizeof(config_rec::def_prompt) &&
              HELLO_SIZE == sizeof(config_rec::def_hello) && BYEBYE_SIZE == sizeof(config_rec::def_byebye));

// The permanent slot whose name equals the text, ignoring case; -1 none.
int permanent_slot_named(const char* text) {
    for (int n = 0; n <= LAST_PERMANENT_SLOT; ++n) {
        if (channel_table[n].name[0] != '\0' && sameas(text, channel_table[n].name)) return n;
    }
    return -1;
}

// The slot an LGNCHN answer names: its number, or the first permanent slot
// whose name begins with it (an empty answer is Main's prefix).
int slot_of_answer(const char* answer) {
    if (std::isdigit(static_cast<unsigned char>(answer[0])) != 0) {
        const long n = std::strtol(answer, nullptr, 10);
        return n >= 0 && n < CHANNEL_SLOTS ? static_cast<int>(n) : CHANNEL_SLOTS;
    }
    for (int n = 0; n <= LAST_PERMANENT_SLOT; ++n) {
        if (sameto(answer, channel_table[n].name)) return n;
    }
    return -1;
}

int verify_prefs_form(int field, char* answer) {
    const std::size_t size = field == PF_ENTCMD   ? ENTCMD_SIZE
                             : field == PF_PROMPT ? PROMPT_SIZE
                             : field == PF_HELLO  ? HELLO_SIZE
                             : field == PF_BYEBYE ? BYEBYE_SIZE
                                                  : 0;
    if (size != 0 && verify_fits(answer, size) != VFYOK) return VFYREJ;
    if (field != PF_LGNCHN) return vfyadn(field, answer);
    int16_t slot = static_cast<int16_t>(slot_of_answer(answer));
    if (slot >= 0 && slot <= LAST_PERMANENT_SLOT && check_channel_access(&slot, 0)) {
        stzcpy(answer, channel_table[slot].name, CHANNEL_NAME_SIZE);
        return vfyadn(field, answer);
    }
    stzcpy(fsdemg, NO_LOGON_CHANNEL, sizeof fsdemg);
    return VFYREJ;
}

void finish_prefs_form(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    uint16_t word = 0;
    for (int i = 0; i < PREF_SWITCHES; ++i) {
        if (fsdord(i) > 0) word = static_cast<uint16_t>(word | pref_switches[i].bit);
    }
    char channel_name[CHANNEL_NAME_SIZE];
    fsdfxt(PF_LGNCHN, channel_name, sizeof channel_name);
    const int slot = permanent_slot_named(channel_name);

    const uint8_t context = current_area()->editor_slot;
    const pref_target t = target_of(context);
    set_prefs_of(context, word);
    // An answer that names no permanent channel keeps the channel as it was.
    if (slot >= 0) *t.channel = static_cast<uint8_t>(slot);
    fsdfxt(PF_ENTCMD, t.enter_cmd, ENTCMD_SIZE);
    fsdfxt(PF_PROMPT, t.prompt, PROMPT_SIZE);
    fsdfxt(PF_HELLO, t.hello, HELLO_SIZE);
    fsdfxt(PF_BYEBYE, t.byebye, BYEBYE_SIZE);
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

void open_prefs_form(int screen, uint8_t context) {
    const pref_target t = target_of(context);
    const uint16_t word = prefs_of(context);
    begin_form(screen, FORM_SPEC_PREFS);
    for (const pref_switch& s : pref_switches) form_answer(s.field, (word & s.bit) != 0 ? "ON" : "OFF");
    const int slot = *t.channel < CHANNEL_SLOTS ? *t.channel : MAIN_CHANNEL;
    form_answer("LGNCHN", channel_table[slot].name);
    form_answer("ENTCMD", t.enter_cmd);
    form_answer("PROMPT", t.prompt);
    form_answer("HELLO", t.hello);
    form_answer("BYEBYE", t.byebye);
    start_form(context, verify_prefs_form, finish_prefs_form);
}

// "/set" alone: the caller's own preferences.
int cmd_preferences(void) {
    open_prefs_form(FORM_PREFS, FORM_CONTEXT_OWN);
    return 1;
}
