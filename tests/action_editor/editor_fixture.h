// Set-up of the action-editor suite: the action suite's host with a few
// stored actions, a chat sysop and an onlooker in chat, and views of
// MURMACT.DAT and of the in-memory name table.
#pragma once

#include <string>
#include <vector>

#include "frame/module_state.h"
#include "tests/actions/actions_fixture.h"

namespace murm::test {

// Sub-states of the editor.
constexpr int ED_MENU = 101;
constexpr int ED_EDIT_NAME = 110;
constexpr int ED_DELETE_NAME = 130;
constexpr int ED_DELETE_CONFIRM = 131;

// Messages.
constexpr int M_DEPARTURE = 54;
constexpr int M_GREETING = 11;
constexpr int M_ACTION = 270;
constexpr int M_LIST_HEAD = 284;
constexpr int M_MENU = 275;
constexpr int M_PROMPT = 276;
constexpr int M_LEAVING = 277;
constexpr int M_ASK_EDIT = 278;
constexpr int M_ASK_DELETE = 279;
constexpr int M_NO_CHOICE = 280;
constexpr int M_NO_ACTION = 281;
constexpr int M_CONFIRM = 282;
constexpr int M_DELETED = 283;
constexpr int M_NOT_SAVED = 288;
constexpr int M_SAVED = 290;
constexpr int SCREEN_ACTION = 305;
constexpr int ACTION_FORM_FIELDS = 6;  // NAME .. RESPNO, before DONE

inline const std::vector<Action> STORED = {
    {"hug", "", "%f hugs %t.", "You hug %t.", "%f hugs everyone.", "You hug everyone."},
    {"wink", "", "%f winks at %t.", "You wink at %t.", "%f winks.", "You wink."},
};

class EditorTest : public ActionTest {
protected:
    EditorTest() {
        line_by_line_forms = true;
        install(STORED);
        op = enter("Op", 'M', {"SYSOP"});
        onlooker = enter("Onlooker", 'F');
    }

    // The sysop types "/action" and is at the menu.
    void open_editor() {
        d.type(op, "/action");
        ASSERT_EQ(substate(op), ED_MENU);
        d.clear_all();
    }

    // Clears the sysop's output and types the form's fields: Enter where no
    // text is given, then the closing choice.
    void answer_form(const std::vector<std::string>& fields, const std::string& choice = "save") {
        d.clear(op);
        for (int i = 0; i < ACTION_FORM_FIELDS; ++i) {
            d.type(op, i < static_cast<int>(fields.size()) ? fields[static_cast<std::size_t>(i)] : "");
        }
        d.type(op, choice);
    }

    // The stored record of an action; false when there is none.
    bool stored(const std::string& name, action_rec* rec) {
        dfaSetBlk(*module_var<host_dfafile*>("action_file"));
        char key[ACTION_NAME_SIZE] = {};
        stzcpy(key, name.c_str(), sizeof key);
        const bool found = dfaAcqLock(nullptr, key, 0, DFA_GET_EQUAL) == 1;
        if (found) std::memcpy(rec, dfaBuffer(), sizeof *rec);
        dfaRstBlk();
        return found;
    }
    bool stored(const std::string& name) {
        action_rec rec;
        return stored(name, &rec);
    }

    // The used slots of action_names, in table order.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        char(*table)[ACTION_NAME_SIZE] = *module_var<char(*)[ACTION_NAME_SIZE]>("action_names");
        const int n = *module_var<uint8_t>("action_count");
        for (int i = 0; i < n; ++i) out.emplace_back(table[i]);
        return out;
    }

    // Brings the sysop back into chat from the menu and has him act.
    void back_in_chat() {
        d.type(op, "x");
        d.type(op, "");
        ASSERT_GE(substate(op), SS_CHAT);
        d.clear_all();
    }

    int op = -1;
    int onlooker = -1;
};

}  // namespace murm::test
