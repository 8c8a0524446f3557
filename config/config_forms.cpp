// The sysop's configuration forms: "/config" (form 300, the main settings),
// "/config2" and "/config3" (the preferences and colours new profiles start
// with, forms 301 and 302 on the preference and colour forms' routines) and
// "/dw" (form 308, the dirty words). Each completion routine stores the
// answers in the configuration record and rewrites the stored record.
#include "config/config_forms.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "config/config_rec.h"
#include "config/form_open.h"
#include "core/dispatch.h"
#include "core/entry.h"
#include "frame/form_specs.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "settings/settings_forms.h"

namespace {

// Form 300's fields, in position order.
enum sysop_field : int {
    SF_SYSKEY, SF_NMLKEY, SF_IDTKEY, SF_GLOCMD, SF_CHXCMD, SF_GUYCMD,
    SF_DMOLFT, SF_DMORGT, SF_NMLLFT, SF_NMLRGT, SF_SYSLFT, SF_SYSRGT,
    SF_DMOCAR, SF_NMLCAR, SF_DMOLIN, SF_NMLLIN, SF_ENBLTIM, SF_DMOTIM, SF_LOGGING, SF_GAKEY,
    SF_DONE,
};

// Form 308's fields.
constexpr int DW_ND = 0;       // the exempting key
constexpr int DW_FIRST = 1;    // D0; D1..D9 follow

constexpr int MSG_CONFIG_NOT_STORED = 338;  // the changes are in effect but not stored

constexpr int BRACKET_ANSWER = 3;       // a bracket is read back into 3 bytes
constexpr int CHOICE_YES = 1;           // position of YES in ENBLTIM / LOGGING
constexpr const char* LOG_DIRECTORY = "MURMELAN";  // made in the host's current directory when LOGGING is set

// How a field of form 300 is turned before the standard check.
enum field_case : uint8_t { FC_AS_TYPED, FC_UPPER, FC_LOWER };

// One text field of form 300 and where it lives.
struct text_field {
    int field;
    const char* name;
    char* (*value)(void);
    uint8_t fold;  // field_case
};

char* syskey_value(void) { return config.syskey; }
char* nmlkey_value(void) { return config.nmlkey; }
char* idtkey_value(void) { return config.idtkey; }
char* glocmd_value(void) { return config.glocmd; }
char* chxcmd_value(void) { return config.chxcmd; }
char* guycmd_value(void) { return config.guycmd; }
char* gakey_value(void) { return config.gakey; }

// Keys are kept in upper case and command words in lower case.
constexpr text_field TEXT_FIELDS[] = {
    {SF_SYSKEY, "SYSKEY", syskey_value, FC_UPPER}, {SF_NMLKEY, "NMLKEY", nmlkey_value, FC_UPPER},
    {SF_IDTKEY, "IDTKEY", idtkey_value, FC_UPPER}, {SF_GLOCMD, "GLOCMD", glocmd_value, FC_LOWER},
    {SF_CHXCMD, "CHXCMD", chxcmd_value, FC_LOWER}, {SF_GUYCMD, "GUYCMD", guycmd_value, FC_LOWER},
    {SF_GAKEY, "GAKEY", gakey_value, FC_UPPER},
};
constexpr int LEADING_TEXT_FIELDS = 6;  // SYSKEY..GUYCMD open the form; GAKEY comes last

// The bracket fields: which class and which side.
struct bracket_field {
    int field;
    const char* name;
    bool left;
    int cls;
};
constexpr bracket_field BRACKET_FIELDS[] = {
    {SF_DMOLFT, "DMOLFT", true, 0},  {SF_DMORGT, "DMORGT", false, 0}, {SF_NMLLFT, "NMLLFT", true, 1},
    {SF_NMLRGT, "NMLRGT", false, 1}, {SF_SYSLFT, "SYSLFT", true, 2},  {SF_SYSRGT, "SYSRGT", false, 2},
};

// The per-class limit fields (the sysop's own entries are on no form).
struct limit_field {
    int field;
    const char* name;
    bool caret;  // caret_limit, else flood_limit
    int cls;
};
constexpr limit_field LIMIT_FIELDS[] = {
    {SF_DMOCAR, "DMOCAR", true, 0}, {SF_NMLCAR, "NMLCAR", true, 1},
    {SF_DMOLIN, "DMOLIN", false, 0}, {SF_NMLLIN, "NMLLIN", false, 1},
};

char& bracket_of(const bracket_field& b) { return b.left ? config.left_bracket[b.cls] : config.right_bracket[b.cls]; }
uint8_t& limit_of(const limit_field& l) { return l.caret ? config.caret_limit[l.cls] : config.flood_limit[l.cls]; }

void fold_case(char* text, uint8_t fold) {
    for (char* p = text; *p != '\0'; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (fold == FC_UPPER) *p = static_cast<char>(std::toupper(c));
        if (fold == FC_LOWER) *p = static_cast<char>(std::tolower(c));
    }
}

const char* yes_no(uint16_t bit) { return (config.flags & bit) != 0 ? "YES" : "NO"; }

void set_flag_from(int field, uint16_t bit) {
    if (fsdord(field) == CHOICE_YES) config.flags = static_cast<uint16_t>(config.flags | bit);
    else config.flags = static_cast<uint16_t>(config.flags & ~bit);
}

// The end of a configuration form that was saved: the success message, or,
// when the record could not be rewritten, that the changes are not stored.
void finish_config_form(int saved) {
    if (saved >= 0) {
        form_finished();
        return;
    }
    prfmsg(MSG_CONFIG_NOT_STORED);
    common_end();
}

int config_form_verify(int field, char* answer) {
    for (const text_field& t : TEXT_FIELDS) {
        if (t.field != field) continue;
        fold_case(answer, t.fold);
        if (verify_fits(answer, CONFIG_KEY_SIZE) != VFYOK) return VFYREJ;
    }
    for (const bracket_field& b : BRACKET_FIELDS) {
        if (b.field == field && verify_fits(answer, 2) != VFYOK) return VFYREJ;  // one character
    }
    return vfyadn(field, answer);
}

void config_form_done(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    for (const text_field& t : TEXT_FIELDS) fsdfxt(t.field, t.value(), CONFIG_KEY_SIZE);
    for (const bracket_field& b : BRACKET_FIELDS) {
        char text[BRACKET_ANSWER];
        fsdfxt(b.field, text, sizeof text);
        bracket_of(b) = text[0];
    }
    for (const limit_field& l : LIMIT_FIELDS) limit_of(l) = static_cast<uint8_t>(fsdnan(l.field));
    set_flag_from(SF_ENBLTIM, CFG_ENBLTIM);
    config.dmotim = static_cast<int16_t>(fsdnan(SF_DMOTIM));
    set_flag_from(SF_LOGGING, CFG_LOGGING);
    const int saved = config_save();
    if ((config.flags & CFG_LOGGING) != 0) {
        // An existing directory is no fault, and nothing is reported either way.
        std::error_code ec;
        std::filesystem::create_directory(LOG_DIRECTORY, ec);
    }
    finish_config_form(saved);
}

// Form 300 is opened with the configuration as it is, in field order: the
// keys and command words, the brackets (one character, empty for none), the
// limits, then the rest.
void config_form_open(void) {
    begin_form(FORM_SYSOP_CONFIG, FORM_SPEC_SYSOP_CONFIG);
    for (int i = 0; i < LEADING_TEXT_FIELDS; ++i) form_answer(TEXT_FIELDS[i].name, TEXT_FIELDS[i].value());
    for (const bracket_field& b : BRACKET_FIELDS) {
        const char text[2] = {bracket_of(b), '\0'};
        form_answer(b.name, text);
    }
    for (const limit_field& l : LIMIT_FIELDS) form_answer_number(l.name, limit_of(l));
    form_answer("ENBLTIM", yes_no(CFG_ENBLTIM));
    form_answer_number("DMOTIM", config.dmotim);
    form_answer("LOGGING", yes_no(CFG_LOGGING));
    form_answer("GAKEY", config.gakey);
    start_form(0, config_form_verify, config_form_done);
}

// Form 308's check: the key and each word fit their entries.
int dirty_form_verify(int field, char* answer) {
    const std::size_t size = field == DW_ND ? sizeof config.nd_key : DIRTY_WORD_SIZE;
    if (field <= DW_FIRST + DIRTY_WORDS - 1 && verify_fits(answer, size) != VFYOK) return VFYREJ;
    return vfyadn(field, answer);
}

void dirty_form_done(int save) {
    return_from_form();
    if (!form_was_saved(save)) return;
    fsdfxt(DW_ND, config.nd_key, sizeof config.nd_key);
    fold_case(config.nd_key, FC_UPPER);
    for (int i = 0; i < DIRTY_WORDS; ++i) fsdfxt(DW_FIRST + i, config.dirty_words[i], DIRTY_WORD_SIZE);
    finish_config_form(config_save());
}

}  // namespace

// "/config": the main settings.
int cmd_config(void) {
    config_form_open();
    return 1;
}

// "/config2": the preferences of new profiles, on the preference form.
int cmd_config2(void) {
    open_prefs_form(FORM_DEF_PREFS, FORM_CONTEXT_DEFAULTS);
    return 1;
}

// "/config3": the colours of new profiles, on the colour form.
int cmd_config3(void) {
    open_colour_form(FORM_DEF_COLOURS, FORM_CONTEXT_DEFAULTS);
    return 1;
}

// "/dw": the dirty words and the key that exempts from them.
int cmd_dirty_words(void) {
    begin_form(FORM_DIRTY_WORDS, FORM_SPEC_DIRTY_WORDS);
    form_answer("ND", config.nd_key);
    for (int i = 0; i < DIRTY_WORDS; ++i) {
        char name[4] = {'D', static_cast<char>('0' + i), '\0', '\0'};
        form_answer(name, config.dirty_words[i]);
    }
    start_form(0, dirty_form_verify, dirty_form_done);
    return 1;
}
