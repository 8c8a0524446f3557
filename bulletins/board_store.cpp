// The board table and MURMBB.DAT: loading at start-up, saving and emptying
// at shutdown, board access, read positions, and bulletin records by key.
#include "bulletins/board_store.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "frame/module_state.h"
#include "host/host.h"

namespace {

// The four boards installed when board "A" has no record.
struct default_board {
    const char* name;
    const char* topic;
};
constexpr default_board DEFAULT_BOARDS[] = {
    {"Main", "Anything goes!"},
    {"Comments", "Comments & Suggestions"},
    {"Happy", "Things that make me happy! :)"},
    {"Sad", "Things that make me sad! :("},
};
constexpr int16_t DEFAULT_BOARD_MAX_MSGS = 99;

// Taking the array by reference lets the compiler supply its size N, so this works on true array
// fields and not on plain pointers. The last byte is overwritten whatever it held: a nine-byte
// name keeps at most eight characters.
template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

// Texts of a board read from the file end inside their fields.
void terminate_board(board_rec& b) {
    terminate(b.name);
    terminate(b.topic);
    terminate(b.key);
    terminate(b.moderator);
}

// Slots 0 to 3 become the default boards.
void install_default_boards(void) {
    for (int d = 0; d < static_cast<int>(std::size(DEFAULT_BOARDS)); ++d) {
        board_rec& slot = board_table[d];
        // Clearing first leaves the key and moderator empty and last_msg at 0, whatever the slot
        // held before.
        slot = board_rec{};
        stzcpy(slot.name, DEFAULT_BOARDS[d].name, sizeof slot.name);
        stzcpy(slot.topic, DEFAULT_BOARDS[d].topic, sizeof slot.topic);
        slot.max_msgs = DEFAULT_BOARD_MAX_MSGS;
    }
}

// The one-letter key of a board record.
void board_letter_key(int board, char key[BOARD_KEY_SIZE]) {
    std::memset(key, 0, BOARD_KEY_SIZE);
    key[0] = static_cast<char>('A' + board);
}

// The bulletin number a key of the board's letter carries: the digits after
// the letter (none, for the board record itself, give 0).
int16_t number_in_key(const char* key) {
    int n = 0;
    // "D007" gives 0, 0, then 7. The loop stops at the first byte that is not a digit, so the lone
    // letter of a board record yields 0.
    for (int i = 1; i < BOARD_KEY_SIZE && key[i] >= '0' && key[i] <= '9'; ++i) n = n * 10 + (key[i] - '0');
    return static_cast<int16_t>(std::min(n, BULLETIN_MAX_NUMBER));
}

// Writes slot b into its board record, keeping any further bytes a stored
// record holds; 1 when written.
int store_board(int b) {
    board_record rec{};
    board_letter_key(b, rec.key);
    rec.board = board_table[b];
    if (dfaAcqLock(nullptr, rec.key, 0, DFA_GET_EQUAL)) {
        // The length never shrinks: a longer stored record keeps its tail, and a shorter one grows
        // to the 107 bytes of board_record. Only the 102 bytes after the key are replaced.
        unsigned len = std::max<unsigned>(dfaLastLen(), sizeof rec);
        std::memcpy(static_cast<char*>(dfaBuffer()) + BOARD_KEY_SIZE, &rec.board, sizeof rec.board);
        return dfaUpdateV(dfaBuffer(), len) != 0;
    }
    return dfaInsertV(&rec, sizeof rec) != 0;
}

// Deletes every bulletin of the board, 0 to its highest number.
void empty_board(int b) {
    // The second bound matters because bulletin_key clamps: number 1000 would produce the key of
    // 999 again.
    for (int n = 0; n <= board_table[b].last_msg && n <= BULLETIN_MAX_NUMBER; ++n) {
        char key[BOARD_KEY_SIZE];
        bulletin_key(b, n, key);
        if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) dfaDelete();
    }
    board_table[b].last_msg = 0;
}

}  // namespace

// Board 3 and number 7 give "D007". Values out of range are clamped, not refused, so number 1000
// becomes 999; a caller that must reject them has to test first, as read_bulletin does.
void bulletin_key(int board, int number, char key[BOARD_KEY_SIZE]) {
    board = std::clamp(board, 0, BOARD_SLOTS - 1);
    number = std::clamp(number, 0, BULLETIN_MAX_NUMBER);
    key[0] = static_cast<char>('A' + board);
    key[1] = static_cast<char>('0' + number / 100);
    key[2] = static_cast<char>('0' + number / 10 % 10);
    key[3] = static_cast<char>('0' + number % 10);
    key[4] = '\0';
}

// Finds the last key below the next board's letter, relying on keys sorting by letter and then
// digits. For board 3 it looks below "E": "D042" gives 42, the bare board record "D" gives 0, and
// a key of an earlier letter means that board 3 has no records. The caller must already have made
// board_file current.
int16_t highest_bulletin(int board) {
    char next[BOARD_KEY_SIZE];
    // For board 25 this is the character after 'Z', '[' in ASCII, which serves only as an upper
    // bound.
    board_letter_key(board + 1, next);
    if (!dfaAcqLock(nullptr, next, 0, DFA_GET_LESS)) return 0;
    const char* key = static_cast<const char*>(dfaBuffer());
    if (key[0] != static_cast<char>('A' + board)) return 0;
    return number_in_key(key);
}

void load_boards(void) {
    shocst("Murmelan: Installing /B's", MURM_AUDIT_DETAIL);
    if (board_file == nullptr) {
        // Not open: the boards an empty file would give, without bulletins.
        install_default_boards();
        shocst("Murmelan: /B's not loaded", "MURMBB.DAT is not open: the default boards, without bulletins");
        return;
    }
    dfaSetBlk(board_file);
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        char key[BOARD_KEY_SIZE];
        board_letter_key(b, key);
        if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) {
            board_rec& slot = board_table[b];
            slot = board_rec{};
            const unsigned len = dfaLastLen();
            // The subtraction below is unsigned, so a record no longer than its key would wrap to
            // a huge length without this test. A record shorter than board_rec leaves the
            // remaining fields zero.
            if (len > BOARD_KEY_SIZE) {
                std::memcpy(&slot, static_cast<const char*>(dfaBuffer()) + BOARD_KEY_SIZE,
                            std::min<unsigned>(len - BOARD_KEY_SIZE, sizeof slot));
            }
            terminate_board(slot);
            // A limit left at 0 would make save_and_clean_boards empty the board as soon as it
            // held one bulletin.
            if (slot.max_msgs == 0) slot.max_msgs = DEFAULT_MAX_MSGS;
        } else if (b == 0) {
            // No board "A": the default boards; a default whose own record
            // exists is replaced by it when the loop reaches it.
            install_default_boards();
        }
    }
    shocst("Murmelan: Checking /B pointers", MURM_AUDIT_DETAIL);
    // Replaces the last_msg read from each record with the number found in the keys, so a stale
    // stored value does no harm. It runs after the loop above because that loop overwrites whole
    // slots.
    for (int b = 0; b < BOARD_SLOTS; ++b) board_table[b].last_msg = highest_bulletin(b);
    dfaRstBlk();
}

void save_and_clean_boards(void) {
    shocst("Murmelan: Cleaning Bulletins", MURM_AUDIT_DETAIL);
    if (board_file == nullptr) {
        shocst("Murmelan: /B's not saved", "MURMBB.DAT is not open: no board stored, no bulletin removed");
        return;
    }
    dfaSetBlk(board_file);
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        if (board_table[b].name[0] == '\0') continue;
        if (!store_board(b)) {
            shocst("Murmelan: Board not stored", "shutdown could not store %s as board %d", board_table[b].name, b);
        }
        // Going over the limit removes all the board's bulletins, not just the oldest: with a
        // limit of 99, a highest number of 99 keeps everything and 100 clears the board.
        if (board_table[b].last_msg > board_table[b].max_msgs) empty_board(b);
    }
    dfaRstBlk();
}

// On success *ref holds a valid slot number, with BOARD_BY_NAME replaced by the board found. That
// replacement also happens when the key check then refuses the caller.
int check_board_access(int16_t* ref, int verbose) {
    if (*ref == BOARD_BY_NAME) {
        const char* word = margc > 1 ? margv[1] : "";
        int found = -1;
        for (int b = 0; b < BOARD_SLOTS && found < 0; ++b) {
            // The lowest matching slot wins: with "Main" in slot 0 and "Mail" in slot 5, "mai"
            // selects slot 0.
            if (board_table[b].name[0] != '\0' && sameto(word, board_table[b].name)) found = b;
        }
        if (found < 0) {
            if (verbose) prfmsg(MSG_NO_SUCH_BOARD);
            return 0;
        }
        *ref = static_cast<int16_t>(found);
    } else if (*ref < 0 || *ref >= BOARD_SLOTS || board_table[*ref].name[0] == '\0') {
        if (verbose) prfmsg(MSG_NO_SUCH_BOARD);
        return 0;
    }
    if (current_area()->user_class == UC_SYSOP) return 1;
    if (haskey(board_table[*ref].key)) return 1;
    if (verbose) prfmsg(MSG_BOARD_NOT_ALLOWED);
    return 0;
}

int board_usable(int board) {
    int16_t ref = static_cast<int16_t>(board);
    return check_board_access(&ref, 0);
}

// The stored position is the first unread number: 1 means nothing read, last_msg + 1 everything
// read. If a board was emptied, a position of 58 drops to 1, so that new bulletins count as
// unread. The profile itself is changed through the reference.
int16_t clamp_lastread(chat_area* a, int board) {
    int16_t& e = a->profile.board_lastread[board];
    const int16_t end = static_cast<int16_t>(board_table[board].last_msg + 1);
    if (e > end) e = end;
    return e;
}

int count_unread(void) {
    chat_area* a = current_area();
    int total = 0;
    for (int b = 0; b < BOARD_SLOTS; ++b) {
        if (!board_usable(b)) continue;
        const int16_t e = clamp_lastread(a, b);
        // With last_msg 10 and position 8, bulletins 8, 9 and 10 add 3.
        if (board_table[b].last_msg >= e) total += board_table[b].last_msg - e + 1;
    }
    return total;
}

// An invalid number is corrected in the area itself, not just in the result. The slot may still be
// free; usable_current_board checks that too.
int current_board(chat_area* a) {
    if (a->cur_board < 0 || a->cur_board >= BOARD_SLOTS) a->cur_board = 0;
    return a->cur_board;
}

int usable_current_board(chat_area* a) {
    int16_t ref = static_cast<int16_t>(current_board(a));
    return check_board_access(&ref, 1) ? ref : -1;
}

int read_bulletin(int board, int number, bulletin_rec* rec) {
    // Set before the range test so that every return, found or not, leaves one setting for
    // board_file_done to undo.
    dfaSetBlk(board_file);
    if (number < 1 || number > BULLETIN_MAX_NUMBER) return 0;
    char key[BOARD_KEY_SIZE];
    bulletin_key(board, number, key);
    if (!dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) return 0;
    *rec = bulletin_rec{};
    // Copies no more than the structure holds; a shorter record leaves the rest zero. On a result
    // of 0, *rec is untouched.
    std::memcpy(rec, dfaBuffer(), std::min<unsigned>(dfaLastLen(), sizeof *rec));
    terminate(rec->key);
    terminate(rec->userid);
    terminate(rec->handle);
    terminate(rec->text);
    terminate(rec->reply_to);
    return 1;
}

void board_file_done(void) { dfaRstBlk(); }

void bulletin_number_text(const char* key, char out[BULLETIN_NUMBER_TEXT_SIZE]) {
    // The copy comes first because it brings the board letter, which '#' then replaces: "D007"
    // becomes "#007".
    stzcpy(out, key, BULLETIN_NUMBER_TEXT_SIZE);
    out[0] = '#';
}
