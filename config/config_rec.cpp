// Reading, defaulting and storing the sysop configuration record in the
// host's generic database.
#include <cstring>

#include "config/config_rec.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

// Bytes of the database key at the head of the record: userid + modname.
constexpr std::size_t CONFIG_KEY_BYTES = offsetof(config_rec, reserved1);

template <std::size_t N>
void terminate(char (&field)[N]) {
    field[N - 1] = '\0';
}

// A stored record is used as it stands, but every text must end in its field.
void terminate_texts(config_rec* rec) {
    terminate(rec->userid);
    terminate(rec->modname);
    terminate(rec->syskey);
    terminate(rec->nmlkey);
    terminate(rec->idtkey);
    terminate(rec->glocmd);
    terminate(rec->chxcmd);
    terminate(rec->guycmd);
    terminate(rec->def_entcmd);
    terminate(rec->def_hello);
    terminate(rec->def_byebye);
    terminate(rec->def_prompt);
    terminate(rec->nd_key);
    for (auto& word : rec->dirty_words) terminate(word);
    terminate(rec->gakey);
}

void set_key(config_rec* rec) {
    stzcpy(rec->userid, CONFIG_USERID, sizeof rec->userid);
    stzcpy(rec->modname, CONFIG_MODNAME, sizeof rec->modname);
}

}  // namespace

void config_defaults(config_rec* rec) {
    std::memset(rec, 0, sizeof *rec);
    set_key(rec);
    rec->flags = CFG_DEFAULT_FLAGS;
    stzcpy(rec->syskey, "SYSOP", sizeof rec->syskey);
    stzcpy(rec->nmlkey, "SYSOP", sizeof rec->nmlkey);
    stzcpy(rec->idtkey, "IDIOT", sizeof rec->idtkey);
    stzcpy(rec->glocmd, "/murm", sizeof rec->glocmd);
    const char left[3] = {'(', '[', '<'};
    const char right[3] = {')', ']', '>'};
    const uint8_t carets[3] = {3, 5, 100};
    const uint8_t floods[3] = {3, 5, 255};
    std::memcpy(rec->left_bracket, left, sizeof left);
    std::memcpy(rec->right_bracket, right, sizeof right);
    std::memcpy(rec->caret_limit, carets, sizeof carets);
    std::memcpy(rec->flood_limit, floods, sizeof floods);
    rec->dmotim = CFG_DEFAULT_DMOTIM;
    stzcpy(rec->chxcmd, "/chix", sizeof rec->chxcmd);
    stzcpy(rec->guycmd, "/guyz", sizeof rec->guycmd);
    stzcpy(rec->def_entcmd, "/ss", sizeof rec->def_entcmd);
    stzcpy(rec->def_hello, "Hello everyone!", sizeof rec->def_hello);
    stzcpy(rec->def_byebye, "Seeya some other time!", sizeof rec->def_byebye);
    rec->def_lgnchn = 0;
    rec->def_prefs = CFG_DEFAULT_PREFS;
    std::memcpy(rec->def_colors, CFG_DEFAULT_COLORS, sizeof rec->def_colors);
    stzcpy(rec->gakey, "NORMAL", sizeof rec->gakey);
}

int config_load(void) {
    dfaSetBlk(genbb);
    std::memset(&config, 0, sizeof config);
    set_key(&config);
    char key[CONFIG_KEY_BYTES];
    std::memcpy(key, &config, sizeof key);
    // Read through the file's own buffer: a stored record longer than ours
    // must not run past config.
    int found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL);
    if (found) {
        const unsigned len = dfaLastLen() < CONFIG_REC_SIZE ? dfaLastLen() : CONFIG_REC_SIZE;
        std::memcpy(&config, dfaBuffer(), len);
        terminate_texts(&config);
    } else {
        // A record the read could not reach is not there to be replaced: the
        // insert fails then too, and the stored record stays as it is.
        config_defaults(&config);
        if (!dfaInsertV(&config, CONFIG_REC_SIZE)) {
            shocst("Murmelan: Configuration not stored", "the defaults are in use for this run");
        }
    }
    dfaRstBlk();
    return found ? 1 : 0;
}

int config_save(void) {
    dfaSetBlk(genbb);
    // Read into the scratch area so that the record in memory stays as it is.
    const int found = dfaAcqLock(vdatmp, &config, 0, DFA_GET_EQUAL);
    const int written = found && dfaUpdateV(&config, CONFIG_REC_SIZE);
    dfaRstBlk();
    if (!found) return 0;
    if (!written) {
        shocst("Murmelan: Configuration not stored", "the changes are in effect until the host stops");
        return -1;
    }
    return 1;
}
