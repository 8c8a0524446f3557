// Entering chat: the class from the keys, the refusals in their order, the
// demo notice, profiles made and loaded, the greeting and the arrival
// notice; leaving with its notices and the recent departures; the handle
// change; coming back from a form; input while the member listing runs.
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"

namespace murm::test {
namespace {

constexpr int MSG_GREETING = 11;
constexpr int MSG_NEW_SYSOP_PROFILE = 21;
constexpr int MSG_WHO_HEAD = 25;
constexpr int MSG_WHO_LINE = 26;
constexpr int MSG_WHO_FOOT = 27;
constexpr int MSG_HANDLE_CHANGED = 44;
constexpr int MSG_HANDLE_REFUSED = 47;
constexpr int MSG_HANDLE_TAKEN = 48;
constexpr int MSG_HANDLE_HELP = 49;
constexpr int MSG_NOT_FOR_DEMO = 50;
constexpr int MSG_ARRIVAL = 53;
constexpr int MSG_DEPARTURE = 54;
constexpr int MSG_BACK_FROM_FORM = 56;
constexpr int MSG_QUIT = 57;
constexpr int MSG_KICK_HELP = 70;
constexpr int MSG_KICKED = 72;
constexpr int MSG_ZAPPED = 80;
constexpr int MSG_LISTING_STOPPED = 220;
constexpr int MSG_DEPARTURES_HEAD = 221;
constexpr int MSG_DEPARTURE_LINE = 222;
constexpr int MSG_DEPARTURES_FOOT = 223;
constexpr int MSG_DEMO_NOTICE = 262;
constexpr int MSG_DEMO_TIME_UP = 264;
constexpr int MSG_LEFT_LATELY = 265;
constexpr int MSG_ZAPPED_REFUSED = 266;
constexpr int MSG_IDIOT_REFUSED = 267;
constexpr int MSG_LOCKED = 268;
constexpr int MSG_DIRTY = 294;
constexpr int MSG_PROFILE_NOT_STORED = 337;

constexpr int NOTICE_NAME = 2;  // argument of a decorated notice holding the name
constexpr int NOTICE_TEXT = 4;  // ... and its text

const std::string RED = "\x1b[1;31m";  // a 7-character colour sequence

using Entry = ChatTest;

TEST_F(Entry, ClassComesFromTheKeys) {
    struct row {
        const char* userid;
        std::vector<std::string> keys;
        uint8_t cls;
        bool stored;        // a profile record was made
        bool sysop_notice;  // message 21
    };
    const row rows[] = {
        {"Dora", {}, UC_DEMO, false, false},
        {"Gary", {"GA"}, UC_DEMO, false, false},
        {"Ned", {"NORMAL"}, UC_NORMAL, true, false},
        {"Sam", {"SYSOP"}, UC_SYSOP, true, true},
        {"Ida", {"SYSOP", "IDIOT"}, UC_SYSOP, true, true},  // the sysop key outweighs the idiot key
        {"Nina", {"NORMAL", "SYSOP"}, UC_SYSOP, true, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.userid);
        const int line = d.enter(caller(r.userid, r.keys));
        if (r.cls == UC_DEMO) d.type(line, "in");
        ASSERT_TRUE(in_chat(line));
        EXPECT_EQ(+area(line)->user_class, +r.cls);
        user_profile p;
        EXPECT_EQ(stored_profile(r.userid, &p), r.stored);
        EXPECT_EQ(d.got(line, MSG_NEW_SYSOP_PROFILE), r.sysop_notice);
        EXPECT_TRUE(d.got(line, MSG_GREETING));
        d.hangup(line);
    }
}

TEST_F(Entry, NewProfileStartsFromTheDefaultsAndIsLoadedNextTime) {
    const int line = sysop("Sam");
    const user_profile& p = area(line)->profile;
    EXPECT_STREQ(p.handle, "Sam");
    EXPECT_STREQ(p.hello, "Hello everyone!");
    EXPECT_STREQ(p.enter_cmd, "/ss");
    EXPECT_EQ(+p.prefs, CFG_DEFAULT_PREFS);
    EXPECT_EQ(+p.board_lastread[0], 1);
    EXPECT_EQ(+p.board_lastread[25], 1);
    EXPECT_EQ(+p.colors[0], CFG_DEFAULT_COLORS[0]);
    EXPECT_EQ(+area(line)->cur_channel, 0);
    EXPECT_EQ(+area(line)->line_partner, -1);
    EXPECT_EQ(+area(line)->last_private_to, -1);
    say(line, "/h Samuel");
    d.hangup(line);

    const int again = d.enter(caller("Sam", SYSOP_KEYS));
    EXPECT_FALSE(d.got(again, MSG_NEW_SYSOP_PROFILE));
    EXPECT_STREQ(area(again)->profile.handle, "Samuel");
    EXPECT_STREQ(area(again)->plain_handle, "Samuel");
    EXPECT_EQ(std::string(area(again)->name_pad), std::string(24, ' '));
}

bool audited(const Driver& d, const std::string& caption, const std::string& detail_part) {
    for (const auto& [cap, detail] : d.audit()) {
        if (cap == caption && detail.find(detail_part) != std::string::npos) return true;
    }
    return false;
}

// A first profile whose insert fails: the caller is told and comes in on it
// for this visit; nothing claims it was made, and nothing is stored later.
TEST_F(Entry, NewProfileThatCannotBeStoredIsSaidAndKeptForTheVisitOnly) {
    struct row {
        const char* userid;
        std::vector<std::string> keys;
    };
    const row rows[] = {{"Ned", NORMAL_KEYS}, {"Sam", SYSOP_KEYS}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.userid);
        const int line = d.logon(caller(r.userid, r.keys));
        d.core().inject_record_fault(2, false);  // the profile is looked for, its insert fails
        d.select_module(line);
        ASSERT_TRUE(in_chat(line));
        EXPECT_TRUE(d.got(line, MSG_PROFILE_NOT_STORED));
        EXPECT_FALSE(d.got(line, MSG_NEW_SYSOP_PROFILE));
        EXPECT_TRUE(d.got(line, MSG_GREETING));
        EXPECT_TRUE(audited(d, "Murmelan: Profile not stored", r.userid));
        say(line, "/h Someone");
        say(line, "x");
        user_profile p;
        EXPECT_FALSE(stored_profile(r.userid, &p));
        d.hangup(line);
    }
}

// A stored profile that cannot be read at entry: the insert of a new one
// finds the record there and fails, and the defaults the caller came in
// with must not overwrite what is stored when he leaves.
TEST_F(Entry, UnreadableProfileIsNotOverwrittenWithTheDefaults) {
    const int first = normal("Ned");
    say(first, "/h Nedward");
    say(first, "x");
    d.hangup(first);

    const int line = d.logon(caller("Ned", NORMAL_KEYS));
    d.core().inject_record_fault(1, false);  // the read of the profile fails
    d.select_module(line);
    ASSERT_TRUE(in_chat(line));
    EXPECT_STREQ(area(line)->plain_handle, "Ned");  // he came in on the defaults
    EXPECT_TRUE(d.got(line, MSG_PROFILE_NOT_STORED));
    say(line, "x");
    d.hangup(line);

    user_profile p;
    ASSERT_TRUE(stored_profile("Ned", &p));
    EXPECT_STREQ(p.handle, "Nedward");

    // The next visit reads it again and stores as usual.
    const int again = normal("Ned");
    EXPECT_STREQ(area(again)->plain_handle, "Nedward");
    say(again, "/h Neddy");
    say(again, "x");
    ASSERT_TRUE(stored_profile("Ned", &p));
    EXPECT_STREQ(p.handle, "Neddy");
}

TEST_F(Entry, RefusalsComeInTheirOrder) {
    struct row {
        const char* what;
        std::vector<std::string> keys;
        uint32_t flags;     // line flags before the caller selects the module
        bool locked;        // chat locked against demo users
        bool time_limit;    // CFG_ENBLTIM
        int expected;       // the refusal, the demo notice, or 0: enters
    };
    const std::vector<std::string> normal_idiot = {"NORMAL", "IDIOT"};
    const uint32_t demo_out = LF_TIME_UP | LF_LEFT;  // what a timed-out demo user carries
    const row rows[] = {
        {"zapped before the idiot key", normal_idiot, LF_ZAPPED, false, true, MSG_ZAPPED_REFUSED},
        {"idiot key before the normal key", normal_idiot, 0, false, true, MSG_IDIOT_REFUSED},
        {"idiot key of a demo user before the lock", {"IDIOT"}, 0, true, true, MSG_IDIOT_REFUSED},
        {"zapped demo user", {}, LF_ZAPPED, true, true, MSG_ZAPPED_REFUSED},
        {"a sysop is never refused", {"SYSOP", "IDIOT"}, LF_ZAPPED | demo_out, true, true, 0},
        {"a normal user ignores the lock", {"NORMAL"}, demo_out, true, true, 0},
        {"lock before the time limit", {}, demo_out, true, true, MSG_LOCKED},
        {"time limit before leaving lately", {}, demo_out, false, true, MSG_DEMO_TIME_UP},
        {"used-up time counts only with the limit on", {}, demo_out, false, false, MSG_LEFT_LATELY},
        {"used-up time alone, limit off", {}, LF_TIME_UP, false, false, MSG_DEMO_NOTICE},
        {"left lately", {}, LF_LEFT, false, true, MSG_LEFT_LATELY},
        {"a demo user is told his time", {}, 0, false, true, MSG_DEMO_NOTICE},
        {"a demo user who saw the notice comes in though locked since", {}, LF_IN_CHAT, true, true, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int line = d.logon(caller("Rita", r.keys));
        line_flags_of(line) = r.flags;
        module_flags_var() = r.locked ? MF_LOCKED : 0;
        if (r.time_limit) {
            module_config().flags |= CFG_ENBLTIM;
        } else {
            module_config().flags &= static_cast<uint16_t>(~CFG_ENBLTIM);
        }
        d.select_module(line);
        if (r.expected == 0) {
            EXPECT_TRUE(in_chat(line));
            EXPECT_TRUE(d.got(line, MSG_GREETING));
        } else if (r.expected == MSG_DEMO_NOTICE) {
            EXPECT_EQ(numbered(line), std::vector<int>{MSG_DEMO_NOTICE});
            EXPECT_TRUE(in_module(line));
            EXPECT_EQ(+usroff(line)->substate, SS_ENTERING);
        } else {
            EXPECT_EQ(numbered(line), std::vector<int>{r.expected});
            EXPECT_FALSE(in_module(line));  // back at the host menu
        }
        d.hangup(line);
    }
}

TEST_F(Entry, DemoUserComesInWithHisSecondLine) {
    struct row {
        int16_t dmotim;
        const char* minutes;
    };
    const row rows[] = {{300, "5"}, {90, "1"}, {59, "0"}};
    const int viewer = normal("Vic");
    for (const row& r : rows) {
        SCOPED_TRACE(r.dmotim);
        module_config().dmotim = r.dmotim;
        const int line = d.enter(caller("Dora", DEMO_KEYS));
        // One minute has a text of its own.
        EXPECT_EQ(args(line, std::string(r.minutes) == "1" ? 360 : MSG_DEMO_NOTICE), std::vector<std::string>{r.minutes});
        EXPECT_FALSE(in_chat(line));
        say(viewer, "/s");
        EXPECT_EQ(all_args(viewer, MSG_WHO_LINE).size(), 1u);  // only Vic himself

        say(line, "x");  // whatever he types brings him in; it is not a command
        EXPECT_TRUE(in_chat(line));
        EXPECT_TRUE(d.got(line, MSG_GREETING));
        EXPECT_FALSE(d.got(line, MSG_QUIT));
        EXPECT_EQ(+area(line)->user_class, +UC_DEMO);
        d.hangup(line);
    }
}

TEST_F(Entry, GreetingCountsVisibleCallersAndTheArrivalIsAnnounced) {
    const int sam = sysop("Sam");
    const int lou = normal("Lou");
    area(lou)->profile.prefs &= static_cast<uint16_t>(~PREF_LONLOF);  // wants no notices
    sysop("Ivy", USR_INVISIBLE);

    const int ned = d.enter(caller("Ned", NORMAL_KEYS));
    EXPECT_EQ(args(ned, MSG_GREETING), (std::vector<std::string>{"Ned", "3"}));  // Sam, Lou, Ned
    const std::vector<int> got = numbered(ned);
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ(got[0], MSG_GREETING);
    EXPECT_EQ(got[1], MSG_WHO_HEAD);
    EXPECT_EQ(got.back(), MSG_WHO_FOOT);
    EXPECT_FALSE(d.got(ned, MSG_ARRIVAL));

    const std::vector<std::string> notice = args(sam, MSG_ARRIVAL);
    ASSERT_GT(notice.size(), static_cast<std::size_t>(NOTICE_TEXT));
    EXPECT_EQ(notice[NOTICE_NAME], "Ned");
    EXPECT_EQ(notice[NOTICE_TEXT], "Hello everyone!");
    EXPECT_FALSE(d.got(lou, MSG_ARRIVAL));
    EXPECT_EQ(+area(ned)->profile.last_date, today());
}

TEST_F(Entry, InvisibleSysopComesAndGoesSilently) {
    const int ned = normal("Ned");
    const int ivy = d.enter(caller("Ivy", SYSOP_KEYS, USR_INVISIBLE));
    EXPECT_EQ(args(ivy, MSG_GREETING), (std::vector<std::string>{"Ivy", "1"}));  // she does not count
    EXPECT_TRUE(numbered(ned).empty());
    EXPECT_EQ(+area(ivy)->profile.last_date, 0);

    say(ivy, "x");
    EXPECT_FALSE(in_module(ivy));
    EXPECT_TRUE(numbered(ned).empty());
    EXPECT_EQ(say(ned, "/sp"), (std::vector<int>{MSG_DEPARTURES_HEAD, MSG_DEPARTURES_FOOT}));
    user_profile p;
    ASSERT_TRUE(stored_profile("Ivy", &p));
    EXPECT_EQ(+p.last_date, 0);
    EXPECT_EQ(+p.last_time, 0);
}

TEST_F(Entry, DepartureNoticesFollowTheLineFlags) {
    struct row {
        const char* what;
        uint32_t flags;
        std::vector<int> notices;
    };
    const row rows[] = {
        {"plain", 0, {MSG_DEPARTURE}},
        {"kicked", LF_KICKED, {MSG_KICKED, MSG_DEPARTURE}},
        {"zapped", LF_ZAPPED, {MSG_ZAPPED}},
        {"dirty word", LF_DIRTY, {MSG_DIRTY}},
        {"kicked and zapped", LF_KICKED | LF_ZAPPED, {MSG_KICKED, MSG_ZAPPED}},
        {"dirty word before zapped", LF_DIRTY | LF_ZAPPED, {MSG_DIRTY}},
    };
    const int obs = normal("Obi");
    const int mute = normal("Mute");
    area(mute)->profile.prefs &= static_cast<uint16_t>(~PREF_LONLOF);
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const int line = normal("Ned");
        line_flags_of(line) |= r.flags;
        d.clear_all();
        d.hangup(line);
        EXPECT_EQ(numbered(obs), r.notices);
        EXPECT_TRUE(numbered(mute).empty());
        if (r.notices.back() == MSG_DEPARTURE) {
            const std::vector<std::string> bye = args(obs, MSG_DEPARTURE);
            ASSERT_GT(bye.size(), static_cast<std::size_t>(NOTICE_TEXT));
            EXPECT_EQ(bye[NOTICE_TEXT], "Seeya some other time!");
        }
        if (r.notices.back() == MSG_ZAPPED) {
            EXPECT_EQ(args(obs, MSG_ZAPPED).at(0), "Ned");  // undecorated
        }
    }
}

TEST_F(Entry, QuittingLeavesWithTheByebyeText) {
    const int obs = normal("Obi");
    for (const char* word : {"x", "X", "/q", "/Q"}) {
        SCOPED_TRACE(word);
        const int line = normal("Ned");
        EXPECT_EQ(say(line, word), std::vector<int>{MSG_QUIT});
        EXPECT_FALSE(in_module(line));
        EXPECT_TRUE(d.connected(line));
        EXPECT_EQ(line_flags_of(line) & (LF_IN_CHAT | LF_LEFT), LF_LEFT);
        const std::vector<std::string> bye = args(obs, MSG_DEPARTURE);
        ASSERT_GT(bye.size(), static_cast<std::size_t>(NOTICE_TEXT));
        EXPECT_EQ(bye[NOTICE_NAME], "Ned");
        EXPECT_EQ(bye[NOTICE_TEXT], "Seeya some other time!");
        d.hangup(line);
    }
}

TEST_F(Entry, KickedCallerCausesTwoNotices) {
    const int sam = sysop("Sam");
    ASSERT_TRUE(has_command(sam, "/k", MSG_KICK_HELP)) << "the kick command is not in the module";
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    say(sam, "/k Ned");
    EXPECT_FALSE(d.connected(ned));
    std::vector<int> seen;
    for (int m : numbered(obs)) {
        if (m == MSG_KICKED || m == MSG_DEPARTURE) seen.push_back(m);
    }
    EXPECT_EQ(seen, (std::vector<int>{MSG_KICKED, MSG_DEPARTURE}));
}

TEST_F(Entry, LeavingSavesTheProfileAndListsTheDeparture) {
    const int viewer = normal("Vic");
    const int ned = normal("Ned");
    say(ned, "/h Neddy");
    d.advance(60);
    say(ned, "x");
    user_profile p;
    ASSERT_TRUE(stored_profile("Ned", &p));
    EXPECT_STREQ(p.handle, "Neddy");
    EXPECT_EQ(+p.last_date, today());
    EXPECT_EQ(+p.last_time, now());

    say(viewer, "/sp");
    const auto lines = all_args(viewer, MSG_DEPARTURE_LINE);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], (std::vector<std::string>{ncdate(today()), prntim(4, now()), "Ned", "Neddy"}));

    // A demo user leaves no profile behind.
    const int dora = demo("Dora");
    say(dora, "x");
    EXPECT_FALSE(stored_profile("Dora", &p));
}

TEST_F(Entry, ProfileThatCannotBeSavedOnLeavingIsAudited) {
    const int ned = normal("Ned");
    say(ned, "/h Neddy");  // stored at once
    user_profile before;
    ASSERT_TRUE(stored_profile("Ned", &before));
    d.advance(60);
    d.core().inject_record_fault(2, false);  // the record is found, its rewrite fails
    say(ned, "x");
    EXPECT_TRUE(audited(d, "Murmelan: Profile not saved", "Ned"));
    user_profile p;
    ASSERT_TRUE(stored_profile("Ned", &p));
    EXPECT_STREQ(p.handle, "Neddy");
    EXPECT_EQ(+p.last_time, +before.last_time) << "the time of leaving is not stored";
    EXPECT_NE(+p.last_time, now());
}

TEST_F(Entry, DepartureListKeepsTheTwentyNewest) {
    const int viewer = normal("Vic");
    for (int i = 0; i < 21; ++i) {
        const int line = normal("User" + std::to_string(i));
        say(line, "x");
        d.hangup(line);
    }
    say(viewer, "/sp");
    const auto lines = all_args(viewer, MSG_DEPARTURE_LINE);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines.front()[2], "User20");
    EXPECT_EQ(lines.back()[2], "User1");  // User0 fell off the end
}

TEST_F(Entry, HandleChange) {
    normal("Bob");
    const int carl = normal("carl99");
    say(carl, "/h Zed");
    const int ned = normal("Ned");
    // Colour codes, bells and high bytes reach a typed line only through a
    // character interceptor (the typing keys); this one hands on everything.
    btuchi(ned, [](int, int ch) { return ch; });
    struct row {
        std::string line;
        int expected;
        const char* plain;  // the plain handle afterwards
    };
    const row rows[] = {
        {"/h", MSG_HANDLE_HELP, "Ned"},
        {"/h Bo", MSG_HANDLE_TAKEN, "Ned"},    // the beginning of another caller's handle
        {"/h bOB", MSG_HANDLE_TAKEN, "Ned"},   // case is ignored
        {"/h carl", MSG_HANDLE_TAKEN, "Ned"},  // the beginning of another caller's user-id
        // The name is checked as it is stored: trailing blanks gone, even
        // before a colour code, and cut to 29 visible characters.
        {"/h Bob   ", MSG_HANDLE_TAKEN, "Ned"},
        {"/h Bob   " + RED, MSG_HANDLE_TAKEN, "Ned"},
        {"/h Bob" + std::string(26, ' ') + "X", MSG_HANDLE_TAKEN, "Ned"},
        {"/h " + RED, MSG_HANDLE_HELP, "Ned"}, // colour codes alone make no name
        {"/h Ned\xc8", MSG_HANDLE_REFUSED, "Ned"},
        {"/h Ne\ad", MSG_HANDLE_REFUSED, "Ned"},
        {"/h " + [] {
             std::string s;
             for (int i = 0; i < 29; ++i) s += RED;  // 203 characters of colour codes
             return s;
         }() + "X",
         MSG_HANDLE_REFUSED, "Ned"},
        {"/h Ned Smith", MSG_HANDLE_CHANGED, "Ned Smith"},
        {"/h " + RED + "Red", MSG_HANDLE_CHANGED, "Red"},
        {"/h Yul" + std::string(26, ' ') + "X", MSG_HANDLE_CHANGED, "Yul"},  // the cut's blanks go too
        {"/h Zorro  ", MSG_HANDLE_CHANGED, "Zorro"},  // trailing blanks go
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        EXPECT_EQ(say(ned, r.line), std::vector<int>{r.expected});
        EXPECT_STREQ(area(ned)->plain_handle, r.plain);
    }
    EXPECT_EQ(say(demo("Dora"), "/h Doris"), std::vector<int>{MSG_NOT_FOR_DEMO});
}

TEST_F(Entry, HandleIsFreeOnceItsOwnerHasLeft) {
    const int bob = normal("Bob");
    const int ned = normal("Ned");
    EXPECT_EQ(say(ned, "/h Bo"), std::vector<int>{MSG_HANDLE_TAKEN});
    say(bob, "x");
    EXPECT_EQ(say(ned, "/h Bo"), std::vector<int>{MSG_HANDLE_CHANGED});
    EXPECT_STREQ(area(ned)->plain_handle, "Bo");
}

TEST_F(Entry, ReturnFromFormBringsTheCallerBack) {
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    // While a form runs the host has the line outside the module.
    usroff(ned)->module_no = 0;
    usroff(ned)->substate = 0;
    curusr(ned);
    module_routine<void(void)>("return_from_form")();
    d.settle();
    EXPECT_TRUE(in_chat(ned));
    const std::vector<std::string> back = args(obs, MSG_BACK_FROM_FORM);
    ASSERT_GT(back.size(), static_cast<std::size_t>(NOTICE_NAME));
    EXPECT_EQ(back[NOTICE_NAME], "Ned");
    EXPECT_FALSE(d.got(ned, MSG_BACK_FROM_FORM));
}

TEST_F(Entry, InputDuringTheMemberListingStopsIt) {
    const int obs = normal("Obi");
    const int ned = normal("Ned");
    usroff(ned)->substate = SS_LISTING;
    EXPECT_EQ(say(ned, "hello there"), std::vector<int>{MSG_LISTING_STOPPED});
    EXPECT_EQ(+usroff(ned)->substate, SS_CHAT);
    EXPECT_TRUE(numbered(obs).empty());  // the line is not talk
}

}  // namespace
}  // namespace murm::test
