#include "tests/messages/message_table.h"

#include <algorithm>

namespace murm::msgtest {

namespace {

Use direct(std::string args = "") { return {Route::Direct, std::move(args), {}}; }
Use notify(std::string args = "") { return {Route::Notify, std::move(args), {}}; }
Use line(std::string args, std::set<int> kinds) { return {Route::Line, std::move(args), std::move(kinds)}; }
Use plain(std::string args, std::set<int> kinds) { return {Route::Plain, std::move(args), std::move(kinds)}; }
Use action(std::string args, std::set<int> kinds) { return {Route::Action, std::move(args), std::move(kinds)}; }
Use watch(std::string args) { return {Route::Watch, std::move(args), {}}; }
Use watch_action(std::string args) { return {Route::WatchAction, std::move(args), {}}; }

// Argument kinds: 't' text, 'n' number, 'c' character.
std::vector<MessageEntry> build_table() {
    std::vector<MessageEntry> t = {
        // Help pages and usage texts.
        {4, {direct()}},    {12, {direct()}},  {13, {direct()}},  {14, {direct()}},
        {15, {direct()}},   {16, {direct()}},  {17, {direct()}},  {18, {direct()}},
        {19, {direct()}},   {20, {direct()}},  {43, {direct()}},  {45, {direct()}},
        {49, {direct()}},   {64, {direct()}},  {65, {direct()}},  {70, {direct()}},
        {73, {direct()}},   {77, {direct()}},  {88, {direct()}},  {102, {direct()}},
        {125, {direct()}},  {126, {direct()}}, {130, {direct()}}, {144, {direct()}},
        {153, {direct()}},  {163, {direct()}}, {169, {direct()}}, {177, {direct()}},
        {182, {direct()}},  {191, {direct()}}, {192, {direct()}}, {195, {direct()}},
        {198, {direct()}},  {204, {direct()}}, {209, {direct()}}, {226, {direct()}},
        {230, {direct()}},  {242, {direct()}}, {250, {direct()}}, {269, {direct()}},
        {274, {direct()}},  {350, {direct()}},

        // Global commands: who is chatting (date, time, count; line number,
        // channel, plain handle, name pad, user-id) and the sex listings
        // (host channel, user-id, age, module description).
        {31, {direct("ttn")}},
        {32, {direct("ntttt")}},
        {33, {direct()}},
        {5, {direct()}}, {6, {direct("ntnt")}}, {7, {direct()}},
        {8, {direct()}}, {10, {direct()}},

        // Entering and leaving.
        {11, {direct("tn")}},   // name, callers in chat
        {21, {direct()}},
        {262, {direct("n")}},   // minutes allowed
        {360, {direct("n")}},   // the same, one minute
        {263, {direct()}},
        {264, {direct()}}, {265, {direct()}}, {266, {direct()}}, {267, {direct()}},
        {268, {direct()}},
        {53, {line("t", {DK_NOTICE})}},  // hello text
        {54, {line("t", {DK_NOTICE})}},  // byebye text
        {55, {line("", {DK_NOTICE})}},
        {56, {line("", {DK_NOTICE})}},
        {72, {line("", {DK_NOTICE})}},
        {80, {plain("", {DK_NOTICE})}},
        {294, {line("", {DK_NOTICE})}},
        {57, {direct("n")}},    // minutes in chat this call
        {361, {direct("n")}},   // the same, one minute
        {44, {direct()}}, {47, {direct()}}, {48, {direct()}},
        {220, {direct()}},
        {337, {direct()}},      // new profile not stored

        // Command level.
        {50, {direct()}}, {81, {direct()}}, {94, {direct()}},
        {260, {direct()}},
        {261, {line("", {DK_NOTICE})}},
        {296, {direct("tttt")}},  // module totals, each with commas
        {297, {direct("tttt")}},  // the caller's totals
        {298, {direct("t")}},     // the caller's minutes over all visits
        {364, {direct("t")}},     // the same, one minute

        // Delivery.
        {38, {direct()}},
        {39, {line("t", {DK_TALK})}},
        {40, {watch("t")}},
        {41, {line("tt", {DK_TALK, DK_TALK_TO})}},  // addressee word, text
        {42, {watch("tt")}},
        {52, {direct()}},
        {58, {direct()}},
        {59, {line("t", {DK_PRIVATE})}},
        {60, {direct("t")}},
        {61, {direct("t")}},
        {62, {direct("tt")}},  // name, away text
        {63, {direct(), direct("t")}},
        {101, {direct()}},
        {113, {plain("t", {DK_TALK_TO})}},
        {129, {direct("t")}},
        {270, {action("t", {DK_ACTION, DK_ACTION_TO}), direct("t"), notify("t")}},
        {271, {direct("t")}},
        {272, {action("t", {DK_ACTION_TO})}},
        {273, {watch_action("t")}},

        // Who listings: (date, time, count) headers; lines with column prefix,
        // location, name, name pad and markers or user-id.
        {22, {direct("ttn")}}, {23, {direct("ttttt")}}, {24, {direct()}},
        {25, {direct("ttn")}}, {26, {direct("tttt")}},  {27, {direct()}},
        {28, {direct("ttn")}}, {29, {direct("ttttt")}}, {30, {direct()}},
        {34, {direct()}}, {35, {direct("t")}}, {36, {direct()}}, {37, {direct("t")}},
        {51, {direct("ttn")}},   // date, time, minutes this call
        {362, {direct("ttn")}},  // the same, one minute
        {69, {direct()}},
        {213, {direct("ttttt")}},  // user-id, handle, date, time, profile text
        {214, {direct()}},
        {221, {direct()}}, {222, {direct("tttt")}}, {223, {direct()}},
        {224, {direct("n")}},

        // Channels.
        {66, {direct("tt"), notify("tt")}},  // name, topic
        {67, {direct("t")}},
        {68, {direct()}},
        {112, {notify("t")}},
        {141, {direct()}},
        {142, {direct("nttt")}},  // slot, name, topic, moderator
        {143, {direct()}},
        {147, {direct()}}, {148, {direct()}},
        {178, {plain("", {DK_CHANNEL})}},
        {179, {plain("", {DK_CHANNEL})}},
        {187, {notify("t")}},
        {188, {notify()}},
        {189, {notify("t")}},
        {190, {notify()}},
        {207, {direct()}}, {208, {direct()}}, {210, {direct()}},
        {211, {direct("t")}}, {212, {direct("t")}},

        // Channel moderation.
        {145, {direct()}}, {146, {direct()}},
        {149, {direct("t")}},
        {151, {plain("t", {DK_CHANNEL})}},  // topic as typed
        {152, {direct("t")}},
        {154, {direct("t")}},
        {155, {plain("t", {DK_CHANNEL})}},  // name as typed
        {156, {direct()}}, {157, {direct()}}, {158, {direct()}}, {159, {direct()}},
        {160, {direct()}}, {161, {direct()}}, {162, {direct()}},
        {164, {plain("t", {DK_CHANNEL})}},  // the booted caller's handle
        {165, {direct()}}, {166, {direct()}},
        {167, {direct("t")}},
        {168, {notify("t")}},
        {176, {notify("ttt")}},  // name, channel, channel again
        {180, {direct()}},
        {183, {direct("t")}},
        {184, {notify("t")}},
        {185, {plain("t", {DK_CHANNEL})}},  // the new moderator's handle
        {201, {direct("t")}},
        {202, {plain("t", {DK_CHANNEL})}},  // the new channel's name

        // Channel editor.
        {251, {direct("t")}}, {252, {direct("t")}}, {253, {direct("t")}},
        {254, {direct("t")}}, {255, {direct("t")}},
        {256, {direct()}},
        {309, {direct("t")}},  // channel not stored (name)
        {324, {direct("nt")}},  // slot freed or taken under the form (slot, name)

        // Private messages, refusal sets, away, profile text.
        {91, {direct()}},
        {92, {direct("t")}},
        {93, {plain("", {DK_CHANNEL})}},
        {127, {direct("t")}}, {128, {direct("t")}},
        {131, {direct("t")}}, {132, {direct("t")}},
        {215, {direct()}}, {216, {direct()}},
        {339, {direct()}},  // profile text not stored

        // Discipline.
        {46, {direct("tt")}},  // name before the change, new handle
        {71, {direct("t")}},
        {74, {direct("t")}},
        {75, {notify("t")}},
        {76, {plain("t", {DK_CHANNEL})}},  // the prisoner's handle
        {78, {direct("t")}},
        {79, {notify("t")}},
        {82, {direct("t")}},
        {83, {notify("t")}},
        {84, {direct()}},
        {89, {direct("t")}},
        {124, {plain("t", {DK_EVERYONE})}},
        {170, {direct("t")}}, {171, {notify("t")}},
        {172, {direct("t")}}, {173, {notify("t")}},
        {174, {direct("t")}}, {175, {notify("t")}},
        {225, {direct("tn")}},  // name, new line number

        // Private lines.
        {103, {notify("tt")}},  // name, plain handle
        {104, {direct("t")}},
        {105, {direct("t")}},
        {108, {plain("t", {DK_CHANNEL})}},  // the partner's handle
        {109, {direct()}},
        {110, {direct("t"), notify("t")}},
        {111, {direct("t"), notify("t")}},

        // Bulletin boards.
        {235, {direct()}}, {236, {direct()}},
        {257, {direct("n")}},
        {363, {direct("n")}},      // one unread bulletin
        {227, {direct()}},
        {228, {direct("nttnn")}},  // board, name, topic, last number, unread
        {229, {direct()}},
        {231, {direct("nnt")}},    // new number, board, board name
        // board, topic, number text, user-id, handle, date, time[, reply to], text
        {232, {direct("nttttttt")}},
        {233, {direct("ntttttttt")}},
        {237, {direct("tt")}},     // board name, moderator
        {365, {direct("t")}},      // board name: no moderator
        {238, {direct()}}, {239, {direct()}}, {246, {direct()}},
        {247, {direct("tnt")}},    // number text, board, board name
        {248, {direct()}}, {258, {direct()}}, {259, {direct()}},
        {299, {direct("nt")}},     // board full (board, board name)
        {340, {direct()}},         // bulletin not stored: the disk is full
        {341, {direct()}},         // bulletin not stored: another fault of the file
        {311, {direct("tnt")}},    // not deleted: number text, board, board name

        // Bulletin editor.
        {240, {direct()}}, {241, {direct()}},
        {243, {direct("t")}}, {244, {direct("t")}}, {245, {direct("t")}},
        {249, {direct()}},
        {310, {direct("t")}},  // board not stored (name)
        {312, {direct("t")}},  // a deletion is running (its board's name)
        {325, {direct("nt")}},  // board freed or taken under the form (board, name)

        // Actions.
        {284, {direct()}}, {285, {direct("t")}}, {286, {direct()}},

        // Action editor.
        {275, {direct()}}, {276, {direct()}}, {277, {direct()}}, {278, {direct()}},
        {279, {direct()}}, {280, {direct()}}, {281, {direct()}},
        {282, {direct("t")}},
        {283, {direct()}}, {290, {direct()}},

        // Preferences.
        {95, {direct()}},  {96, {direct()}},  {97, {direct()}},
        {98, {direct("t")}},
        {99, {direct()}},  {100, {direct()}}, {106, {direct()}}, {107, {direct()}},
        {114, {direct()}}, {115, {direct()}}, {116, {direct()}}, {117, {direct()}},
        {118, {direct()}}, {119, {direct()}}, {120, {direct()}}, {121, {direct()}},
        {122, {direct()}}, {123, {direct()}},
        {133, {direct()}}, {134, {direct("tt")}}, {135, {direct()}},
        {193, {direct("t")}}, {194, {direct("t")}},
        {196, {direct("t")}}, {197, {direct()}},
        {199, {direct("t")}}, {200, {direct()}},
        {205, {direct()}}, {206, {direct("t")}},
        {234, {direct("t")}},

        // Message slot and member listing.
        {217, {direct()}},
        {218, {direct("tttt")}},  // user-id, handle, pad, slot marker
        {219, {direct()}},
        {291, {direct()}},
        {292, {direct("tt")}},    // handle, slot text
        {293, {direct("t")}},
        {330, {direct()}},        // slot not stored

        // Dirty words.
        {295, {direct()}},

        // Linked channels.
        {390, {direct("tt")}},    // remote name, text
        {391, {direct("ttt")}},   // channel, remote name, text
        {392, {notify("tt")}},    // remote name, IRC channel
        {393, {notify("tt")}},
        {394, {notify("t")}},     // count held back
        {395, {notify("t")}},     // count not sent
        {396, {notify("tt")}},    // IRC channel, state
        {397, {direct("n")}},     // linked channels
        {398, {direct("tttnt")}}, // channel, IRC channel, state, names there, names
        {399, {direct("n")}},     // remote ignore slots
        {400, {notify("tt")}},    // count not sent, remote name

        // Setup.
        {137, {direct()}}, {138, {direct()}},
        {203, {direct("t")}},
        // date, time, version, locked word, callers, slots, minutes, enabled word
        {287, {direct("ttttnnnt")}},
        {288, {direct()}}, {289, {direct()}},
        {338, {direct()}},  // configuration not stored
    };
    std::sort(t.begin(), t.end(),
              [](const MessageEntry& a, const MessageEntry& b) { return a.number < b.number; });
    return t;
}

std::string pad_to(std::string kinds, std::size_t n) {
    while (kinds.size() < n) kinds += 't';
    return kinds;
}

}  // namespace

const std::vector<MessageEntry>& message_table() {
    static const std::vector<MessageEntry> table = build_table();
    return table;
}

const MessageEntry* find_message(int number) {
    const auto& t = message_table();
    auto it = std::lower_bound(t.begin(), t.end(), number,
                               [](const MessageEntry& m, int n) { return m.number < n; });
    return it != t.end() && it->number == number ? &*it : nullptr;
}

std::string received_kinds(const Use& use, bool padded) {
    switch (use.route) {
        case Route::Direct: return use.args;
        case Route::Notify: return padded ? pad_to(use.args, 3) : use.args;
        case Route::Line: return "tctc" + pad_to(use.args, 2);
        case Route::Plain: return "t" + pad_to(use.args, 2);
        case Route::Action: return pad_to(use.args, 2);
        case Route::Watch: return "ttctc" + pad_to(use.args, 2);
        case Route::WatchAction: return "t" + pad_to(use.args, 2);
    }
    return use.args;
}

std::size_t meaningful_count(const Use& use) {
    // The fixed leading arguments of each route, then the listed ones.
    switch (use.route) {
        case Route::Line: return 4 + use.args.size();
        case Route::Plain: return 1 + use.args.size();
        case Route::Watch: return 5 + use.args.size();
        case Route::WatchAction: return 1 + use.args.size();
        case Route::Direct:
        case Route::Notify:
        case Route::Action: return use.args.size();
    }
    return use.args.size();
}

std::string describe_kinds(const std::string& kinds) {
    std::string out;
    for (char k : kinds) {
        if (!out.empty()) out += ", ";
        out += k == 'n' ? "number" : k == 'c' ? "character" : "text";
    }
    return out;
}

std::string describe(const Use& use) {
    std::string args = "(" + describe_kinds(use.args) + ")";
    std::string kinds;
    for (int k : use.kinds) kinds += (kinds.empty() ? "" : "/") + std::to_string(k);
    switch (use.route) {
        case Route::Direct: return "shown directly " + args;
        case Route::Notify: return "notify " + args;
        case Route::Line: return "deliver decorated, kind " + kinds + ", text and extra " + args;
        case Route::Plain: return "deliver undecorated, kind " + kinds + ", text and extra " + args;
        case Route::Action: return "deliver action, kind " + kinds + ", text and extra " + args;
        case Route::Watch: return "watcher's copy of a talk message " + args;
        case Route::WatchAction: return "watcher's copy of an action " + args;
    }
    return args;
}

const std::vector<FormEntry>& form_table() {
    static const std::vector<FormEntry> forms = [] {
        const std::string done = "DONE(ALT=SAVE ALT=EDIT ALT=QUIT MULTICHOICE)";
        const std::string onoff = "(ALT=OFF ALT=ON MULTICHOICE)";
        const std::string prefs = "DBLSPC" + onoff + " BEEPPR" + onoff + " OKCHAT" + onoff +
                                  " ECHOON" + onoff + " LINNUM" + onoff + " EXTCLR" + onoff +
                                  " ACTION" + onoff + " LONLOF" + onoff +
                                  " LGNCHN ENTCMD PROMPT HELLO(MIN=1) BYEBYE(MIN=1) " + done;
        std::string colours;
        for (const char* f : {"HDL", "TLKHDL", "TLKMSG", "PRIHDL", "PRIMSG", "SYSHDR", "SYSMSG",
                              "BULHDR", "BULMSG", "WATHDL", "WATMSG", "ACTHDR", "ACTMSG", "YOURS",
                              "THEIRS"}) {
            if (!colours.empty()) colours += ' ';
            colours += std::string(f) +
                       "(ALT=BLUE ALT=GREEN ALT=CYAN ALT=RED ALT=MAGENTA ALT=BROWN ALT=GRAY "
                       "ALT=MED.GRAY ALT=LT.BLUE ALT=LT.GREEN ALT=LT.CYAN ALT=LT.RED ALT=PINK "
                       "ALT=YELLOW ALT=WHITE MULTICHOICE)";
        }
        colours += " " + done;
        const std::string sysop =
            "SYSKEY(MIN=1) NMLKEY IDTKEY GLOCMD(MIN=2 NOSPACES) CHXCMD(MIN=2 NOSPACES) "
            "GUYCMD(MIN=2 NOSPACES) DMOLFT DMORGT NMLLFT NMLRGT SYSLFT SYSRGT "
            "DMOCAR(MIN=0 MAX=255) NMLCAR(MIN=0 MAX=255) DMOLIN(MIN=2 MAX=255) "
            "NMLLIN(MIN=2 MAX=255) ENBLTIM(ALT=NO ALT=YES MULTICHOICE) DMOTIM(MIN=60 MAX=30000) "
            "LOGGING(ALT=NO ALT=YES MULTICHOICE) GAKEY DONE(ALT=SAVE ALT=QUIT ALT=EDIT MULTICHOICE)";
        return std::vector<FormEntry>{
            {300, sysop},
            {301, prefs},
            {302, colours},
            {303, colours},
            {304, prefs},
            {305, "NAME(MIN=3 NOSPACES) KEY TARG(MIN=1) RESP(MIN=1) TARGNO(MIN=1) RESPNO(MIN=1) " + done},
            {306, "BNAME(MIN=1 NOSPACES) BTOP BKEY BMOD BMAX(MIN=10 MAX=899) " + done},
            {307, "PNAME(MIN=1 NOSPACES) PTOP PKEY " + done},
            {308, "ND D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 " + done},
        };
    }();
    return forms;
}

std::vector<std::string> field_names(const std::string& fields) {
    std::vector<std::string> names;
    std::string cur;
    int depth = 0;
    for (char ch : fields) {
        if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            --depth;
        } else if (depth == 0 && ch == ' ') {
            if (!cur.empty()) names.push_back(cur);
            cur.clear();
        } else if (depth == 0) {
            cur += ch;
        }
    }
    if (!cur.empty()) names.push_back(cur);
    return names;
}

}  // namespace murm::msgtest
