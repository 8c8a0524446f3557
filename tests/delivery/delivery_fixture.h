// Shared set-up of the delivery suite: the common chat fixture with callers
// entered into chat with chosen preferences, and deliver called by name so
// that each kind is tested apart from the commands that send it.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "core/delivery.h"
#include "tests/support/chat_fixture.h"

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

using deliver_fn = void(int kind, int sender, int msgno, int decorated, int target, const char* text,
                        const char* extra);

class DeliveryTest : public ChatFixture {
protected:
    explicit DeliveryTest(int lines = 12) : ChatFixture(lines) {}

    // Enters a caller and gives him exactly these preferences; output cleared.
    int enter(const std::string& userid, uint16_t prefs = 0, std::vector<std::string> keys = NORMAL_KEYS,
              uint16_t user_flags = 0) {
        const int line = d.enter(caller(userid, std::move(keys), user_flags));
        expect_in_chat(line, userid);
        area(line)->profile.prefs = prefs;
        // A prompt of his own, so a re-drawn prompt shows whose it is.
        stzcpy(area(line)->profile.prompt, (userid + "> ").c_str(), sizeof area(line)->profile.prompt);
        d.clear_all();
        return line;
    }
    int sysop(const std::string& userid, uint16_t prefs = 0, uint16_t user_flags = 0) {
        return enter(userid, prefs, SYSOP_KEYS, user_flags);
    }

    void say(int line, const std::string& text) { say_after_tick(line, text); }

    // Every numbered message a line got since the last clear, message 52 included.
    std::vector<int> numbered(int line) const { return d.messages(line); }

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
        module_routine<deliver_fn>("deliver")(kind, sender, msgno, decorated, target, text, extra);
        d.settle();
    }

    // A named permanent channel in slot 1..19.
    void make_channel(int slot, const char* name) { open_channel(slot, name); }
    void put(int line, int place) {
        area(line)->cur_channel = static_cast<int16_t>(place);
        placed(line);
    }
    // Gives a line a handle (with colours) and its plain form.
    void name(int line, const char* handle, const char* plain) {
        stzcpy(area(line)->profile.handle, handle, sizeof area(line)->profile.handle);
        stzcpy(area(line)->plain_handle, plain, sizeof area(line)->plain_handle);
    }
};

}  // namespace murm::test
