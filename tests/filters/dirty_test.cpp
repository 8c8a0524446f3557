// The dirty-word filter: who is tested (the exempting key, an empty key
// exempting everybody, sysops alike), where a word is found (any case, inside
// longer words, every entry, through colour changes), what follows a
// disconnection (message 295, the flag, departure notice 294 instead of the
// byebye), and the talk it never looks at.
#include <gmock/gmock.h>

#include "tests/filters/filters_fixture.h"

namespace murm::test {
namespace {

constexpr const char* EXEMPT_KEY = "CLEAN";
constexpr int MSG_GA_ACTION = 270;

class DirtyTest : public FilterTest {
protected:
    DirtyTest() {
        listener = enter("Lou");
        set_words(EXEMPT_KEY, {{3, "darn"}});
    }

    // nd_key and the listed entries; every other entry empty.
    void set_words(const char* key, std::initializer_list<std::pair<int, const char*>> words) {
        config_rec& c = module_config();
        stzcpy(c.nd_key, key, sizeof c.nd_key);
        for (auto& w : c.dirty_words) w[0] = '\0';
        for (const auto& [i, word] : words) stzcpy(c.dirty_words[i], word, sizeof c.dirty_words[i]);
    }

    // Enters a talker and says the line; true when he was cut off.
    bool cut_off(const std::string& text, std::vector<std::string> keys = {"NORMAL"}) {
        const int t = enter("Tia", std::move(keys));
        talker = t;
        say(t, text);
        return !d.connected(t);
    }

    int listener = -1;
    int talker = -1;
};

TEST_F(DirtyTest, ACallerWithoutTheKeyIsCutOffAndHisDepartureSaysWhy) {
    ASSERT_TRUE(cut_off("What a DARNed day"));
    EXPECT_TRUE(d.got(talker, MSG_DIRTY_BYE));
    EXPECT_NE(line_flags_of(talker) & LF_DIRTY, 0u);
    EXPECT_FALSE(d.got(listener, MSG_TALK));  // the line reaches nobody
    EXPECT_TRUE(d.got(listener, MSG_DIRTY_NOTICE));
    EXPECT_FALSE(d.got(listener, MSG_DEPARTURE));
}

TEST_F(DirtyTest, WhoIsTested) {
    struct row {
        const char* what;
        const char* nd_key;
        std::vector<std::string> keys;
        bool cut;
    };
    const row rows[] = {
        {"a normal user without the key", EXEMPT_KEY, {"NORMAL"}, true},
        {"a holder of the key", EXEMPT_KEY, {"NORMAL", EXEMPT_KEY}, false},
        {"a chat sysop without the key", EXEMPT_KEY, {"SYSOP"}, true},
        {"a chat sysop with the key", EXEMPT_KEY, {"SYSOP", EXEMPT_KEY}, false},
        {"anybody, when the key name is empty", "", {"NORMAL"}, false},
        {"a chat sysop, when the key name is empty", "", {"SYSOP"}, false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_words(r.nd_key, {{3, "darn"}});
        EXPECT_EQ(cut_off("oh darn", r.keys), r.cut);
        if (d.connected(talker)) d.hangup(talker);
    }
}

TEST_F(DirtyTest, WhereAWordIsFound) {
    struct row {
        const char* what;
        int entry;
        const char* word;
        const char* said;
        bool cut;
    };
    const row rows[] = {
        {"the first entry", 0, "heck", "what the heck", true},
        {"the last entry", 9, "heck", "what the heck", true},
        {"any case in the list and the talk", 5, "HeCk", "HECK no", true},
        {"inside a longer word", 3, "heck", "checkmate", true},
        {"across a blank when the word holds one", 3, "oh no", "oh no you don't", true},
        {"not there", 3, "heck", "hello there", false},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        set_words(EXEMPT_KEY, {{r.entry, r.word}});
        EXPECT_EQ(cut_off(r.said), r.cut);
        if (d.connected(talker)) d.hangup(talker);
    }
}

TEST_F(DirtyTest, AColourChangeInsideTheWordDoesNotHideIt) {
    const int t = enter("Tia");
    d.chars(t, "oh da\trn");  // the typing keys put a colour between "da" and "rn"
    d.clear_all();
    area(t)->flood_count = 0;
    d.chars(t, "\r");
    EXPECT_FALSE(d.connected(t));
    EXPECT_TRUE(d.got(t, MSG_DIRTY_BYE));
}

TEST_F(DirtyTest, PrivateTalkAndActionsAreNotLookedAt) {
    const int t = enter("Tia");
    stzcpy(module_config().gakey, "", sizeof module_config().gakey);

    say(t, "/lou darn it");
    EXPECT_TRUE(d.got(listener, MSG_PRIVATE));
    say(t, "ga says darn");
    EXPECT_TRUE(d.got(listener, MSG_GA_ACTION));
    // Alone in his private room.
    area(t)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + t);
    placed(t);
    area(t)->line_partner = -1;
    say(t, "darn");
    EXPECT_TRUE(d.connected(t));
    EXPECT_EQ(line_flags_of(t) & LF_DIRTY, 0u);
}

}  // namespace
}  // namespace murm::test
