// Chat over the wire: the built host server on a loopback port and a
// temporary data directory, three callers signing up and entering chat.
// They see each other arrive, talk, address each other, send a private
// message and leave with departure notices; SIGTERM then stores the
// permanent channels. Every wait is bounded.
#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "channels/channel_rec.h"
#include "host/host.h"
#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

constexpr int kPermanentChannels = 21;  // records "a".."u" of MURMBB.DAT

// The channel record stored under "a" + slot, when there is one.
bool stored_channel(int slot, channel_rec* out) {
    host_dfafile* bb = dfaOpen("MURMBB.DAT", 1022, nullptr);
    if (bb == nullptr) return false;
    char key[CHANNEL_KEY_SIZE] = {static_cast<char>('a' + slot), 0};
    dfaSetBlk(bb);
    const bool found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1;
    if (found && out != nullptr) {
        std::memcpy(out, static_cast<const char*>(dfaBuffer()) + CHANNEL_KEY_SIZE, sizeof *out);
    }
    dfaRstBlk();
    dfaClose(bb);
    return found;
}

// A configuration under which the key NORMAL (which new accounts get) makes
// a normal user, and no stored channel: whatever is in MURMBB.DAT afterwards
// was written by the server.
bool seed(const std::string& dir, std::string* why) {
    if (!seed_normal_key(dir, why)) return false;
    // The module's own shutdown just stored the channels; take them away.
    return with_host_core(dir, false, why, [](std::string* reason) {
        host_dfafile* bb = dfaOpen("MURMBB.DAT", 1022, nullptr);
        if (bb == nullptr) {
            *reason = "cannot open MURMBB.DAT";
            return false;
        }
        dfaSetBlk(bb);
        for (int slot = 0; slot < kPermanentChannels; ++slot) {
            char key[CHANNEL_KEY_SIZE] = {static_cast<char>('a' + slot), 0};
            if (dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1) dfaDelete();
        }
        dfaRstBlk();
        dfaClose(bb);
        return !stored_channel(0, nullptr);
    });
}

// Signs up, selects chat from the menu and reads the welcome and the
// entry's who listing.
bool sign_up_and_chat(LineCaller& c) {
    return c.sign_up_and_chat('F') && !c.expect("Welcome to chat, " + c.userid() + "!").empty() &&
           !c.expect(kWhoFooter).empty();
}

TEST(TelnetChat, ThreeCallersMeetTalkAndLeaveAndShutdownStoresTheChannels) {
    HostProcess server;
    ASSERT_FALSE(server.dir().empty());
    std::string why;
    ASSERT_TRUE(seed(server.dir(), &why)) << why;
    ASSERT_TRUE(server.start()) << "server did not start; see " << server.dir() << "/console.log";

    LineCaller alice("Alice"), bob("Bob"), carol("Carol");
    ASSERT_TRUE(alice.connect_to(server.port()));
    ASSERT_TRUE(sign_up_and_chat(alice));

    // Each arrival reaches everybody already there, with the hello text.
    ASSERT_TRUE(bob.connect_to(server.port()));
    ASSERT_TRUE(sign_up_and_chat(bob));
    EXPECT_FALSE(alice.expect("*** [Bob] arrives: Hello everyone!").empty());
    ASSERT_TRUE(carol.connect_to(server.port()));
    ASSERT_TRUE(sign_up_and_chat(carol));
    for (LineCaller* c : {&alice, &bob}) EXPECT_FALSE(c->expect("*** [Carol] arrives: Hello everyone!").empty());

    carol.send_line("/s");
    const std::string listing = carol.expect(kWhoFooter);
    std::size_t from = 0;
    for (const char* row : {"Main      Alice", "Main      Bob", "Main      Carol"}) {
        const std::size_t at = listing.find(row, from);
        EXPECT_NE(at, std::string::npos) << row << " missing or out of order in:\n" << listing;
        if (at != std::string::npos) from = at;
    }

    alice.send_line("hello everyone");
    for (LineCaller* c : {&bob, &carol}) EXPECT_FALSE(c->expect("[Alice] hello everyone").empty());

    bob.send_line(">alice nice to see you");
    EXPECT_FALSE(alice.expect("[Bob] to you: nice to see you").empty());
    EXPECT_FALSE(carol.expect("[Bob] to Alice: nice to see you").empty());

    carol.send_line("/bob psst");
    EXPECT_FALSE(bob.expect("[Carol] privately: psst").empty());
    EXPECT_FALSE(carol.expect("Sent to Bob.").empty());

    carol.send_line("x");
    EXPECT_FALSE(carol.expect("minutes in chat").empty());
    for (LineCaller* c : {&alice, &bob}) {
        const std::string before = c->expect("*** [Carol] leaves chat: Seeya some other time!");
        EXPECT_FALSE(before.empty());
        EXPECT_EQ(before.find("psst"), std::string::npos) << "the private message reached a third caller";
    }

    bob.send_line("/sp");
    EXPECT_FALSE(bob.expect("Carol").empty());

    ASSERT_EQ(server.stop(SIGTERM), 0) << "no clean exit on SIGTERM; see " << server.dir() << "/console.log";
    channel_rec main_channel{};
    bool stored = false;
    ASSERT_TRUE(with_host_core(server.dir(), false, &why, [&](std::string*) {
        stored = stored_channel(0, &main_channel);
        return true;
    })) << why;
    ASSERT_TRUE(stored) << "channel \"a\" was not stored at shutdown";
    EXPECT_STREQ(main_channel.name, "Main");
    EXPECT_EQ(+main_channel.moderator, -1);
}

}  // namespace
