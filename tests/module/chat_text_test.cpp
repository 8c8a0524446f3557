// The chat area's text routines (compiled into this suite from
// core/chat_text.cpp): colour sequences, handles, caret expansion, the
// profile record rule and the 256-bit sets.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/chat_area.h"
#include "host/input.h"

namespace {

// Packed fields are compared through a copy: gtest would bind a reference.
template <class T>
T value(T v) {
    return v;
}

const std::string RED = "\x1b[1;31m";  // a 7-character colour sequence

TEST(ChatText, ColourCodeLength) {
    struct row {
        std::string text;
        int expected;
    };
    const row rows[] = {
        {"", 0},
        {"Bob", 0},
        {RED + "Bob", 7},
        {RED + "Bob\x1b[0m", 11},
        {"ab\x1b[1", 4},  // unterminated: its 3 characters plus one
        {"\x1b", 2},
        {RED + "a\x1b[0", 7 + 4},
    };
    for (const row& r : rows) EXPECT_EQ(colour_code_length(r.text.c_str()), r.expected) << r.text;
}

TEST(ChatText, StripColourAndPlainText) {
    struct row {
        std::string src;
        std::string stripped;  // strip_colour
        std::string plain;     // plain_text
    };
    const row rows[] = {
        {RED + "Hi\x1b[0m there", "Hi there", "Hi there"},
        {"Hi\x1b[1;3", "Hi", "Hi"},  // unterminated sequence drops the rest
        {"A\aB\xc8" "C\r", "A\aB\xc8" "C\r", "ABC"},
        {"", "", ""},
    };
    char out[64];
    for (const row& r : rows) {
        strip_colour(r.src.c_str(), out, sizeof out);
        EXPECT_EQ(out, r.stripped);
        plain_text(r.src.c_str(), out, sizeof out);
        EXPECT_EQ(out, r.plain);
    }
    strip_colour((RED + "abcdef").c_str(), out, 4);
    EXPECT_STREQ(out, "abc");  // cut to the destination
}

TEST(ChatText, HighAndControlCharacters) {
    struct row {
        std::string text;
        int high;
        int control;
    };
    const row rows[] = {
        {"bell\a", 1, 1},
        {"byte \xc8", 1, 0},  // 200: high, and not a control character though signed
        {"del \x7f", 1, 0},
        {RED + "Hello~", 0, 1},  // ESC is a control character, not a high one
        {"plain text", 0, 0},
        {"tab\t", 0, 1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(has_high_chars(r.text.c_str()), r.high) << r.text;
        EXPECT_EQ(has_control_chars(r.text.c_str()), r.control) << r.text;
    }
}

TEST(ChatText, SetHandleDerivesPadAndPlainHandle) {
    struct row {
        std::string name;
        std::string handle;
        std::string plain;
        std::size_t pad;
    };
    const std::string forty(40, 'a');
    const std::string colours = RED + "Zo" + "\x1b[0;32m";
    const row rows[] = {
        {"Bob", "Bob", "Bob", 27},
        {forty, std::string(29, 'a'), std::string(29, 'a'), 1},
        {RED + "Bob", RED + "Bob", "Bob", 27},
        // colour characters do not count against the 29 visible ones
        {colours + forty, colours + std::string(27, 'a'), "Zo" + std::string(27, 'a'), 1},
        {"", "", "", 29},
        // a cut inside a colour sequence takes the rest of it too
        {std::string(35, 'a') + RED + "x", std::string(35, 'a'), std::string(29, 'a'), 2},
    };
    auto* a = new chat_area{};
    for (const row& r : rows) {
        std::memset(a, 0x55, sizeof *a);
        set_area_handle(a, r.name.c_str());
        EXPECT_EQ(a->profile.handle, r.handle);
        EXPECT_EQ(a->plain_handle, r.plain);
        EXPECT_EQ(a->name_pad, std::string(r.pad, ' ')) << r.name;
    }
    // Deriving from the stored handle itself (as entry does).
    set_area_handle(a, (RED + "Ann").c_str());
    set_area_handle(a, a->profile.handle);
    EXPECT_EQ(a->profile.handle, RED + "Ann");
    EXPECT_STREQ(a->plain_handle, "Ann");
    delete a;
}

// Runs expand_carets_in on a copy of line in a HOST_INPSIZ buffer, from offset
// `from`; returns the resulting line.
std::string expand(const std::string& line, std::size_t from, int limit, int* converted = nullptr) {
    char buf[HOST_INPSIZ] = {};
    std::memcpy(buf, line.data(), line.size());
    const int n = expand_carets_in(buf, buf + from, limit);
    if (converted != nullptr) *converted = n;
    return buf;
}

TEST(ChatText, ExpandCaretsUpToTheLimit) {
    struct row {
        std::string line;
        std::size_t from;
        int limit;
        std::string expected;
        int converted;
    };
    const row rows[] = {
        {"a^b^c^d^e", 0, 3, "a\r b\r c\r d^e", 3},  // demo limit: the fourth stays
        {"a^b^c^d^e", 0, 100, "a\r b\r c\r d\r e", 4},
        {"a^b", 0, 0, "a^b", 0},
        {"a^b c^d", 4, 5, "a^b c\r d", 1},  // only from the text's start
        {"^^", 0, 5, "\r \r ", 2},
        {"no carets", 0, 5, "no carets", 0},
    };
    for (const row& r : rows) {
        int n = -1;
        EXPECT_EQ(expand(r.line, r.from, r.limit, &n), r.expected) << r.line;
        EXPECT_EQ(n, r.converted) << r.line;
    }
}

TEST(ChatText, ExpandCaretsOnAFullLine) {
    // A 255-character line keeps its length: its last character makes room.
    std::string full(255, 'x');
    full[10] = '^';
    full[254] = 'z';
    std::string out = expand(full, 0, 3);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(9, 4), "x\r x");
    EXPECT_EQ(out.back(), 'x');  // the 'z' was dropped

    // A caret in the last place becomes a line break with no room for a blank.
    std::string last(255, 'y');
    last[254] = '^';
    out = expand(last, 0, 3);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out.back(), '\r');

    // Carets that push a colour sequence at the end past the line's room
    // take the rest of it as well: no line ends in an open sequence, which
    // the next text sent would close as a terminal command of its choice.
    for (int carets : {1, 2, 5, 8}) {
        std::string coloured(static_cast<std::size_t>(carets), '^');
        coloured += std::string(255 - static_cast<std::size_t>(carets) - 8, 'v') + RED + "b";
        ASSERT_EQ(coloured.size(), 255u);
        out = expand(coloured, 0, 100);
        // One caret costs only the "b"; more cut into the sequence, which goes whole.
        const std::string end = carets == 1 ? "v" + RED : "vvv";
        EXPECT_EQ(out.substr(out.size() - end.size()), end) << carets << " carets";
    }

    // One character short of full: the blank fits, the line reaches 255.
    std::string near(254, 'w');
    near[253] = '^';
    out = expand(near, 0, 3);
    ASSERT_EQ(out.size(), 255u);
    EXPECT_EQ(out.substr(253), "\r ");
}

TEST(ChatText, ProfileRecordLength) {
    auto* p = new user_profile{};
    EXPECT_EQ(profile_record_length(p), 1004u);
    std::memcpy(p->slot_text, "0123456789", 10);
    EXPECT_EQ(profile_record_length(p), 1014u);
    std::memset(p->slot_text, 'm', SLOT_TEXT_MAX);
    EXPECT_EQ(profile_record_length(p), 5004u);
    p->slot_text[SLOT_TEXT_MAX] = 'm';  // no terminator at all: still at most the whole profile
    EXPECT_EQ(profile_record_length(p), 5004u);
    delete p;
}

TEST(ChatText, LoadProfileRecordReadsAShortRecordAsFarAsItGoes) {
    std::vector<unsigned char> rec(1010, 0);
    std::memcpy(rec.data(), "Alice", 5);
    std::memset(rec.data() + 30, 'h', 256);  // a handle with no terminator in its field
    rec[406] = 0x7D;                           // prefs
    std::memcpy(rec.data() + 1003, "abcdefg", 7);  // slot text, terminator implied

    auto* p = new user_profile;
    std::memset(p, 0x55, sizeof *p);  // stale bytes of a previous caller
    load_profile_record(p, rec.data(), static_cast<unsigned>(rec.size()));
    EXPECT_STREQ(p->userid, "Alice");
    EXPECT_EQ(p->handle, std::string(255, 'h'));
    EXPECT_EQ(value(p->prefs), 0x7D);
    EXPECT_STREQ(p->slot_text, "abcdefg");
    EXPECT_EQ(p->slot_text[100], 0);

    // A record that ends inside the fixed part, before prefs: the rest is zero.
    std::memset(p, 0x55, sizeof *p);
    load_profile_record(p, rec.data(), 400);
    EXPECT_STREQ(p->userid, "Alice");
    EXPECT_EQ(value(p->prefs), 0);
    EXPECT_EQ(value(p->stat_seconds), 0u);
    EXPECT_STREQ(p->slot_text, "");
    delete p;
}

TEST(ChatText, SetsPlaceMemberNInWordNDiv32) {
    bit_set256 s{};
    const int members[] = {0, 31, 32, 255};
    for (int n : members) set_add(s, n);
    EXPECT_EQ(s.words[0], 0x80000001u);
    EXPECT_EQ(s.words[1], 0x00000001u);
    EXPECT_EQ(s.words[7], 0x80000000u);
    for (int n : members) EXPECT_TRUE(set_has(s, n)) << n;
    EXPECT_FALSE(set_has(s, 1));

    set_add(s, -1);  // outside the set: ignored
    set_add(s, 256);
    EXPECT_FALSE(set_has(s, -1));
    EXPECT_FALSE(set_has(s, 256));

    set_remove(s, 31);
    EXPECT_EQ(s.words[0], 0x00000001u);
    set_clear_all(s);
    for (uint32_t w : s.words) EXPECT_EQ(w, 0u);
}

}  // namespace
