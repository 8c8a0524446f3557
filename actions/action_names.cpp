// The sorted table of action names: the only index the talk path consults
// before it reads an action record.
#include "actions/action_names.h"

#include <algorithm>
#include <cstring>

#include "actions/action_rec.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Names occupy slots 0 to 254 at most, so a swap through slot 256 cannot overwrite one.
constexpr int SORT_SCRATCH = ACTION_NAME_SLOTS - 1;  // slot 256

void put_name(int slot, const char* name) { stzcpy(action_names[slot], name, ACTION_NAME_SIZE); }

int slot_of(const char* name) {
    for (int i = 0; i < action_count; ++i) {
        if (sameas(action_names[i], name)) return i;
    }
    return -1;
}

}  // namespace

void load_action_names(void) {
    action_count = 0;
    dfaSetBlk(action_file);
    for (int ok = dfaStepLock(nullptr, DFA_STEP_FIRST); ok && action_count < ACTION_MAX_COUNT;
         ok = dfaStepLock(nullptr, DFA_STEP_NEXT)) {
        char name[ACTION_NAME_SIZE] = {};
        // The name is the record's first field. Copying one byte less than the zeroed buffer holds
        // keeps the text terminated, even for a short record.
        std::memcpy(name, dfaBuffer(), std::min<unsigned>(dfaLastLen(), ACTION_NAME_SIZE - 1));
        put_name(action_count, name);
        ++action_count;
    }
    dfaRstBlk();
    if (action_count > 0) sort_action_names();
}

void sort_action_names(void) {
    for (int i = 0; i + 1 < action_count; ++i) {
        for (int j = i + 1; j < action_count; ++j) {
            // find_action relies on this order to skip and stop by first letter.
            if (std::strcmp(action_names[i], action_names[j]) > 0) {
                std::memcpy(action_names[SORT_SCRATCH], action_names[i], ACTION_NAME_SIZE);
                std::memcpy(action_names[i], action_names[j], ACTION_NAME_SIZE);
                std::memcpy(action_names[j], action_names[SORT_SCRATCH], ACTION_NAME_SIZE);
            }
        }
    }
}

void list_actions(void) {
    prfmsg(MSG_ACTION_LIST_HEAD);
    for (int i = 0; i < action_count; ++i) {
        prfmsg(MSG_ACTION_LIST_NAME, action_names[i]);
        if ((i + 1) % ACTION_LIST_PER_LINE == 0) prf("\n");
    }
    prfmsg(MSG_ACTION_LIST_FOOT);
}

int find_action(const char* word) {
    // Names are lower case: letters compare with bit 0x20 set.
    const char c = static_cast<char>(word[0] | 0x20);
    int i = 0;
    while (i < action_count && action_names[i][0] < c) ++i;
    // For "hug" the scan starts at the first name in h and ends at the first name past h, so an
    // unsorted table would hide names.
    for (; i < action_count && action_names[i][0] == c; ++i) {
        if (sameas(word, action_names[i])) return i;
    }
    return -1;
}

int add_action_name(const char* name) {
    // A 256th name would wrap the 8-bit count to 0.
    if (action_count >= ACTION_MAX_COUNT) return 0;
    put_name(action_count, name);
    ++action_count;
    sort_action_names();
    return 1;
}

// An unknown old name changes nothing and the new one is not added, so store_renamed looks the old
// name up first.
void rename_action_name(const char* old_name, const char* new_name) {
    const int i = slot_of(old_name);
    if (i < 0) return;
    put_name(i, new_name);
    sort_action_names();
}

void remove_action_name(const char* name) {
    const int i = slot_of(name);
    if (i < 0) return;
    put_name(i, ACTION_REMOVED);
    // The sort must run while the count still includes the marker: with three names, removing slot
    // 0 moves the marker to slot 2, and the decrement then drops it.
    sort_action_names();
    --action_count;
}
