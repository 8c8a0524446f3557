// Talk addressed with ">": to everyone, to one caller in the channel, to a
// name that fits nobody or several, to an invisible caller; the help message.
#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AddressTest : public DeliveryTest {
protected:
    void SetUp() override {
        talker = enter("Alice");
        bob = enter("Bob");
        boris = enter("Boris");
        ivy = enter("Ivy", 0, {NORMAL_KEY}, USR_INVISIBLE);
    }
    int talker = -1, bob = -1, boris = -1, ivy = -1;
};

TEST_F(AddressTest, EachFormReadsAsAddressedToTheRightWord) {
    struct row {
        const char* typed;
        const char* bob_word;    // the addressee word Bob reads
        const char* boris_word;  // and Boris
        const char* text;        // what both read as said
        bool several;            // the talker is told the name fits several
    };
    const row rows[] = {
        {">all hi there", "you", "you", "hi there", false},
        {">ALL hi", "you", "you", "hi", false},
        {">bob hi there", "you", "Bob", "hi there", false},
        {">boris:  hi", "Boris", "you", "hi", false},
        {">zed hi  there", "?", "?", "hi  there", false},
        {">bo  hi", "?", "?", " hi", true},        // Bob and Boris: one blank goes with the word
        {">ivy  psst", "?", "?", "psst", false},   // an invisible addressee stays hidden
        {">allen hi", "?", "?", "hi", false},      // not ">all" and a blank
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        say(talker, r.typed);
        EXPECT_THAT(args(bob, MSG_ADDRESSED), ElementsAre("", "[", "Alice", "]", r.bob_word, r.text));
        EXPECT_THAT(args(boris, MSG_ADDRESSED), ElementsAre("", "[", "Alice", "]", r.boris_word, r.text));
        EXPECT_EQ(d.count(bob, MSG_ADDRESSED), 1);
        EXPECT_EQ(d.got(talker, MSG_SEVERAL_MATCH), r.several);
        EXPECT_FALSE(d.got(talker, MSG_ADDRESSED));  // no echo
    }
}

TEST_F(AddressTest, AnAddresseeWithEchoGetsHisOwnCopyOnly) {
    area(talker)->profile.prefs |= PREF_ECHOON;
    say(talker, ">bob hi");
    EXPECT_EQ(arg(talker, MSG_ADDRESSED, 4), "Bob");  // the echo is the channel's copy
    EXPECT_EQ(d.count(talker, MSG_ADDRESSED), 1);
}

TEST_F(AddressTest, AnAddresseeElsewhereGetsNothing) {
    make_channel(4, "Four");
    put(bob, 4);
    say(talker, ">bob hi");
    EXPECT_THAT(numbered(bob), IsEmpty());
    EXPECT_EQ(arg(boris, MSG_ADDRESSED, 4), "Bob");
}

TEST_F(AddressTest, AMissingAddresseeOrTextShowsHowToAddress) {
    for (const char* typed : {">", "> bob hi", ">bob"}) {
        SCOPED_TRACE(typed);
        say(talker, typed);
        EXPECT_THAT(numbered(talker), ElementsAre(MSG_HOW_TO_ADDRESS));
        EXPECT_THAT(numbered(bob), IsEmpty());
    }
}

}  // namespace
}  // namespace murm::test
