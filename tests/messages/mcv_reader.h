// An independent reader of the message file format, used to see which
// entries the shipped file holds and what its screens contain.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace murm::msgtest {

struct McvEntry {
    int number = 0;
    std::string kind;  // "text", "screen" or "option"
    std::string body;  // escapes resolved, lines joined with "\n"
    int line = 0;      // line of the entry's header
};

struct McvFile {
    std::map<int, McvEntry> entries;
    std::vector<std::string> errors;  // "line N: what is wrong"
};

McvFile read_mcv(const std::string& contents);
std::string read_file(const std::string& path);

}  // namespace murm::msgtest
