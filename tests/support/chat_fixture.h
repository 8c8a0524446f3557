// Test support shared by the suites that run the chat module in the
// in-process driver: the loaded module's variables and routines reached by
// name, its configuration, line flags, channel and board tables and per-line
// chat areas, raw records through the host's record API, and a base fixture
// that starts a host with the module, enters callers of each class through
// the real entry and takes them through forms.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bulletins/board_rec.h"
#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/driver/driver.h"

namespace murm::test {

// The module library loaded in this process; null when it is not.
void* loaded_module();
// A visible symbol of the loaded module; null when there is none.
void* find_module_symbol(const char* name);
// The module library the driver loaded (already in the process); a failure
// is recorded when it is not.
void* module_handle();
// The address of a visible symbol of the loaded module; a failure is
// recorded when it is missing.
void* module_address(const char* name);

// A visible variable of the loaded module.
template <class T>
T* module_var(const char* name) {
    return reinterpret_cast<T*>(module_address(name));
}

// A C-named routine of the loaded module.
template <class Fn>
Fn* module_routine(const char* name) {
    return reinterpret_cast<Fn*>(module_address(name));
}

config_rec& module_config();
uint8_t& module_flags_var();
uint32_t* module_line_flags();
uint32_t& line_flags_of(int line);
channel_rec* channels();
board_rec* boards();
host_dfafile* bb_file();  // MURMBB.DAT: channel and board records, bulletins
chat_area* area(int line);
// Tells the module that a test wrote the line's place or watched channels
// into his area itself, as the module's own moves and /watch do.
void placed(int line);

// The stored profile of a user-id; false when there is none.
bool stored_profile(const std::string& userid, user_profile* p);

// A record read through the host; empty when there is none.
std::vector<unsigned char> read_record(host_dfafile* file, const void* key);
// Inserts a record through the host (a failure is recorded when it cannot).
void insert_record(host_dfafile* file, const void* rec, unsigned len);

// Packed fields are compared through a copy: gtest would bind a reference,
// which a packed field cannot take.
template <class T>
T value(T v) {
    return v;
}

// Keys of the three classes of caller. The default nmlkey equals the sysop
// key, so the fixtures give normal users a key of their own.
inline constexpr const char* NORMAL_KEY = "NORMAL";
inline constexpr const char* SYSOP_KEY = "SYSOP";
inline const std::vector<std::string> DEMO_KEYS = {};
inline const std::vector<std::string> NORMAL_KEYS = {NORMAL_KEY};
inline const std::vector<std::string> SYSOP_KEYS = {SYSOP_KEY};

inline constexpr int MSG_DOUBLE_SPACE = 52;  // blank line ahead of a delivered message

// Who logs on.
Caller caller(const std::string& userid, std::vector<std::string> keys = NORMAL_KEYS, uint16_t flags = 0,
              char sex = 'M');

// Clears a channel slot and names it, without a moderator.
channel_rec& open_channel(int slot, const char* name, const char* topic = "", const char* key = "");

// A host with the module loaded on `lines` lines, normal users given their
// own key, and callers entered through the real entry.
class ChatFixture : public ::testing::Test {
protected:
    explicit ChatFixture(int lines = 8);

    void use_normal_key();
    // Stops and starts the host on the same data; the normal key again.
    void restart();

    // Enters a caller through the real entry (a demo user types the second
    // line that takes him past the time notice), lets the suite look at him
    // (entered) and clears every line's output.
    int enter(const Caller& who);
    int enter(const std::string& userid, std::vector<std::string> keys = NORMAL_KEYS, uint16_t flags = 0,
              char sex = 'M');
    int demo(const std::string& userid);
    int normal(const std::string& userid, uint16_t flags = 0);
    int sysop(const std::string& userid, uint16_t flags = 0);
    // What a suite checks or sets on a caller who just came in, before the
    // output is cleared; nothing by default.
    virtual void entered(int line, const Caller& who);
    // The check most suites make there.
    void expect_in_chat(int line, const std::string& userid) const;

    bool in_chat(int line) const;
    bool in_module(int line) const;
    int substate(int line) const;
    int place(int line) const;

    // The numbered messages a line got since the last clear, without the
    // blank line (message 52) that double spacing puts ahead of each.
    std::vector<int> numbered(int line) const;
    // Clears every line, types a line and returns the typist's numbered messages.
    std::vector<int> say(int line, const std::string& text);
    // Types a line with every trace cleared first and the typist's flood
    // count at 0, as just after a tick, so that a run of lines is not cut
    // off by the flood limit.
    void say_after_tick(int line, const std::string& text);

    // Arguments of the last message msgno a line got (empty when none).
    std::vector<std::string> args(int line, int msgno) const;
    // Argument i of it: "<none>" without the message, "<missing>" when it
    // has fewer arguments.
    std::string arg(int line, int msgno, std::size_t i = 0) const;
    // Every occurrence of msgno a line got, with its arguments.
    std::vector<std::vector<std::string>> all_args(int line, int msgno) const;
    // The last thing a line was sent (a form's current question).
    std::string last_text(int line) const;

    // Types the command that opens a form, then one line per field (Enter
    // where `changes` has none) and the closing choice.
    void fill(int line, const std::string& command, int fields, const std::map<int, std::string>& changes,
              const std::string& choice = "save");
    // In a host form: out of the module and still connected.
    bool in_form(int line) const;
    // The answer of a field in the line's form area, "<none>" when absent.
    std::string form_answer(int line, const std::string& name) const;

    Driver d;
    // Callers entered from now on have no ANSI, so that their forms are
    // asked one question per line (the suites that type a form's answers).
    bool line_by_line_forms = false;
};

}  // namespace murm::test
