// Channels over the wire: the built host server on a loopback port and a
// temporary data directory, four callers signing up. One opens a temporary
// channel and invites a second, who joins; a third is refused until the
// channel is made public; the fourth's who listing shows everyone where they
// are. Every wait is bounded.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/net_client.h"

namespace {

using namespace murm::test;

// Signs up, selects chat from the menu and reads the entry's who listing.
bool sign_up_and_chat(LineCaller& c) {
    return c.sign_up_and_chat('M') && !c.expect("Welcome to chat").empty() && !c.expect(kWhoFooter).empty();
}

TEST(TelnetChannels, InvitationThenPublicAndTheWhoListingShowsEveryone) {
    HostProcess server;
    ASSERT_FALSE(server.dir().empty());
    std::string why;
    ASSERT_TRUE(seed_normal_key(server.dir(), &why)) << why;
    ASSERT_TRUE(server.start()) << "server did not start; see " << server.dir() << "/console.log";

    LineCaller alice("Alice"), bob("Bob"), carol("Carol"), dave("Dave");
    for (LineCaller* c : {&alice, &bob, &carol, &dave}) {
        ASSERT_TRUE(c->connect_to(server.port()));
        ASSERT_TRUE(sign_up_and_chat(*c));
    }

    alice.send_line("/mod Den");
    EXPECT_FALSE(alice.expect("You are in channel Den: (private channel)").empty());
    EXPECT_FALSE(alice.expect("Your channel is private").empty());
    for (LineCaller* c : {&bob, &carol, &dave}) EXPECT_FALSE(c->expect("Alice leaves to open channel Den.").empty());

    alice.send_line("/invite bob");
    EXPECT_FALSE(alice.expect("You invited Bob.").empty());
    EXPECT_FALSE(bob.expect("Alice invites you to channel Den.").empty());

    bob.send_line("/join den");
    EXPECT_FALSE(bob.expect("You are in channel Den").empty());
    EXPECT_FALSE(bob.expect("Its moderator is Alice.").empty());
    EXPECT_FALSE(alice.expect("Bob joins the channel.").empty());
    for (LineCaller* c : {&carol, &dave}) EXPECT_FALSE(c->expect("Bob leaves the channel.").empty());

    carol.send_line("/join den");
    EXPECT_FALSE(carol.expect("That channel is private, and you are not invited.").empty());

    alice.send_line("/public");
    EXPECT_FALSE(alice.expect("The channel is now public").empty());
    carol.send_line("/join den");
    EXPECT_FALSE(carol.expect("You are in channel Den").empty());
    for (LineCaller* c : {&alice, &bob}) EXPECT_FALSE(c->expect("Carol joins the channel.").empty());
    EXPECT_FALSE(dave.expect("Carol leaves the channel.").empty());

    dave.send_line("/s");
    dave.expect("Who is in chat");
    const std::string listing = dave.expect(kWhoFooter);
    // Rows in line order: the channel column, then the name.
    std::size_t from = 0;
    for (const char* row : {"Den       Alice", "Den       Bob", "Den       Carol", "Main      Dave"}) {
        const std::size_t at = listing.find(row, from);
        EXPECT_NE(at, std::string::npos) << row << " missing or out of order in:\n" << listing;
        if (at != std::string::npos) from = at;
    }
}

}  // namespace
