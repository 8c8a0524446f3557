// Each line's view (what decides his copy) and each channel's members and
// watchers are kept from one delivery to the next. Every row changes one
// thing that feeds them, the way callers and sysops change it, after a first
// talk has filled what is kept; the next talk must reach the changed line
// exactly as it reaches a twin who was changed the same way before any talk.
// A third line, lower than both, keeps the changed line's first state, so
// a changed line still counted in his old group would get that line's copy.
#include <functional>

#include "tests/delivery/delivery_fixture.h"

namespace murm::test {
namespace {

constexpr int DEN = 4;
constexpr const char* PROMPT = "> ";

class KeptViewTest : public DeliveryTest {
protected:
    void SetUp() override {
        make_channel(DEN, "Den");
        talker = enter("Tal");
        name(talker, "\x1b[1;31mTal", "Tal");  // coloured, so the name colour preference shows
        boss = sysop("Boss");
        zed = enter("Zed");
        xan = enter("Xan");
        yul = enter("Yul");
        for (int line : {xan, yul}) stzcpy(area(line)->profile.prompt, PROMPT, sizeof area(line)->profile.prompt);
    }

    // The texts of a line's copy of the last talk: each traced piece, numbered or not.
    std::vector<std::string> copy_of(int line) const {
        std::vector<std::string> pieces;
        for (const auto& e : d.trace(line)) pieces.push_back(std::to_string(e.msgno) + ":" + e.text);
        return pieces;
    }

    // A command typed on a line with its flood count at 0.
    void typed(int line, const std::string& text) {
        area(line)->flood_count = 0;
        d.type(line, text);
    }

    std::string userid(int line) const { return line == xan ? "X" + std::to_string(row_no) : "Y" + std::to_string(row_no); }

    // Logs a line off and a new caller on in his place (the lowest free line).
    void new_caller_on(int line, const std::string& userid) {
        d.hangup(line);
        const int again = enter(userid, PREF_DBLSPC | PREF_LINNUM);
        ASSERT_EQ(again, line);
        stzcpy(area(line)->profile.prompt, PROMPT, sizeof area(line)->profile.prompt);
    }

    int talker = -1, boss = -1, zed = -1, xan = -1, yul = -1;
    int row_no = 0;  // the table row under test: part of the user-ids
};

TEST_F(KeptViewTest, AChangeReachesTheNextDeliveryAsIfNothingWereKept) {
    struct row {
        const char* what;
        std::function<void(int)> before;  // both lines, before the first talk
        std::function<void(int)> change;  // the twin before the first talk, Xan after it
        int expected;                                     // what Xan gets of the next talk, 0 nothing
    };
    const row rows[] = {
        {"double spacing on", {}, [this](int l) { typed(l, "/set doublespace on"); }, MSG_TALK},
        {"line numbers on", {}, [this](int l) { typed(l, "/set # on"); }, MSG_TALK},
        {"name colours on", {}, [this](int l) { typed(l, "/set color on"); }, MSG_TALK},
        {"name colours off", [this](int l) { typed(l, "/set color on"); },
         [this](int l) { typed(l, "/set color off"); }, MSG_TALK},
        {"a new prompt", {}, [this](int l) { typed(l, "/set prompt go^now>"); }, MSG_TALK},
        {"a prompt of the same start", {}, [this](int l) { typed(l, "/set prompt > >"); }, MSG_TALK},
        {"no prompt", {}, [this](int l) { typed(l, "/set prompt none"); }, MSG_TALK},
        {"a talk colour, as the colour form stores it", {},
         [](int l) { area(l)->profile.colors[2] = 12; }, MSG_TALK},
        {"colours back to the defaults", [](int l) { area(l)->profile.colors[1] = 13; },
         [this](int l) { typed(l, "/set clrdef"); }, MSG_TALK},
        {"joins another channel", {}, [this](int l) { typed(l, "/join Den"); }, 0},
        {"joins the talker's channel", [this](int l) { put(l, DEN); },
         [this](int l) { typed(l, "/join Main"); }, MSG_TALK},
        {"watches the talker's channel", [this](int l) { put(l, DEN); },
         [this](int l) { typed(l, "/watch Main"); }, MSG_WATCHED_TALK},
        {"watches every channel", [this](int l) { put(l, DEN); },
         [this](int l) { typed(l, "/watch all"); }, MSG_WATCHED_TALK},
        {"stops watching",
         [this](int l) {
             put(l, DEN);
             typed(l, "/watch Main");
         },
         [this](int l) { typed(l, "/unwatch Main"); }, 0},
        {"a watcher is jailed",
         [this](int l) {
             put(l, DEN);
             typed(l, "/watch Main");
         },
         [this](int l) { typed(boss, "/j " + userid(l)); }, 0},
        {"a member is jailed", {}, [this](int l) { typed(boss, "/j " + userid(l)); }, 0},
        {"ignores the talker", {}, [this](int l) { typed(l, "/n Tal"); }, 0},
        {"is kicked", {}, [this](int l) { typed(boss, "/k " + userid(l)); }, 0},
        {"hangs up", {}, [this](int l) { d.hangup(l); }, 0},
        {"another caller logs on to the line",
         [this](int l) { put(l, DEN); },
         [this](int l) { new_caller_on(l, l == xan ? "Xia" : "Yuri"); }, MSG_TALK},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // Fresh callers on the same lines for every row, with profiles of their own.
        for (int line : {zed, xan, yul}) d.hangup(line);
        ++row_no;
        zed = enter("Z" + std::to_string(row_no));
        xan = enter("X" + std::to_string(row_no));
        yul = enter("Y" + std::to_string(row_no));
        for (int line : {zed, xan, yul}) {
            stzcpy(area(line)->profile.prompt, PROMPT, sizeof area(line)->profile.prompt);
            if (r.before) r.before(line);
        }
        r.change(yul);
        say(talker, "hello");
        const std::vector<std::string> xan_before = copy_of(xan);
        ASSERT_NE(xan_before, copy_of(yul)) << "the change does not show in the copy";

        r.change(xan);
        say(talker, "hello");
        EXPECT_EQ(copy_of(xan), copy_of(yul));
        EXPECT_EQ(copy_of(zed), xan_before);  // the keeper's copy is unchanged
        if (r.expected != 0) {
            EXPECT_EQ(d.count(xan, r.expected), 1);
        } else {
            EXPECT_FALSE(d.got(xan, MSG_TALK) || d.got(xan, MSG_WATCHED_TALK));
        }
    }
}

// A delivery to lines whose view did not change works nothing out again.
TEST_F(KeptViewTest, UnchangedLinesKeepTheirView) {
    auto refreshes = module_routine<unsigned()>("view_refreshes");
    say(talker, "one");
    const unsigned after_first = refreshes();
    say(talker, "two");
    say(talker, "three");
    EXPECT_EQ(refreshes(), after_first);
    typed(xan, "/set doublespace on");
    say(talker, "four");
    EXPECT_EQ(refreshes(), after_first + 1);
}

}  // namespace
}  // namespace murm::test
