/*
 * Parses a message file into numbered entries and collects errors instead of stopping at the first
 * one. read_mcv() walks the text line by line: a header starting with @ closes the open entry and
 * starts a new one, and the lines below it are gathered with their line numbers. Closing an entry
 * passes those lines to join_body(), which resolves escapes and continuations and uses the numbers
 * in its error messages. The end of the input closes the last entry the same way.
 */
#include "tests/messages/mcv_reader.h"

#include <cctype>
#include <fstream>
#include <sstream>

namespace murm::msgtest {

namespace {

struct Pending {
    McvEntry entry;
    std::vector<std::pair<int, std::string>> lines;  // body lines with their numbers
};

// Joins body lines: a line ending in an unescaped backslash continues on the
// next one without a break; escapes are resolved.
std::string join_body(const std::vector<std::pair<int, std::string>>& lines,
                      std::vector<std::string>& errors) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto& [no, text] = lines[i];
        bool joined = false;
        for (std::size_t k = 0; k < text.size(); ++k) {
            if (text[k] != '\\') {
                out += text[k];
                continue;
            }
            // A lone backslash at the end suppresses the line break: "ab\" and "cd" give "abcd".
            // In "ab\\" the second backslash is used up as an escape, so the break stays.
            if (k + 1 == text.size()) {
                joined = true;
                break;
            }
            const char e = text[++k];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'a': out += '\a'; break;
                case 'e': out += '\x1b'; break;
                case 't': out += '\t'; break;
                case '\\': out += '\\'; break;
                case '#': out += '#'; break;
                case '@': out += '@'; break;
                // An unknown escape adds nothing to the body, neither backslash nor letter, and
                // reading goes on after it.
                default:
                    errors.push_back("line " + std::to_string(no) + ": unknown escape \\" +
                                     std::string(1, e));
            }
        }
        if (!joined && i + 1 < lines.size()) out += '\n';
    }
    return out;
}

}  // namespace

McvFile read_mcv(const std::string& contents) {
    McvFile file;
    std::istringstream in(contents);
    std::string text;
    int no = 0;
    bool have = false;
    Pending cur;

    auto finish = [&] {
        if (!have) return;
        while (!cur.lines.empty() && cur.lines.back().second.empty()) cur.lines.pop_back();
        cur.entry.body = join_body(cur.lines, file.errors);
        // The first entry with a number wins; a later one is reported and dropped, though errors
        // in its body are already recorded.
        if (file.entries.count(cur.entry.number)) {
            file.errors.push_back("line " + std::to_string(cur.entry.line) + ": number " +
                                  std::to_string(cur.entry.number) + " appears twice");
        } else {
            file.entries[cur.entry.number] = cur.entry;
        }
        have = false;
    };

    while (std::getline(in, text)) {
        ++no;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        // Holds inside a body too, so a body line that begins with # or @ has to be written with a
        // backslash before it.
        if (!text.empty() && text[0] == '#') continue;
        if (!text.empty() && text[0] == '@') {
            finish();
            std::size_t k = 1;
            while (k < text.size() && std::isdigit(static_cast<unsigned char>(text[k]))) ++k;
            std::string kind = "text";
            std::string rest = text.substr(k);
            const auto first = rest.find_first_not_of(" \t");
            rest = first == std::string::npos ? "" : rest.substr(first);
            while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t')) rest.pop_back();
            if (!rest.empty()) kind = rest;
            // k is the index after the digits, so 1 means no number and above 5 more than four
            // digits, which also keeps std::stoi in range. "@12 screen" gives k = 3 and first = 1;
            // "@12screen" gives first = 0 and is refused for its missing blank.
            if (k == 1 || k > 5 || (kind != "text" && kind != "screen" && kind != "option") ||
                (first == 0 && !rest.empty())) {
                file.errors.push_back("line " + std::to_string(no) + ": bad header " + text);
                // The previous entry is already closed, so non-blank lines under a bad header are
                // reported as text outside an entry.
                continue;
            }
            cur = Pending{};
            cur.entry.number = std::stoi(text.substr(1, k - 1));
            cur.entry.kind = kind;
            cur.entry.line = no;
            have = true;
            continue;
        }
        if (have) {
            cur.lines.emplace_back(no, text);
        } else if (text.find_first_not_of(" \t") != std::string::npos) {
            file.errors.push_back("line " + std::to_string(no) + ": text outside an entry");
        }
    }
    // No header follows the last entry, so it would be lost without this call.
    finish();
    return file;
}

std::string read_file(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace murm::msgtest
