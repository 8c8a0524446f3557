// The channel table: the permanent channels' records in MURMBB.DAT, access
// to a channel, membership, and moving a line from one place to another
// (handing on a temporary channel's moderation, closing it when it empties,
// ending a private line).
#include "channels/channel_table.h"

#include <algorithm>
#include <cstring>

#include "channels/channel_rec.h"
#include "core/chat_area.h"
#include "core/delivery.h"
#include "core/members.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "private/private_line.h"

namespace {

constexpr int MSG_NO_SUCH_CHANNEL = 69;   // no such channel
constexpr int MSG_PARTNER_LEFT = 112;     // (name) left the private line
constexpr int MSG_LACKS_KEY = 147;        // the channel needs a key the caller lacks
constexpr int MSG_NOT_INVITED = 148;      // a temporary channel that has not invited him
constexpr int MSG_NEW_MODERATOR = 187;    // to the members: (handle) now moderates
constexpr int MSG_YOU_MODERATE = 188;     // to the new moderator
constexpr int MSG_MODERATOR_MOVED = 189;  // to the leaving moderator: (name) now moderates
constexpr int MSG_CHANNEL_CLOSED = 190;   // to the leaving moderator: the channel closed

constexpr int LAST_PERMANENT_CHANNEL = FIRST_TEMP_CHANNEL - 1;
constexpr unsigned CHANNEL_RECORD_LENGTH = CHANNEL_KEY_SIZE + sizeof(channel_rec);

// Defaults of a permanent slot without a record; slots 1..19 stay free.
struct channel_default {
    int slot;
    const char* name;
    const char* topic;
};
const channel_default CHANNEL_DEFAULTS[] = {
    {MAIN_CHANNEL, "Main", "Main Teleconference Area"},
    {JAIL_CHANNEL, "Jail", "Rotten Infested Jail Cell"},
};
constexpr const char* DEFAULT_TOPIC = "(public)";

// The record key of permanent slot n: one letter 'a' + n, zero-padded.
void channel_key(int slot, char (&key)[CHANNEL_KEY_SIZE]) {
    std::memset(key, 0, sizeof key);
    key[0] = static_cast<char>('a' + slot);
}

// Bit n of the channel's invited set (line n mod 32 of word n div 32).
bool is_invited(const channel_rec& c, int line) {
    return line >= 0 && line < 256 && (c.invited[line >> 5] & (uint32_t{1} << (line & 31))) != 0;
}

bool valid_slot(int slot) { return slot >= 0 && slot < CHANNEL_SLOTS; }
bool is_temporary(int slot) { return slot >= FIRST_TEMP_CHANNEL && slot < CHANNEL_SLOTS; }

// Every text field of a record read from the file ends inside its field.
void terminate_fields(channel_rec* c) {
    c->name[sizeof c->name - 1] = '\0';
    c->topic[sizeof c->topic - 1] = '\0';
    c->key[sizeof c->key - 1] = '\0';
}

void set_defaults(int slot) {
    channel_rec* c = &channel_table[slot];
    stzcpy(c->topic, DEFAULT_TOPIC, sizeof c->topic);
    c->moderator = -1;
    for (const channel_default& d : CHANNEL_DEFAULTS) {
        if (d.slot != slot) continue;
        stzcpy(c->name, d.name, sizeof c->name);
        stzcpy(c->topic, d.topic, sizeof c->topic);
    }
    if (slot == JAIL_CHANNEL) stzcpy(c->key, config.syskey, sizeof c->key);
}

// The first line other than `leaving` at the chat prompt in the slot, -1 none.
int first_other_member(int slot, int leaving) {
    for (int i = 0; i < nterms; ++i) {
        if (i != leaving && in_chat(i) && chat_area_of(i)->cur_channel == slot) return i;
    }
    return -1;
}

// The line's private line ends: both leave live mode, the partner is told
// and stays alone in his own room.
void end_private_line(int line, chat_area* a) {
    const int partner = a->line_partner;
    a->line_partner = -1;
    if (partner >= nterms) return;
    end_live_line(line);
    end_live_line(partner);
    notify_user(MSG_PARTNER_LEFT, partner, shown_name(partner, line));
    chat_area* p = chat_area_of(partner);
    p->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + partner);
    note_place(partner);
    p->line_partner = -1;
}

// The moderator of a temporary channel left it: the lowest other member at
// the chat prompt takes over, or the channel closes.
void hand_on_moderation(int line, int old) {
    const int next = first_other_member(old, line);
    if (next < 0) {
        close_channel(old);
        notify_user(MSG_CHANNEL_CLOSED, line);
        return;
    }
    channel_table[old].moderator = static_cast<int16_t>(next);
    notify_channel(old, MSG_NEW_MODERATOR, next, chat_area_of(next)->profile.handle);
    notify_user(MSG_YOU_MODERATE, next);
    notify_user(MSG_MODERATOR_MOVED, line, shown_name(line, next));
}

}  // namespace

void load_channels(void) {
    shocst("Murmelan: Installing Channels", MURM_AUDIT_DETAIL);
    dfaSetBlk(board_file);
    for (int n = 0; n <= LAST_PERMANENT_CHANNEL; ++n) {
        char key[CHANNEL_KEY_SIZE];
        channel_key(n, key);
        if (board_file != nullptr && dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) {
            // A record shorter than a channel leaves the missing bytes zero.
            const unsigned len = dfaLastLen();
            const unsigned have = len > CHANNEL_KEY_SIZE ? len - CHANNEL_KEY_SIZE : 0;
            std::memset(&channel_table[n], 0, sizeof(channel_rec));
            std::memcpy(&channel_table[n], static_cast<const char*>(dfaBuffer()) + CHANNEL_KEY_SIZE,
                        std::min<unsigned>(have, sizeof(channel_rec)));
            terminate_fields(&channel_table[n]);
        } else {
            set_defaults(n);
        }
    }
    // MURMBB.DAT stays selected for the boards that are loaded next.
}

void save_channels(void) {
    shocst("Murmelan: Saving channels", MURM_AUDIT_DETAIL);
    if (board_file == nullptr) return;  // not open: start-up has said so
    dfaSetBlk(board_file);
    for (int n = 0; n <= LAST_PERMANENT_CHANNEL; ++n) {
        if (channel_table[n].name[0] == '\0') continue;
        char* buf = static_cast<char*>(dfaBuffer());
        char key[CHANNEL_KEY_SIZE];
        channel_key(n, key);
        std::memcpy(buf, key, sizeof key);
        if (dfaAcqLock(buf, key, 0, DFA_GET_EQUAL)) {
            std::memcpy(buf + CHANNEL_KEY_SIZE, &channel_table[n], sizeof(channel_rec));
            dfaUpdateV(buf, std::max(dfaLastLen(), CHANNEL_RECORD_LENGTH));
        } else {
            // A new record carries only its key and the channel.
            std::memset(buf, 0, CHANNEL_RECORD_LENGTH);
            std::memcpy(buf, key, sizeof key);
            std::memcpy(buf + CHANNEL_KEY_SIZE, &channel_table[n], sizeof(channel_rec));
            dfaInsertV(buf, CHANNEL_RECORD_LENGTH);
        }
    }
    dfaRstBlk();
}

int check_channel_access(int16_t* ref, int verbose) {
    if (*ref == -1) {
        // The typed word; a line without one names no channel (an empty
        // prefix would match every slot).
        const char* word = margc > 1 ? margv[1] : "";
        int found = -1;
        for (int n = 0; n < CHANNEL_SLOTS && word[0] != '\0'; ++n) {
            if (channel_table[n].name[0] != '\0' && sameto(word, channel_table[n].name)) {
                found = n;
                break;
            }
        }
        if (found < 0) {
            if (verbose) prfmsg(MSG_NO_SUCH_CHANNEL);
            return 0;
        }
        *ref = static_cast<int16_t>(found);
    } else if (!valid_slot(*ref) || channel_table[*ref].name[0] == '\0') {
        if (verbose) prfmsg(MSG_NO_SUCH_CHANNEL);
        return 0;
    }
    const channel_rec& c = channel_table[*ref];
    if (current_area()->user_class == UC_SYSOP) return 1;
    if (!haskey(c.key)) {
        if (verbose) prfmsg(MSG_LACKS_KEY);
        return 0;
    }
    if (*ref <= LAST_PERMANENT_CHANNEL || is_invited(c, usrnum)) return 1;
    if (verbose) prfmsg(MSG_NOT_INVITED);
    return 0;
}

uint8_t count_members(int slot) {
    uint8_t n = 0;
    for (int i = 0; i < nterms; ++i) {
        // Held at 255: with every one of 256 lines in the channel the count
        // would otherwise wrap round to 0, "no members".
        if (in_chat_or_live(i) && chat_area_of(i)->cur_channel == slot && n < UINT8_MAX) ++n;
    }
    return n;
}

bool held_by_another_line(int slot) {
    for (int i = 0; i < nterms; ++i) {
        if (i != usrnum && chat_area_of(i)->cur_channel == slot) return true;
    }
    return false;
}

void move_to_channel(int line, int place) {
    if (line < 0 || line >= nterms) return;
    chat_area* a = chat_area_of(line);
    const int old = a->cur_channel;
    a->cur_channel = static_cast<int16_t>(place);
    note_place(line);
    if (a->line_partner >= 0) {
        end_private_line(line, a);
        return;
    }
    // A line that stays where it is leaves nothing behind; handing on (or
    // closing) a channel it is still in would leave it unmoderated or free.
    if (place != old && is_temporary(old) && channel_table[old].moderator == line) {
        hand_on_moderation(line, old);
    }
}

void close_channel(int slot) {
    if (!valid_slot(slot)) return;
    channel_table[slot].name[0] = '\0';
    for (int i = 0; i < nterms; ++i) set_remove(chat_area_of(i)->profile.watched_channels, slot);
}
