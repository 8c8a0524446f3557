// The bulletin editor through the driver: creating and changing boards with
// form 306 (the record written at once, the audit entries), the form's
// checks of the name and of the moderator against the account file,
// "/delbb" deleting a board's bulletins one per polling cycle, and a form
// whose board another sysop deletes or replaces, or whose name he gives to
// another board, while it is open.
#include <gmock/gmock.h>

#include "tests/editors/editors_fixture.h"

namespace murm::test {
namespace {

using ::testing::AnyOf;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::Not;

constexpr int BOARD_FIELDS = 5;  // BNAME BTOP BKEY BMOD BMAX, then DONE
enum : int { F_BNAME, F_BTOP, F_BKEY, F_BMOD, F_BMAX };

constexpr int MSG_BOARD_CREATED = 240;
constexpr int MSG_BOARD_CHANGED = 241;
constexpr int MSG_DELBB_USAGE = 242;
constexpr int MSG_DELETING = 243;
constexpr int MSG_BOARD_GONE = 244;
constexpr int MSG_KEEPS_BOARD = 245;
constexpr int MSG_NO_BOARD_ROOM = 249;
constexpr int MSG_NO_SUCH_BOARD = 235;
constexpr int MSG_NOTHING_SHOWN = 246;
constexpr int MSG_BOARD_NOT_STORED = 310;
constexpr int MSG_DELETION_RUNNING = 312;
constexpr int MSG_BOARD_SLOT_CHANGED = 325;
constexpr int MSG_TALK = 39;
constexpr int SCREEN_BOARD = 306;
constexpr int DEFAULT_BOARDS = 4;  // Main, Comments, Happy, Sad

constexpr const char* DUPLICATE = "That bulletin already exists!  Please choose a new name.";
constexpr const char* LEADING_DIGIT = "Bulletin names can not start with numbers!";
constexpr const char* NO_USERID = "UserID not found!";

// Key of bulletin n on board b ("D007").
std::string bkey(int b, int n) {
    char k[16];  // room for any int, so optimised builds see no truncation
    std::snprintf(k, sizeof k, "%c%03d", 'A' + b, n);
    return k;
}

class BoardEditorTest : public EditorTest {
protected:
    // The stored record of board b; false when none.
    bool stored_board(int b, board_rec* out) {
        const std::vector<unsigned char> rec = record(std::string(1, static_cast<char>('A' + b)));
        if (rec.size() < sizeof(board_record)) return false;
        std::memcpy(out, rec.data() + BOARD_KEY_SIZE, sizeof *out);
        return true;
    }
    // Boards, their records, as `after` lists them.
    void expect_boards(const SlotContents& after) {
        expect_slots(after, "board", boards(), [this](int b, board_rec* out) { return stored_board(b, out); });
    }
    // Writes board b's record from its slot, as a shutdown would.
    void store_board(int b) {
        board_record rec{};
        rec.key[0] = static_cast<char>('A' + b);
        rec.board = boards()[b];
        insert_bb_record(&rec, sizeof rec);
    }
    // Bulletins 1..n on board b, its numbering raised to them.
    void put_bulletins(int b, int n) {
        for (int i = 1; i <= n; ++i) {
            bulletin_rec rec{};
            stzcpy(rec.key, bkey(b, i).c_str(), sizeof rec.key);
            stzcpy(rec.userid, "Poster", sizeof rec.userid);
            stzcpy(rec.text, "text", sizeof rec.text);
            insert_bb_record(&rec, sizeof rec);
        }
        boards()[b].last_msg = static_cast<int16_t>(n);
    }
    // What the form showed for an answer: the refusal text, "" when none.
    std::string refusal(int line, const std::string& typed) {
        d.clear(line);
        d.type(line, typed);
        for (const char* text : {DUPLICATE, LEADING_DIGIT, NO_USERID}) {
            if (d.text(line).find(text) != std::string::npos) return text;
        }
        return "";
    }
    // Dots sent to the line, each a trace entry of its own, and where the
    // given messages came among them: "243...244".
    std::string deletion_trace(int line) const {
        std::string out;
        for (const auto& e : d.trace(line)) {
            if (e.msgno == MSG_DELETING || e.msgno == MSG_BOARD_GONE) out += std::to_string(e.msgno);
            if (e.msgno < 0 && e.text == ".") out += ".";
        }
        return out;
    }
};

TEST_F(BoardEditorTest, CreatedBoardIsStoredAtOnceAndBecomesTheCallersBoard) {
    d.logon({"Zelda"});
    fill(op, "/createbb", BOARD_FIELDS,
         {{F_BNAME, "Games"}, {F_BTOP, "Play along"}, {F_BKEY, "fun"}, {F_BMOD, "zel"}, {F_BMAX, "50"}});
    EXPECT_TRUE(in_chat(op));
    EXPECT_THAT(numbered(op), Contains(MSG_BOARD_CREATED));
    EXPECT_TRUE(d.got(watcher, MSG_INTO_FORM));
    EXPECT_TRUE(d.got(watcher, MSG_BACK_FROM_FORM));
    const board_rec& b = boards()[DEFAULT_BOARDS];
    EXPECT_STREQ(b.name, "Games");
    EXPECT_STREQ(b.topic, "Play along");
    EXPECT_STREQ(b.key, "FUN");
    EXPECT_STREQ(b.moderator, "Zelda");
    EXPECT_EQ(value(b.max_msgs), 50);
    EXPECT_EQ(value(area(op)->cur_board), DEFAULT_BOARDS);
    board_rec stored{};
    ASSERT_TRUE(stored_board(DEFAULT_BOARDS, &stored));
    EXPECT_EQ(std::memcmp(&stored, &b, sizeof b), 0);
    EXPECT_TRUE(audited("Murmelan: Bulletin Created", "Op created Games"));
}

TEST_F(BoardEditorTest, ChangingTheTopicKeepsBulletinsAndNumbering) {
    store_board(1);
    put_bulletins(1, 3);
    d.type(op, "/b1");
    d.clear_all();
    fill(op, "/editbb", BOARD_FIELDS, {{F_BTOP, "New topic"}});  // alone: the caller's board
    EXPECT_THAT(numbered(op), Contains(MSG_BOARD_CHANGED));
    EXPECT_STREQ(boards()[1].name, "Comments");
    EXPECT_STREQ(boards()[1].topic, "New topic");
    EXPECT_EQ(value(boards()[1].last_msg), 3);
    EXPECT_EQ(value(boards()[1].max_msgs), 99);
    board_rec stored{};
    ASSERT_TRUE(stored_board(1, &stored));
    EXPECT_STREQ(stored.topic, "New topic");
    for (int n = 1; n <= 3; ++n) EXPECT_FALSE(record(bkey(1, n)).empty()) << n;
    EXPECT_TRUE(audited("Murmelan: Bulletin Modified", "Op modified Comments"));
    EXPECT_EQ(audits_with("Murmelan: Bulletin Created"), 0u);
}

// A record that cannot be written is not called created or changed: the slot
// goes back to what it was and the caller stays on his board.
TEST_F(BoardEditorTest, ABoardThatCannotBeStoredIsUndoneAndReported) {
    store_board(1);
    struct Case {
        const char* command;
        std::map<int, std::string> changes;
        int slot;
        const char* detail;  // of the audit entry
    };
    const Case cases[] = {
        {"/createbb", {{F_BNAME, "Games"}, {F_BMAX, "50"}}, DEFAULT_BOARDS, "Op could not store Games as board 4"},
        {"/editbb 1", {{F_BNAME, "Notes"}, {F_BTOP, "New topic"}}, 1, "Op could not store Notes as board 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const board_rec before = boards()[c.slot];
        const std::vector<unsigned char> stored_before = record(std::string(1, static_cast<char>('A' + c.slot)));
        d.type(op, c.command);
        for (int f = 0; f < BOARD_FIELDS; ++f) d.type(op, c.changes.count(f) != 0 ? c.changes.at(f) : "");
        d.clear_all();
        d.core().inject_record_fault(2, false);  // the record is looked up, its write fails
        d.type(op, "save");
        EXPECT_TRUE(in_chat(op));
        EXPECT_THAT(numbered(op), Contains(MSG_BOARD_NOT_STORED));
        EXPECT_THAT(numbered(op), Not(Contains(MSG_BOARD_CREATED)));
        EXPECT_THAT(numbered(op), Not(Contains(MSG_BOARD_CHANGED)));
        EXPECT_EQ(args(op, MSG_BOARD_NOT_STORED), std::vector<std::string>{c.changes.at(F_BNAME)});
        EXPECT_EQ(std::memcmp(&boards()[c.slot], &before, sizeof before), 0);
        EXPECT_EQ(record(std::string(1, static_cast<char>('A' + c.slot))), stored_before);
        EXPECT_EQ(value(area(op)->cur_board), 0);
        EXPECT_TRUE(audited("Murmelan: Board not stored", c.detail));
    }
    EXPECT_EQ(audits_with("Murmelan: Bulletin Created"), 0u);
    EXPECT_EQ(audits_with("Murmelan: Bulletin Modified"), 0u);
    // Once the file works the same board is created.
    fill(op, "/createbb", BOARD_FIELDS, {{F_BNAME, "Games"}});
    EXPECT_THAT(numbered(op), Contains(MSG_BOARD_CREATED));
    EXPECT_STREQ(boards()[DEFAULT_BOARDS].name, "Games");
}

// The form makes the board it saved the caller's board; the bulletin he was
// last shown belonged to the board he was on, so "/bd" alone must not
// delete the bulletin of the same number on the new one.
TEST_F(BoardEditorTest, SavingAnotherBoardForgetsTheBulletinLastShown) {
    store_board(1);
    store_board(2);
    put_bulletins(1, 3);
    put_bulletins(2, 3);
    d.type(op, "/b1");
    d.type(op, "/r3");
    fill(op, "/editbb 2", BOARD_FIELDS, {{F_BTOP, "New topic"}});
    ASSERT_EQ(value(area(op)->cur_board), 2);
    EXPECT_EQ(value(area(op)->cur_msg), 0);
    EXPECT_EQ(say(op, "/bd"), std::vector<int>{MSG_NOTHING_SHOWN});
    EXPECT_FALSE(record(bkey(2, 3)).empty());
    // Editing the board he is on keeps his place on it.
    d.type(op, "/r2");
    fill(op, "/editbb", BOARD_FIELDS, {{F_BTOP, "Newer topic"}});
    EXPECT_EQ(value(area(op)->cur_msg), 3);
}

TEST_F(BoardEditorTest, EditbbFindsTheBoardByNumberOrName) {
    struct Case {
        const char* typed;
        const char* name;  // initial BNAME answer; nullptr when no form opens
    };
    const Case cases[] = {
        {"/editbb", "Main"}, {"/EDITBB 2", "Happy"}, {"/editbb sa", "Sad"},
        {"/editbb 30", nullptr}, {"/editbb 99999", nullptr}, {"/editbb 5", nullptr}, {"/editbb nosuch", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        d.clear_all();
        d.type(op, c.typed);
        EXPECT_EQ(d.got(op, SCREEN_BOARD), c.name != nullptr);
        if (c.name == nullptr) {
            EXPECT_EQ(numbered(op), std::vector<int>{MSG_NO_SUCH_BOARD});
            continue;
        }
        EXPECT_EQ(form_answer(op, "BNAME"), c.name);
        EXPECT_EQ(form_answer(op, "BMAX"), "99");
        d.type(op, "/quit");
        EXPECT_EQ(numbered(op).back(), MSG_NOT_SAVED);
        EXPECT_TRUE(in_chat(op));
    }
}

TEST_F(BoardEditorTest, NameChecksOfTheForm) {
    d.type(op, "/editbb 2");
    struct Case {
        const char* typed;
        const char* refusal;
        bool accepted;
    };
    const Case cases[] = {
        {"main", DUPLICATE, false},
        {"SAD", DUPLICATE, false},
        {"3d", LEADING_DIGIT, false},
        {"Comments2", DUPLICATE, false},  // stored as its first 8 characters, "Comments"
        {"", "", true},  // its own name, kept
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(refusal(op, c.typed), c.refusal);
        EXPECT_EQ(last_text(op), c.accepted ? "Topic [Things that make me happy! :)]: " : "Name (up to 8 letters) [Happy]: ");
    }
    d.type(op, "/quit");
    // When creating, every board counts as another.
    d.type(op, "/createbb");
    EXPECT_EQ(refusal(op, "happy"), DUPLICATE);
    d.type(op, "/quit");
}

TEST_F(BoardEditorTest, ModeratorIsCompletedFromTheAccountFile) {
    d.logon({"Zelda"});
    d.logon({"Charlie"});
    struct Case {
        const char* typed;
        const char* stored;  // nullptr: refused
    };
    const Case cases[] = {
        {"zel", "Zelda"},
        {"ZELDA", "Zelda"},
        {"c", "Charlie"},
        {"", ""},        // no moderator
        {"Bob", nullptr},  // Charlie sorts after it, but is another user
        {"zz", nullptr},   // no account sorts after it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        d.type(op, "/createbb");
        for (int f = 0; f < F_BMOD; ++f) d.type(op, "");
        if (c.stored == nullptr) {
            EXPECT_EQ(refusal(op, c.typed), NO_USERID);
            EXPECT_EQ(last_text(op), "Moderator's user-id []: ");
        } else {
            EXPECT_EQ(refusal(op, c.typed), "");
            EXPECT_EQ(form_answer(op, "BMOD"), c.stored);
            EXPECT_EQ(last_text(op), "Most bulletins (10-899) [99]: ");
        }
        d.type(op, "/quit");
    }
}

TEST_F(BoardEditorTest, MessageLimitOutsideItsRangeIsRefused) {
    d.type(op, "/createbb");
    for (int f = 0; f < F_BMAX; ++f) d.type(op, "");
    for (const char* typed : {"9", "900", "lots"}) {
        SCOPED_TRACE(typed);
        d.type(op, typed);
        EXPECT_EQ(last_text(op), "Most bulletins (10-899) [99]: ");
    }
    d.type(op, "10");
    EXPECT_THAT(last_text(op), ::testing::StartsWith("SAVE, EDIT or QUIT ("));
    d.type(op, "save");
    EXPECT_EQ(value(boards()[DEFAULT_BOARDS].max_msgs), 10);
    EXPECT_STREQ(boards()[DEFAULT_BOARDS].name, "NAME");
}

TEST_F(BoardEditorTest, LeavingTheFormStoresNothing) {
    fill(op, "/createbb", BOARD_FIELDS, {{F_BNAME, "Games"}}, "quit");
    EXPECT_THAT(numbered(op), Contains(MSG_NOT_SAVED));
    EXPECT_EQ(boards()[DEFAULT_BOARDS].name[0], '\0');
    EXPECT_TRUE(record("E").empty());
    EXPECT_EQ(value(area(op)->cur_board), 0);
    EXPECT_EQ(audits_with("Murmelan: Bulletin Created"), 0u);
}

TEST_F(BoardEditorTest, NoRoomForAnotherBoard) {
    for (int b = DEFAULT_BOARDS; b < BOARD_SLOTS - 1; ++b) stzcpy(boards()[b].name, bkey(b, b).c_str(), 9);
    // One slot is free when the form opens and taken when it is saved.
    d.type(op, "/createbb");
    ASSERT_TRUE(in_form(op));
    stzcpy(boards()[BOARD_SLOTS - 1].name, "late", 9);
    d.clear_all();
    d.type(op, "Games");
    for (int f = 1; f < BOARD_FIELDS; ++f) d.type(op, "");
    d.type(op, "save");
    EXPECT_THAT(numbered(op), Contains(MSG_NO_BOARD_ROOM));
    EXPECT_THAT(numbered(op), Not(Contains(MSG_BOARD_CREATED)));
    EXPECT_TRUE(record("Z").empty());
    EXPECT_EQ(say(op, "/createbb"), std::vector<int>{MSG_NO_BOARD_ROOM});
    EXPECT_FALSE(in_form(op));
}

// What another sysop does to board 3 while Op has form 306 open, and what
// is in the slots once Op saves.
struct Interleaving {
    const char* name;
    const char* opens;                      // Op's command
    std::map<int, std::string> answers;     // Op's answers
    enum { UNTOUCHED, DELETED, DELETED_BEFORE_OPENING } deletion;  // Sue's "/delbb 3"
    const char* creates;                    // then Sue creates this board; nullptr none
    int msg;                                // what Op is told
    std::vector<std::string> msg_args;
    int op_board;                           // Op's board afterwards
    SlotContents after;                     // what the slots hold then
};
void PrintTo(const Interleaving& c, std::ostream* os) { *os << c.name; }

class BoardInterleavingTest : public BoardEditorTest, public ::testing::WithParamInterface<Interleaving> {};

// A form remembers the board it was opened on, not just its slot: once the
// slot has been freed (and perhaps filled again) the save stores nothing and
// leaves the slot as the other sysop left it. A deletion runs over several
// polling cycles, so it may start before the form opens and end while it is
// open. A new board still takes the first slot free when it is saved.
TEST_P(BoardInterleavingTest, TheSaveStoresOnlyIntoWhatTheFormWasOpenedOn) {
    const Interleaving& c = GetParam();
    const int sue = sysop("Sue");
    put_bulletins(3, 3);
    store_board(3);
    if (c.deletion == Interleaving::DELETED_BEFORE_OPENING) {
        d.core().receive(sue, "/delbb 3\r");
        d.core().run_due();  // bulletin 1 goes
        d.core().receive(op, std::string(c.opens) + "\r");
        d.core().run_due();
        ASSERT_TRUE(in_form(op));
        ASSERT_STREQ(boards()[3].name, "Sad");
        ASSERT_FALSE(record(bkey(3, 3)).empty());
    } else {
        d.type(op, c.opens);
        ASSERT_TRUE(in_form(op));
    }
    for (int f = 0; f < BOARD_FIELDS; ++f) d.type(op, c.answers.count(f) != 0 ? c.answers.at(f) : "");
    if (c.deletion == Interleaving::DELETED) d.type(sue, "/delbb 3");
    if (c.deletion != Interleaving::UNTOUCHED) {
        ASSERT_TRUE(d.got(sue, MSG_BOARD_GONE));
    }
    if (c.creates != nullptr) {
        fill(sue, "/createbb", BOARD_FIELDS, {{F_BNAME, c.creates}, {F_BTOP, "Play along"}});
        ASSERT_THAT(numbered(sue), Contains(MSG_BOARD_CREATED));
    }
    const bool refused = c.msg == MSG_BOARD_SLOT_CHANGED;
    expect_saved(c.msg, c.msg_args, refused, MSG_BOARD_CREATED, MSG_BOARD_CHANGED);
    EXPECT_TRUE(d.got(op, c.msg));
    EXPECT_EQ(value(area(op)->cur_board), c.op_board);
    ASSERT_NO_FATAL_FAILURE(expect_boards(c.after));
    EXPECT_EQ(audited("Murmelan: Board edit refused", "Op could not store Sad: board 3 was freed or taken meanwhile"),
              refused);
    EXPECT_EQ(audits_with("Murmelan: Board edit refused"), refused ? 1u : 0u);
    EXPECT_FALSE(audited("Murmelan: Bulletin Created", "Op created Sad"));
}

const Interleaving board_interleavings[] = {
    {"Untouched", "/editbb 3", {{F_BTOP, "Blue"}}, Interleaving::UNTOUCHED, nullptr,
     MSG_BOARD_CHANGED, {}, 3, {{3, {"Sad", "Blue"}}}},
    {"Deleted", "/editbb 3", {{F_BTOP, "Blue"}}, Interleaving::DELETED, nullptr,
     MSG_BOARD_SLOT_CHANGED, {"3", "Sad"}, 0, {{3, {"", ""}}}},
    {"DeletedAndRecreated", "/editbb 3", {{F_BTOP, "Blue"}}, Interleaving::DELETED, "Games",
     MSG_BOARD_SLOT_CHANGED, {"3", "Sad"}, 0, {{3, {"Games", "Play along"}}, {4, {"", ""}}}},
    {"OpenedWhileItsDeletionRan", "/editbb 3", {{F_BTOP, "Blue"}}, Interleaving::DELETED_BEFORE_OPENING, nullptr,
     MSG_BOARD_SLOT_CHANGED, {"3", "Sad"}, 0, {{3, {"", ""}}}},
    {"OpenedWhileItsDeletionRanThenRecreated", "/editbb 3", {{F_BTOP, "Blue"}},
     Interleaving::DELETED_BEFORE_OPENING, "Sad", MSG_BOARD_SLOT_CHANGED, {"3", "Sad"}, 0,
     {{3, {"Sad", "Play along"}}}},
    {"NewBoardAfterAnotherTookTheFreeSlot", "/createbb", {{F_BNAME, "Cards"}, {F_BTOP, "Blue"}},
     Interleaving::UNTOUCHED, "Games", MSG_BOARD_CREATED, {}, 5,
     {{3, {"Sad", "Things that make me sad! :("}}, {4, {"Games", "Play along"}}, {5, {"Cards", "Blue"}}}},
    {"NewBoardWhileTheSlotIsFreedAndTaken", "/createbb", {{F_BNAME, "Cards"}, {F_BTOP, "Blue"}},
     Interleaving::DELETED, "Games", MSG_BOARD_CREATED, {}, 4, {{3, {"Games", "Play along"}}, {4, {"Cards", "Blue"}}}},
};
INSTANTIATE_TEST_SUITE_P(Editors, BoardInterleavingTest, ::testing::ValuesIn(board_interleavings),
                         [](const ::testing::TestParamInfo<Interleaving>& p) { return std::string(p.param.name); });

// What another sysop names a board while Op has form 306 open with the
// name Cards typed, and what is in the slots once Op saves.
struct NameRace {
    const char* name;
    const char* opens;                      // Op's command; he names the board Cards
    const char* sue_opens;                  // Sue's command, saved meanwhile
    const char* sue_names;                  // the name she saves
    int msg;                                // what Op is told
    std::vector<std::string> msg_args;
    const char* refusal;                    // the audit detail of a refusal; nullptr none
    int op_board;                           // Op's board afterwards
    SlotContents after;                     // what the slots hold then
};
void PrintTo(const NameRace& c, std::ostream* os) { *os << c.name; }

class BoardNameRaceTest : public BoardEditorTest, public ::testing::WithParamInterface<NameRace> {};

// The name is checked again when the form is saved: one another sysop gave
// to another board since it was typed is refused and nothing is stored.
TEST_P(BoardNameRaceTest, ANameTakenMeanwhileIsNotStored) {
    const NameRace& c = GetParam();
    const int sue = sysop("Sue");
    for (int b = 1; b < DEFAULT_BOARDS; ++b) store_board(b);
    d.type(op, c.opens);
    ASSERT_TRUE(in_form(op));
    ASSERT_EQ(refusal(op, "Cards"), "");
    d.type(op, "Blue");
    for (int f = F_BKEY; f < BOARD_FIELDS; ++f) d.type(op, "");
    fill(sue, c.sue_opens, BOARD_FIELDS, {{F_BNAME, c.sue_names}, {F_BTOP, "Play along"}});
    ASSERT_THAT(numbered(sue), AnyOf(Contains(MSG_BOARD_CREATED), Contains(MSG_BOARD_CHANGED)));
    const bool refused = c.refusal != nullptr;
    expect_saved(c.msg, c.msg_args, refused, MSG_BOARD_CREATED, MSG_BOARD_CHANGED);
    EXPECT_TRUE(d.got(op, c.msg));
    EXPECT_EQ(value(area(op)->cur_board), c.op_board);
    ASSERT_NO_FATAL_FAILURE(expect_boards(c.after));
    if (refused) {
        EXPECT_TRUE(audited("Murmelan: Board not stored", c.refusal));
    }
    EXPECT_EQ(audits_with("Murmelan: Board not stored"), refused ? 1u : 0u);
}

const NameRace board_name_races[] = {
    {"NewBoardNamedByAnotherNewOne", "/createbb", "/createbb", "Cards", MSG_BOARD_NOT_STORED, {"Cards"},
     "Op could not store Cards as board 5: That bulletin already exists!  Please choose a new name.", 0,
     {{4, {"Cards", "Play along"}}, {5, {"", ""}}}},
    {"NewBoardNamedByARenaming", "/createbb", "/editbb happy", "cards", MSG_BOARD_NOT_STORED, {"Cards"},
     "Op could not store Cards as board 4: That bulletin already exists!  Please choose a new name.", 0,
     {{2, {"cards", "Play along"}}, {4, {"", ""}}}},
    {"RenamingNamedByANewOne", "/editbb 3", "/createbb", "Cards", MSG_BOARD_NOT_STORED, {"Cards"},
     "Op could not store Cards as board 3: That bulletin already exists!  Please choose a new name.", 0,
     {{3, {"Sad", "Things that make me sad! :("}}, {4, {"Cards", "Play along"}}}},
    {"RenamingNamedByARenaming", "/editbb 3", "/editbb happy", "CARDS", MSG_BOARD_NOT_STORED, {"Cards"},
     "Op could not store Cards as board 3: That bulletin already exists!  Please choose a new name.", 0,
     {{2, {"CARDS", "Play along"}}, {3, {"Sad", "Things that make me sad! :("}}}},
    {"NewBoardAfterAnotherName", "/createbb", "/createbb", "Games", MSG_BOARD_CREATED, {}, nullptr, 5,
     {{4, {"Games", "Play along"}}, {5, {"Cards", "Blue"}}}},
    {"RenamingAfterAnotherRenaming", "/editbb 3", "/editbb happy", "Games", MSG_BOARD_CHANGED, {}, nullptr, 3,
     {{2, {"Games", "Play along"}}, {3, {"Cards", "Blue"}}, {4, {"", ""}}}},
};
INSTANTIATE_TEST_SUITE_P(Editors, BoardNameRaceTest, ::testing::ValuesIn(board_name_races),
                         [](const ::testing::TestParamInfo<NameRace>& p) { return std::string(p.param.name); });

TEST_F(BoardEditorTest, DeletingABoardGoesBulletinByBulletinAndMovesItsReaders) {
    store_board(1);
    put_bulletins(1, 3);
    d.type(watcher, "/b1");
    d.type(watcher, "/r3");
    ASSERT_EQ(value(area(watcher)->cur_msg), 4);
    d.clear_all();
    d.type(op, "/delbb comm");
    EXPECT_EQ(deletion_trace(op), "243...244");
    EXPECT_EQ(args(op, MSG_DELETING), std::vector<std::string>{"Comments"});
    EXPECT_EQ(args(op, MSG_BOARD_GONE), std::vector<std::string>{"Comments"});
    EXPECT_TRUE(in_chat(op));
    for (int n = 1; n <= 3; ++n) EXPECT_TRUE(record(bkey(1, n)).empty()) << n;
    EXPECT_TRUE(record("B").empty());
    const board_rec zero{};
    EXPECT_EQ(std::memcmp(&boards()[1], &zero, sizeof zero), 0);
    EXPECT_EQ(value(area(watcher)->cur_board), 0);
    EXPECT_EQ(value(area(watcher)->cur_msg), 0);
    EXPECT_TRUE(audited("Murmelan: Bulletin Deleted", "Op deleted Comments"));
    // The polling has ended: nothing more arrives.
    d.clear_all();
    d.advance(5);
    EXPECT_EQ(deletion_trace(op), "");
}

// A board record that cannot be deleted keeps the board and its readers, and
// the deletion is not reported: freed, the board would come back at the next start.
TEST_F(BoardEditorTest, ABoardWhoseRecordWillNotGoIsKept) {
    store_board(1);
    d.type(watcher, "/b1");
    d.clear_all();
    d.core().inject_record_fault(3, false);  // no bulletin is left, the board record is read, its deletion fails
    d.type(op, "/delbb comm");
    EXPECT_EQ(deletion_trace(op), "243");
    EXPECT_THAT(numbered(op), Contains(MSG_KEEPS_BOARD));
    EXPECT_EQ(args(op, MSG_KEEPS_BOARD), std::vector<std::string>{"Comments"});
    EXPECT_FALSE(record("B").empty());
    EXPECT_STREQ(boards()[1].name, "Comments");
    EXPECT_EQ(value(area(watcher)->cur_board), 1);
    EXPECT_EQ(audits_with("Murmelan: Bulletin Deleted"), 0u);
    restart();
    EXPECT_STREQ(boards()[1].name, "Comments");
}

// A lookup of the board record that fails says nothing of whether the record
// is there: the board and its readers are kept and the deletion is not
// reported, as when the record will not go, and the board comes back at the
// next start.
TEST_F(BoardEditorTest, ABoardWhoseRecordCannotBeReadIsKept) {
    struct Case {
        const char* what;
        bool persistent;  // every record call from the lookup on fails
        int board;
        const char* name;
        const char* key;  // its record's
    };
    const Case cases[] = {
        {"the lookup fails once", false, 1, "Comments", "B"},
        {"every call fails from the lookup on", true, 2, "Happy", "C"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        store_board(c.board);
        d.type(watcher, "/b" + std::to_string(c.board));
        d.clear_all();
        const std::size_t kept_before = audits_with("Murmelan: Board not deleted");
        d.core().inject_record_fault(2, c.persistent);  // no bulletin is left, the board record's lookup fails
        d.type(op, "/delbb " + std::to_string(c.board));
        d.core().clear_record_fault();
        EXPECT_EQ(deletion_trace(op), "243");
        EXPECT_EQ(args(op, MSG_KEEPS_BOARD), std::vector<std::string>{c.name});
        EXPECT_EQ(audits_with("Murmelan: Bulletin Deleted"), 0u);
        EXPECT_EQ(audits_with("Murmelan: Board not deleted"), kept_before + 1);
        EXPECT_TRUE(audited("Murmelan: Board not deleted",
                            "Op could not delete " + std::string(c.name) + " in slot " + std::to_string(c.board)));
        EXPECT_FALSE(record(c.key).empty());
        EXPECT_STREQ(boards()[c.board].name, c.name);
        EXPECT_EQ(value(area(watcher)->cur_board), c.board);
    }
    restart();
    for (const auto& c : cases) EXPECT_STREQ(boards()[c.board].name, c.name) << c.what;
}

// A bulletin that will not go keeps its board, as a board record that will
// not go does: freed, the slot would show the bulletin on the next board
// made in it, and that board's first posts would collide with it.
TEST_F(BoardEditorTest, ABulletinThatWillNotGoKeepsItsBoard) {
    store_board(1);
    put_bulletins(1, 3);
    d.type(watcher, "/b1");
    d.core().receive(op, "/delbb 1\r");
    d.core().run_due();  // bulletin 1 goes
    d.clear_all();
    d.core().inject_record_fault(2, false);  // bulletin 2 is read, its deletion fails
    d.settle();
    EXPECT_EQ(deletion_trace(op), "..");
    EXPECT_THAT(numbered(op), Contains(MSG_KEEPS_BOARD));
    EXPECT_EQ(args(op, MSG_KEEPS_BOARD), std::vector<std::string>{"Comments"});
    EXPECT_TRUE(audited("Murmelan: Bulletin not deleted", "B002 on board 1"));
    EXPECT_EQ(audits_with("Murmelan: Bulletin Deleted"), 0u);
    EXPECT_FALSE(record(bkey(1, 2)).empty());
    EXPECT_TRUE(record(bkey(1, 3)).empty());
    EXPECT_FALSE(record("B").empty());
    EXPECT_STREQ(boards()[1].name, "Comments");
    EXPECT_EQ(value(area(watcher)->cur_board), 1);
    // Asked again, the deletion finishes the board.
    d.clear_all();
    d.type(op, "/delbb 1");
    EXPECT_EQ(deletion_trace(op), "243...244");
    EXPECT_TRUE(record(bkey(1, 2)).empty());
    EXPECT_EQ(boards()[1].name[0], '\0');
}

TEST_F(BoardEditorTest, ADeletionRunsOneBulletinPerPollingCycle) {
    store_board(2);
    put_bulletins(2, 4);
    d.core().receive(op, "/delbb 2\r");
    d.core().run_due();  // one host cycle
    EXPECT_TRUE(record(bkey(2, 1)).empty());
    EXPECT_FALSE(record(bkey(2, 2)).empty());
    // Meanwhile the sysop chats on.
    d.type(op, "still here");
    EXPECT_TRUE(d.got(watcher, MSG_TALK));
    d.settle();
    EXPECT_TRUE(record(bkey(2, 4)).empty());
    EXPECT_EQ(boards()[2].name[0], '\0');
}

// The line has one deletion at a time: a second "/delbb" while one runs is
// refused and leaves both boards alone; once the first is done it is taken.
TEST_F(BoardEditorTest, ASecondDeletionWaitsForTheRunningOne) {
    store_board(1);
    store_board(2);
    put_bulletins(1, 4);
    put_bulletins(2, 2);
    d.core().receive(op, "/delbb 1\r");
    d.core().run_due();  // bulletin 1 of board 1 goes
    d.clear_all();
    d.core().receive(op, "/delbb 2\r");
    d.settle();
    EXPECT_THAT(numbered(op), Contains(MSG_DELETION_RUNNING));
    EXPECT_EQ(args(op, MSG_DELETION_RUNNING), std::vector<std::string>{"Comments"});
    EXPECT_EQ(deletion_trace(op), "...244");  // the first deletion goes on to its end
    for (int n = 1; n <= 4; ++n) EXPECT_TRUE(record(bkey(1, n)).empty()) << n;
    EXPECT_TRUE(record("B").empty());
    EXPECT_EQ(boards()[1].name[0], '\0');
    EXPECT_STREQ(boards()[2].name, "Happy");
    for (int n = 1; n <= 2; ++n) EXPECT_FALSE(record(bkey(2, n)).empty()) << n;
    d.clear_all();
    d.type(op, "/delbb 2");
    EXPECT_EQ(deletion_trace(op), "243..244");
    EXPECT_EQ(boards()[2].name[0], '\0');
    EXPECT_TRUE(record("C").empty());
}

// One deletion per board: a second sysop's "/delbb" of a board another line
// is deleting is refused instead of running alongside and ending unheard
// (or, had the slot been taken meanwhile, deleting the new board). A line
// that hung up in the middle holds the board no longer.
TEST_F(BoardEditorTest, ABoardBeingDeletedOnAnotherLineIsNotDeletedTwice) {
    const int op2 = sysop("Op2");
    store_board(1);
    store_board(2);
    put_bulletins(1, 3);
    put_bulletins(2, 3);
    d.core().receive(op, "/delbb 1\r");
    d.core().run_due();
    d.clear_all();
    d.core().receive(op2, "/delbb comm\r");
    d.core().run_due();
    EXPECT_THAT(numbered(op2), Contains(MSG_DELETION_RUNNING));
    EXPECT_EQ(args(op2, MSG_DELETION_RUNNING), std::vector<std::string>{"Comments"});
    d.settle();
    EXPECT_EQ(deletion_trace(op), "..244");
    EXPECT_EQ(deletion_trace(op2), "");
    EXPECT_EQ(audits_with("Murmelan: Bulletin Deleted"), 1u);
    EXPECT_EQ(say(op2, "/delbb 1"), std::vector<int>{MSG_NO_SUCH_BOARD});

    // The deleting sysop hangs up after the first bulletin: the other may
    // delete the board, and does so to its end.
    d.core().receive(op, "/delbb 2\r");
    d.core().run_due();
    ASSERT_TRUE(record(bkey(2, 1)).empty());
    d.hangup(op);
    d.clear_all();
    d.type(op2, "/delbb 2");
    EXPECT_EQ(deletion_trace(op2), "243...244");
    EXPECT_TRUE(record("C").empty());
    EXPECT_EQ(boards()[2].name[0], '\0');
}

TEST_F(BoardEditorTest, ADefaultBoardNeverStoredIsDeletedAllTheSame) {
    ASSERT_TRUE(record("D").empty());
    say(op, "/delbb sad");
    EXPECT_EQ(deletion_trace(op), "243244");
    EXPECT_EQ(boards()[3].name[0], '\0');
    EXPECT_TRUE(audited("Murmelan: Bulletin Deleted", "Op deleted Sad"));
    // The next start finds the three stored boards and no default in slot 3.
    restart();
    EXPECT_STREQ(boards()[2].name, "Happy");
    EXPECT_EQ(boards()[3].name[0], '\0');
}

TEST_F(BoardEditorTest, DelbbRefusals) {
    struct Case {
        const char* typed;
        int msg;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"/delbb", MSG_DELBB_USAGE, {}},
        {"/delbb 0", MSG_KEEPS_BOARD, {"Main"}},
        {"/delbb MAIN", MSG_KEEPS_BOARD, {"Main"}},
        {"/delbb 000", MSG_KEEPS_BOARD, {"Main"}},
        {"/delbb 12", MSG_NO_SUCH_BOARD, {}},
        {"/delbb nosuch", MSG_NO_SUCH_BOARD, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(say(op, c.typed), std::vector<int>{c.msg});
        EXPECT_EQ(args(op, c.msg), c.args);
    }
    EXPECT_STREQ(boards()[0].name, "Main");
    EXPECT_EQ(audits_with("Murmelan: Bulletin Deleted"), 0u);
}

TEST_F(BoardEditorTest, OnlyChatSysopsHaveTheEditor) {
    for (const char* typed : {"/createbb", "/editbb", "/editbb 1", "/delbb 1", "/delbb"}) {
        SCOPED_TRACE(typed);
        d.clear_all();
        d.type(watcher, typed);
        EXPECT_TRUE(in_chat(watcher));
        EXPECT_FALSE(d.got(watcher, SCREEN_BOARD));
        EXPECT_THAT(numbered(watcher), Not(Contains(MSG_DELETING)));
        EXPECT_THAT(numbered(watcher), Not(Contains(MSG_DELBB_USAGE)));
    }
    EXPECT_STREQ(boards()[1].name, "Comments");
}

}  // namespace
}  // namespace murm::test
