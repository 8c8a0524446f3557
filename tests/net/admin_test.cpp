// Parsing of the administration commands shared by the tool and the menu.
#include <gtest/gtest.h>

#include "host/server.h"
#include "server/net/admin.h"

using namespace murm::net;

TEST(AdminParse, Commands) {
    AdminRequest r;
    std::string error;
    // The verb is matched in any case, the user-id is kept as typed and the key is turned to upper
    // case.
    ASSERT_TRUE(parse_admin({"GRANT", "bob", "sysop"}, &r, &error)) << error;
    EXPECT_EQ(r.verb, AdminVerb::grant);
    EXPECT_EQ(r.userid, "bob");
    EXPECT_EQ(r.key, "SYSOP");
    ASSERT_TRUE(parse_admin({"invisible", "bob", "on"}, &r, &error));
    EXPECT_EQ(r.verb, AdminVerb::set_flag);
    EXPECT_EQ(r.flag, USR_INVISIBLE);
    EXPECT_TRUE(r.flag_on);
    ASSERT_TRUE(parse_admin({"operator", "bob", "off"}, &r, &error));
    EXPECT_EQ(r.flag, USR_OPERATOR);
    EXPECT_FALSE(r.flag_on);
    // The optional words go by position: sex, age, then ANSI yes or no.
    ASSERT_TRUE(parse_admin({"create", "newbie", "f", "33", "no"}, &r, &error)) << error;
    EXPECT_EQ(r.sex, 'F');
    EXPECT_EQ(r.age, 33);
    EXPECT_FALSE(r.ansi);
    EXPECT_TRUE(r.needs_hash());
    // No password was given on the command, so the parser made one of 16 characters, which still
    // has to be hashed.
    EXPECT_EQ(r.password.size(), 16u);
    ASSERT_TRUE(parse_admin({"passwd", "bob"}, &r, &error));
    EXPECT_TRUE(r.needs_hash());
    ASSERT_TRUE(parse_admin({"list"}, &r, &error));
    // r is reused, so this also shows that the passwd request before it leaves nothing behind.
    EXPECT_FALSE(r.needs_hash());
}

TEST(AdminParse, Refusals) {
    // The long key has 16 characters, one over the limit, and age 0 is refused as out of range.
    const std::vector<std::string> bad[] = {
        {},
        {"frobnicate"},
        {"list", "extra"},
        {"grant", "bob"},
        {"grant", "bob", "AKEYLONGERTHAN15"},
        {"operator", "bob", "maybe"},
        {"create", "ab"},                    // too short
        {"create", "has\x1b[2Jesc"},         // control characters
        {"create", "newbie", "X"},
        {"create", "newbie", "M", "0"},
        {"create", "newbie", "M", "30", "perhaps"},
        {"delete"},
    };
    for (const auto& words : bad) {
        AdminRequest r;
        std::string error;
        EXPECT_FALSE(parse_admin(words, &r, &error)) << testing::PrintToString(words);
        // A refusal must always come with a text to show.
        EXPECT_FALSE(error.empty());
    }
}

TEST(AdminParse, UserIds) {
    std::string why;
    // The lengths accepted run from 3 to 29 characters.
    for (const char* ok : {"abc", "Jean-Luc", "x_y.z!", "12345678901234567890123456789"})
        EXPECT_TRUE(valid_userid(ok, &why)) << ok;
    // The digits here number 30, one too many. Bytes outside ASCII are refused, and so is "new" in
    // either case.
    for (const char* bad : {"", "ab", "with space", "tab\there", "123456789012345678901234567890",
                            "\x1b[31mred", "caf\xc3\xa9", "new", "NEW"})
        EXPECT_FALSE(valid_userid(bad, &why)) << bad;
}
