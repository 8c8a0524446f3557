// Shared set-up of the delivery suite: a host with the module loaded, callers
// entered into chat with chosen preferences, direct views of the module's
// channel table and line flags, and deliver called by name for the kinds no
// command sends yet.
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
#include "core/delivery.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// Message numbers the suite looks for.
constexpr int MSG_INVISIBLE_TALK = 38;
constexpr int MSG_TALK = 39;
constexpr int MSG_WATCHED_TALK = 40;
constexpr int MSG_ADDRESSED = 41;
constexpr int MSG_WATCHED_ADDRESSED = 42;
constexpr int MSG_HOW_TO_ADDRESS = 43;
constexpr int MSG_BLANK = 52;
constexpr int MSG_NOBODY_BY_NAME = 58;
constexpr int MSG_PRIVATE = 59;
constexpr int MSG_SENT = 60;
constexpr int MSG_SENT_AWAY = 61;
constexpr int MSG_SENT_AWAY_TEXT = 62;
constexpr int MSG_NOT_IN_CHAT = 63;
constexpr int MSG_BEEP = 101;
constexpr int MSG_PARTNER_LEFT = 112;
constexpr int MSG_ROOM_TALK = 113;
constexpr int MSG_SQUELCHED = 129;
constexpr int MSG_NEW_MODERATOR = 187;
constexpr int MSG_YOU_MODERATE = 188;
constexpr int MSG_MODERATOR_MOVED = 189;
constexpr int MSG_CHANNEL_CLOSED = 190;
constexpr int MSG_SEVERAL_MATCH = 224;
constexpr int MSG_WATCHED_ACTION = 273;

inline constexpr const char* GREY = "\x1b[0;37m";
inline constexpr const char* NORMAL_KEY = "NORMAL";
inline constexpr const char* SYSOP_KEY = "SYSOP";

// A visible symbol of the loaded module.
template <class T>
T* module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    EXPECT_NE(h, nullptr) << "module not loaded";
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);  // the host keeps its own reference
    EXPECT_NE(s, nullptr) << "module symbol missing: " << name;
    return reinterpret_cast<T*>(s);
}

inline channel_rec* channels() { return *module_var<channel_rec*>("channel_table"); }
inline config_rec& module_config() { return *module_var<config_rec>("config"); }
inline uint32_t& line_flags_of(int line) { return (*module_var<uint32_t*>("line_flags"))[line]; }
inline chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// A field of a packed record by value (gtest binds its arguments to
// references, which a packed field cannot take).
template <class T>
T value_of(T v) {
    return v;
}

using deliver_fn = void(int kind, int sender, int msgno, int decorated, int target, const char* text,
                        const char* extra);

class DeliveryTest : public ::testing::Test {
protected:
    explicit DeliveryTest(int lines = 12) : d(lines) {
        stzcpy(module_config().nmlkey, NORMAL_KEY, sizeof module_config().nmlkey);
    }

    // Enters a caller and gives him exactly these preferences; output cleared.
    int enter(const std::string& userid, uint16_t prefs = 0, std::vector<std::string> keys = {NORMAL_KEY},
              uint16_t user_flags = 0) {
        Caller c;
        c.userid = userid;
        c.keys = std::move(keys);
        c.user_flags = user_flags;
        const int line = d.enter(c);
        EXPECT_EQ(usroff(line)->substate, SS_CHAT) << userid << " did not get into chat";
        area(line)->profile.prefs = prefs;
        // A prompt of his own, so a re-drawn prompt shows whose it is.
        stzcpy(area(line)->profile.prompt, (userid + "> ").c_str(), sizeof area(line)->profile.prompt);
        d.clear_all();
        return line;
    }
    int sysop(const std::string& userid, uint16_t prefs = 0, uint16_t user_flags = 0) {
        return enter(userid, prefs, {SYSOP_KEY}, user_flags);
    }

    // Types a line with every trace cleared first. The flood counter starts
    // from 0 each time, as after a tick, so a table of lines is not cut off
    // by the flood limit.
    void say(int line, const std::string& text) {
        d.clear_all();
        area(line)->flood_count = 0;
        d.type(line, text);
    }

    // The numbered messages a line got since the last clear.
    std::vector<int> numbered(int line) const {
        std::vector<int> out;
        for (int m : d.messages(line)) {
            if (m >= 0) out.push_back(m);
        }
        return out;
    }

    // Arguments of the last message msgno the line got (empty when none).
    std::vector<std::string> args(int line, int msgno) const {
        const murm::host::TraceEntry* e = d.last(line, msgno);
        return e != nullptr ? e->args : std::vector<std::string>{};
    }
    std::string arg(int line, int msgno, std::size_t i) const {
        const std::vector<std::string> a = args(line, msgno);
        return i < a.size() ? a[i] : "<none>";
    }

    // The literal text sent to the line after the last copy of msgno: the
    // grey reset and the prompt of a re-drawn prompt, or "" for none.
    std::string after(int line, int msgno) const {
        const auto& t = d.trace(line);
        std::string tail;
        for (auto it = t.rbegin(); it != t.rend(); ++it) {
            if (it->msgno == msgno) return tail;
            if (it->msgno < 0) tail = it->text + tail;
            else tail.clear();
        }
        return "<none>";
    }

    // Calls deliver in the module for a sender, as a command of his would.
    void deliver(int kind, int sender, int msgno, int decorated, int target, const char* text,
                 const char* extra = nullptr) {
        d.clear_all();
        curusr(sender);
        setmbk(*module_var<host_msgfile*>("msg_file"));
        module_var<deliver_fn>("deliver")(kind, sender, msgno, decorated, target, text, extra);
        d.settle();
    }

    // A named permanent channel in slot 1..19.
    void make_channel(int slot, const char* name) {
        channel_rec& ch = channels()[slot];
        std::memset(&ch, 0, sizeof ch);
        stzcpy(ch.name, name, sizeof ch.name);
        ch.moderator = -1;
    }
    void put(int line, int place) { area(line)->cur_channel = static_cast<int16_t>(place); }
    // Gives a line a handle (with colours) and its plain form.
    void name(int line, const char* handle, const char* plain) {
        stzcpy(area(line)->profile.handle, handle, sizeof area(line)->profile.handle);
        stzcpy(area(line)->plain_handle, plain, sizeof area(line)->plain_handle);
    }

    Driver d;
};

}  // namespace murm::test
