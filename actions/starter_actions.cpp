// Starter actions: when MURMACT.DAT holds no action at all, the actions of
// the plain-text file MURMELAN.ACT (shipped with the module, or a sysop's
// copy in the data directory) are stored, so that a new board has actions on
// its first night. Each action is a block of "word: text" lines:
//   action: hug
//   key:                      (optional: the key needed to use it)
//   targ:   %f hugs %t.       (with a target: seen by the target and the channel)
//   resp:   You hug %t.       (with a target: seen by the actor)
//   targno: %f hugs everyone. (without a target: seen by the channel)
//   respno: You hug everyone. (without a target: seen by the actor)
// Lines starting with '#' and blank lines are skipped. A faulty action is
// reported in the audit trail with its line and left out.
#include <cctype>
#include <cstring>
#include <string>

#include "actions/action_rec.h"
#include "actions/starter_actions.h"
#include "frame/module_state.h"
#include "host/host.h"

namespace {

constexpr const char* STARTER_FILE = "MURMELAN.ACT";
constexpr const char* CAPTION = "Murmelan: Starter Actions";
constexpr int LINE_ROOM = 512;
constexpr std::size_t NAME_MIN = 3;
constexpr std::size_t NAME_MAX = sizeof(action_rec::name) - 2;  // 7 characters, as the editor stores them

std::string trimmed(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

bool has_target_code(const std::string& text) {
    for (const char* code : {"%t", "%h", "%e"})
        if (samein(code, text.c_str())) return true;
    return false;
}

// One action being read: its fields and the line it began on.
struct pending {
    int line = 0;
    std::string name, key, targ, resp, targno, respno;
    bool open = false;
};

bool action_stored(const char* name) {
    char key[sizeof(action_rec::name)] = {};
    stzcpy(key, name, sizeof key);
    return dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1;
}

// The pending action checked and stored; false (audited) when it is faulty.
bool store(const pending& p) {
    const auto fault = [&p](const char* why) {
        shocst(CAPTION, "%s line %d (%s): %s; left out", STARTER_FILE, p.line, p.name.c_str(), why);
        return false;
    };
    if (p.name.size() < NAME_MIN || p.name.size() > NAME_MAX) return fault("the word has 3 to 7 characters");
    for (char c : p.name)
        if (std::isspace(static_cast<unsigned char>(c))) return fault("the word has no blanks");
    if (p.key.size() >= sizeof(action_rec::key)) return fault("the key is too long");
    for (const std::string* t : {&p.targ, &p.resp, &p.targno, &p.respno}) {
        if (t->empty()) return fault("every one of targ, resp, targno and respno is needed");
        if (t->size() >= ACTION_TEXT_SIZE) return fault("a text has at most 75 characters");
    }
    if (has_target_code(p.targno) || has_target_code(p.respno)) return fault("a text without a target names one");
    action_rec rec{};
    stzcpy(rec.name, p.name.c_str(), sizeof rec.name);
    for (char* c = rec.name; *c != '\0'; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    stzcpy(rec.key, p.key.c_str(), sizeof rec.key);
    for (char* c = rec.key; *c != '\0'; ++c) *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    stzcpy(rec.targ, p.targ.c_str(), sizeof rec.targ);
    stzcpy(rec.resp, p.resp.c_str(), sizeof rec.resp);
    stzcpy(rec.targno, p.targno.c_str(), sizeof rec.targno);
    stzcpy(rec.respno, p.respno.c_str(), sizeof rec.respno);
    if (action_stored(rec.name)) return fault("the word is there twice");
    if (!dfaInsertV(&rec, sizeof rec)) return fault("the action file did not take it");
    return true;
}

}  // namespace

void install_starter_actions(void) {
    dfaSetBlk(action_file);
    const bool empty = dfaStepLock(nullptr, DFA_STEP_FIRST) == 0;
    if (!empty) {
        dfaRstBlk();
        return;
    }
    host_textfile* file = txtopn(STARTER_FILE);
    if (file == nullptr) {
        dfaRstBlk();
        shocst(CAPTION, "no action is stored and there is no %s to start from", STARTER_FILE);
        return;
    }
    int stored = 0, number = 0;
    pending p;
    char buf[LINE_ROOM];
    std::string text;
    bool more = true;
    while (more) {
        text.clear();
        // A whole line, however many reads it takes.
        while ((more = txtgets(file, buf, sizeof buf) != 0)) {
            text += buf;
            if (!text.empty() && text.back() == '\n') break;
        }
        if (!more && text.empty()) break;
        ++number;
        const std::string line = trimmed(text);
        if (line.empty() || line[0] == '#') continue;
        const std::size_t colon = line.find(':');
        const std::string word = colon == std::string::npos ? line : trimmed(line.substr(0, colon));
        const std::string value = colon == std::string::npos ? "" : trimmed(line.substr(colon + 1));
        if (sameas(word.c_str(), "action")) {
            if (p.open && store(p)) ++stored;
            p = pending{};
            p.open = true;
            p.line = number;
            p.name = value;
            continue;
        }
        std::string* field = nullptr;
        if (sameas(word.c_str(), "key")) field = &p.key;
        else if (sameas(word.c_str(), "targ")) field = &p.targ;
        else if (sameas(word.c_str(), "resp")) field = &p.resp;
        else if (sameas(word.c_str(), "targno")) field = &p.targno;
        else if (sameas(word.c_str(), "respno")) field = &p.respno;
        if (field == nullptr || !p.open) {
            shocst(CAPTION, "%s line %d: \"%s\" is not a line of an action; skipped", STARTER_FILE, number, word.c_str());
            continue;
        }
        *field = value;
    }
    if (p.open && store(p)) ++stored;
    txtcls(file);
    dfaRstBlk();
    shocst(CAPTION, "%d actions stored from %s", stored, STARTER_FILE);
}
