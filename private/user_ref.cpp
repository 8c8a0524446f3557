// Finding the caller a refusal, private-line or discipline command names.
#include "private/user_ref.h"

#include "core/lookup.h"
#include "host/host.h"
#include "private/private_msgs.h"

char* reference_text(int word_len) {
    rstrin();
    return margc == 1 ? margv[0] + word_len : margv[1];
}

int find_visible_user(char* text, char** rest) {
    int line = -1;
    int result = 0;
    char* after = lookup_user(text, &line, &result);
    if (result == 1) {
        if (rest != nullptr) *rest = after;
        return line;
    }
    if (result == 0 || result == -1) prfmsg(MSG_NOBODY_IN_CHAT);
    return -1;  // several: the lookup has said how many
}
