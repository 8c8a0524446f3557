// Profiles in MURMELAN.DAT through the running module: the record length
// rule, reading records back, what save_profile writes and what it leaves
// alone, and caret expansion on the host's input line.
#include <cstring>
#include <string>
#include <vector>

#include "tests/module/module_fixture.h"

namespace murm::test {
namespace {

class Profiles : public ::testing::Test {
protected:
    Driver d;
    // Members are initialised in the order they are declared, so d must stay above line, whose
    // initialiser uses it.
    int line = d.logon(caller("Alice"));

    // The caller's area holding a fresh profile of class cls.
    chat_area* prepare(uint8_t cls) {
        chat_area* a = area(line);
        stzcpy(a->profile.userid, "Alice", sizeof a->profile.userid);
        stzcpy(a->profile.handle, "Alice", sizeof a->profile.handle);
        a->profile.prefs = 0x017D;
        a->user_class = cls;
        return a;
    }
    // save_profile takes no arguments and works on the current user, so the line is selected
    // first.
    void save() {
        curusr(line);
        module_routine<int()>("save_profile")();
    }
    std::vector<unsigned char> stored() { return read_record(profile_file(), "Alice"); }
};

// The record is 1004 bytes plus the length of the slot text: 10 characters give 1014 and 4000 give
// 5004. The last row goes from 5004 back to 1005, so a record must be able to shrink too.
TEST_F(Profiles, RecordLengthFollowsTheSlotText) {
    chat_area* a = prepare(UC_NORMAL);
    // Saving only updates a record that is already there, so one is put in first.
    insert_record(profile_file(), &a->profile, 1004);

    struct row {
        std::string slot;
        std::size_t length;
    };
    const row rows[] = {{"", 1004}, {"0123456789", 1014}, {std::string(4000, 's'), 5004}, {"x", 1005}};
    auto* read = module_routine<int(const char*, user_profile*)>("read_profile");
    auto* back = new user_profile;
    for (const row& r : rows) {
        // Clears the previous row's text. The memcpy below adds no terminator, and without this
        // "x" would be followed by the 3999 characters left over from the row before.
        std::memset(a->profile.slot_text, 0, sizeof a->profile.slot_text);
        std::memcpy(a->profile.slot_text, r.slot.data(), r.slot.size());
        save();
        const std::vector<unsigned char> rec = stored();
        EXPECT_EQ(rec.size(), r.length);
        // The same buffer takes every row, so leftovers of the 4000-character text would show up
        // when "x" is read.
        ASSERT_EQ(read("Alice", back), 1);
        EXPECT_EQ(back->slot_text, r.slot);
        EXPECT_EQ(std::memcmp(back, &a->profile, PROFILE_FIXED_PART), 0);
    }
    delete back;
}

TEST_F(Profiles, ShortRecordIsReadAsFarAsItGoes) {
    // 1003 bytes of fixed part and 5 of text, which leaves no room for the terminator.
    std::vector<unsigned char> rec(1008, 0);
    std::memcpy(rec.data(), "Alice", 5);
    std::memcpy(rec.data() + 1003, "hello", 5);  // no terminator in the record
    insert_record(profile_file(), rec.data(), static_cast<unsigned>(rec.size()));

    auto* p = new user_profile;
    // A non-zero fill makes bytes that the read fails to set visible.
    std::memset(p, 0x55, sizeof *p);
    ASSERT_EQ(module_routine<int(const char*, user_profile*)>("read_profile")("alice", p), 1);
    EXPECT_STREQ(p->userid, "Alice");
    EXPECT_STREQ(p->slot_text, "hello");
    // The record ends with slot_text[4], so the read must clear the buffer beyond the end of the
    // record and not just add one terminator.
    EXPECT_EQ(p->slot_text[6], 0);
    delete p;
}

TEST_F(Profiles, MissingRecordIsNotReadNorCreated) {
    auto* p = new user_profile;
    std::memset(p, 0x55, sizeof *p);
    EXPECT_EQ(module_routine<int(const char*, user_profile*)>("read_profile")("Alice", p), 0);
    EXPECT_EQ(static_cast<unsigned char>(p->userid[0]), 0x55);  // left as it was
    delete p;

    prepare(UC_NORMAL);
    save();
    EXPECT_TRUE(stored().empty());
}

TEST_F(Profiles, DemoUserIsNeverStored) {
    chat_area* a = prepare(UC_NORMAL);
    insert_record(profile_file(), &a->profile, 1004);
    a->user_class = UC_DEMO;
    // These 16 characters would make the record 1020 bytes long, so a length of 1004 below shows
    // that nothing was written.
    stzcpy(a->profile.slot_text, "not for the file", sizeof a->profile.slot_text);
    save();
    EXPECT_EQ(stored().size(), 1004u);
}

TEST_F(Profiles, SavedProfileOutlivesARestart) {
    chat_area* a = prepare(UC_SYSOP);
    insert_record(profile_file(), &a->profile, 1004);
    stzcpy(a->profile.slot_text, "kept", sizeof a->profile.slot_text);
    a->profile.stat_words = 42;
    save();

    d.restart();
    auto* p = new user_profile{};
    ASSERT_EQ(module_routine<int(const char*, user_profile*)>("read_profile")("Alice", p), 1);
    EXPECT_STREQ(p->slot_text, "kept");
    // The word count lies in the fixed part and "kept" in the variable part, so both are seen to
    // survive.
    EXPECT_EQ(value(p->stat_words), 42);
    delete p;
}

TEST_F(Profiles, ExpandCaretsUsesTheCallersClassAndReparses) {
    struct row {
        uint8_t cls;
        std::string expected;
        int words;
    };
    const row rows[] = {
        {UC_DEMO, "a\r b\r c\r d^e", 4},  // default limit 3
        {UC_SYSOP, "a\r b\r c\r d\r e", 5},
    };
    for (const row& r : rows) {
        prepare(r.cls);
        curusr(line);
        // There are four carets. Each one expanded becomes a carriage return and a space, and the
        // demo limit of 3 leaves the last as typed, so "d^e" stays one word and the count is 4
        // instead of 5.
        stzcpy(input, "a^b^c^d^e", sizeof input);
        inplen = static_cast<int>(std::strlen(input));
        // Splits the line so that margv[0] points at its text; it is a single word until the
        // carets are expanded.
        parsin();
        module_routine<void(char*)>("expand_carets")(margv[0]);
        EXPECT_EQ(std::string(input), r.expected);
        EXPECT_EQ(margc, r.words);
    }
}

}  // namespace
}  // namespace murm::test
