// Who listings: which lines are listed and with which markers, the column
// prefix, locations, "/sf", "/ss", "/sc" and its forms, "/st", "/sp" and the
// profile lookup by user-id.
#include <cstddef>
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"

namespace murm::test {
namespace {

constexpr int MSG_WHO_HEAD_NUM = 22;
constexpr int MSG_WHO_LINE_NUM = 23;
constexpr int MSG_WHO_FOOT_NUM = 24;
constexpr int MSG_WHO_HEAD = 25;
constexpr int MSG_WHO_LINE = 26;
constexpr int MSG_WHO_FOOT = 27;
constexpr int MSG_FULL_HEAD = 28;
constexpr int MSG_FULL_LINE = 29;
constexpr int MSG_FULL_FOOT = 30;
constexpr int MSG_MINE_HEAD = 34;
constexpr int MSG_MINE_NAME = 35;
constexpr int MSG_MINE_SEPARATOR = 36;
constexpr int MSG_MINE_END = 37;
constexpr int MSG_TIME = 51;
constexpr int MSG_QUIT = 57;
constexpr int MSG_NO_CHANNEL = 69;
constexpr int MSG_PROFILE = 213;
constexpr int MSG_NO_USER = 214;
constexpr int MSG_DEPARTURES_HEAD = 221;
constexpr int MSG_DEPARTURES_FOOT = 223;

// Arguments of message 26: location, name, pad, markers.
constexpr int ROW_LOCATION = 0;
constexpr int ROW_NAME = 1;
constexpr int ROW_PAD = 2;
constexpr int ROW_MARKERS = 3;

class Who : public ChatTest {
protected:
    explicit Who(int lines = 8) : ChatTest(lines) {}

    // The rows of the last listing a viewer got, by name (message 26).
    std::vector<std::string> names(int viewer, int msgno = MSG_WHO_LINE, int name_arg = ROW_NAME) const {
        std::vector<std::string> out;
        for (const auto& a : all_args(viewer, msgno)) out.push_back(a.at(name_arg));
        return out;
    }
    // The arguments of the row naming `name` (empty when not listed).
    std::vector<std::string> row_of(int viewer, const std::string& name) const {
        for (const auto& a : all_args(viewer, MSG_WHO_LINE)) {
            if (a.at(ROW_NAME) == name) return a;
        }
        return {};
    }
    std::string markers_of(int viewer, const std::string& name) {
        say(viewer, "/s");
        const auto row = row_of(viewer, name);
        EXPECT_FALSE(row.empty()) << name << " is not listed";
        return row.empty() ? "" : row[ROW_MARKERS];
    }
    void name_channel(int slot, const char* name) { stzcpy(channels()[slot].name, name, sizeof channels()[slot].name); }
};

TEST_F(Who, AloneInChat) {
    const int ned = normal("Ned");
    EXPECT_EQ(say(ned, "/s"), (std::vector<int>{MSG_WHO_HEAD, MSG_WHO_LINE, MSG_WHO_FOOT}));
    const std::vector<std::string> head = args(ned, MSG_WHO_HEAD);
    EXPECT_EQ(head, (std::vector<std::string>{ncdate(today()), prntim(4, now()), "1"}));
    EXPECT_EQ(row_of(ned, "Ned"), (std::vector<std::string>{"Main", "Ned", std::string(27, ' '), ""}));

    EXPECT_EQ(say(ned, "/ss"), (std::vector<int>{MSG_MINE_HEAD, MSG_MINE_END}));
    EXPECT_EQ(args(ned, MSG_MINE_END), std::vector<std::string>{"No one else is"});
}

TEST_F(Who, ClassMarkers) {
    const int vic = normal("Vic");
    demo("Dora");
    sysop("Sam");
    normal("Ned");
    say(vic, "/s");
    EXPECT_EQ(names(vic), (std::vector<std::string>{"Vic", "Dora", "Sam", "Ned"}));  // by line number
    EXPECT_EQ(row_of(vic, "Vic").at(ROW_MARKERS), "");
    EXPECT_EQ(row_of(vic, "Dora").at(ROW_MARKERS), "new ");
    EXPECT_EQ(row_of(vic, "Sam").at(ROW_MARKERS), "S ");
    EXPECT_EQ(row_of(vic, "Ned").at(ROW_MARKERS), "");
}

TEST_F(Who, InvisibleCallersAreListedForSysopsOnly) {
    const int sam = sysop("Sam");
    const int vic = normal("Vic");
    normal("Ivy", USR_INVISIBLE);
    struct row {
        const char* command;
        int line_msg;
        int name_arg;
        int head_msg;  // its header carries the count (0: none)
    };
    const row rows[] = {
        {"/s", MSG_WHO_LINE, ROW_NAME, MSG_WHO_HEAD},
        {"/sc", MSG_WHO_LINE, ROW_NAME, MSG_WHO_HEAD},
        {"/sf", MSG_FULL_LINE, 2, MSG_FULL_HEAD},
        {"/ss", MSG_MINE_NAME, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.command);
        // The header's count leaves her out for everybody.
        say(sam, r.command);
        const auto seen_by_sysop = names(sam, r.line_msg, r.name_arg);
        EXPECT_NE(std::find(seen_by_sysop.begin(), seen_by_sysop.end(), "Ivy"), seen_by_sysop.end());
        if (r.head_msg != 0) {
            EXPECT_EQ(args(sam, r.head_msg).at(2), "2");
        }
        say(vic, r.command);
        const auto seen_by_vic = names(vic, r.line_msg, r.name_arg);
        EXPECT_EQ(std::find(seen_by_vic.begin(), seen_by_vic.end(), "Ivy"), seen_by_vic.end());
        if (r.head_msg != 0) {
            EXPECT_EQ(args(vic, r.head_msg).at(2), "2");
        }
    }
    EXPECT_EQ(markers_of(sam, "Ivy"), "I ");
}

TEST_F(Who, MarkersOfAListedLine) {
    name_channel(3, "Three");
    name_channel(4, "Four");
    const int vic = normal("Vic");
    const int lee = normal("Lee");
    area(vic)->cur_channel = 3;
    placed(vic);
    const int lee_live = LIVE_LINE_BASE + lee;
    struct row {
        const char* what;
        std::function<void()> set_up;
        const char* markers;
        const char* location;
    };
    const row rows[] = {
        {"nothing", [] {}, "", "Main"},
        {"away", [&] { line_flags_of(lee) |= LF_AFK; }, "AFK ", "Main"},
        {"watches the viewer's channel", [&] { set_add(area(lee)->profile.watched_channels, 3); placed(lee); }, "W ", "Main"},
        {"watches it from inside it",
         [&] {
             set_add(area(lee)->profile.watched_channels, 3);
             placed(lee);
             area(lee)->cur_channel = 3;
             placed(lee);
         },
         "", "Three"},
        {"watches a channel the viewer is not in",
         [&] {
             set_add(area(lee)->profile.watched_channels, 3);
             placed(lee);
             area(vic)->cur_channel = 4;
             placed(vic);
         },
         "", "Main"},
        {"squelches the viewer", [&] { set_add(area(lee)->squelched, vic); }, "X ", "Main"},
        {"ignores the viewer", [&] { set_add(area(lee)->ignored, vic); }, "N ", "Main"},
        {"jailed", [&] { line_flags_of(lee) |= LF_JAILED; }, "Jailed! ", "Main"},
        {"squelched by the viewer", [&] { set_add(area(vic)->squelched, lee); }, "/X ", "Main"},
        {"ignored by the viewer", [&] { set_add(area(vic)->ignored, lee); }, "/N ", "Main"},
        {"in a private room", [&] { area(lee)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + lee); placed(lee); },
         "", "chatting"},
        {"in a live private line",
         [&] {
             area(lee)->cur_channel = static_cast<int16_t>(lee_live);
             placed(lee);
             usroff(lee)->substate = SS_LIVE_LINE;
         },
         "Do not disturb!", "chatting"},
        {"everything at once, in order",
         [&] {
             line_flags_of(lee) |= LF_AFK | LF_JAILED;
             set_add(area(lee)->profile.watched_channels, 3);
             placed(lee);
             set_add(area(lee)->squelched, vic);
             set_add(area(lee)->ignored, vic);
             area(lee)->user_class = UC_SYSOP;
             usroff(lee)->flags |= USR_INVISIBLE;
             area(vic)->user_class = UC_SYSOP;  // to see an invisible line
             set_add(area(vic)->squelched, lee);
             set_add(area(vic)->ignored, lee);
         },
         "AFK W X N S Jailed! I /X /N ", "Main"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        r.set_up();
        say(vic, "/s");
        const auto found = row_of(vic, "Lee");
        ASSERT_FALSE(found.empty());
        EXPECT_EQ(found[ROW_MARKERS], r.markers);
        EXPECT_EQ(found[ROW_LOCATION], r.location);
        // Back to plain callers in their channels.
        line_flags_of(lee) = LF_IN_CHAT;
        // (memset: the sets sit at odd offsets of the packed area)
        std::memset(&area(lee)->profile.watched_channels, 0, sizeof(channel_set));
        std::memset(&area(lee)->squelched, 0, sizeof(line_set));
        std::memset(&area(lee)->ignored, 0, sizeof(line_set));
        std::memset(&area(vic)->squelched, 0, sizeof(line_set));
        std::memset(&area(vic)->ignored, 0, sizeof(line_set));
        area(lee)->cur_channel = 0;
        placed(lee);
        area(lee)->user_class = UC_NORMAL;
        area(vic)->user_class = UC_NORMAL;
        area(vic)->cur_channel = 3;
        placed(vic);
        usroff(lee)->substate = SS_CHAT;
        usroff(lee)->flags = 0;
    }
}

TEST_F(Who, ProfileLookupByUserIdBeginning) {
    for (const char* uid : {"bob", "alice", "alfred"}) say(normal(uid), "x");
    say(demo("dora"), "x");
    const int ned = normal("Ned");
    struct row {
        const char* line;
        const char* found;  // user-id shown, or null for message 214
    };
    const row rows[] = {
        {"/s al", "alfred"},  // the alphabetically first that begins with it
        {"/s ALI", "alice"},
        {"/s alb", nullptr},  // "alfred" comes next but does not begin with it
        {"/s b", "bob"},
        {"/s zz", nullptr},
        {"/s dora", nullptr},  // demo users have no profile
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const std::vector<int> got = say(ned, r.line);
        if (r.found == nullptr) {
            EXPECT_EQ(got, std::vector<int>{MSG_NO_USER});
            continue;
        }
        EXPECT_EQ(got, std::vector<int>{MSG_PROFILE});
        user_profile p;
        ASSERT_TRUE(stored_profile(r.found, &p));
        EXPECT_EQ(args(ned, MSG_PROFILE), (std::vector<std::string>{r.found, r.found, ncdate(p.last_date),
                                                                    prntim(4, p.last_time), ""}));
    }
}

// A caller in chat now, or one whose profile holds no time of leaving, shows
// that instead of a date and time.
TEST_F(Who, ProfileOfACallerInChatOrWhoNeverLeft) {
    const int ned = normal("Ned");
    const int vera = normal("Vera");
    say(ned, "/s vera");
    EXPECT_EQ(args(ned, MSG_PROFILE), (std::vector<std::string>{"Vera", "Vera", "in chat now", "", ""}));
    d.hangup(vera);
    // A profile stored with no time of leaving.
    char key[HOST_UIDSIZ] = "Vera";
    dfaSetBlk(*module_var<host_dfafile*>("profile_file"));
    ASSERT_EQ(dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL), 1);
    std::vector<unsigned char> rec(static_cast<const unsigned char*>(dfaBuffer()),
                                   static_cast<const unsigned char*>(dfaBuffer()) + dfaLastLen());
    std::memset(rec.data() + offsetof(user_profile, last_date), 0, 4);
    EXPECT_NE(dfaUpdateV(rec.data(), static_cast<unsigned>(rec.size())), 0);
    dfaRstBlk();
    say(ned, "/s vera");
    EXPECT_EQ(args(ned, MSG_PROFILE), (std::vector<std::string>{"Vera", "Vera", "never", "", ""}));
}

TEST_F(Who, SummaryOfMyChannel) {
    name_channel(3, "Three");
    const int ned = normal("Ned");
    area(normal("Zed"))->cur_channel = 3;  // elsewhere: never named
    struct row {
        const char* joins;  // who comes into Main before the listing
        std::vector<int> expected;
        const char* end;
    };
    const row rows[] = {
        {nullptr, {MSG_MINE_HEAD, MSG_MINE_END}, "No one else is"},
        {"Amy", {MSG_MINE_HEAD, MSG_MINE_NAME, MSG_MINE_END}, " is"},
        {"Bea", {MSG_MINE_HEAD, MSG_MINE_NAME, MSG_MINE_SEPARATOR, MSG_MINE_NAME, MSG_MINE_END}, " are"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.end);
        if (r.joins != nullptr) normal(r.joins);
        EXPECT_EQ(say(ned, "/ss"), r.expected);
        EXPECT_EQ(args(ned, MSG_MINE_END), std::vector<std::string>{r.end});
    }
    EXPECT_EQ(names(ned, MSG_MINE_NAME, 0), (std::vector<std::string>{"Amy", "Bea"}));
}

TEST_F(Who, ChannelListings) {
    name_channel(3, "Three");
    const int ned = normal("Ned");
    area(normal("Tom"))->cur_channel = 3;
    struct row {
        const char* line;
        std::vector<std::string> listed;  // empty: message 69
    };
    const row rows[] = {
        {"/sc", {"Ned"}},
        {"/sc3", {"Tom"}},
        {"/sc03", {"Tom"}},
        {"/sc thr", {"Tom"}},
        {"/sc MAIN", {"Ned"}},
        {"/sc9", {}},  // a free slot
        {"/sc50", {}},
        {"/sc99999999999", {}},
        {"/sc zzz", {}},
        {"/sc 3", {}},  // a second word is a name
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.line);
        const std::vector<int> got = say(ned, r.line);
        if (r.listed.empty()) {
            EXPECT_EQ(got, std::vector<int>{MSG_NO_CHANNEL});
        } else {
            EXPECT_EQ(names(ned), r.listed);
        }
    }
    // In a private room "/sc" lists the room.
    area(ned)->cur_channel = static_cast<int16_t>(PRIVATE_ROOM_BASE + ned);
    placed(ned);
    say(ned, "/sc");
    EXPECT_EQ(names(ned), std::vector<std::string>{"Ned"});
    EXPECT_EQ(row_of(ned, "Ned").at(ROW_LOCATION), "chatting");
}

TEST_F(Who, FullListingShowsUserIdsWithoutMarkers) {
    const int ned = normal("Ned");
    const int sam = sysop("samuel");
    say(sam, "/h Sam");
    EXPECT_EQ(say(ned, "/sf"), (std::vector<int>{MSG_FULL_HEAD, MSG_FULL_LINE, MSG_FULL_LINE, MSG_FULL_FOOT}));
    const auto rows = all_args(ned, MSG_FULL_LINE);
    EXPECT_EQ(rows[1], (std::vector<std::string>{"#01 ", "Main", "Sam", std::string(27, ' '), "samuel"}));
}

TEST_F(Who, TimeAndMinutesInChat) {
    const int ned = normal("Ned");
    d.advance(130);  // ticks at 10, 12, ... 130: 122 seconds counted
    EXPECT_EQ(say(ned, "/st"), std::vector<int>{MSG_TIME});
    EXPECT_EQ(args(ned, MSG_TIME), (std::vector<std::string>{ncdate(today()), prntim(4, now()), "2"}));
}

// A call longer than the area's 16-bit seconds hold (about 18 hours): "/st"
// and "/q" still show every minute in chat, while secs_in_chat wraps as laid out.
TEST_F(Who, MinutesInChatOfALongCall) {
    struct row {
        int advance;          // seconds after start-up; the ticks count 8 fewer
        const char* minutes;  // whole minutes then shown
    };
    const row rows[] = {
        {130, "2"},                // 122 s
        {65548, "1092"},           // 65540 s: just past the 16-bit count
        {72008, "1200"},           // 72000 s: 20 hours
        {131080, "2184"},          // 131072 s: past it twice
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.advance);
        d.restart();
        use_normal_key();
        const int ned = normal("Ned");
        d.advance(r.advance);
        EXPECT_EQ(value(area(ned)->secs_in_chat), static_cast<uint16_t>(r.advance - 8));
        say(ned, "/st");
        EXPECT_EQ(arg(ned, MSG_TIME, 2), r.minutes);
        say(ned, "x");
        EXPECT_EQ(args(ned, MSG_QUIT), std::vector<std::string>{r.minutes});
        d.hangup(ned);
    }
}

// The minutes in chat belong to the call: kept across visits to chat during
// it, from zero again for the next caller on the line.
TEST_F(Who, MinutesInChatCountTheCallNotTheVisit) {
    const int ned = normal("Ned");
    d.advance(130);  // 122 seconds counted
    say(ned, "x");
    EXPECT_EQ(args(ned, MSG_QUIT), std::vector<std::string>{"2"});
    d.advance(60);  // out of chat: not counted
    d.select_module(ned);
    ASSERT_TRUE(in_chat(ned));
    say(ned, "/st");
    EXPECT_EQ(arg(ned, MSG_TIME, 2), "2");
    d.advance(60);
    say(ned, "/st");
    EXPECT_EQ(arg(ned, MSG_TIME, 2), "3");

    d.hangup(ned);
    const int next = normal("Nora");
    ASSERT_EQ(next, ned);  // the same line, a new call
    say(next, "/st");
    EXPECT_EQ(arg(next, MSG_TIME, 2), "0");
}

TEST_F(Who, DeparturesRightAfterStartUpListNothing) {
    const int ned = normal("Ned");
    EXPECT_EQ(say(ned, "/sp"), (std::vector<int>{MSG_DEPARTURES_HEAD, MSG_DEPARTURES_FOOT}));
}

// Line numbers as the listings show them, on a host with many lines.
class WhoManyLines : public Who {
protected:
    WhoManyLines() : Who(130) {}
};

TEST_F(WhoManyLines, ColumnPrefixIsFourCharactersWide) {
    std::vector<int> fillers;
    for (int i = 0; i < 123; ++i) fillers.push_back(d.logon(caller("Fill" + std::to_string(i), NORMAL_KEYS)));
    ASSERT_EQ(fillers.back(), 122);
    const int far = normal("Far");
    ASSERT_EQ(far, 123);
    d.hangup(fillers[7]);
    ASSERT_EQ(normal("Seven"), 7);
    d.hangup(fillers[0]);
    const int vic = normal("Vic");
    ASSERT_EQ(vic, 0);
    area(vic)->profile.prefs |= PREF_LINNUM;

    EXPECT_EQ(say(vic, "/s").front(), MSG_WHO_HEAD_NUM);
    EXPECT_EQ(numbered(vic).back(), MSG_WHO_FOOT_NUM);
    std::vector<std::string> prefixes;
    for (const auto& a : all_args(vic, MSG_WHO_LINE_NUM)) prefixes.push_back(a.at(0));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"#00 ", "#07 ", "#123"}));

    say(vic, "/sf");  // the full listing has the prefix whatever LINNUM says
    area(vic)->profile.prefs &= static_cast<uint16_t>(~PREF_LINNUM);
    say(vic, "/sf");
    prefixes.clear();
    for (const auto& a : all_args(vic, MSG_FULL_LINE)) prefixes.push_back(a.at(0));
    EXPECT_EQ(prefixes, (std::vector<std::string>{"#00 ", "#07 ", "#123"}));
}

// A listing of more callers than one output buffer holds is sent a row at a
// time, never gathered whole: gathered, it would be cut at the buffer's size.
// (What the line's own buffer cannot hold the host's front end queues; this
// in-process host has none, so only the gathering is checked here.)
TEST_F(WhoManyLines, ListingsLongerThanTheOutputBufferAreNeverGatheredWhole) {
    d.set_output_buffer(4096);
    use_normal_key();
    for (int i = 0; i < 125; ++i) normal("Caller" + std::to_string(i));
    const int vic = normal("Vic");
    const struct {
        const char* typed;
        int row, foot;
    } listings[] = {{"/s", MSG_WHO_LINE, MSG_WHO_FOOT}, {"/sc", MSG_WHO_LINE, MSG_WHO_FOOT},
                    {"/sf", MSG_FULL_LINE, MSG_FULL_FOOT}};
    for (const auto& l : listings) {
        SCOPED_TRACE(l.typed);
        d.clear_audit();
        say(vic, l.typed);
        EXPECT_EQ(all_args(vic, l.row).size(), 126u);
        EXPECT_TRUE(d.got(vic, l.foot));
        for (const auto& a : d.audit())
            EXPECT_NE(a.second.rfind("prf buffer full", 0), 0u) << a.first << "  |  " << a.second;
    }
}

}  // namespace
}  // namespace murm::test
