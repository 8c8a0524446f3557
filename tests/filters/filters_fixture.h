// Shared set-up of the word-filter suite: a host whose data directory holds
// the translation table of the test (start-up reads it), callers in chat, a
// channel of a chosen name, and the talk each listener receives.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

constexpr int MSG_TALK = 39;        // (prefix, bracket, name, bracket, text, extra)
constexpr int MSG_ADDRESSED = 41;   // (prefix, bracket, name, bracket, addressee, text)
constexpr int MSG_PRIVATE = 59;     // (prefix, bracket, name, bracket, text, extra)
constexpr int MSG_ROOM_TALK = 113;  // (name, text, extra)
constexpr int MSG_DEPARTURE = 54;   // (prefix, bracket, name, bracket, byebye)
constexpr int MSG_DIRTY_NOTICE = 294;
constexpr int MSG_DIRTY_BYE = 295;
constexpr int XLT_CHANNEL_SLOT = 3;

inline constexpr const char* XLT_NAME = "MURMELAN.XLT";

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

inline config_rec& module_config() { return *module_var<config_rec>("config"); }
inline channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }
inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }
// The translation table in memory: 300 entries of 70 bytes.
inline const char* xlt_entry(int i) { return (*module_var<char (*)[70]>("xlt_lines"))[i]; }
// The loader runs again, as "/xltfile" has it do (C++ name of the hook).
inline void reload_xlt() { reinterpret_cast<void (*)()>(module_var<void>("_Z8xlt_loadv"))(); }

class FilterTest : public ::testing::Test {
protected:
    FilterTest() : d(6) { use_normal_key(); }

    void use_normal_key() { stzcpy(module_config().nmlkey, "NORMAL", sizeof module_config().nmlkey); }

    // Writes the translation table into the data directory, byte for byte.
    void write_table(const std::string& content) {
        std::ofstream f(d.data_dir() + "/" + XLT_NAME, std::ios::binary | std::ios::trunc);
        f << content;
    }
    // Writes the table and starts the host again, so start-up loads it.
    void start_with_table(const std::string& content) {
        write_table(content);
        d.restart();
        use_normal_key();
    }

    int enter(const std::string& userid, std::vector<std::string> keys = {"NORMAL"}) {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        const int line = d.enter(c);
        EXPECT_EQ(usroff(line)->substate, SS_CHAT) << userid << " did not get into chat";
        area(line)->profile.prefs |= PREF_LONLOF;
        d.clear_all();
        return line;
    }

    // Names a permanent slot and puts the lines in it.
    void meet_in(const char* channel_name, std::initializer_list<int> lines) {
        channel_rec& ch = channels()[XLT_CHANNEL_SLOT];
        std::memset(&ch, 0, sizeof ch);
        stzcpy(ch.name, channel_name, sizeof ch.name);
        ch.moderator = -1;
        for (int line : lines) area(line)->cur_channel = XLT_CHANNEL_SLOT;
    }

    // A line typed with every trace cleared first and the flood counter at 0.
    void say(int line, const std::string& text) {
        d.clear_all();
        area(line)->flood_count = 0;
        d.type(line, text);
    }

    // Argument i of the last message msgno the line got, "<none>" without one.
    std::string arg(int line, int msgno, std::size_t i) const {
        const murm::host::TraceEntry* e = d.last(line, msgno);
        return e != nullptr && i < e->args.size() ? e->args[i] : "<none>";
    }
    std::string heard(int line) const { return arg(line, MSG_TALK, 4); }

    Driver d;
};

}  // namespace murm::test
