// The starter actions: a first start with an empty action file stores those
// of the shipped MURMELAN.ACT, lists them and performs them; a sysop's copy
// in the data directory wins, its faulty actions are reported and left out;
// a file that holds actions gets none.
#include <gmock/gmock.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <string>

#include "actions/action_rec.h"
#include "frame/module_state.h"
#include "tests/support/chat_fixture.h"

namespace murm::test {
namespace {

using ::testing::Contains;

class StarterTest : public ChatFixture {
protected:
    int count() const { return *module_var<uint8_t>("action_count"); }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        char(*table)[ACTION_NAME_SIZE] = *module_var<char(*)[ACTION_NAME_SIZE]>("action_names");
        for (int i = 0; i < count(); ++i) out.emplace_back(table[i]);
        return out;
    }
    bool audited(const std::string& caption, const std::string& part) const {
        for (const auto& [c, det] : d.audit())
            if (c.find(caption) != std::string::npos && det.find(part) != std::string::npos) return true;
        return false;
    }
    // Empties MURMACT.DAT and starts again with this list of starter actions.
    void restart_empty_with(const std::string& list) {
        std::ofstream(d.data_dir() + "/MURMELAN.ACT") << list;
        dfaSetBlk(*module_var<host_dfafile*>("action_file"));
        for (int guard = 0; guard < 1000 && dfaStepLock(nullptr, DFA_STEP_FIRST) == 1; ++guard) EXPECT_NE(dfaDelete(), 0);
        dfaRstBlk();
        restart();
    }
};

TEST_F(StarterTest, AFirstStartListsTheShippedActionsAndHugWorks) {
    EXPECT_GE(count(), 20);
    EXPECT_THAT(names(), Contains("hug"));
    EXPECT_THAT(names(), Contains("shrug"));
    EXPECT_TRUE(audited("Starter Actions", "actions stored from MURMELAN.ACT"));
    const int alice = enter("Alice");
    const int bob = enter("Bob");
    const std::vector<int> listed = say(alice, "actions");
    EXPECT_GE(std::count(listed.begin(), listed.end(), 285), 20);
    EXPECT_EQ(args(alice, 285).size(), 1u);

    say(alice, "hug bob");
    // Bob is told in the second person, Alice sees her own text.
    EXPECT_THAT(d.text(bob), ::testing::HasSubstr("Alice gives you a big warm hug."));
    EXPECT_THAT(d.text(alice), ::testing::HasSubstr("You give Bob a big warm hug."));
    say(bob, "shrug");
    EXPECT_THAT(d.text(alice), ::testing::HasSubstr("Bob shrugs his shoulders."));
}

// Every shipped action reads right to each caller once its codes are
// filled in: the target reads "you" where his name stands, so a text never
// makes him "you's" or "you giggles"; and without a target the actor's
// pronoun means the actor himself ("pats himself", not "pats him").
TEST_F(StarterTest, TheShippedActionsReadRightToTheTargetAndTheOthers) {
    const int alice = enter("Alice", NORMAL_KEYS, 0, 'F');
    const int bob = enter("Bob");
    const std::regex wrong_for_target(R"(\byou's\b|\byou (\w+s|is|was|has)\b)");
    const std::regex actor_not_himself(R"(\b(him|her)\b)");
    for (const std::string& word : names()) {
        SCOPED_TRACE(word);
        say_after_tick(alice, word + " bob");
        const std::string seen = d.text(bob);
        EXPECT_THAT(seen, ::testing::HasSubstr("Alice")) << "performed on him";
        EXPECT_FALSE(std::regex_search(seen, wrong_for_target)) << seen;
        say_after_tick(bob, word);
        const std::string alone = d.text(alice);
        EXPECT_THAT(alone, ::testing::HasSubstr("Bob"));
        EXPECT_FALSE(std::regex_search(alone, actor_not_himself)) << alone;
    }
}

TEST_F(StarterTest, ASysopsListIsReadFirstAndItsFaultsAreLeftOut) {
    restart_empty_with(
        "# two good actions and four faulty ones\n"
        "action: Boop\nkey: fun\ntarg: %f boops %t.\nresp: You boop %t.\ntargno: %f boops.\nrespno: You boop.\n"
        "action: no\ntarg: a\nresp: b\ntargno: c\nrespno: d\n"
        "action: lonely\ntarg: a\nresp: b\ntargno: %f waves at %t.\nrespno: d\n"
        "action: half\ntarg: a\n"
        "action: boop\ntarg: a\nresp: b\ntargno: c\nrespno: d\n"
        "colour: blue\n"
        "action: zing\r\ntarg: %f zings %t.\r\nresp: You zing %t.\r\ntargno: Zing!\r\nrespno: Zing!\r\n");
    EXPECT_EQ(names(), (std::vector<std::string>{"boop", "zing"}));
    EXPECT_TRUE(audited("Starter Actions", "line 8 (no): the word has 3 to 7 characters"));
    EXPECT_TRUE(audited("Starter Actions", "(lonely): a text without a target names one"));
    EXPECT_TRUE(audited("Starter Actions", "(half): every one of targ"));
    EXPECT_TRUE(audited("Starter Actions", "(boop): the word is there twice"));
    EXPECT_TRUE(audited("Starter Actions", "\"colour\" is not a line of an action"));
    EXPECT_TRUE(audited("Starter Actions", "2 actions stored"));
    // The key is stored in upper case and keeps others out.
    const int alice = enter("Alice");
    say(alice, "boop");
    EXPECT_THAT(d.text(alice), ::testing::Not(::testing::HasSubstr("You boop.")));

    // A start that finds actions stored adds none.
    restart();
    EXPECT_EQ(names(), (std::vector<std::string>{"boop", "zing"}));
}

}  // namespace
}  // namespace murm::test
