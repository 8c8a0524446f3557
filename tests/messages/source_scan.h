// A small reader of C++ source that finds the calls which show numbered
// messages (prfmsg, prfmlt, byenow, deliver, notify_user, notify_channel),
// works out the message numbers they pass where it can, and checks them
// against the message table.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace murm::msgtest {

struct CallSite {
    std::string file;
    int line = 0;
    std::string function;
    std::vector<std::string> args;  // top-level argument texts, blanks collapsed
};

// The source with comments blanked out (line breaks kept).
std::string strip_comments(const std::string& source);

// Calls of the message functions; calls inside comments or literals and
// member calls (a.prfmsg(...)) are not counted.
std::vector<CallSite> find_calls(const std::string& file, const std::string& source);

// Named integer constants: #define NAME value, const/constexpr NAME = value,
// and enumerators. A name defined with two different values is left out.
using Constants = std::map<std::string, long long>;
class ConstantCollector {
public:
    void add_source(const std::string& source);
    void merge(const ConstantCollector& other);
    // The constants defined here, on top of `outer` (which they override).
    Constants resolve(const Constants& outer = {}) const;

private:
    std::vector<std::pair<std::string, std::string>> defs_;  // name, expression
    // enumerators in order: name and expression ("" for previous + 1)
    std::vector<std::vector<std::pair<std::string, std::string>>> enums_;
};

// The sources of a program: the constants a file sees are its own and those
// of the headers it includes ("#include \"dir/name.h\""), then the names that
// mean the same everywhere.
class SourceSet {
public:
    void add(const std::string& path, const std::string& source);
    const std::map<std::string, std::string>& sources() const { return sources_; }
    Constants constants_for(const std::string& path) const;

private:
    std::vector<std::string> included(const std::string& path) const;

    std::map<std::string, std::string> sources_;
    std::map<std::string, ConstantCollector> collectors_;
    mutable std::optional<Constants> global_;
};

// The values an expression can have: integer literals, constants (by full or
// last qualified name), true/false, + - * and parentheses, casts, and
// "cond ? a : b" (both a and b). Nothing when some part is unknown.
std::optional<std::set<long long>> evaluate(const std::string& expr, const Constants& constants);

// What the argument text is, when it can tell: 't' text, 'n' number,
// 'c' character, 0 unknown.
char literal_kind(const std::string& arg);

// Problems of one call compared with the message table, each naming the file
// and line. Calls whose message number cannot be worked out give none.
std::vector<std::string> check_call(const CallSite& call, const Constants& constants);

// Whether the message number of the call could be worked out.
bool call_resolved(const CallSite& call, const Constants& constants);

}  // namespace murm::msgtest
