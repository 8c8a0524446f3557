// Shared set-up of the channel suite: a host with the module loaded, callers
// of each class entered into chat, and direct views of the module's channel
// table and line flags.
#pragma once

#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// A visible variable of the loaded module.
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

inline channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
inline config_rec& module_config() { return *module_var<config_rec>("config"); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }
inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// Key that makes a normal user in these tests (the default nmlkey is the sysop key).
inline constexpr const char* NORMAL_KEY = "NORMAL";
inline constexpr const char* SYSOP_KEY = "SYSOP";
inline constexpr int DOUBLE_SPACING = 52;  // blank line ahead of a delivered message

class ChannelTest : public ::testing::Test {
protected:
    explicit ChannelTest(int lines = 8) : d(lines) {
        stzcpy(module_config().nmlkey, NORMAL_KEY, sizeof module_config().nmlkey);
    }

    // Enters a caller with these keys and flags; the entry output is cleared.
    int enter(const std::string& userid, std::vector<std::string> keys, uint16_t flags = 0, char sex = 'M') {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        c.user_flags = flags;
        c.sex = sex;
        const int line = d.enter(c);
        d.clear_all();
        return line;
    }
    int normal(const std::string& userid, uint16_t flags = 0) { return enter(userid, {NORMAL_KEY}, flags); }
    int sysop(const std::string& userid, uint16_t flags = 0) { return enter(userid, {SYSOP_KEY}, flags); }
    // A demo user needs a second line to come in after the time notice.
    int demo(const std::string& userid) {
        const int line = enter(userid, {});
        d.type(line, "hello");
        d.clear_all();
        return line;
    }

    // The numbered messages a line got since the last clear, without literal
    // text and without the blank lines of double spacing (message 52).
    std::vector<int> numbered(int line) const {
        std::vector<int> out;
        for (int m : d.messages(line)) {
            if (m >= 0 && m != DOUBLE_SPACING) out.push_back(m);
        }
        return out;
    }
    // Types a line and returns the numbered messages the typist got.
    std::vector<int> say(int line, const std::string& text) {
        d.clear_all();
        d.type(line, text);
        return numbered(line);
    }

    // Argument i of the last message msgno line got ("<none>" when it got none).
    std::string arg(int line, int msgno, std::size_t i) const {
        const murm::host::TraceEntry* e = d.last(line, msgno);
        if (e == nullptr) return "<none>";
        return i < e->args.size() ? e->args[i] : "<missing>";
    }

    // A named permanent channel in a free slot 1..19.
    void make_permanent(int slot, const char* name, const char* key = "") {
        channel_rec& ch = channels()[slot];
        std::memset(&ch, 0, sizeof ch);
        stzcpy(ch.name, name, sizeof ch.name);
        stzcpy(ch.topic, "(public)", sizeof ch.topic);
        stzcpy(ch.key, key, sizeof ch.key);
        ch.moderator = -1;
    }

    int place(int line) const { return area(line)->cur_channel; }
    bool watches(int line, int slot) const { return set_has(area(line)->profile.watched_channels, slot); }
    bool invited(int slot, int line) const {
        return (channels()[slot].invited[line >> 5] & (uint32_t{1} << (line & 31))) != 0;
    }

    Driver d;
};

}  // namespace murm::test
