// Shared set-up of the chat's form suite: the chat suite's fixture, an
// operator sysop and an onlooker who takes notices, and helpers that type a
// form's answers the way a caller does.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/chat/chat_fixture.h"

namespace murm::test {

// Screens and field counts of the forms.
constexpr int SCREEN_CONFIG = 300;
constexpr int SCREEN_DEF_PREFS = 301;
constexpr int SCREEN_DEF_COLOURS = 302;
constexpr int SCREEN_COLOURS = 303;
constexpr int SCREEN_PREFS = 304;
constexpr int SCREEN_DIRTY = 308;
constexpr int CONFIG_FIELDS = 20;   // before DONE
constexpr int PREFS_FIELDS = 13;
constexpr int COLOUR_FIELDS = 15;
constexpr int DIRTY_FIELDS = 11;

// Messages.
constexpr int MSG_INTO_FORM = 55;
constexpr int MSG_BACK_FROM_FORM = 56;
constexpr int MSG_DEPARTURE = 54;
constexpr int MSG_TALK = 39;
constexpr int MSG_NOT_SAVED = 288;
constexpr int MSG_SAVED = 289;

// Form 300's fields in the order its screen shows them, which is the order
// they are asked in (GAKEY, last in the field specification, is fourth).
enum : int {
    C_SYSKEY, C_NMLKEY, C_IDTKEY, C_GAKEY, C_GLOCMD, C_CHXCMD, C_GUYCMD, C_DMOLFT, C_DMORGT, C_NMLLFT,
    C_NMLRGT, C_SYSLFT, C_SYSRGT, C_DMOCAR, C_NMLCAR, C_DMOLIN, C_NMLLIN, C_ENBLTIM, C_DMOTIM, C_LOGGING,
};
// Positions of forms 304 and 301.
enum : int { P_DBLSPC, P_BEEPPR, P_OKCHAT, P_ECHOON, P_LINNUM, P_EXTCLR, P_ACTION, P_LONLOF,
             P_LGNCHN, P_ENTCMD, P_PROMPT, P_HELLO, P_BYEBYE };

class FormsTest : public ChatTest {
protected:
    FormsTest() {
        line_by_line_forms = true;
        op = sysop("Op", USR_OPERATOR);
        watcher = normal("Watcher");
    }

    // What a caller types to go through a form of `fields` fields: Enter
    // everywhere but the given positions, then the closing choice.
    static std::vector<std::string> typing(int fields, const std::map<int, std::string>& changes,
                                           const std::string& choice = "save") {
        std::vector<std::string> t(static_cast<std::size_t>(fields), "");
        for (const auto& [pos, text] : changes) t[static_cast<std::size_t>(pos)] = text;
        t.push_back(choice);
        return t;
    }

    // Enter on the next n fields.
    void skip(int line, int n) {
        for (int i = 0; i < n; ++i) d.type(line, "");
    }

    void type_all(int line, const std::vector<std::string>& lines) {
        for (const auto& l : lines) d.type(line, l);
    }

    int op = -1;       // chat sysop with the host operator bit
    int watcher = -1;  // a normal user who takes arrival and departure notices
};

}  // namespace murm::test
