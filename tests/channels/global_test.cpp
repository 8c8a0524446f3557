// The global commands (who is chatting, the sex listings and their text
// variables), typed at the host menu and inside chat, and the who-listing
// markers that channels and watching produce.
#include <string>
#include <vector>

#include "tests/channels/channels_fixture.h"

namespace murm::test {
namespace {

using ::testing::ElementsAre;

using GlobalTest = ChannelTest;

// Arguments of every row msgno a line got, in order.
std::vector<std::vector<std::string>> rows(const Driver& d, int line, int msgno) {
    std::vector<std::vector<std::string>> out;
    for (const murm::host::TraceEntry& e : d.trace(line)) {
        if (e.msgno == msgno) out.push_back(e.args);
    }
    return out;
}

// Caller at the host menu, not in chat.
int at_menu(Driver& d, const std::string& userid, std::vector<std::string> keys, char sex = 'M',
            uint16_t flags = 0) {
    Caller c;
    c.userid = userid;
    c.keys = std::move(keys);
    c.sex = sex;
    c.user_flags = flags;
    return d.logon(c);
}

TEST_F(GlobalTest, WhoIsChattingFromTheMenuShowsInvisibleCallersOnlyToSysopKeyHolders) {
    const int a = normal("Alice");
    const int shade = sysop("Shade", USR_INVISIBLE);
    say(a, "/mod Den");
    const int viewer = at_menu(d, "Victor", {NORMAL_KEY});
    const int boss = at_menu(d, "Boss", {SYSOP_KEY});

    d.clear_all();
    d.type(viewer, "/MURM");
    EXPECT_THAT(numbered(viewer), ElementsAre(31, 32, 33));
    EXPECT_EQ(arg(viewer, 31, 2), "1");
    using Row = std::vector<std::string>;
    EXPECT_THAT(rows(d, viewer, 32),
                ElementsAre(Row{std::to_string(channel[a]), "Den", "Alice", std::string(25, ' '), "Alice"}));

    d.clear_all();
    d.type(boss, "/murm anything after it");
    EXPECT_EQ(arg(boss, 31, 2), "1");  // the count never takes in the invisible
    const auto seen = rows(d, boss, 32);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1][2], "Shade");
    EXPECT_EQ(seen[1][1], "Main");
    EXPECT_EQ(place(shade), 0);
}

TEST_F(GlobalTest, WhoIsChattingFromInsideChatIsTakenBeforeTheChatSeesIt) {
    const int a = normal("Alice");
    const int b = normal("Bob");
    // Bob is in a private room: shown as "chatting".
    area(b)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + b);
    placed(b);
    ASSERT_THAT(say(a, "/Murm"), ElementsAre(31, 32, 32, 33));
    EXPECT_EQ(rows(d, a, 32)[1][1], "chatting");
    EXPECT_FALSE(d.got(a, 58));  // not taken as a private message to "Murm"
    EXPECT_TRUE(numbered(b).empty());
}

// Mary is at the host menu (module 0, "Main Menu"): the listing names the
// module each caller is in, whether it is this one or not.
TEST_F(GlobalTest, SexListingsShowEveryCallerOnTheSystemWithHisModule) {
    const int alice = enter("Alice", {NORMAL_KEY}, 0, 'F');
    const int menu = at_menu(d, "Mary", {}, 'F');
    at_menu(d, "Hidden", {}, 'F', USR_INVISIBLE);
    const int bob = normal("Bob");
    const std::string chat_desc = d.core().module_description(d.module_number());
    const std::string menu_desc = d.core().module_description(0);
    ASSERT_EQ(menu_desc, "Main Menu");
    d.core().account_rec(alice).age = 27;

    EXPECT_THAT(say(bob, "/chix"), ElementsAre(5, 6, 6, 7));
    using Row = std::vector<std::string>;
    EXPECT_THAT(rows(d, bob, 6), ElementsAre(Row{std::to_string(channel[alice]), "Alice", "27", chat_desc},
                                             Row{std::to_string(channel[menu]), "Mary", "30", menu_desc}));

    d.clear_all();
    d.type(menu, "/GUYZ");
    ASSERT_THAT(numbered(menu), ElementsAre(8, 6, 10));
    EXPECT_EQ(rows(d, menu, 6)[0][1], "Bob");
    EXPECT_NE(d.text(menu).find("/chix"), std::string::npos);  // 10 names the women's word
}

TEST_F(GlobalTest, ChangedCommandWordsTakeEffectAtOnce) {
    const int viewer = at_menu(d, "Victor", {}, 'M');
    const int b = normal("Bob");
    stzcpy(module_config().chxcmd, "/gals", sizeof module_config().chxcmd);

    d.clear_all();
    d.type(viewer, "/chix");
    EXPECT_FALSE(d.got(viewer, 5));
    EXPECT_TRUE(say(b, "/chix") == std::vector<int>{58});  // in chat it is just a failed private message

    d.clear_all();
    d.type(viewer, "/gals");
    EXPECT_THAT(numbered(viewer), ElementsAre(5, 7));  // nobody to show: header and footer
    d.clear_all();
    d.type(viewer, "/guyz");
    EXPECT_NE(d.text(viewer).find("/gals"), std::string::npos);  // CHXCMD in message 10
}

TEST_F(GlobalTest, OtherLinesAreNotTaken) {
    const int viewer = at_menu(d, "Victor", {});
    d.clear_all();
    d.type(viewer, "/murmur");
    d.type(viewer, "");
    EXPECT_FALSE(d.got(viewer, 31));
    EXPECT_FALSE(d.got(viewer, 5));
    EXPECT_FALSE(d.got(viewer, 8));
}

using WhoTest = ChannelTest;

// The markers of each row of the last who listing a line got, by handle.
std::vector<std::pair<std::string, std::string>> markers(const Driver& d, int line) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const murm::host::TraceEntry& e : d.trace(line)) {
        if (e.msgno == 22 || e.msgno == 25) out.clear();
        if (e.msgno == 23 && e.args.size() >= 5) out.emplace_back(e.args[2], e.args[4]);
        if (e.msgno == 26 && e.args.size() >= 4) out.emplace_back(e.args[1], e.args[3]);
    }
    return out;
}

TEST_F(WhoTest, MarkersForASysopViewerAndForWatchers) {
    make_permanent(3, "Games");
    make_permanent(4, "Quiet");
    const int v = sysop("Sam");
    const int w = normal("Walt");
    const int x = normal("Xena");
    const int shade = sysop("Shade", USR_INVISIBLE);
    const int g = demo("Guest");
    say(v, "/t3");
    say(w, "/watch games");  // Walt sits in Main and watches Games
    say(x, "/t4");
    say(shade, "/t4");
    line_flags_of(g) |= LF_JAILED;

    using P = std::pair<std::string, std::string>;
    d.clear_all();
    d.type(v, "/s");
    EXPECT_THAT(markers(d, v), ElementsAre(P{"Sam", "S "}, P{"Walt", "W "}, P{"Xena", ""},
                                           P{"Shade", "S I "}, P{"Guest", "new Jailed! "}));

    // A viewer in another channel does not see Walt as a watcher of his own;
    // a normal viewer does not see the invisible sysop.
    d.clear_all();
    d.type(x, "/s");
    EXPECT_THAT(markers(d, x), ElementsAre(P{"Sam", "S "}, P{"Walt", ""}, P{"Xena", ""},
                                           P{"Guest", "new Jailed! "}));
}

TEST_F(WhoTest, RecentDeparturesAreEmptyRightAfterStartUp) {
    const int a = normal("Alice");
    EXPECT_THAT(say(a, "/sp"), ElementsAre(221, 223));
    say(normal("Bob"), "x");
    EXPECT_THAT(say(a, "/sp"), ElementsAre(221, 222, 223));
    EXPECT_EQ(arg(a, 222, 2), "Bob");
}

}  // namespace
}  // namespace murm::test
