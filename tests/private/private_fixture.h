// Shared set-up of the private-conversation suite: a host with the module
// loaded, callers of each class entered through the real entry, direct views
// of the module-wide state a case needs, and the messages each line got.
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

// Message numbers the suite looks for.
constexpr int MSG_NOT_FOR_DEMO = 50;
constexpr int MSG_NOBODY_BY_NAME = 58;
constexpr int MSG_PRIVATE = 59;
constexpr int MSG_SENT = 60;
constexpr int MSG_SENT_AWAY_TEXT = 62;
constexpr int MSG_NOBODY = 63;
constexpr int MSG_IN_CHANNEL = 66;
constexpr int MSG_NO_SUCH_CHANNEL = 69;
constexpr int MSG_KICKED_NOTICE = 72;
constexpr int MSG_CANNOT_LEAVE = 81;
constexpr int MSG_AWAY = 91;
constexpr int MSG_AWAY_BECAUSE = 92;
constexpr int MSG_AWAY_NOTICE = 93;
constexpr int MSG_WELCOME_BACK = 94;
constexpr int MSG_LINE_ASKED = 103;
constexpr int MSG_YOU_ASKED = 104;
constexpr int MSG_NO_REQUESTS = 105;
constexpr int MSG_LEAVES_FOR_LINE = 108;
constexpr int MSG_OWN_ROOM = 109;
constexpr int MSG_LINE_STARTS = 110;
constexpr int MSG_LINE_MODE = 111;
constexpr int MSG_PARTNER_LEFT = 112;
constexpr int MSG_ROOM_TALK = 113;
constexpr int MSG_SQUELCHED_YOU = 129;
constexpr int MSG_LEAVES = 179;
constexpr int MSG_SEVERAL = 224;

// Colours of a new profile's live line (LT.CYAN for one's own typing,
// LT.GREEN for the partner's).
inline constexpr const char* YOURS_DEFAULT = "\x1b[1;36m";
inline constexpr const char* THEIRS_DEFAULT = "\x1b[1;32m";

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

inline config_rec& module_config() { return *module_var<config_rec>("config"); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }
inline channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// Packed fields are compared through a copy: gtest would bind a reference.
template <class T>
T value(T v) {
    return v;
}

// The stored profile of a user-id; false when there is none.
inline bool stored_profile(const std::string& userid, user_profile* p) {
    auto* read = reinterpret_cast<int (*)(const char*, user_profile*)>(module_var<void>("read_profile"));
    return read != nullptr && read(userid.c_str(), p) == 1;
}

inline const std::vector<std::string> DEMO_KEYS = {};
inline const std::vector<std::string> NORMAL_KEYS = {"NORMAL"};
inline const std::vector<std::string> SYSOP_KEYS = {"SYSOP"};

class PrivateTest : public ::testing::Test {
protected:
    explicit PrivateTest(int lines = 8) : d(lines) {
        // The default normal-user key is the sysop key; this suite gives
        // normal users a key of their own.
        stzcpy(module_config().nmlkey, "NORMAL", sizeof module_config().nmlkey);
    }

    // Enters a caller through the real entry (a demo user with his second
    // line), with the default preferences but double spacing; every line's
    // output is cleared afterwards.
    int enter(const std::string& userid, const std::vector<std::string>& keys, uint16_t flags = 0,
              bool ansi = true) {
        Caller c;
        c.userid = userid;
        c.keys = keys;
        c.user_flags = flags;
        c.ansi = ansi;
        const int line = d.enter(c);
        if (keys.empty()) d.type(line, "hello");
        EXPECT_EQ(usroff(line)->substate, SS_CHAT) << userid << " did not get into chat";
        // Without double spacing the lists of messages a line got stay short.
        area(line)->profile.prefs &= static_cast<uint16_t>(~PREF_DBLSPC);
        d.clear_all();
        return line;
    }
    int demo(const std::string& userid) { return enter(userid, DEMO_KEYS); }
    int normal(const std::string& userid, uint16_t flags = 0) { return enter(userid, NORMAL_KEYS, flags); }
    int sysop(const std::string& userid, uint16_t flags = USR_OPERATOR) { return enter(userid, SYSOP_KEYS, flags); }

    // Clears every line (and the typist's flood count), types a line and
    // returns the typist's numbered messages.
    std::vector<int> say(int line, const std::string& text) {
        d.clear_all();
        area(line)->flood_count = 0;
        d.type(line, text);
        return numbered(line);
    }

    // The numbered messages a line got since the last clear (no literal text).
    std::vector<int> numbered(int line) const {
        std::vector<int> out;
        for (int m : d.messages(line)) {
            if (m >= 0) out.push_back(m);
        }
        return out;
    }

    // Arguments of the last message msgno a line got (empty when none).
    std::vector<std::string> args(int line, int msgno) const {
        const host::TraceEntry* e = d.last(line, msgno);
        return e != nullptr ? e->args : std::vector<std::string>{};
    }
    std::string arg(int line, int msgno, std::size_t i) const {
        const std::vector<std::string> a = args(line, msgno);
        return i < a.size() ? a[i] : "<none>";
    }

    int place(int line) const { return area(line)->cur_channel; }
    int partner(int line) const { return area(line)->line_partner; }
    int substate(int line) const { return usroff(line)->substate; }
    bool in_module(int line) const { return usroff(line)->module_no == d.module_number(); }

    // Two callers in a live private line: a asks, b accepts (so the line is
    // b's: both sit in LIVE_LINE_BASE + b). Output is cleared afterwards.
    void live_line(int a, int b) {
        d.type(a, "/c " + std::string(area(b)->plain_handle));
        d.type(b, "/c " + std::string(area(a)->plain_handle));
        ASSERT_EQ(substate(a), SS_LIVE_LINE);
        ASSERT_EQ(substate(b), SS_LIVE_LINE);
        d.clear_all();
    }

    // A permanent channel in a free slot 1..19.
    void make_channel(int slot, const char* name) {
        channel_rec& ch = channels()[slot];
        std::memset(&ch, 0, sizeof ch);
        stzcpy(ch.name, name, sizeof ch.name);
        stzcpy(ch.topic, "(public)", sizeof ch.topic);
        ch.moderator = -1;
    }

    Driver d;
};

}  // namespace murm::test
