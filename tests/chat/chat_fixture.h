// Shared set-up of the chat suite: the common chat fixture, whose callers
// must get into chat, and a probe for the commands built into the module.
#pragma once

#include <string>

#include "frame/module_state.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {

class ChatTest : public ChatFixture {
protected:
    using ChatFixture::ChatFixture;

    void entered(int line, const Caller& who) override {
        EXPECT_TRUE(in_chat(line)) << who.userid << " did not get into chat";
    }

    // Does a sysop's "word" typed alone show its help message? It does only
    // when the command is built into the module.
    bool has_command(int sysop_line, const std::string& word, int help_msg) {
        say(sysop_line, word);
        const bool shown = d.got(sysop_line, help_msg);
        d.clear_all();
        return shown;
    }
};

}  // namespace murm::test
