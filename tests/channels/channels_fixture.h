// Shared set-up of the channel suite: the common chat fixture with named
// permanent channels, and views of the channels a caller watches and is
// invited to.
#pragma once

#include <gmock/gmock.h>

#include "tests/support/chat_fixture.h"

namespace murm::test {

class ChannelTest : public ChatFixture {
protected:
    using ChatFixture::ChatFixture;

    // A named permanent channel in a free slot 1..19.
    void make_permanent(int slot, const char* name, const char* key = "") {
        open_channel(slot, name, "(public)", key);
    }

    bool watches(int line, int slot) const { return set_has(area(line)->profile.watched_channels, slot); }
    bool invited(int slot, int line) const {
        return (channels()[slot].invited[line >> 5] & (uint32_t{1} << (line & 31))) != 0;
    }
};

}  // namespace murm::test
