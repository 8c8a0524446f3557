// Test support for the suites that run the chat module in the driver.
#include "tests/support/chat_fixture.h"

#include <dlfcn.h>

#include <cstring>
#include <utility>

namespace murm::test {

// Gives the suites typed access to the running module's variables, records and per-line areas, and
// scripts callers through the driver on top of that. A lookup by name starts from the library
// handle found here, goes through dlsym and is cast by the templates in the header. The fixture
// types lines with the driver and reads the answers back from its trace, so the last clear decides
// which messages a check can see. Per-line helpers index straight from the line number, so the
// line must be one the host was started with.
void* loaded_module() {
    // RTLD_NOLOAD yields a handle just when the library is already in the process, so a lookup
    // made too early gives null instead of loading the module here.
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    if (h != nullptr) dlclose(h);  // drop the extra reference; the host keeps its own
    return h;
}

void* find_module_symbol(const char* name) {
    void* h = loaded_module();
    return h != nullptr ? dlsym(h, name) : nullptr;
}

void* module_handle() {
    void* h = loaded_module();
    EXPECT_NE(h, nullptr) << "module not loaded: " << dlerror();
    return h;
}

void* module_address(const char* name) {
    void* h = module_handle();
    // Without a library the null handle skips dlsym, so two failures are recorded: one by
    // module_handle and one below.
    void* s = h != nullptr ? dlsym(h, name) : nullptr;
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return s;
}

config_rec& module_config() { return *module_var<config_rec>("config"); }
uint8_t& module_flags_var() { return *module_var<uint8_t>("module_flags"); }
// The symbol is itself a pointer, so its address is dereferenced once to reach the table. Nothing
// is cached, so each call sees the pointer the module holds at that moment, also after a restart.
uint32_t* module_line_flags() { return *module_var<uint32_t*>("line_flags"); }
uint32_t& line_flags_of(int line) { return module_line_flags()[line]; }
channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
board_rec* boards() { return *module_var<board_rec*>("board_table"); }
host_dfafile* bb_file() { return *module_var<host_dfafile*>("board_file"); }
chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

void placed(int line) { module_routine<void(int)>("note_line")(line); }

bool stored_profile(const std::string& userid, user_profile* p) {
    auto* read = module_routine<int(const char*, user_profile*)>("read_profile");
    // A missing routine has already been recorded as a failure and then reads as no profile, as
    // does a result other than 1.
    return read != nullptr && read(userid.c_str(), p) == 1;
}

std::vector<unsigned char> read_record(host_dfafile* file, const void* key) {
    std::vector<unsigned char> rec;
    dfaSetBlk(file);
    if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL)) {
        const auto* b = static_cast<const unsigned char*>(dfaBuffer());
        // Copied out before the block is reset, with the length the host reports for this read, so
        // the result does not depend on the host's buffer later.
        rec.assign(b, b + dfaLastLen());
    }
    dfaRstBlk();
    return rec;
}

void insert_record(host_dfafile* file, const void* rec, unsigned len) {
    dfaSetBlk(file);
    // EXPECT rather than ASSERT, so that the reset below still runs when the insert fails.
    EXPECT_NE(dfaInsertV(rec, len), 0);
    dfaRstBlk();
}

Caller caller(const std::string& userid, std::vector<std::string> keys, uint16_t flags, char sex) {
    Caller c;
    c.userid = userid;
    c.keys = std::move(keys);
    c.user_flags = flags;
    c.sex = sex;
    return c;
}

channel_rec& open_channel(int slot, const char* name, const char* topic, const char* key) {
    channel_rec& ch = channels()[slot];
    std::memset(&ch, 0, sizeof ch);
    stzcpy(ch.name, name, sizeof ch.name);
    stzcpy(ch.topic, topic, sizeof ch.topic);
    stzcpy(ch.key, key, sizeof ch.key);
    // Has to follow the memset, which leaves 0 here and not the -1 that stands for no moderator.
    ch.moderator = -1;
    return ch;
}

// The driver member is built before the body runs, so the module's configuration is there when the
// key is written into it.
ChatFixture::ChatFixture(int lines) : d(lines) { use_normal_key(); }

void ChatFixture::use_normal_key() { stzcpy(module_config().nmlkey, NORMAL_KEY, sizeof module_config().nmlkey); }

void ChatFixture::restart() {
    d.restart();
    // The key was written to the module's memory without a save, so it is set again after the
    // restart.
    use_normal_key();
}

int ChatFixture::enter(const Caller& caller_in) {
    Caller who = caller_in;
    if (line_by_line_forms) who.ansi = false;
    const int line = d.enter(who);
    if (who.keys.empty()) d.type(line, "hello");
    entered(line, who);
    d.clear_all();
    return line;
}

int ChatFixture::enter(const std::string& userid, std::vector<std::string> keys, uint16_t flags, char sex) {
    return enter(caller(userid, std::move(keys), flags, sex));
}

int ChatFixture::demo(const std::string& userid) { return enter(caller(userid, DEMO_KEYS)); }
int ChatFixture::normal(const std::string& userid, uint16_t flags) { return enter(caller(userid, NORMAL_KEYS, flags)); }
int ChatFixture::sysop(const std::string& userid, uint16_t flags) { return enter(caller(userid, SYSOP_KEYS, flags)); }

void ChatFixture::entered(int, const Caller&) {}

void ChatFixture::expect_in_chat(int line, const std::string& userid) const {
    EXPECT_EQ(usroff(line)->substate, SS_CHAT) << userid << " did not get into chat";
}

bool ChatFixture::in_chat(int line) const {
    const user* u = usroff(line);
    // Substates above SS_CHAT count as chat too, while expect_in_chat accepts SS_CHAT alone. The
    // module number is compared as well, since the substate by itself does not tell whose it is.
    return u->module_no == d.module_number() && u->substate >= SS_CHAT;
}
bool ChatFixture::in_module(int line) const { return usroff(line)->module_no == d.module_number(); }
int ChatFixture::substate(int line) const { return usroff(line)->substate; }
int ChatFixture::place(int line) const { return area(line)->cur_channel; }

std::vector<int> ChatFixture::numbered(int line) const {
    std::vector<int> out;
    for (int m : d.messages(line)) {
        // Order and repeats are kept: 52, 7, 52, 9 comes back as 7, 9.
        if (m != MSG_DOUBLE_SPACE) out.push_back(m);
    }
    return out;
}

std::vector<int> ChatFixture::say(int line, const std::string& text) {
    // Other lines are cleared too, so what they were sent because of this text can be read
    // afterwards. The flood count is left to run on, unlike in say_after_tick.
    d.clear_all();
    d.type(line, text);
    return numbered(line);
}

void ChatFixture::say_after_tick(int line, const std::string& text) {
    d.clear_all();
    area(line)->flood_count = 0;
    d.type(line, text);
}

std::vector<std::string> ChatFixture::args(int line, int msgno) const {
    const host::TraceEntry* e = d.last(line, msgno);
    return e != nullptr ? e->args : std::vector<std::string>{};
}

std::string ChatFixture::arg(int line, int msgno, std::size_t i) const {
    const host::TraceEntry* e = d.last(line, msgno);
    // Separate markers, because args() gives an empty list both for a missing message and for one
    // without arguments.
    if (e == nullptr) return "<none>";
    return i < e->args.size() ? e->args[i] : "<missing>";
}

std::vector<std::vector<std::string>> ChatFixture::all_args(int line, int msgno) const {
    std::vector<std::vector<std::string>> out;
    for (const auto& e : d.trace(line)) {
        if (e.msgno == msgno) out.push_back(e.args);
    }
    return out;
}

std::string ChatFixture::last_text(int line) const {
    const auto& t = d.trace(line);
    return t.empty() ? std::string() : t.back().text;
}

void ChatFixture::fill(int line, const std::string& command, int fields, const std::map<int, std::string>& changes,
                       const std::string& choice) {
    d.type(line, command);
    // Fields count from 0. With 3 fields and changes {1: "Tea"} the lines typed are the command,
    // an empty line, "Tea", an empty line and the choice. Changes for an index outside the range
    // are ignored.
    for (int f = 0; f < fields; ++f) {
        const auto it = changes.find(f);
        d.type(line, it != changes.end() ? it->second : "");
    }
    d.type(line, choice);
}

bool ChatFixture::in_form(int line) const { return usroff(line)->module_no == 0 && d.connected(line); }

std::string ChatFixture::form_answer(int line, const std::string& name) const {
    const char* p = area(line)->form_area;
    const char* end = p + FORM_AREA_SIZE;
    while (p < end && *p != '\0') {
        const std::string e(p);
        if (e.rfind(name + "=", 0) == 0) return e.substr(name.size() + 1);
        p += e.size() + 1;
    }
    return "<none>";
}

}  // namespace murm::test
