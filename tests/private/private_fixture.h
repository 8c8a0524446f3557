// Shared set-up of the private-conversation suite: the common chat fixture,
// whose callers must get into chat and do so without double spacing, the
// messages each line got, and a live private line between two callers.
#pragma once

#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "tests/support/chat_fixture.h"

namespace murm::test {

// Message numbers the suite looks for.
constexpr int MSG_NOT_FOR_DEMO = 50;
constexpr int MSG_NOBODY_BY_NAME = 58;
constexpr int MSG_PRIVATE = 59;
constexpr int MSG_SENT = 60;
constexpr int MSG_SENT_AWAY = 61;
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

class PrivateTest : public ChatFixture {
protected:
    using ChatFixture::ChatFixture;

    // Without double spacing the lists of messages a line got stay short.
    void entered(int line, const Caller& who) override {
        expect_in_chat(line, who.userid);
        area(line)->profile.prefs &= static_cast<uint16_t>(~PREF_DBLSPC);
    }
    int sysop(const std::string& userid, uint16_t flags = USR_OPERATOR) { return ChatFixture::sysop(userid, flags); }

    // Types a line after a tick and returns the typist's numbered messages.
    std::vector<int> say(int line, const std::string& text) {
        say_after_tick(line, text);
        return numbered(line);
    }

    // Every numbered message a line got since the last clear, message 52 included.
    std::vector<int> numbered(int line) const { return d.messages(line); }

    int partner(int line) const { return area(line)->line_partner; }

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
    void make_channel(int slot, const char* name) { open_channel(slot, name, "(public)"); }
};

}  // namespace murm::test
