// "/set" followed by a word: the one-line settings of the caller's profile
// (the switches, the colour defaults, logon channel, hello and byebye texts,
// enter command, prompt) and the view of them all.
#include "settings/set_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "channels/channel_rec.h"
#include "channels/channel_table.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Messages.
constexpr int MSG_NO_SUCH_SETTING = 95;
constexpr int MSG_SAY_ON_OR_OFF = 98;   // (the setting word as typed)
constexpr int MSG_VIEW_HEAD = 133;
constexpr int MSG_VIEW_ROW = 134;       // (label, value)
constexpr int MSG_VIEW_END = 135;
constexpr int MSG_HELLO_HELP = 191;
constexpr int MSG_BYEBYE_HELP = 192;
constexpr int MSG_HELLO_SET = 193;      // (text)
constexpr int MSG_BYEBYE_SET = 194;     // (text)
constexpr int MSG_ENTER_HELP = 195;
constexpr int MSG_ENTER_SET = 196;      // (command)
constexpr int MSG_ENTER_NONE = 197;
constexpr int MSG_PROMPT_HELP = 198;
constexpr int MSG_PROMPT_SET = 199;     // (prompt)
constexpr int MSG_PROMPT_NONE = 200;
constexpr int MSG_CHANNEL_HELP = 204;
constexpr int MSG_NO_LOGON_CHANNEL = 205;
constexpr int MSG_LOGON_CHANNEL_SET = 206;  // (channel name)
constexpr int MSG_COLOURS_RESET = 234;      // (which colours)

constexpr int LAST_PERMANENT_SLOT = FIRST_TEMP_CHANNEL - 1;
constexpr const char* NONE_WORD = "none";  // clears the enter command or the prompt

// What a setting word does.
enum setting_kind : uint8_t {
    SK_SWITCH,   // one preference bit, "on" or "off"
    SK_CLRDEF,   // colours back to the configured defaults
    SK_CHANNEL,  // logon channel
    SK_HELLO,
    SK_BYEBYE,
    SK_ENTER,
    SK_PROMPT,
    SK_VIEW,
};

struct setting {
    const char* word;  // the first whose beginning the typed word is, in this order
    uint8_t kind;      // setting_kind
    uint16_t bit;      // SK_SWITCH: the PREF_* bit
    int on_msg;        // SK_SWITCH: message for on / off
    int off_msg;
};

constexpr setting SETTINGS[] = {
    {"doublespace", SK_SWITCH, PREF_DBLSPC, 96, 97},
    {"beeps", SK_SWITCH, PREF_BEEPPR, 99, 100},
    {"chat", SK_SWITCH, PREF_OKCHAT, 106, 107},
    {"echo", SK_SWITCH, PREF_ECHOON, 114, 115},
    {"color", SK_SWITCH, PREF_EXTCLR, 116, 117},
    {"#", SK_SWITCH, PREF_LINNUM, 122, 123},
    {"actions", SK_SWITCH, PREF_ACTION, 118, 119},
    {"logons", SK_SWITCH, PREF_LONLOF, 120, 121},
    {"clrdef", SK_CLRDEF, 0, 0, 0},
    {"channel", SK_CHANNEL, 0, 0, 0},
    {"hello", SK_HELLO, 0, 0, 0},
    {"byebye", SK_BYEBYE, 0, 0, 0},
    {"enter", SK_ENTER, 0, 0, 0},
    {"prompt", SK_PROMPT, 0, 0, 0},
    {"view", SK_VIEW, 0, 0, 0},
};

// The switch rows of "view", in its order.
struct view_switch {
    const char* label;
    uint16_t bit;
};
constexpr view_switch VIEW_SWITCHES[] = {
    {"doublespace", PREF_DBLSPC}, {"beeps", PREF_BEEPPR}, {"#", PREF_LINNUM},     {"chat", PREF_OKCHAT},
    {"echo", PREF_ECHOON},        {"color", PREF_EXTCLR}, {"actions", PREF_ACTION}, {"logons", PREF_LONLOF},
};

user_profile& profile(void) { return current_area()->profile; }

bool has_third_word(void) { return margc > 2; }

bool starts_with_digit(const char* s) { return std::isdigit(static_cast<unsigned char>(s[0])) != 0; }

// The shared body of the switch words: "on" sets the bit, a beginning of
// "off" clears it, anything else asks for one of the two. Each setter
// returns true when it changed the profile.
bool toggle_pref(uint16_t bit, int on_msg, int off_msg) {
    user_profile& p = profile();
    if (has_third_word() && sameas(margv[2], "on")) {
        p.prefs = static_cast<uint16_t>(p.prefs | bit);
        prfmsg(on_msg);
    } else if (has_third_word() && sameto(margv[2], "off")) {
        p.prefs = static_cast<uint16_t>(p.prefs & ~bit);
        prfmsg(off_msg);
    } else {
        prfmsg(MSG_SAY_ON_OR_OFF, margv[1]);
        return false;
    }
    return true;
}

// The slot "/set channel" names: a number, or the permanent slot with that
// name; -1 none.
int named_slot(const char* word) {
    if (starts_with_digit(word)) {
        const long n = std::strtol(word, nullptr, 10);
        return n <= LAST_PERMANENT_SLOT ? static_cast<int>(n) : CHANNEL_SLOTS;
    }
    for (int n = 0; n <= LAST_PERMANENT_SLOT; ++n) {
        if (channel_table[n].name[0] != '\0' && sameas(word, channel_table[n].name)) return n;
    }
    return -1;
}

bool set_logon_channel(void) {
    if (!has_third_word()) {
        prfmsg(MSG_CHANNEL_HELP);
        return false;
    }
    const int slot = named_slot(margv[2]);
    if (slot < 0 || slot > LAST_PERMANENT_SLOT || channel_table[slot].name[0] == '\0') {
        prfmsg(MSG_NO_LOGON_CHANNEL);
        return false;
    }
    int16_t ref = static_cast<int16_t>(slot);
    if (!check_channel_access(&ref, 1)) return false;
    profile().logon_channel = static_cast<uint8_t>(slot);
    prfmsg(MSG_LOGON_CHANNEL_SET, channel_table[slot].name);
    return true;
}

// "hello" / "byebye": the rest of the line from the third word on.
bool set_greeting(char* text, std::size_t size, int help_msg, int set_msg) {
    if (!has_third_word()) {
        prfmsg(help_msg);
        return false;
    }
    rstrin();
    stzcpy(text, margv[2], size);
    prfmsg(set_msg, text);
    return true;
}

// "enter": the third word alone.
bool set_enter_command(void) {
    user_profile& p = profile();
    if (!has_third_word()) {
        prfmsg(MSG_ENTER_HELP);
        return false;
    } else if (sameto(NONE_WORD, margv[2])) {
        p.enter_cmd[0] = '\0';
        prfmsg(MSG_ENTER_NONE);
    } else {
        stzcpy(p.enter_cmd, margv[2], sizeof p.enter_cmd);
        prfmsg(MSG_ENTER_SET, p.enter_cmd);
    }
    return true;
}

// "prompt": the rest of the line, carets turned into line breaks.
bool set_prompt(void) {
    user_profile& p = profile();
    if (!has_third_word()) {
        prfmsg(MSG_PROMPT_HELP);
        return false;
    } else if (sameto(NONE_WORD, margv[2])) {
        p.prompt[0] = '\0';
        prfmsg(MSG_PROMPT_NONE);
    } else {
        expand_carets(margv[2]);
        stzcpy(p.prompt, margv[2], sizeof p.prompt);
        prfmsg(MSG_PROMPT_SET, p.prompt);
    }
    return true;
}

void view_settings(void) {
    const user_profile& p = profile();
    prfmsg(MSG_VIEW_HEAD);
    for (const view_switch& v : VIEW_SWITCHES) prfmsg(MSG_VIEW_ROW, v.label, (p.prefs & v.bit) != 0 ? "ON" : "OFF");
    const int slot = p.logon_channel < CHANNEL_SLOTS ? p.logon_channel : MAIN_CHANNEL;
    prfmsg(MSG_VIEW_ROW, "Logon channel:", channel_table[slot].name);
    prfmsg(MSG_VIEW_ROW, "Hello message:", p.hello);
    prfmsg(MSG_VIEW_ROW, "Byebye message:", p.byebye);
    prfmsg(MSG_VIEW_ROW, "Enter command:", p.enter_cmd);
    prfmsg(MSG_VIEW_ROW, "Prompt:", p.prompt);
    prfmsg(MSG_VIEW_END);
}

}  // namespace

// "/set" followed by a word. A change is stored at once, so that its
// confirmation is true, or followed by the notice that it was not.
int cmd_set_text(void) {
    const setting* s = nullptr;
    for (const setting& row : SETTINGS) {
        if (sameto(margv[1], row.word)) {
            s = &row;
            break;
        }
    }
    if (s == nullptr) {
        prfmsg(MSG_NO_SUCH_SETTING);
        return 1;
    }
    user_profile& p = profile();
    bool changed = false;
    switch (s->kind) {
        case SK_SWITCH: changed = toggle_pref(s->bit, s->on_msg, s->off_msg); break;
        case SK_CLRDEF:
            std::memcpy(p.colors, config.def_colors, sizeof p.colors);
            prfmsg(MSG_COLOURS_RESET, "default");
            changed = true;
            break;
        case SK_CHANNEL: changed = set_logon_channel(); break;
        case SK_HELLO: changed = set_greeting(p.hello, sizeof p.hello, MSG_HELLO_HELP, MSG_HELLO_SET); break;
        case SK_BYEBYE: changed = set_greeting(p.byebye, sizeof p.byebye, MSG_BYEBYE_HELP, MSG_BYEBYE_SET); break;
        case SK_ENTER: changed = set_enter_command(); break;
        case SK_PROMPT: changed = set_prompt(); break;
        case SK_VIEW: view_settings(); break;
        default: break;
    }
    if (changed) store_profile_change();
    return 1;
}
