// The action editor's form filled in place by an ANSI caller, by keystrokes:
// refusals of the name and of a target code shown where they were typed.
#include <cstring>
#include <string>

#include "tests/action_editor/editor_fixture.h"

namespace murm::test {
namespace {

std::string at(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

bool ends_at(const std::string& out, const std::string& where) {
    return out.size() >= where.size() && out.compare(out.size() - where.size(), where.size(), where) == 0;
}

TEST_F(EditorTest, ActionEditorFormIsFilledInPlace) {
    line_by_line_forms = false;
    const int ansi = enter("Ansi", 'M', {"SYSOP"});
    const auto type_in = [this](int line, std::initializer_list<const char*> typed) {
        for (const char* t : typed) d.chars(line, t);
    };
    d.type(ansi, "/action");
    d.type(ansi, "a");
    ASSERT_TRUE(in_form(ansi));
    EXPECT_TRUE(ends_at(d.output(ansi), at(2, 35 + 6)));  // after "action"
    // A name of two letters is refused; a target code in TARGNO too.
    type_in(ansi, {"\x15", "pa", "\t"});
    EXPECT_NE(d.output(ansi).find("at least 3 characters"), std::string::npos);
    type_in(ansi, {"t", "\t", "\t", "\x15", "%f pats %t.", "\t", "\x15", "You pat %t.", "\t", "\x15",
                      "%f pats %t.", "\t"});
    EXPECT_NE(d.output(ansi).find("does not support a TO field"), std::string::npos);
    EXPECT_TRUE(ends_at(d.output(ansi), at(11, 2 + 11)));
    type_in(ansi, {"\x15", "%f pats the air.", "\t", "\x15", "You pat the air.", "\t", "s", "\r"});
    EXPECT_TRUE(in_module(ansi));
    action_rec rec{};
    ASSERT_TRUE(stored("pat", &rec));
    EXPECT_STREQ(rec.targ, "%f pats %t.");
    EXPECT_STREQ(rec.respno, "You pat the air.");
}

}  // namespace
}  // namespace murm::test
