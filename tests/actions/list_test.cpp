// Loading and listing action names: sorting, the listing words and the
// line break after every eighth name, and the 255-name limit.
#include <string>
#include <vector>

#include "tests/actions/actions_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using ListTest = ActionTest;

// Stores small sets of actions through the fixture, whose restart makes start-up load their names,
// then has a caller type a listing word and reads back the message numbers. A listing is 284, one
// 285 per name with the name as first argument, then 286. The records built here need no key and
// share their texts, since these tests look at names and counts and perform nothing.
Action named(const char* name) { return {name, "", "%f acts on %t.", "Done.", "%f acts.", "Done."}; }

TEST_F(ListTest, NineNamesAreListedSortedWithOneLineBreak) {
    install({named("wink"), named("bow"), named("nod"), named("clap"), named("yawn"), named("grin"),
             named("hug"), named("sigh"), named("laugh")});
    EXPECT_EQ(*module_var<uint8_t>("action_count"), 9);
    const int a = enter("Alice");
    d.type(a, "actions");
    std::vector<int> seq;  // message numbers, -1 for a bare line break
    std::vector<std::string> names;
    for (const auto& e : d.trace(a)) {
        if (e.msgno >= 0) seq.push_back(e.msgno);
        // A line break arrives as plain text without a number; the -1 keeps its place in the
        // sequence.
        if (e.msgno == -1 && e.text == "\n") seq.push_back(-1);
        if (e.msgno == 285) names.push_back(e.args.at(0));
    }
    EXPECT_THAT(seq, ElementsAre(284, 285, 285, 285, 285, 285, 285, 285, 285, -1, 285, 286));
    EXPECT_THAT(names, ElementsAre("bow", "clap", "grin", "hug", "laugh", "nod", "sigh", "wink", "yawn"));
}

TEST_F(ListTest, ListingWords) {
    install({named("bow"), named("nod")});
    const int a = enter("Alice");
    const int b = enter("Bob");
    struct Case {
        const char* typed;
        std::vector<int> got;
    };
    // After "action" the second word must be "list"; further words are ignored. Otherwise the
    // caller alone gets 274.
    const Case cases[] = {
        {"actions", {284, 285, 285, 286}},
        {"ACTIONS", {284, 285, 285, 286}},
        {"action list", {284, 285, 285, 286}},
        {"Action LIST please", {284, 285, 285, 286}},
        {"action", {274}},
        {"action figures", {274}},
    };
    for (const Case& k : cases) {
        d.clear_all();
        d.type(a, k.typed);
        EXPECT_EQ(numbered(a), k.got) << k.typed;
        EXPECT_TRUE(numbered(b).empty()) << k.typed;
    }
    d.clear_all();
    d.type(a, "actions speak louder");
    EXPECT_THAT(numbered(b), ElementsAre(39)) << "with more words it is talk";
}

TEST_F(ListTest, EmptyFileListsNothing) {
    const int a = enter("Alice");
    EXPECT_EQ(*module_var<uint8_t>("action_count"), 0);
    EXPECT_THAT(say(a, "actions"), ElementsAre(284, 286));
}

TEST_F(ListTest, MoreThan255RecordsKeepTheFirst255) {
    std::vector<std::string> names;
    for (int i = 0; i < 256; ++i) names.push_back("act" + std::to_string(1000 + i));
    std::vector<Action> actions;
    // An Action holds bare pointers, so names must be complete before this loop and outlive
    // install.
    for (const std::string& n : names) actions.push_back(named(n.c_str()));
    install(actions);
    EXPECT_EQ(*module_var<uint8_t>("action_count"), 255);
    const int a = enter("Alice");
    const std::vector<int> got = say(a, "actions");
    // 255 names plus the opening 284 and the closing 286.
    EXPECT_EQ(got.size(), 255u + 2u);
}

}  // namespace
}  // namespace murm::test
