// The channel editor through the driver: creating and changing permanent
// channels with form 307 (the record written at once, the audit entries),
// the name checks of the form, the refusals of "/editchan", "/delchan" with
// the slots and channels it leaves alone, and a form whose slot another
// sysop frees or fills, or whose name he gives to another channel, while it
// is open.
#include <gmock/gmock.h>

#include "tests/editors/editors_fixture.h"

namespace murm::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::Not;

constexpr int CHANNEL_FIELDS = 3;  // PNAME PTOP PKEY, then DONE
enum : int { F_PNAME, F_PTOP, F_PKEY };

constexpr int MSG_NO_SUCH_CHANNEL = 69;
constexpr int MSG_TEMP_ONLY = 180;
constexpr int MSG_ALREADY_MODERATOR = 162;
constexpr int MSG_DELCHAN_USAGE = 250;
constexpr int MSG_CHANNEL_DELETED = 251;
constexpr int MSG_HAS_MEMBERS = 252;
constexpr int MSG_CANNOT_DELETE = 253;
constexpr int MSG_CHANNEL_CREATED = 254;
constexpr int MSG_CHANNEL_CHANGED = 255;
constexpr int MSG_NO_PERMANENT_SLOT = 256;
constexpr int MSG_NOT_STORED = 309;
constexpr int MSG_SLOT_CHANGED = 324;
constexpr int SCREEN_CHANNEL = 307;

constexpr const char* DUPLICATE = "That channel already exists!  Please choose a new name.";
constexpr const char* LEADING_DIGIT = "Channel names can not start with numbers!";

class ChannelEditorTest : public EditorTest {
protected:
    // The stored record of permanent slot n, as a channel; false when none.
    bool stored_channel(int n, channel_rec* c) {
        const std::vector<unsigned char> rec = record(std::string(1, static_cast<char>('a' + n)));
        if (rec.size() < CHANNEL_KEY_SIZE + sizeof(channel_rec)) return false;
        std::memcpy(c, rec.data() + CHANNEL_KEY_SIZE, sizeof *c);
        return true;
    }
    // Names permanent slot n in memory and in its record, as the editor would.
    void make_channel(int n, const char* name) {
        channel_rec& c = channels()[n];
        std::memset(&c, 0, sizeof c);
        stzcpy(c.name, name, sizeof c.name);
        stzcpy(c.topic, "a topic", sizeof c.topic);
        c.moderator = -1;
        unsigned char rec[CHANNEL_KEY_SIZE + sizeof(channel_rec)] = {};
        rec[0] = static_cast<unsigned char>('a' + n);
        std::memcpy(rec + CHANNEL_KEY_SIZE, &c, sizeof c);
        insert_bb_record(rec, sizeof rec);
    }
    // Another sysop, Sue, and channels One, Two and Cafe in slots 1 to 3.
    int sue_and_three_channels() {
        const int sue = sysop("Sue");
        make_channel(1, "One");
        make_channel(2, "Two");
        make_channel(3, "Cafe");
        return sue;
    }
    // Channels, their records, as `after` lists them.
    void expect_channels(const SlotContents& after) {
        expect_slots(after, "slot", channels(), [this](int n, channel_rec* c) { return stored_channel(n, c); });
    }
    // The refusal text the form showed for an answer to PNAME, "" when accepted.
    std::string name_refusal(const std::string& typed) {
        d.clear(op);
        d.type(op, typed);
        for (const char* text : {DUPLICATE, LEADING_DIGIT}) {
            if (d.text(op).find(text) != std::string::npos) return text;
        }
        return "";
    }
};

TEST_F(ChannelEditorTest, CreatedChannelIsStoredAtOnceWithItsKeyInUpperCase) {
    fill(op, "/createchan", CHANNEL_FIELDS, {{F_PNAME, "Lounge"}, {F_PTOP, "Sit down"}, {F_PKEY, "vip"}});
    EXPECT_TRUE(in_chat(op));
    EXPECT_EQ(args(op, MSG_CHANNEL_CREATED), std::vector<std::string>{"Lounge"});
    EXPECT_TRUE(d.got(watcher, MSG_INTO_FORM));
    EXPECT_TRUE(d.got(watcher, MSG_BACK_FROM_FORM));
    // Slot 0 is Main: the first free slot is 1.
    const channel_rec& c = channels()[1];
    EXPECT_STREQ(c.name, "Lounge");
    EXPECT_STREQ(c.topic, "Sit down");
    EXPECT_STREQ(c.key, "VIP");
    EXPECT_EQ(value(c.moderator), -1);
    channel_rec stored{};
    ASSERT_TRUE(stored_channel(1, &stored));
    EXPECT_EQ(std::memcmp(&stored, &c, sizeof c), 0);
    EXPECT_TRUE(audited("Murmelan: Channel Created", "Op created Lounge"));
    // A normal user with the key finds it by name at once.
    say(watcher, "/join lou");
    EXPECT_NE(value(area(watcher)->cur_channel), 1);  // he lacks the key
}

TEST_F(ChannelEditorTest, EditingKeepsTheOwnNameAndRewritesTheRecord) {
    make_channel(3, "Cafe");
    fill(op, "/editchan cafe", CHANNEL_FIELDS, {{F_PTOP, "Coffee only"}, {F_PKEY, "/clear"}});
    EXPECT_EQ(args(op, MSG_CHANNEL_CHANGED), std::vector<std::string>{"Cafe"});
    EXPECT_STREQ(channels()[3].topic, "Coffee only");
    channel_rec stored{};
    ASSERT_TRUE(stored_channel(3, &stored));
    EXPECT_STREQ(stored.topic, "Coffee only");
    EXPECT_TRUE(audited("Murmelan: Channel Modified", "Op modified Cafe"));
    EXPECT_EQ(audits_with("Murmelan: Channel Created"), 0u);
}

// The jail may be renamed and opened to everybody; it stays the jail's slot.
TEST_F(ChannelEditorTest, AnEditedJailIsStillWhereTheJailSends) {
    fill(op, "/editchan jail", CHANNEL_FIELDS, {{F_PNAME, "Cell"}, {F_PKEY, "/clear"}});
    // The jail's defaults never reached the file: its first record is inserted.
    EXPECT_EQ(args(op, MSG_CHANNEL_CREATED), std::vector<std::string>{"Cell"});
    channel_rec stored{};
    ASSERT_TRUE(stored_channel(JAIL_CHANNEL, &stored));
    EXPECT_STREQ(stored.name, "Cell");
    EXPECT_STREQ(stored.key, "");
    // Without its key a normal user walks in; "/j" still sends to slot 20.
    const int ned = normal("Ned");
    say(ned, "/join cell");
    EXPECT_EQ(place(ned), JAIL_CHANNEL);
    say(op, "/j watcher");
    EXPECT_EQ(place(watcher), JAIL_CHANNEL);
}

// A record that cannot be written is not called created or changed, and the
// slot goes back to what it was, so the table keeps matching the file.
TEST_F(ChannelEditorTest, AChannelThatCannotBeStoredIsUndoneAndReported) {
    make_channel(3, "Cafe");
    struct Case {
        const char* command;
        std::map<int, std::string> changes;
        int slot;
        const char* detail;  // of the audit entry
    };
    const Case cases[] = {
        {"/createchan", {{F_PNAME, "Lounge"}, {F_PKEY, "vip"}}, 1, "Op could not store Lounge in slot 1"},
        {"/editchan cafe", {{F_PNAME, "Bistro"}, {F_PTOP, "Coffee only"}}, 3, "Op could not store Bistro in slot 3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const channel_rec before = channels()[c.slot];
        const std::vector<unsigned char> stored_before = record(std::string(1, static_cast<char>('a' + c.slot)));
        d.type(op, c.command);
        for (int f = 0; f < CHANNEL_FIELDS; ++f) d.type(op, c.changes.count(f) != 0 ? c.changes.at(f) : "");
        d.clear_all();
        d.core().inject_record_fault(2, false);  // the record is looked up, its write fails
        d.type(op, "save");
        EXPECT_TRUE(in_chat(op));
        EXPECT_THAT(numbered(op), Contains(MSG_NOT_STORED));
        EXPECT_THAT(numbered(op), Not(Contains(MSG_CHANNEL_CREATED)));
        EXPECT_THAT(numbered(op), Not(Contains(MSG_CHANNEL_CHANGED)));
        EXPECT_EQ(args(op, MSG_NOT_STORED), std::vector<std::string>{c.changes.at(F_PNAME)});
        EXPECT_EQ(std::memcmp(&channels()[c.slot], &before, sizeof before), 0);
        EXPECT_EQ(record(std::string(1, static_cast<char>('a' + c.slot))), stored_before);
        EXPECT_TRUE(audited("Murmelan: Channel not stored", c.detail));
    }
    EXPECT_EQ(audits_with("Murmelan: Channel Created"), 0u);
    EXPECT_EQ(audits_with("Murmelan: Channel Modified"), 0u);
    // Nobody finds the channel that was not stored; once the file works it goes through.
    EXPECT_THAT(say(watcher, "/join lounge"), Contains(MSG_NO_SUCH_CHANNEL));
    fill(op, "/createchan", CHANNEL_FIELDS, {{F_PNAME, "Lounge"}});
    EXPECT_EQ(args(op, MSG_CHANNEL_CREATED), std::vector<std::string>{"Lounge"});
    EXPECT_STREQ(channels()[1].name, "Lounge");
}

TEST_F(ChannelEditorTest, EditchanOpensOnTheCurrentOrTheNamedPermanentChannel) {
    const int ned = normal("Ned");
    say(ned, "/mod Party");  // a temporary channel
    struct Case {
        const char* typed;
        const char* name;  // initial PNAME answer; nullptr when no form opens
        int refusal;
    };
    const Case cases[] = {
        {"/editchan", "Main", 0},         // the sysop stands in Main
        {"/EDITCHAN 20", "Jail", 0},      // the jail may be edited
        {"/editchan ja", "Jail", 0},
        {"/editchan nosuch", nullptr, MSG_NO_SUCH_CHANNEL},
        {"/editchan 45", nullptr, MSG_NO_SUCH_CHANNEL},  // a free temporary slot
        {"/editchan 99999", nullptr, MSG_NO_SUCH_CHANNEL},
        {"/editchan party", nullptr, MSG_TEMP_ONLY},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        d.clear_all();
        d.type(op, c.typed);
        EXPECT_EQ(in_form(op), c.name != nullptr);
        EXPECT_EQ(d.got(op, SCREEN_CHANNEL), c.name != nullptr);
        if (c.name != nullptr) {
            EXPECT_EQ(form_answer(op, "PNAME"), c.name);
            d.type(op, "/quit");
            EXPECT_EQ(numbered(op).back(), MSG_NOT_SAVED);
        } else {
            EXPECT_THAT(numbered(op), Contains(c.refusal));
        }
        EXPECT_TRUE(in_chat(op));
    }
    // From inside a temporary channel, "/editchan" alone is refused.
    say(op, "/join party");
    ASSERT_GE(value(area(op)->cur_channel), FIRST_TEMP_CHANNEL);
    EXPECT_EQ(say(op, "/editchan"), std::vector<int>{MSG_TEMP_ONLY});
}

TEST_F(ChannelEditorTest, NameChecksOfTheForm) {
    make_channel(5, "Cafe");
    make_channel(6, "Cafeteri");
    const int ned = normal("Ned");
    say(ned, "/mod Party");  // temporary names are not examined
    d.type(op, "/createchan");
    struct Case {
        const char* typed;
        const char* refusal;
    };
    const Case cases[] = {
        {"MAIN", DUPLICATE},      {"cafe", DUPLICATE},        {"jail", DUPLICATE},
        {"9lives", LEADING_DIGIT}, {"two words", ""},          // refused by the host's NOSPACES check
        {"Cafeteria", DUPLICATE},  // stored as its first 8 characters, "Cafeteri"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(name_refusal(c.typed), c.refusal);
        EXPECT_EQ(last_text(op), "Name (up to 8 letters) [NAME]: ");  // still on the name
    }
    EXPECT_EQ(name_refusal("Party"), "");
    EXPECT_EQ(last_text(op), "Topic []: ");
    d.type(op, "");
    d.type(op, "");
    d.type(op, "save");
    EXPECT_STREQ(channels()[1].name, "Party");
    // "/join" by name finds the permanent channel first (lower slot).
    say(watcher, "/join party");
    EXPECT_EQ(value(area(watcher)->cur_channel), 1);
}

TEST_F(ChannelEditorTest, AMainNamedWithADigitIsReportedAsTakenFirst) {
    // Slot 0 bears the name: the duplicate wins; elsewhere the digit does.
    stzcpy(channels()[0].name, "7up", sizeof channels()[0].name);
    make_channel(4, "8ball");
    d.type(op, "/createchan");
    EXPECT_EQ(name_refusal("7UP"), DUPLICATE);
    EXPECT_EQ(name_refusal("8ball"), LEADING_DIGIT);
    d.type(op, "/quit");
}

TEST_F(ChannelEditorTest, NamesAndTopicsTakeOnlyPlainCharacters) {
    // A host that accepts bytes above 127 from its callers.
    const unsigned char saved = eurmsk;
    eurmsk = 255;
    d.type(op, "/createchan");
    d.type(op, "Caf\xe9");
    EXPECT_EQ(last_text(op), "Name (up to 8 letters) [NAME]: ");
    d.type(op, "Cafe");
    d.type(op, "cr\xe8me");
    EXPECT_EQ(last_text(op), "Topic []: ");
    d.type(op, "creme");
    EXPECT_EQ(last_text(op), "Key needed to enter []: ");
    d.type(op, "/quit");
    eurmsk = saved;
}

// A topic or key longer than the record holds is refused with the most it
// may be and asked again, never cut short unseen when it is stored.
TEST_F(ChannelEditorTest, TopicsAndKeysLongerThanTheirEntriesAreRefused) {
    struct Case {
        const char* command;
        std::vector<std::string> before;  // answers ahead of the refused one
        std::string refused;
        const char* question;
        const char* reason;
    };
    const Case cases[] = {
        {"/createchan", {"Lounge"}, std::string(41, 't'), "Topic []: ", "Please type at most 40 characters."},
        {"/createchan", {"Lounge", ""}, std::string(16, 'k'), "Key needed to enter []: ",
         "Please type at most 15 characters."},
        {"/createbb", {"Notes"}, std::string(41, 't'), "Topic []: ", "Please type at most 40 characters."},
        {"/createbb", {"Notes", ""}, std::string(16, 'k'), "Key needed to use it []: ",
         "Please type at most 15 characters."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.question);
        d.type(op, c.command);
        for (const std::string& t : c.before) d.type(op, t);
        d.clear(op);
        d.type(op, c.refused);
        EXPECT_EQ(last_text(op), c.question);
        EXPECT_NE(d.text(op).find(c.reason), std::string::npos) << d.text(op);
        // One character less is taken.
        d.type(op, c.refused.substr(1));
        EXPECT_NE(last_text(op), c.question);
        d.type(op, "/quit");
        EXPECT_TRUE(in_chat(op));
    }
}

TEST_F(ChannelEditorTest, LeavingTheFormStoresNothing) {
    d.type(op, "/createchan");
    d.type(op, "Lounge");
    d.clear_all();
    d.type(op, "/quit");
    EXPECT_EQ(numbered(op), std::vector<int>{MSG_NOT_SAVED});
    EXPECT_TRUE(d.got(watcher, MSG_BACK_FROM_FORM));
    EXPECT_EQ(channels()[1].name[0], '\0');
    EXPECT_TRUE(record("b").empty());
    fill(op, "/editchan main", CHANNEL_FIELDS, {{F_PTOP, "changed"}}, "quit");
    EXPECT_STREQ(channels()[0].topic, "Main Teleconference Area");
    EXPECT_EQ(audits_with("Murmelan: Channel Modified"), 0u);
}

TEST_F(ChannelEditorTest, TwoSysopsCreatingAtOnceGetDifferentSlots) {
    const int sue = sysop("Sue");
    d.type(op, "/createchan");
    d.type(sue, "/createchan");
    for (const auto& [line, name] : {std::pair{op, "First"}, std::pair{sue, "Second"}}) {
        d.type(line, name);
        d.type(line, "");
        d.type(line, "");
        d.type(line, "save");
    }
    EXPECT_STREQ(channels()[1].name, "First");
    EXPECT_STREQ(channels()[2].name, "Second");
    channel_rec stored{};
    ASSERT_TRUE(stored_channel(2, &stored));
    EXPECT_STREQ(stored.name, "Second");
    EXPECT_TRUE(audited("Murmelan: Channel Created", "Sue created Second"));
}

// What another sysop does to slot 3 while Op has form 307 open, and what is
// in the slots once Op saves.
struct Interleaving {
    const char* name;
    const char* opens;                      // Op's command
    std::map<int, std::string> answers;     // Op's answers
    bool deletes;                           // Sue deletes slot 3 meanwhile
    const char* creates;                    // then Sue creates this channel; nullptr none
    int msg;                                // what Op is told
    std::vector<std::string> msg_args;
    SlotContents after;                     // what the slots hold then
};
void PrintTo(const Interleaving& c, std::ostream* os) { *os << c.name; }

class ChannelInterleavingTest : public ChannelEditorTest, public ::testing::WithParamInterface<Interleaving> {};

// A form remembers the channel it was opened on, not just its slot: once the
// slot has been freed (and perhaps filled again) the save stores nothing and
// leaves the slot as the other sysop left it. A new channel still takes the
// first slot free when it is saved.
TEST_P(ChannelInterleavingTest, TheSaveStoresOnlyIntoWhatTheFormWasOpenedOn) {
    const Interleaving& c = GetParam();
    const int sue = sue_and_three_channels();
    d.type(op, c.opens);
    ASSERT_TRUE(in_form(op));
    for (int f = 0; f < CHANNEL_FIELDS; ++f) d.type(op, c.answers.count(f) != 0 ? c.answers.at(f) : "");
    if (c.deletes) {
        ASSERT_EQ(say(sue, "/delchan 3"), std::vector<int>{MSG_CHANNEL_DELETED});
    }
    if (c.creates != nullptr) {
        fill(sue, "/createchan", CHANNEL_FIELDS, {{F_PNAME, c.creates}, {F_PTOP, "Tea only"}});
        ASSERT_THAT(numbered(sue), Contains(MSG_CHANNEL_CREATED));
    }
    const bool refused = c.msg == MSG_SLOT_CHANGED;
    expect_saved(c.msg, c.msg_args, refused, MSG_CHANNEL_CREATED, MSG_CHANNEL_CHANGED);
    ASSERT_NO_FATAL_FAILURE(expect_channels(c.after));
    EXPECT_EQ(audited("Murmelan: Channel edit refused", "Op could not store Cafe: slot 3 was freed or taken meanwhile"),
              refused);
    EXPECT_EQ(audits_with("Murmelan: Channel edit refused"), refused ? 1u : 0u);
    EXPECT_FALSE(audited("Murmelan: Channel Created", "Op created Cafe"));
}

const Interleaving channel_interleavings[] = {
    {"Untouched", "/editchan cafe", {{F_PTOP, "Coffee only"}}, false, nullptr,
     MSG_CHANNEL_CHANGED, {"Cafe"}, {{3, {"Cafe", "Coffee only"}}}},
    {"Deleted", "/editchan cafe", {{F_PTOP, "Coffee only"}}, true, nullptr,
     MSG_SLOT_CHANGED, {"3", "Cafe"}, {{3, {"", ""}}}},
    {"DeletedAndRecreated", "/editchan cafe", {{F_PTOP, "Coffee only"}}, true, "Lounge",
     MSG_SLOT_CHANGED, {"3", "Cafe"}, {{3, {"Lounge", "Tea only"}}, {4, {"", ""}}}},
    {"RecreatedUnderTheSameName", "/editchan cafe", {{F_PTOP, "Coffee only"}}, true, "Cafe",
     MSG_SLOT_CHANGED, {"3", "Cafe"}, {{3, {"Cafe", "Tea only"}}}},
    {"NewChannelAfterAnotherTookTheFreeSlot", "/createchan", {{F_PNAME, "Bistro"}, {F_PTOP, "Coffee only"}}, false,
     "Lounge", MSG_CHANNEL_CREATED, {"Bistro"},
     {{3, {"Cafe", "a topic"}}, {4, {"Lounge", "Tea only"}}, {5, {"Bistro", "Coffee only"}}}},
    {"NewChannelWhileTheSlotIsFreedAndTaken", "/createchan", {{F_PNAME, "Bistro"}, {F_PTOP, "Coffee only"}}, true,
     "Lounge", MSG_CHANNEL_CREATED, {"Bistro"}, {{3, {"Lounge", "Tea only"}}, {4, {"Bistro", "Coffee only"}}}},
};
INSTANTIATE_TEST_SUITE_P(Editors, ChannelInterleavingTest, ::testing::ValuesIn(channel_interleavings),
                         [](const ::testing::TestParamInfo<Interleaving>& p) { return std::string(p.param.name); });

// What another sysop names a channel while Op has form 307 open with the
// name Bistro typed, and what is in the slots once Op saves.
struct NameRace {
    const char* name;
    const char* opens;                      // Op's command; he names the channel Bistro
    const char* sue_opens;                  // Sue's command, saved meanwhile
    const char* sue_names;                  // the name she saves
    int msg;                                // what Op is told
    std::vector<std::string> msg_args;
    const char* refusal;                    // the audit detail of a refusal; nullptr none
    SlotContents after;                     // what the slots hold then
};
void PrintTo(const NameRace& c, std::ostream* os) { *os << c.name; }

class ChannelNameRaceTest : public ChannelEditorTest, public ::testing::WithParamInterface<NameRace> {};

// The name is checked again when the form is saved: one another sysop gave
// to another channel since it was typed is refused and nothing is stored.
TEST_P(ChannelNameRaceTest, ANameTakenMeanwhileIsNotStored) {
    const NameRace& c = GetParam();
    const int sue = sue_and_three_channels();
    d.type(op, c.opens);
    ASSERT_TRUE(in_form(op));
    ASSERT_EQ(name_refusal("Bistro"), "");
    d.type(op, "Coffee only");
    d.type(op, "");
    fill(sue, c.sue_opens, CHANNEL_FIELDS, {{F_PNAME, c.sue_names}, {F_PTOP, "Tea only"}});
    ASSERT_THAT(numbered(sue), AnyOf(Contains(MSG_CHANNEL_CREATED), Contains(MSG_CHANNEL_CHANGED)));
    const bool refused = c.refusal != nullptr;
    expect_saved(c.msg, c.msg_args, refused, MSG_CHANNEL_CREATED, MSG_CHANNEL_CHANGED);
    ASSERT_NO_FATAL_FAILURE(expect_channels(c.after));
    if (refused) {
        EXPECT_TRUE(audited("Murmelan: Channel not stored", c.refusal));
    }
    EXPECT_EQ(audits_with("Murmelan: Channel not stored"), refused ? 1u : 0u);
}

const NameRace channel_name_races[] = {
    {"NewChannelNamedByAnotherNewOne", "/createchan", "/createchan", "Bistro", MSG_NOT_STORED, {"Bistro"},
     "Op could not store Bistro in slot 5: That channel already exists!  Please choose a new name.",
     {{4, {"Bistro", "Tea only"}}, {5, {"", ""}}}},
    {"NewChannelNamedByARenaming", "/createchan", "/editchan one", "bistro", MSG_NOT_STORED, {"Bistro"},
     "Op could not store Bistro in slot 4: That channel already exists!  Please choose a new name.",
     {{1, {"bistro", "Tea only"}}, {4, {"", ""}}}},
    {"RenamingNamedByANewOne", "/editchan cafe", "/createchan", "Bistro", MSG_NOT_STORED, {"Bistro"},
     "Op could not store Bistro in slot 3: That channel already exists!  Please choose a new name.",
     {{3, {"Cafe", "a topic"}}, {4, {"Bistro", "Tea only"}}}},
    {"RenamingNamedByARenaming", "/editchan cafe", "/editchan two", "BISTRO", MSG_NOT_STORED, {"Bistro"},
     "Op could not store Bistro in slot 3: That channel already exists!  Please choose a new name.",
     {{2, {"BISTRO", "Tea only"}}, {3, {"Cafe", "a topic"}}}},
    {"NewChannelAfterAnotherName", "/createchan", "/createchan", "Lounge", MSG_CHANNEL_CREATED, {"Bistro"}, nullptr,
     {{4, {"Lounge", "Tea only"}}, {5, {"Bistro", "Coffee only"}}}},
    {"RenamingAfterAnotherRenaming", "/editchan cafe", "/editchan two", "Lounge", MSG_CHANNEL_CHANGED, {"Bistro"},
     nullptr, {{2, {"Lounge", "Tea only"}}, {3, {"Bistro", "Coffee only"}}, {4, {"", ""}}}},
};
INSTANTIATE_TEST_SUITE_P(Editors, ChannelNameRaceTest, ::testing::ValuesIn(channel_name_races),
                         [](const ::testing::TestParamInfo<NameRace>& p) { return std::string(p.param.name); });

TEST_F(ChannelEditorTest, NoFreePermanentSlot) {
    for (int n = 1; n < JAIL_CHANNEL - 1; ++n) stzcpy(channels()[n].name, ("c" + std::to_string(n)).c_str(), 9);
    // Slot 19 is still free: the form opens; it is gone when the form is saved.
    d.type(op, "/createchan");
    ASSERT_TRUE(in_form(op));
    stzcpy(channels()[19].name, "late", 9);
    d.clear_all();
    d.type(op, "Lounge");
    d.type(op, "");
    d.type(op, "");
    d.type(op, "save");
    EXPECT_THAT(numbered(op), Contains(MSG_NO_PERMANENT_SLOT));
    EXPECT_THAT(numbered(op), Not(Contains(MSG_CHANNEL_CREATED)));
    EXPECT_TRUE(record("u").empty());
    // All of 0..19 in use: the form does not open.
    EXPECT_EQ(say(op, "/createchan"), std::vector<int>{MSG_NO_PERMANENT_SLOT});
    EXPECT_FALSE(d.got(watcher, MSG_INTO_FORM));
}

// "/delchan" counts only members at the prompt: a caller inside a form when
// his channel was deleted comes back to its slot, and a new (keyed) channel
// must not be created round him there.
TEST_F(ChannelEditorTest, NoChannelIsCreatedRoundACallerBackInADeletedSlot) {
    make_channel(1, "Quiet");
    say(watcher, "/join quiet");
    d.type(watcher, "/set");
    ASSERT_TRUE(in_form(watcher));
    ASSERT_EQ(say(op, "/delchan 1"), std::vector<int>{MSG_CHANNEL_DELETED});

    fill(op, "/createchan", CHANNEL_FIELDS, {{F_PNAME, "Vault"}, {F_PKEY, "vip"}});
    EXPECT_EQ(channels()[1].name[0], '\0');
    EXPECT_TRUE(record("b").empty());
    EXPECT_STREQ(channels()[2].name, "Vault");
    d.type(watcher, "/quit");
    ASSERT_TRUE(in_chat(watcher));
    EXPECT_EQ(place(watcher), 1);

    // Slot 19 the last one free when the form opens, and taken before it is
    // saved: the held slot 1 is not used instead.
    for (int n = 3; n < JAIL_CHANNEL - 1; ++n) stzcpy(channels()[n].name, ("c" + std::to_string(n)).c_str(), 9);
    d.type(op, "/createchan");
    ASSERT_TRUE(in_form(op));
    stzcpy(channels()[19].name, "late", 9);
    d.clear_all();
    for (const char* answer : {"Lounge", "", "", "save"}) d.type(op, answer);
    EXPECT_THAT(numbered(op), Contains(MSG_NO_PERMANENT_SLOT));
    EXPECT_THAT(numbered(op), Not(Contains(MSG_CHANNEL_CREATED)));
    EXPECT_EQ(channels()[1].name[0], '\0');
    EXPECT_TRUE(record("b").empty());
    // Nor does the form open while the held slot is the only free one.
    EXPECT_EQ(say(op, "/createchan"), std::vector<int>{MSG_NO_PERMANENT_SLOT});

    // Once he has moved on, the slot takes the next channel.
    say(watcher, "/t0");
    fill(op, "/createchan", CHANNEL_FIELDS, {{F_PNAME, "Lounge"}});
    EXPECT_STREQ(channels()[1].name, "Lounge");
}

TEST_F(ChannelEditorTest, DelchanRefusals) {
    make_channel(19, "Last");
    make_channel(6, "Busy");
    const int ned = normal("Ned");
    say(ned, "/join busy");
    ASSERT_EQ(value(area(ned)->cur_channel), 6);
    say(ned, "/mod Party");  // a temporary channel, number 21
    say(ned, "/join busy");
    struct Case {
        const char* typed;
        int msg;
        const char* arg;
    };
    const Case cases[] = {
        {"/delchan", MSG_DELCHAN_USAGE, nullptr},
        {"/delchan 0", MSG_CANNOT_DELETE, "Main"},
        {"/delchan mai", MSG_CANNOT_DELETE, "Main"},
        {"/delchan 19", MSG_CANNOT_DELETE, "Last"},
        {"/delchan jail", MSG_CANNOT_DELETE, "Jail"},
        {"/delchan 21", MSG_NO_SUCH_CHANNEL, nullptr},  // the temporary slot, closed again
        {"/delchan nosuch", MSG_NO_SUCH_CHANNEL, nullptr},
        {"/delchan busy", MSG_HAS_MEMBERS, "Busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(say(op, c.typed), std::vector<int>{c.msg});
        if (c.arg != nullptr) {
            EXPECT_EQ(args(op, c.msg), std::vector<std::string>{c.arg});
        }
    }
    EXPECT_STREQ(channels()[6].name, "Busy");
    EXPECT_FALSE(record("g").empty());
    EXPECT_EQ(audits_with("Murmelan: Channel Deleted"), 0u);
    // A sysop standing in the channel counts as a member too.
    say(ned, "/join main");
    say(op, "/join busy");
    EXPECT_EQ(say(op, "/delchan 6"), std::vector<int>{MSG_HAS_MEMBERS});
}

// A deleted channel's slot has no moderator. Line 0 (the sysop here), back
// from a form into his deleted channel, is no moderator of it: "/mod" opens
// his own channel instead of calling him the moderator already.
TEST_F(ChannelEditorTest, ACallerBackInADeletedChannelModeratesNothingThere) {
    ASSERT_EQ(op, 0);
    const int sue = sysop("Sue");
    make_channel(7, "Quiet");
    say(op, "/join quiet");
    d.type(op, "/set");
    ASSERT_TRUE(in_form(op));
    ASSERT_EQ(say(sue, "/delchan 7"), std::vector<int>{MSG_CHANNEL_DELETED});
    d.type(op, "/quit");
    ASSERT_EQ(place(op), 7);
    EXPECT_THAT(say(op, "/mod Party"), Not(Contains(MSG_ALREADY_MODERATOR)));
    EXPECT_GE(place(op), FIRST_TEMP_CHANNEL);
    EXPECT_STREQ(channels()[place(op)].name, "Party");
}

TEST_F(ChannelEditorTest, DelchanRemovesRecordAndSlotButNotTheWatchBits) {
    make_channel(7, "Quiet");
    say(watcher, "/watch quiet");
    ASSERT_TRUE(set_has(area(watcher)->profile.watched_channels, 7));
    EXPECT_EQ(say(op, "/delchan 7"), std::vector<int>{MSG_CHANNEL_DELETED});
    EXPECT_EQ(args(op, MSG_CHANNEL_DELETED), std::vector<std::string>{"Quiet"});
    EXPECT_TRUE(audited("Murmelan: Channel Deleted", "Op deleted Quiet"));
    EXPECT_TRUE(record("h").empty());
    // Every field clear but the moderator, which is none (-1), not line 0.
    channel_rec freed{};
    freed.moderator = -1;
    EXPECT_EQ(std::memcmp(&channels()[7], &freed, sizeof freed), 0);
    EXPECT_TRUE(set_has(area(watcher)->profile.watched_channels, 7));
    // The same slot named again is watched at once; the restart finds it stored.
    fill(op, "/createchan", CHANNEL_FIELDS, {{F_PNAME, "Loud"}});
    EXPECT_STREQ(channels()[1].name, "Loud");
    restart();
    EXPECT_STREQ(channels()[1].name, "Loud");
    EXPECT_EQ(channels()[7].name[0], '\0');
}

TEST_F(ChannelEditorTest, ASlotThatNeverReachedTheFileIsDeletedAllTheSame) {
    stzcpy(channels()[8].name, "Ghost", sizeof channels()[8].name);
    ASSERT_TRUE(record("i").empty());
    EXPECT_EQ(say(op, "/delchan ghost"), std::vector<int>{MSG_CHANNEL_DELETED});
    EXPECT_EQ(channels()[8].name[0], '\0');
    EXPECT_TRUE(audited("Murmelan: Channel Deleted", "Op deleted Ghost"));
}

// A record that cannot be deleted is not called deleted, and its slot stays:
// freed, the channel would come back from the record at the next start.
TEST_F(ChannelEditorTest, DelchanWhoseRecordCannotBeDeletedKeepsTheChannel) {
    make_channel(7, "Quiet");
    d.core().inject_record_fault(2, false);  // the record is found, its deletion fails
    EXPECT_EQ(say(op, "/delchan 7"), std::vector<int>{MSG_CANNOT_DELETE});
    EXPECT_EQ(args(op, MSG_CANNOT_DELETE), std::vector<std::string>{"Quiet"});
    EXPECT_EQ(audits_with("Murmelan: Channel Deleted"), 0u);
    EXPECT_TRUE(audited("Murmelan: Channel not deleted", "Op could not delete Quiet in slot 7"));
    EXPECT_FALSE(record("h").empty());
    EXPECT_STREQ(channels()[7].name, "Quiet");
    // Tried again once the file works, it goes.
    EXPECT_EQ(say(op, "/delchan 7"), std::vector<int>{MSG_CHANNEL_DELETED});
    EXPECT_TRUE(record("h").empty());
    EXPECT_EQ(channels()[7].name[0], '\0');
}

// A lookup of the record that fails says nothing of whether the record is
// there: the channel is kept and not called deleted, as when the record will
// not go, and comes back at the next start.
TEST_F(ChannelEditorTest, DelchanWhoseRecordCannotBeReadKeepsTheChannel) {
    struct Case {
        const char* what;
        bool persistent;  // every record call from the lookup on fails
        int slot;
        const char* name;
        const char* key;  // its record's
    };
    const Case cases[] = {
        {"the lookup fails once", false, 7, "Quiet", "h"},
        {"every call fails from the lookup on", true, 8, "Loud", "i"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        make_channel(c.slot, c.name);
        const std::size_t kept_before = audits_with("Murmelan: Channel not deleted");
        d.core().inject_record_fault(1, c.persistent);  // the record's lookup
        EXPECT_EQ(say(op, "/delchan " + std::to_string(c.slot)), std::vector<int>{MSG_CANNOT_DELETE});
        d.core().clear_record_fault();
        EXPECT_EQ(args(op, MSG_CANNOT_DELETE), std::vector<std::string>{c.name});
        EXPECT_EQ(audits_with("Murmelan: Channel Deleted"), 0u);
        EXPECT_EQ(audits_with("Murmelan: Channel not deleted"), kept_before + 1);
        EXPECT_TRUE(audited("Murmelan: Channel not deleted",
                            "Op could not delete " + std::string(c.name) + " in slot " + std::to_string(c.slot)));
        EXPECT_FALSE(record(c.key).empty());
        EXPECT_STREQ(channels()[c.slot].name, c.name);
    }
    restart();
    for (const auto& c : cases) EXPECT_STREQ(channels()[c.slot].name, c.name) << c.what;
}

// A host with every possible line: the member count of a channel holds at 255.
class FullHostChannelTest : public ChatTest {
protected:
    FullHostChannelTest() : ChatTest(HOST_MAX_LINES) {}
};

// With all 256 lines in a channel its 8-bit member count must not wrap round
// to "no members" and let the channel be deleted under them.
TEST_F(FullHostChannelTest, DelchanCountsEveryLineOfAFullHost) {
    const int op = sysop("Op");
    open_channel(7, "Quiet");
    ASSERT_EQ(nterms, HOST_MAX_LINES);
    for (int n = 0; n < HOST_MAX_LINES; ++n) {
        if (n != op) {
            usroff(n)->module_no = usroff(op)->module_no;
            usroff(n)->substate = usroff(op)->substate;
        }
        area(n)->cur_channel = 7;
        placed(n);
    }
    EXPECT_EQ(say(op, "/delchan 7"), std::vector<int>{MSG_HAS_MEMBERS});
    EXPECT_STREQ(channels()[7].name, "Quiet");
}

TEST_F(ChannelEditorTest, OnlyChatSysopsHaveTheEditor) {
    for (const char* typed : {"/createchan", "/editchan", "/editchan main", "/delchan 1"}) {
        SCOPED_TRACE(typed);
        d.clear_all();
        d.type(watcher, typed);
        EXPECT_TRUE(in_chat(watcher));
        EXPECT_FALSE(d.got(watcher, SCREEN_CHANNEL));
        EXPECT_THAT(numbered(watcher), Not(Contains(MSG_DELCHAN_USAGE)));
    }
}

}  // namespace
}  // namespace murm::test
