// Message files (.MCV): the parser of the documented text format and the
// open files behind opnmsg/setmbk/clsmsg.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace murm::host::detail {

enum msg_kind : int {
    MK_TEXT = 0,    // formatted with prfmsg/prfmlt
    MK_SCREEN = 1,  // a full-screen form's layout
    MK_OPTION = 2,  // a setting read with stgopt
};

struct MsgEntry {
    int kind = MK_TEXT;  // msg_kind
    std::string text;    // body, escapes decoded, line breaks as "\n"
    int line = 0;        // line of its header in the file
};

struct ParseFault {
    int line;            // 1-based line of the file
    std::string reason;
};

// Parses a whole file. Bad lines and entries are reported in `faults` and
// skipped; everything else is loaded.
void parse_message_file(std::string_view content, std::map<int, MsgEntry>& entries,
                        std::vector<ParseFault>& faults);

}  // namespace murm::host::detail

// An open message file.
struct host_msgfile {
    std::string name;  // as opened, e.g. "MURMELAN.MCV"
    std::string path;  // where it was read from
    std::map<int, murm::host::detail::MsgEntry> entries;
};
