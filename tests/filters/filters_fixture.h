// Shared set-up of the word-filter suite: the common chat fixture on a host
// whose data directory holds the translation table of the test (start-up
// reads it), callers in chat, a channel of a chosen name, and the talk each
// listener receives.
#pragma once

#include <fstream>
#include <initializer_list>
#include <string>

#include "tests/support/chat_fixture.h"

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

// The translation table in memory: 300 entries of 70 bytes.
inline const char* xlt_entry(int i) { return (*module_var<char (*)[70]>("xlt_lines"))[i]; }
// The loader runs again, as "/xltfile" has it do (C++ name of the loader).
inline void reload_xlt() { module_routine<void()>("_Z8xlt_loadv")(); }

class FilterTest : public ChatFixture {
protected:
    FilterTest() : ChatFixture(6) {}

    // Writes the translation table into the data directory, byte for byte.
    void write_table(const std::string& content) {
        std::ofstream f(d.data_dir() + "/" + XLT_NAME, std::ios::binary | std::ios::trunc);
        f << content;
    }
    // Writes the table and starts the host again, so start-up loads it.
    void start_with_table(const std::string& content) {
        write_table(content);
        restart();
    }

    // Callers get into chat and take notices of arrivals and departures.
    void entered(int line, const Caller& who) override {
        expect_in_chat(line, who.userid);
        area(line)->profile.prefs |= PREF_LONLOF;
    }

    // Names a permanent slot and puts the lines in it.
    void meet_in(const char* channel_name, std::initializer_list<int> lines) {
        open_channel(XLT_CHANNEL_SLOT, channel_name);
        for (int line : lines) {
            area(line)->cur_channel = XLT_CHANNEL_SLOT;
            placed(line);
        }
    }

    void say(int line, const std::string& text) { say_after_tick(line, text); }

    std::string heard(int line) const { return arg(line, MSG_TALK, 4); }
};

}  // namespace murm::test
