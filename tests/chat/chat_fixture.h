// Shared set-up of the chat suite: a host with the module loaded, callers of
// each class entered through the real entry, and direct views of the
// module-wide state a fixture needs to set up a case.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "frame/module_state.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// A visible symbol of the loaded module.
template <class T>
T* module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return static_cast<T*>(s);
}

// A C-named routine of the loaded module.
template <class Fn>
Fn* module_routine(const char* name) {
    return reinterpret_cast<Fn*>(module_var<void>(name));
}

inline config_rec& module_config() { return *module_var<config_rec>("config"); }
inline uint8_t& module_flags_var() { return *module_var<uint8_t>("module_flags"); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }
inline channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// The stored profile of a user-id; false when there is none.
inline bool stored_profile(const std::string& userid, user_profile* p) {
    auto* read = module_routine<int(const char*, user_profile*)>("read_profile");
    return read != nullptr && read(userid.c_str(), p) == 1;
}

// Keys of the three classes in this suite (the default nmlkey equals the
// sysop key, so the suite gives normal users a key of their own).
inline const std::vector<std::string> DEMO_KEYS = {};
inline const std::vector<std::string> NORMAL_KEYS = {"NORMAL"};
inline const std::vector<std::string> SYSOP_KEYS = {"SYSOP"};

inline constexpr int MSG_DOUBLE_SPACE = 52;  // blank line ahead of a delivered message

class ChatTest : public ::testing::Test {
protected:
    explicit ChatTest(int lines = 8) : d(lines) { use_normal_key(); }

    void use_normal_key() { stzcpy(module_config().nmlkey, "NORMAL", sizeof module_config().nmlkey); }

    static Caller who(const std::string& userid, std::vector<std::string> keys, uint16_t flags = 0) {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        c.user_flags = flags;
        return c;
    }

    // Enters a caller through the real entry (a demo user with his second
    // line); every line's output is cleared afterwards.
    int enter(const std::string& userid, const std::vector<std::string>& keys, uint16_t flags = 0) {
        const int line = d.enter(who(userid, keys, flags));
        if (keys.empty()) d.type(line, "hello");
        EXPECT_TRUE(in_chat(line)) << userid << " did not get into chat";
        d.clear_all();
        return line;
    }
    int demo(const std::string& userid) { return enter(userid, DEMO_KEYS); }
    int normal(const std::string& userid, uint16_t flags = 0) { return enter(userid, NORMAL_KEYS, flags); }
    int sysop(const std::string& userid, uint16_t flags = 0) { return enter(userid, SYSOP_KEYS, flags); }

    bool in_chat(int line) const {
        const user* u = usroff(line);
        return u->module_no == d.module_number() && u->substate >= SS_CHAT;
    }
    bool in_module(int line) const { return usroff(line)->module_no == d.module_number(); }

    // The numbered messages a line got since the last clear, without the
    // blank line (message 52) that double spacing puts ahead of each.
    std::vector<int> numbered(int line) const {
        std::vector<int> out;
        for (int m : d.messages(line)) {
            if (m != MSG_DOUBLE_SPACE) out.push_back(m);
        }
        return out;
    }

    // Clears every line, types a line and returns the typist's numbered messages.
    std::vector<int> say(int line, const std::string& text) {
        d.clear_all();
        d.type(line, text);
        return numbered(line);
    }

    // Arguments of the last message msgno a line got (empty when none).
    std::vector<std::string> args(int line, int msgno) const {
        const host::TraceEntry* e = d.last(line, msgno);
        return e != nullptr ? e->args : std::vector<std::string>{};
    }

    // Every occurrence of msgno a line got, with its arguments.
    std::vector<std::vector<std::string>> all_args(int line, int msgno) const {
        std::vector<std::vector<std::string>> out;
        for (const auto& e : d.trace(line)) {
            if (e.msgno == msgno) out.push_back(e.args);
        }
        return out;
    }

    // Does a sysop's "word" typed alone show its help message? It does only
    // when the command is built into the module.
    bool has_command(int sysop_line, const std::string& word, int help_msg) {
        say(sysop_line, word);
        const bool shown = d.got(sysop_line, help_msg);
        d.clear_all();
        return shown;
    }

    Driver d;
};

}  // namespace murm::test
