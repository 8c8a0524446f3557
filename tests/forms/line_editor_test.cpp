// The host's line editor through the driver, without the chat module:
// typing, listing, clearing, the room of the buffer, saving and aborting,
// and a hang-up while it runs.
#include <cstring>

#include "tests/forms/form_fixture.h"

namespace formtest {
namespace {

constexpr std::size_t kBufferAt = 100;  // offset of the edited text in the test area

class EditorTest : public FormTest {
protected:
    // A caller in the test module with the editor open on `text`.
    int open_editor(const std::string& text, int flags = 0x40) {
        const int line = enter();
        open = [this, text, flags] {
            stzcpy(area(), "Message Slot", 51);
            stzcpy(area() + kBufferAt, text.c_str(), kEditSize);
            bgnedt(kEditSize, area() + kBufferAt, 51, area(), Probe::edit_cb, flags);
        };
        d.type(line, "edit");
        mod.inputs.clear();
        return line;
    }
    std::string buffer(int line) { return area_of(line) + kBufferAt; }
};

TEST_F(EditorTest, TypedLinesAreListedAndSavedWithCarriageReturns) {
    const int line = open_editor("old line\n");
    EXPECT_NE(seen(line).find("\nMessage Slot\n"), std::string::npos) << seen(line);
    EXPECT_NE(seen(line).find("up to 40 characters"), std::string::npos);
    EXPECT_EQ(last_question(line), "  2: ");
    EXPECT_EQ(usroff(line)->module_no, 0);
    answer(line, {"hello", "", "world"});
    EXPECT_TRUE(mod.inputs.empty());  // the editor took the lines
    d.clear(line);
    d.type(line, "/L");
    EXPECT_EQ(seen(line), "  1: old line\n  2: hello\n  3: \n  4: world\n  5: ");
    d.type(line, "/s");
    EXPECT_EQ(buffer(line), "old line\rhello\r\rworld\r");
    EXPECT_EQ(probe.edit_ends, (std::vector<int>{0}));
    EXPECT_EQ(usroff(line)->module_no, mod.modno);
    d.type(line, "back");
    EXPECT_EQ(mod.inputs, (std::vector<std::string>{"back"}));
}

TEST_F(EditorTest, AbortLeavesTheTextAsItWas) {
    const int line = open_editor("keep me");
    answer(line, {"/c", "other", "/a"});
    EXPECT_EQ(buffer(line), "keep me");
    EXPECT_EQ(probe.edit_ends, (std::vector<int>{1}));
}

TEST_F(EditorTest, ClearingAndTheRoomOfTheBuffer) {
    const int line = open_editor("something");
    d.type(line, "/c");
    d.clear(line);
    d.type(line, std::string(40, 'x'));  // 40 characters and the line end do not fit in 40
    EXPECT_NE(seen(line).find("No room for that line: 40 characters are left"), std::string::npos) << seen(line);
    d.type(line, std::string(39, 'y'));
    d.clear(line);
    d.type(line, "z");
    EXPECT_NE(seen(line).find("0 characters are left"), std::string::npos);
    d.type(line, "/s");
    EXPECT_EQ(buffer(line), std::string(39, 'y') + "\r");
}

TEST_F(EditorTest, HangupAbortsTheEditorBeforeTheModuleHearsOfIt) {
    const int line = open_editor("");
    d.type(line, "half a thought");
    d.hangup(line);
    EXPECT_EQ(probe.events, (std::vector<std::string>{"edit", "hangup"}));
    EXPECT_EQ(probe.edit_ends, (std::vector<int>{1}));
}

}  // namespace
}  // namespace formtest
