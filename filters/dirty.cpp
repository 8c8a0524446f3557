// The dirty-word filter: a caller who says one of the sysop's ten words in
// channel talk is disconnected at once; his departure then carries its own
// notice. Holders of the configured exempting key are never tested (an empty
// key name is held by everybody).
#include "filters/dirty.h"

#include "config/config_rec.h"
#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr int MSG_DIRTY_BYE = 295;  // shown before the line is cut off

}  // namespace

// plain is the talk without colour sequences and unprintable bytes, so a
// colour change inside a word does not hide it. Any case, any position.
int dirty_word_in(const char* plain) {
    if (plain == nullptr) return 0;
    for (const auto& entry : config.dirty_words) {
        char word[DIRTY_WORD_SIZE];
        stzcpy(word, entry, sizeof word);
        if (word[0] != '\0' && samein(word, plain)) return 1;
    }
    return 0;
}

int dirty_word_check(const char* plain) {
    if (plain == nullptr || usrnum < 0 || usrnum >= nterms) return 0;
    if (haskey(config.nd_key)) return 0;
    if (!dirty_word_in(plain)) return 0;
    line_flags[usrnum] |= LF_DIRTY;
    byenow(MSG_DIRTY_BYE);
    return 1;
}
