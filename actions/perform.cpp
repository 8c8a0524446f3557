// The talk group's action step: the listing words, the talk gate, the
// free-form "ga", and canned actions with and without a target. A line that
// is no action goes on to ordinary talk.
#include "actions/perform.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "actions/action_names.h"
#include "actions/action_rec.h"
#include "channels/link.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/lookup.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr uint8_t ACTION_FLOOD_UNITS = 2;  // an action counts as two talk lines
constexpr int MALE = 'M';

// Pronouns of one person by case.
struct pronouns {
    const char* subject;     // he / she
    const char* object;      // him / her
    const char* possessive;  // his / her
};
constexpr pronouns MALE_FORMS = {"he", "him", "his"};
constexpr pronouns FEMALE_FORMS = {"she", "her", "her"};

const pronouns& forms_of(int line) { return uacoff(line)->sex == MALE ? MALE_FORMS : FEMALE_FORMS; }

// What one substitution code stands for.
const char* code_text(char code, int second_person, int actor, int target) {
    const bool no_target = target < 0;
    switch (code) {
    case 'f': return chat_area_of(actor)->plain_handle;
    case 'F': return forms_of(actor).possessive;
    case 'I': return forms_of(actor).object;
    case 't': return second_person ? "you" : no_target ? "" : chat_area_of(target)->plain_handle;
    case 'T': return second_person ? "your" : no_target ? "" : forms_of(target).possessive;
    case 'H': return second_person ? "you" : no_target ? "" : forms_of(target).object;
    case 'E': return second_person ? "you" : no_target ? "" : forms_of(target).subject;
    default: return nullptr;
    }
}

void add_flood(chat_area* a) {
    a->flood_count = static_cast<uint8_t>(std::min(a->flood_count + ACTION_FLOOD_UNITS, 255));
}

// Reads the action of the slot; 0 when its record is gone or unreadable.
int read_action(int slot, action_rec* rec) {
    char key[ACTION_NAME_SIZE] = {};
    stzcpy(key, action_names[slot], sizeof key);
    dfaSetBlk(action_file);
    const int found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL);
    if (found) {
        *rec = action_rec{};
        std::memcpy(rec, dfaBuffer(), std::min<unsigned>(dfaLastLen(), sizeof *rec));
    }
    dfaRstBlk();
    if (!found) return 0;
    rec->name[sizeof rec->name - 1] = '\0';
    rec->key[sizeof rec->key - 1] = '\0';
    for (char* text : {rec->targ, rec->resp, rec->targno, rec->respno}) text[ACTION_TEXT_SIZE - 1] = '\0';
    return 1;
}

// "ga" with text: the caller's name and up to GA_TEXT_MAX characters of it.
void free_action(chat_area* a) {
    add_flood(a);
    rstrin();
    char text[GA_TEXT_MAX + 1];
    stzcpy(text, margv[1], sizeof text);
    char line[ACTION_EXPAND_SIZE];
    stzcpy(line, spr("%s %s", a->plain_handle, text), sizeof line);
    deliver(DK_ACTION, usrnum, MSG_ACTION, 0, -1, line, nullptr);
    notify_user(MSG_ACTION, usrnum, line, nullptr);
    link_out(a->cur_channel, a->plain_handle, line, LINK_ACTION);
}

// The action word alone: the channel gets TARGNO, the actor RESPNO.
void untargeted_action(const action_rec& act) {
    char text[ACTION_EXPAND_SIZE];
    expand_action_text(text, act.targno, 0, usrnum, -1);
    deliver(DK_ACTION, usrnum, MSG_ACTION, 0, usrnum, text, nullptr);
    link_out(current_area()->cur_channel, current_area()->plain_handle, text, LINK_ACTION);
    expand_action_text(text, act.respno, 0, usrnum, -1);
    prfmsg(MSG_ACTION, text, nullptr);
}

// The action on one target; a last word that begins "private" keeps it
// between actor and target.
void targeted_action(const action_rec& act, int target, bool is_private) {
    char text[ACTION_EXPAND_SIZE];
    expand_action_text(text, act.targ, 1, usrnum, target);
    if (is_private) {
        deliver(DK_ACTION_TO, usrnum, MSG_ACTION_PRIVATE, 0, target, text, nullptr);
        expand_action_text(text, act.resp, 0, usrnum, target);
        prfmsg(MSG_ACTION_PRIVATE_ACK, text, nullptr);
        return;
    }
    deliver(DK_ACTION_TO, usrnum, MSG_ACTION, 0, target, text, nullptr);
    expand_action_text(text, act.targ, 0, usrnum, target);
    deliver(DK_ACTION, usrnum, MSG_ACTION, 0, target, text, nullptr);
    link_out(current_area()->cur_channel, current_area()->plain_handle, text, LINK_ACTION);
    expand_action_text(text, act.resp, 0, usrnum, target);
    prfmsg(MSG_ACTION, text, nullptr);
}

// The action check proper; 1 when the line was consumed, 0 when it is talk.
int perform_action(void) {
    chat_area* a = current_area();
    if (!std::isalpha(static_cast<unsigned char>(margv[0][0]))) return 0;
    if (a->user_class == UC_DEMO || (a->profile.prefs & PREF_ACTION) == 0) return 0;

    if (sameas(margv[0], "ga") && haskey(config.gakey)) {
        if (margc < 2) {
            prfmsg(MSG_GA_USAGE);
        } else {
            free_action(a);
        }
        return 1;
    }

    // Only a word in the in-memory table costs a record read.
    const int slot = find_action(margv[0]);
    if (slot < 0) return 0;
    action_rec act;
    if (!read_action(slot, &act) || !haskey(act.key)) return 0;

    // A usable action word costs its two units even when the line then
    // goes on as talk for want of a target.
    add_flood(a);
    if (margc == 1) {
        untargeted_action(act);
        return 1;
    }
    char last_word[HOST_INPSIZ];
    stzcpy(last_word, margv[margc - 1], sizeof last_word);
    int target = -1;
    int result = 0;
    rstrin();
    lookup_user(margv[1], &target, &result);
    if (result != 1) return 0;  // nobody, several, or hidden: plain talk
    targeted_action(act, target, sameto(last_word, "private") != 0);
    return 1;
}

}  // namespace

void expand_action_text(char* dest, const char* src, int second_person, int actor, int target) {
    std::size_t len = 0;
    const auto append = [&](const char* s, std::size_t n) {
        n = std::min(n, static_cast<std::size_t>(ACTION_EXPAND_SIZE - 1) - len);
        std::memcpy(dest + len, s, n);
        len += n;
    };
    for (const char* p = src; *p != '\0' && len < ACTION_EXPAND_SIZE - 1; ++p) {
        if (*p != '%') {
            append(p, 1);
            continue;
        }
        if (p[1] == '\0') break;  // a trailing "%" ends the text
        ++p;
        if (const char* s = code_text(*p, second_person, actor, target)) append(s, std::strlen(s));
    }
    dest[len] = '\0';
}

int action_step(void) {
    if (margc > 0 && sameas(margv[0], "action")) {
        if (margc > 1 && sameas(margv[1], "list")) {
            list_actions();
        } else {
            prfmsg(MSG_ACTION_USAGE);
        }
        return 1;
    }
    if (margc == 1 && sameas(margv[0], "actions")) {
        list_actions();
        return 1;
    }
    if (!talk_gate()) return 1;
    if (margc > 0 && perform_action()) return 1;
    handle_talk();
    return 1;
}
