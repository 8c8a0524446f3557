// Sysop commands that change what a caller is: his class ("/g" by bracket
// letter, "/v" normal user), his shown line number ("/line#"), his handle
// ("/ch"); and the deletion of a stored chat profile ("/deluser").
#include "private/sysop_changes.h"

#include <climits>
#include <cstdlib>

#include "core/chat_area.h"
#include "core/delivery.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/user_ref.h"

namespace {

constexpr int COMMAND_LENGTH = 2;          // "/g", "/v"
constexpr int MSG_HANDLE_USAGE = 45;
constexpr int MSG_HANDLE_CHANGED = 46;     // (old name, new handle)
constexpr int MSG_PROFILE_DELETED = 89;    // (user-id)
constexpr int MSG_NOTHING_CHANGED = 288;   // the profile's record could not be deleted
constexpr int MSG_CLASS_USAGE = 169;
constexpr int MSG_NOW_DEMO = 170;          // (target)
constexpr int MSG_MADE_DEMO = 171;         // to the target: (sysop)
constexpr int MSG_NOW_NORMAL = 172;        // (target)
constexpr int MSG_MADE_NORMAL = 173;       // to the target: (sysop)
constexpr int MSG_NOW_SYSOP = 174;         // (target)
constexpr int MSG_MADE_SYSOP = 175;        // to the target: (sysop)
constexpr int MSG_NO_SUCH_PROFILE = 214;
constexpr int MSG_LINE_NUMBER_SET = 225;   // (target, number)
constexpr int MSG_LINE_NUMBER_USAGE = 226;
constexpr int WORDS_NEEDED = 3;            // "/line#" and "/ch": the word and two more

// What each class's bracket letter does, by user_class.
struct class_change {
    int to_caller;  // (target)
    int to_target;  // (sysop)
};
const class_change CLASS_CHANGES[] = {
    {MSG_NOW_DEMO, MSG_MADE_DEMO},
    {MSG_NOW_NORMAL, MSG_MADE_NORMAL},
    {MSG_NOW_SYSOP, MSG_MADE_SYSOP},
};
constexpr int CLASSES = static_cast<int>(sizeof CLASS_CHANGES / sizeof CLASS_CHANGES[0]);

void change_class(int caller, int target, uint8_t cls) {
    chat_area_of(target)->user_class = cls;
    notify_user(CLASS_CHANGES[cls].to_target, target, shown_name(target, caller));
    prfmsg(CLASS_CHANGES[cls].to_caller, shown_name(caller, target));
}

// A typed number as a signed 16-bit value (held within that range).
int16_t typed_int16(const char* word) {
    const long n = std::strtol(word, nullptr, 10);
    if (n < SHRT_MIN) return SHRT_MIN;
    if (n > SHRT_MAX) return SHRT_MAX;
    return static_cast<int16_t>(n);
}

}  // namespace

// "/g" user letter: the letter is one of the configured left brackets.
// With three or more words the reference is the second word on, otherwise
// it is glued to the command word (/g12 <).
int cmd_set_class(void) {
    const int caller = usrnum;
    rstrin();
    char* text = margc >= WORDS_NEEDED ? margv[1] : skpwht(margv[0] + COMMAND_LENGTH);
    char* rest = nullptr;
    const int target = find_visible_user(text, &rest);
    if (target < 0) return 1;
    shocst("Murmelan: User /G'd", "%s /G'd %s", uacoff(caller)->userid, uacoff(target)->userid);
    const char letter = rest[0];
    for (int cls = 0; cls < CLASSES && letter != '\0'; ++cls) {
        if (letter == config.left_bracket[cls]) {
            change_class(caller, target, static_cast<uint8_t>(cls));
            return 1;
        }
    }
    prfmsg(MSG_CLASS_USAGE);
    return 1;
}

// "/v" user: a normal user for the rest of his visit.
int cmd_make_normal(void) {
    const int target = find_visible_user(reference_text(COMMAND_LENGTH), nullptr);
    if (target >= 0) change_class(usrnum, target, UC_NORMAL);
    return 1;
}

// "/line#" number user: the number listings and talk show for him, and
// that lookups by number find him under.
int cmd_line_number(void) {
    if (margc < WORDS_NEEDED) {
        prfmsg(MSG_LINE_NUMBER_USAGE);
        return 1;
    }
    const int16_t number = typed_int16(margv[1]);
    rstrin();
    const int target = find_visible_user(margv[2], nullptr);
    if (target < 0) return 1;
    chat_area_of(target)->line_no = number;
    prfmsg(MSG_LINE_NUMBER_SET, shown_name(usrnum, target), number);
    return 1;
}

// "/ch" user handle: the new handle is taken as it is (colours allowed).
int cmd_change_handle(void) {
    const int caller = usrnum;
    if (margc < WORDS_NEEDED) {
        prfmsg(MSG_HANDLE_USAGE);
        return 1;
    }
    rstrin();
    char* handle = nullptr;
    const int target = find_visible_user(margv[1], &handle);
    if (target < 0) return 1;
    // The whole line named the caller: there is no handle to give him, and
    // an empty one would leave him without a name.
    if (handle[0] == '\0') {
        prfmsg(MSG_HANDLE_USAGE);
        return 1;
    }
    shocst("Murmelan: User /CH'd", "%s /CH'd %s", uacoff(caller)->userid, uacoff(target)->userid);
    prfmsg(MSG_HANDLE_CHANGED, shown_name(caller, target), handle);
    set_handle(target, handle);
    return 1;
}

// "/deluser" user-id: the first stored profile in key order at or after the
// text is deleted when its user-id begins with the text.
int cmd_delete_user(void) {
    rstrin();
    const char* text = margv[1];
    char key[sizeof(user_profile::userid)];
    stzcpy(key, text, sizeof key);
    dfaSetBlk(profile_file);
    bool found = false;
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_GE)) {
        char userid[sizeof(user_profile::userid)];
        stzcpy(userid, static_cast<const char*>(dfaBuffer()), sizeof userid);
        if (sameto(text, userid)) {
            // A record that will not go is not called deleted.
            if (dfaDelete()) prfmsg(MSG_PROFILE_DELETED, userid);
            else prfmsg(MSG_NOTHING_CHANGED);
            found = true;
        }
    }
    dfaRstBlk();
    if (!found) prfmsg(MSG_NO_SUCH_PROFILE);
    return 1;
}
