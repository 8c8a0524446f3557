/*
 * Scans C++ source text for calls that show numbered messages and checks their arguments against
 * the message table. SourceSet holds the sources and, through ConstantCollector, the named
 * constants that apply in a given file. find_calls splits each call into argument texts, and
 * check_call evaluates the message number with those constants and hands the call to the check for
 * its function. Expressions evaluate to a set of possible values, so a conditional argument is
 * checked for each of its branches. Whatever cannot be evaluated is passed over without a report,
 * which call_resolved lets a caller detect.
 */
#include "tests/messages/source_scan.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <regex>

#include "tests/messages/message_table.h"

namespace murm::msgtest {

namespace {

// The cast matters because std::isalnum is undefined for negative values, which a plain char may
// hold for bytes above 127.
bool ident_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Marks the characters that belong to string and character literals of a
// comment-free source.
std::vector<char> literal_mask(const std::string& s) {
    // One flag per character of s, so an offset found in the source can be looked up directly. The
    // delimiting quotes and a raw string's R are marked as well, but an encoding prefix such as u8
    // is not.
    std::vector<char> lit(s.size(), 0);
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        // An R that ends a longer identifier does not start a raw string, unless the character
        // before it could be the end of an encoding prefix (u8R, LR, uR, UR).
        if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"' && (i == 0 || !ident_char(s[i - 1]) ||
                                                                 s[i - 1] == '8' || s[i - 1] == 'L' ||
                                                                 s[i - 1] == 'u' || s[i - 1] == 'U')) {
            const std::size_t open = s.find('(', i + 2);
            if (open == std::string::npos) break;
            // The delimiter between the quote and the parenthesis has to come back at the end:
            // R"x(a)b)x" closes at )x", not at the first parenthesis.
            const std::string end = ")" + s.substr(i + 2, open - i - 2) + "\"";
            std::size_t close = s.find(end, open);
            close = close == std::string::npos ? s.size() : close + end.size();
            for (std::size_t k = i; k < close; ++k) lit[k] = 1;
            i = close;
        } else if (c == '"' || (c == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))))) {
            // A quote after a digit is a digit separator (1'000), not a literal.
            std::size_t k = i + 1;
            while (k < s.size() && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            // Takes in the closing quote. The clamp is needed because an escape advances by two
            // and can step past the end of the text.
            k = std::min(k + 1, s.size());
            for (std::size_t j = i; j < k; ++j) lit[j] = 1;
            i = k;
        } else {
            ++i;
        }
    }
    return lit;
}

// Turns each run of whitespace into one blank and drops it at both ends, so an argument spread
// over several lines compares and prints as one line. A blank is written only once a following
// character is seen, which is what removes trailing ones.
std::string collapse(const std::string& s) {
    std::string out;
    bool blank = false;
    for (char c : s) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            blank = true;
            continue;
        }
        if (blank && !out.empty()) out += ' ';
        blank = false;
        out += c;
    }
    return out;
}

// ------------------------------------------------------------ expressions

struct Parser {
    // Recursive descent over the tokens: cond calls sum, sum calls product, product calls factor,
    // and factor returns to cond for parentheses. Each returns the set of values the expression
    // may take and leaves pos behind what it consumed.
    std::vector<std::string> toks;
    std::size_t pos = 0;
    // Held by reference, so the constants must outlive the parser.
    const Constants& constants;
    // Once set it stays set. The loops stop on it, and evaluate discards whatever value was
    // returned along the way.
    bool failed = false;

    // Past the end this yields an empty string, which equals no token, so callers can compare
    // without checking the position. The static keeps the returned reference valid.
    const std::string& peek() const {
        static const std::string end;
        return pos < toks.size() ? toks[pos] : end;
    }

    std::set<long long> cond() {
        // cond := sum | sum-or-anything '?' cond ':' cond; the condition's value is not needed.
        int depth = 0;
        // Looks ahead for a '?' belonging to this level. A closing parenthesis or a ':' at depth 0
        // ends the search, since both belong to an enclosing expression. The condition is skipped
        // unparsed, so it may contain operators and names that the parser does not know.
        for (std::size_t k = pos; k < toks.size(); ++k) {
            const std::string& t = toks[k];
            if (t == "(") ++depth;
            else if (t == ")") { if (depth == 0) break; --depth; }
            else if (t == ":" && depth == 0) break;
            else if (t == "?" && depth == 0) {
                pos = k + 1;
                // Both branches are kept: "x > 3 ? 10 : 11" gives {10, 11}. Nesting works because
                // the inner cond stops at its own ':', so "a ? b ? 1 : 2 : 3" gives {1, 2, 3}.
                std::set<long long> a = cond();
                if (peek() != ":") { failed = true; return {}; }
                ++pos;
                std::set<long long> b = cond();
                a.insert(b.begin(), b.end());
                return a;
            }
        }
        return sum();
    }

    // Combines each value on the left with each on the right, from left to right: "100 + (x ? 1 :
    // 2)" gives {101, 102}. Two conditionals on the same variable are treated as independent, so
    // the set can hold combinations that never occur together.
    std::set<long long> sum() {
        std::set<long long> v = product();
        while (!failed && (peek() == "+" || peek() == "-")) {
            const bool plus = toks[pos++] == "+";
            std::set<long long> r = product();
            std::set<long long> out;
            for (long long a : v)
                for (long long b : r) out.insert(plus ? a + b : a - b);
            v = out;
        }
        return v;
    }

    // Multiplication is the one operator handled at this level. At a '/' or '%' the parser stops,
    // and the unread token makes evaluate, or the check for a closing parenthesis, reject the
    // expression.
    std::set<long long> product() {
        std::set<long long> v = factor();
        while (!failed && peek() == "*") {
            ++pos;
            std::set<long long> r = factor();
            std::set<long long> out;
            for (long long a : v)
                for (long long b : r) out.insert(a * b);
            v = out;
        }
        return v;
    }

    std::set<long long> factor() {
        if (failed || pos >= toks.size()) { failed = true; return {}; }
        const std::string t = toks[pos++];
        if (t == "(") {
            // Going back to cond allows a conditional inside parentheses. Its lookahead stops at
            // the matching ")", which must then be the next token.
            std::set<long long> v = cond();
            if (peek() != ")") { failed = true; return {}; }
            ++pos;
            return v;
        }
        if (t == "-") {
            std::set<long long> out;
            for (long long a : factor()) out.insert(-a);
            return out;
        }
        if (t == "+") return factor();
        if (std::isdigit(static_cast<unsigned char>(t[0]))) {
            std::string digits;
            for (char c : t)
                if (c != '\'') digits += c;
            try {
                std::size_t used = 0;
                // Base 0 follows the prefix, so 0x10 is 16 and 010 is 8. Separators have been
                // removed because stoll would stop at them, and what follows the digits may only
                // be a u or l suffix. A number too large for long long throws and ends as a
                // failure.
                const long long v = std::stoll(digits, &used, 0);
                for (std::size_t k = used; k < digits.size(); ++k)
                    if (!std::strchr("uUlL", digits[k])) { failed = true; return {}; }
                return {v};
            } catch (...) {
                failed = true;
                return {};
            }
        }
        if (t == "true") return {1};
        if (t == "false") return {0};
        if (ident_char(t[0]) || t[0] == ':') {
            std::string name = t;
            // Enumerators and constants are collected under their bare names, so a qualified name
            // that is not found as written is tried by its last part: "::chat::LIMIT" looks up
            // "chat::LIMIT", then "LIMIT".
            if (name.rfind("::", 0) == 0) name = name.substr(2);
            auto it = constants.find(name);
            if (it == constants.end()) {
                const auto last = name.rfind("::");
                if (last != std::string::npos) it = constants.find(name.substr(last + 2));
            }
            // An unknown name fails the whole expression, so no message number is ever reported
            // from a partial value.
            if (it == constants.end()) { failed = true; return {}; }
            return {it->second};
        }
        failed = true;
        return {};
    }
};

// Splits an expression into numbers, names and single characters. Casts go first, because their
// type names would otherwise be looked up as constants: "static_cast<int>(N) + 1" becomes "(N) +
// 1".
std::vector<std::string> tokenize(std::string e) {
    // Casts do not change the value.
    static const std::regex cast(R"(\b(static_cast|reinterpret_cast)\s*<[^<>]*>)");
    static const std::regex c_cast(R"(\(\s*(int|short|long|unsigned|int16_t|uint16_t|int32_t)\s*\))");
    if (e.find('<') != std::string::npos) e = std::regex_replace(e, cast, "");
    if (e.find('(') != std::string::npos) e = std::regex_replace(e, c_cast, "");
    std::vector<std::string> toks;
    std::size_t i = 0;
    while (i < e.size()) {
        const char c = e[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (std::isdigit(static_cast<unsigned char>(c))) {
            // Letters are taken along, so a prefix or suffix stays with its number: 0x1F and 10UL
            // are one token each.
            std::size_t k = i;
            while (k < e.size() && (std::isalnum(static_cast<unsigned char>(e[k])) || e[k] == '\'')) ++k;
            toks.push_back(e.substr(i, k - i));
            i = k;
        } else if (ident_char(c) || (c == ':' && i + 1 < e.size() && e[i + 1] == ':')) {
            std::size_t k = i;
            while (k < e.size() && (ident_char(e[k]) || (e[k] == ':' && k + 1 < e.size() && e[k + 1] == ':'))) {
                // A "::" is consumed as a pair and kept inside the name, so the single ':' tokens
                // that remain can be read as the separator of a conditional.
                k += e[k] == ':' ? 2 : 1;
            }
            toks.push_back(e.substr(i, k - i));
            i = k;
        } else {
            // Operators of two characters fall apart, "==" into two "=" tokens. That does no harm
            // in the skipped condition of a conditional and is rejected elsewhere.
            toks.emplace_back(1, c);
            ++i;
        }
    }
    return toks;
}

// ------------------------------------------------------------ checking

const char* const kMessageFunctions[] = {"prfmsg", "prfmlt", "byenow", "deliver", "notify_user",
                                         "notify_channel"};

// Index of the message number among the arguments.
std::size_t message_index(const std::string& fn) {
    // As check_deliver reads them, deliver has the kind at 0, the number at 2, the decorated flag
    // at 3 and the text and extra arguments from 5 on. These positions must be kept in step with
    // the checks below.
    if (fn == "deliver") return 2;
    if (fn == "notify_channel") return 1;
    return 0;
}

bool is_none(const std::string& a) {
    // Compares the argument's spelling, not its value, so a variable that happens to be empty
    // still counts as an argument.
    static const std::regex none(R"(^(nullptr|NULL|""|none|NONE|kNone)$)");
    return std::regex_match(a, none);
}

// Number of arguments once trailing "none" arguments are left out.
std::size_t trimmed_count(const std::vector<std::string>& args, std::size_t from) {
    // Stops at the first argument from the right that carries something, so an empty one in the
    // middle still counts. With from = 2, the arguments (7, u, "", "hi", nullptr) give 2. A call
    // with fewer than `from` arguments gives 0.
    std::size_t n = args.size();
    while (n > from && is_none(args[n - 1])) --n;
    return n > from ? n - from : 0;
}

std::string where(const CallSite& c) { return c.file + ":" + std::to_string(c.line) + ": "; }

std::string uses_text(const MessageEntry& entry) {
    std::string out;
    for (const Use& u : entry.uses) out += (out.empty() ? "" : "; or ") + describe(u);
    return out;
}

// Literal arguments whose kind differs from what the use receives.
std::string kind_mismatch(const std::vector<std::string>& passed, const std::string& kinds) {
    // Stops at the shorter list, since the call may pass more arguments than the use takes.
    // Variables and other expressions have no literal kind and are accepted as they are.
    for (std::size_t i = 0; i < passed.size() && i < kinds.size(); ++i) {
        const char k = literal_kind(passed[i]);
        if (k != 0 && k != kinds[i]) {
            return "argument " + std::to_string(i + 1) + " (" + passed[i] + ") is a " +
                   describe_kinds(std::string(1, k)) + " where a " +
                   describe_kinds(std::string(1, kinds[i])) + " is expected";
        }
    }
    return "";
}

void check_direct(const CallSite& c, int n, const MessageEntry& entry, std::vector<std::string>& out) {
    // check_call has already evaluated argument 0, so there is at least one argument and begin() +
    // 1 is valid.
    const std::vector<std::string> passed(c.args.begin() + 1, c.args.end());
    // Trailing empty arguments beyond what a use takes arrive as empty texts
    // the text never shows; they do not make the count differ.
    const std::size_t trimmed = trimmed_count(c.args, 1);
    std::string mismatch;
    bool count_fits = false;
    for (const Use& u : entry.uses) {
        // Notify is the one route with two accepted forms, padded to three arguments or only the
        // listed ones. For other routes the second round would repeat the first.
        for (bool padded : {true, false}) {
            if (!padded && u.route != Route::Notify) continue;
            const std::string kinds = received_kinds(u, padded);
            // The count fits when it is equal, or when the call passes more and the surplus is
            // empty. For ("Bob", "", "") three are passed and the trimmed count is 1, so a use of
            // one or two arguments fits, but one of four does not.
            if (kinds.size() != passed.size() && !(trimmed <= kinds.size() && kinds.size() < passed.size()))
                continue;
            count_fits = true;
            const std::string m = kind_mismatch(passed, kinds);
            // One fitting use settles the call, and anything noted from an earlier use is dropped.
            // If none fits, the last kind mismatch is reported in preference to a count mismatch.
            if (m.empty()) return;
            mismatch = m;
        }
    }
    if (count_fits) {
        out.push_back(where(c) + c.function + "(" + std::to_string(n) + ", ...): " + mismatch +
                      "; the table has message " + std::to_string(n) + " as " + uses_text(entry));
    } else {
        out.push_back(where(c) + c.function + "(" + std::to_string(n) + ", ...) passes " +
                      std::to_string(passed.size()) + " argument(s); the table has message " +
                      std::to_string(n) + " as " + uses_text(entry));
    }
}

void check_notify(const CallSite& c, int n, const MessageEntry& entry, std::vector<std::string>& out) {
    // The message's own arguments start behind the leading ones, which include the message number.
    const std::size_t from = c.function == "notify_user" ? 2 : 3;
    const std::size_t count = trimmed_count(c.args, from);
    for (const Use& u : entry.uses) {
        // Compares just the number of arguments that carry something. Their kinds are not looked
        // at here.
        if ((u.route == Route::Notify || u.route == Route::Direct) && u.args.size() == count) return;
    }
    out.push_back(where(c) + c.function + " of message " + std::to_string(n) + " passes " +
                  std::to_string(count) + " argument(s) besides the empty ones; the table has message " +
                  std::to_string(n) + " as " + uses_text(entry));
}

void check_deliver(const CallSite& c, int n, const MessageEntry& entry, const Constants& k,
                   std::vector<std::string>& out) {
    // The flag at index 3 is read below, and the text and extra arguments begin at index 5.
    // Exactly five arguments are therefore valid and mean that both are left out.
    if (c.args.size() < 5) {
        out.push_back(where(c) + "deliver of message " + std::to_string(n) + " with only " +
                      std::to_string(c.args.size()) + " argument(s)");
        return;
    }
    const auto kinds = evaluate(c.args[0], k);
    const auto decorated = evaluate(c.args[3], k);
    const std::size_t count = trimmed_count(c.args, 5);

    auto route_of = [&](long long kind, std::optional<long long> dec) -> std::set<Route> {
        // Action kinds ignore the decorated flag. For the rest an unknown flag leaves both routes
        // open. The watcher routes are not produced here, so a use listed for a watcher's copy
        // does not satisfy a deliver call.
        if (kind >= DK_ACTION) return {Route::Action};
        if (dec) return {*dec ? Route::Line : Route::Plain};
        return {Route::Line, Route::Plain};
    };
    // A flag that may be either 0 or 1 is treated like one that could not be evaluated.
    const std::optional<long long> dec =
        decorated && decorated->size() == 1 ? std::optional<long long>(*decorated->begin()) : std::nullopt;
    // -1 marks a kind that could not be evaluated, so the loop still runs once.
    const std::set<long long> kind_values = kinds ? *kinds : std::set<long long>{-1};
    // Each possible kind needs a use of its own. With "x ? DK_NOTICE : DK_ACTION" a table entry
    // covering just DK_NOTICE still yields one report, for kind 20.
    for (long long kind : kind_values) {
        std::set<Route> routes;
        if (kind < 0) {
            // With the kind unknown, the action route is added to those the flag allows, and the
            // kinds listed in the table are not compared.
            routes = route_of(0, dec);
            routes.insert(Route::Action);
        } else {
            routes = route_of(kind, dec);
        }
        bool ok = false;
        for (const Use& u : entry.uses) {
            if (routes.count(u.route) && u.args.size() == count &&
                (kind < 0 || u.kinds.count(static_cast<int>(kind)))) {
                ok = true;
            }
        }
        if (!ok) {
            std::string how = "deliver(kind " + (kind < 0 ? std::string("?") : std::to_string(kind)) +
                              ", message " + std::to_string(n);
            if (kind < DK_ACTION) how += dec ? (*dec ? ", decorated" : ", undecorated") : "";
            how += ")";
            out.push_back(where(c) + how + " with " + std::to_string(count) +
                          " text/extra argument(s) besides the empty ones; the table has message " +
                          std::to_string(n) + " as " + uses_text(entry));
        }
    }
}

}  // namespace

// Overwrites comments with blanks instead of removing them, so offsets and line numbers stay those
// of the original text. Literals are stepped over, because a "//" inside a string does not start a
// comment.
std::string strip_comments(const std::string& s) {
    std::string out = s;
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == '"' || c == '\'') {
            // Taking the separator in 1'000 for an opening quote would skip the code behind it, up
            // to the next quote or the line's end, and miss a comment there.
            if (c == '\'' && i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) {
                ++i;
                continue;
            }
            // Raw strings: skip to their end.
            if (c == '"' && i > 0 && s[i - 1] == 'R') {
                // Here i stands on the quote, one behind the R, so the delimiter starts at i + 1.
                const std::size_t open = s.find('(', i);
                if (open != std::string::npos) {
                    const std::string end = ")" + s.substr(i + 1, open - i - 1) + "\"";
                    const std::size_t close = s.find(end, open);
                    i = close == std::string::npos ? s.size() : close + end.size();
                    continue;
                }
            }
            std::size_t k = i + 1;
            while (k < s.size() && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
            i = std::min(k + 1, s.size());
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
            while (i < s.size() && s[i] != '\n') out[i++] = ' ';
        } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
            const std::size_t end = s.find("*/", i + 2);
            // An unterminated comment blanks the rest of the text. Newlines inside comments are
            // kept so that lines can still be counted.
            const std::size_t stop = end == std::string::npos ? s.size() : end + 2;
            for (; i < stop; ++i)
                if (out[i] != '\n') out[i] = ' ';
        } else {
            ++i;
        }
    }
    return out;
}

std::vector<CallSite> find_calls(const std::string& file, const std::string& source) {
    // The order matters: literal_mask expects text without comments, since an apostrophe in a
    // comment would look like an opening quote.
    const std::string code = strip_comments(source);
    const std::vector<char> lit = literal_mask(code);
    std::vector<CallSite> calls;
    for (const char* fn : kMessageFunctions) {
        const std::string name = fn;
        for (std::size_t at = code.find(name); at != std::string::npos; at = code.find(name, at + 1)) {
            if (lit[at]) continue;
            // Together with the test of the character behind it, this accepts whole names only:
            // neither "redeliver" nor "deliver_all" counts as deliver.
            if (at > 0 && ident_char(code[at - 1])) continue;
            const std::size_t after = at + name.size();
            if (after < code.size() && ident_char(code[after])) continue;
            std::size_t b = at;
            while (b > 0 && std::isspace(static_cast<unsigned char>(code[b - 1]))) --b;
            // A name behind "." or "->" is a member of some object and is skipped. A name
            // qualified with "::" is still taken.
            if (b > 0 && (code[b - 1] == '.' || (b > 1 && code[b - 1] == '>' && code[b - 2] == '-'))) continue;
            std::size_t open = after;
            while (open < code.size() && std::isspace(static_cast<unsigned char>(code[open]))) ++open;
            if (open >= code.size() || code[open] != '(') continue;

            CallSite call;
            call.file = file;
            call.function = name;
            call.line = 1 + static_cast<int>(std::count(code.begin(), code.begin() + static_cast<long>(at), '\n'));
            int depth = 0;
            std::string cur;
            bool closed = false;
            for (std::size_t k = open + 1; k < code.size(); ++k) {
                const char ch = code[k];
                // Brackets and commas inside literals are plain text. Outside them, a comma
                // separates arguments only at depth 0, so f(g(1, 2), "a,b") has two arguments.
                if (!lit[k]) {
                    if (ch == '(' || ch == '[' || ch == '{') ++depth;
                    if (ch == ')' || ch == ']' || ch == '}') {
                        if (depth == 0) {
                            closed = true;
                            break;
                        }
                        --depth;
                    }
                    if (ch == ',' && depth == 0) {
                        call.args.push_back(collapse(cur));
                        cur.clear();
                        continue;
                    }
                }
                cur += ch;
            }
            // The text ended before the closing parenthesis, so the argument list is incomplete
            // and is dropped.
            if (!closed) continue;
            const std::string last = collapse(cur);
            // "f()" gets no arguments at all, rather than a single empty one.
            if (!last.empty() || !call.args.empty()) call.args.push_back(last);
            calls.push_back(call);
        }
    }
    // The calls were gathered function by function; this puts them in source order. The order of
    // calls on the same line is unspecified.
    std::sort(calls.begin(), calls.end(),
              [](const CallSite& a, const CallSite& b) { return a.line < b.line; });
    return calls;
}

void ConstantCollector::add_source(const std::string& source) {
    const std::string code = strip_comments(source);
    // Requires a blank after the name, which leaves out macros with parameters.
    static const std::regex define(R"((?:^|\n)[ \t]*#[ \t]*define[ \t]+([A-Za-z_]\w*)[ \t]+([^\n]+))");
    static const std::regex constant(
        R"(\b(?:constexpr|const)\b[\w:<>\s]*?\b([A-Za-z_]\w*)\s*(?:=\s*([^;{}]+?)|\{\s*([^;{}]+?)\s*\})\s*;)");
    static const std::regex enumeration(
        R"(\benum\b(?:\s+(?:class|struct))?(?:\s+[A-Za-z_]\w*)?(?:\s*:\s*[\w:\s]+?)?\s*\{([^{}]*)\})");
    for (auto it = std::sregex_iterator(code.begin(), code.end(), define); it != std::sregex_iterator(); ++it) {
        // Expressions are stored as text and evaluated in resolve, because they may use names that
        // are defined later or in another source.
        defs_.emplace_back((*it)[1].str(), (*it)[2].str());
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), constant); it != std::sregex_iterator(); ++it) {
        defs_.emplace_back((*it)[1].str(), (*it)[2].matched ? (*it)[2].str() : (*it)[3].str());
    }
    for (auto it = std::sregex_iterator(code.begin(), code.end(), enumeration); it != std::sregex_iterator(); ++it) {
        // The order of the members must be kept, since one without a value of its own counts on
        // from the one before it. An empty expression marks that case.
        std::vector<std::pair<std::string, std::string>> members;
        const std::string body = (*it)[1].str();
        std::size_t start = 0;
        while (start <= body.size()) {
            std::size_t comma = body.find(',', start);
            if (comma == std::string::npos) comma = body.size();
            const std::string item = collapse(body.substr(start, comma - start));
            start = comma + 1;
            if (item.empty()) continue;
            const auto eq = item.find('=');
            std::string name = collapse(item.substr(0, eq));
            // An item that does not start like a name, such as a preprocessor line, ends the list,
            // as the counting behind it would be uncertain.
            if (name.empty() || !ident_char(name[0])) break;
            members.emplace_back(name, eq == std::string::npos ? "" : item.substr(eq + 1));
        }
        enums_.push_back(members);
    }
}

// Repeated names are kept side by side, so that resolve can see whether their values agree.
void ConstantCollector::merge(const ConstantCollector& other) {
    defs_.insert(defs_.end(), other.defs_.begin(), other.defs_.end());
    enums_.insert(enums_.end(), other.enums_.begin(), other.enums_.end());
}

Constants ConstantCollector::resolve(const Constants& outer) const {
    std::map<std::string, std::set<long long>> values;
    Constants known = outer;
    // Each pass evaluates with the names known from the pass before. With A = B + 1, B = C and C =
    // 4, the passes add C, then B, then A, whatever their order in the source. The limit ends the
    // loop for definitions that never settle, such as ones that refer to each other.
    for (int pass = 0; pass < 8; ++pass) {
        values.clear();
        for (const auto& [name, expr] : defs_) {
            if (const auto v = evaluate(expr, known); v && v->size() == 1) values[name].insert(*v->begin());
        }
        for (const auto& members : enums_) {
            // Starting at -1 makes the first member 0: {A, B = 5, C} gives 0, 5 and 6. After a
            // member that cannot be evaluated prev is empty, so the following ones stay unknown
            // until the next explicit value.
            std::optional<long long> prev = -1;
            for (const auto& [name, expr] : members) {
                std::optional<long long> v;
                if (expr.empty()) {
                    if (prev) v = *prev + 1;
                } else if (const auto e = evaluate(expr, known); e && e->size() == 1) {
                    v = *e->begin();
                }
                if (v) values[name].insert(*v);
                prev = v;
            }
        }
        Constants next = outer;
        for (const auto& [name, vs] : values) {
            // A value found here replaces the outer one. Two different values remove the name, the
            // outer value included, so expressions using it fail instead of being checked against
            // a guess.
            if (vs.size() == 1) next[name] = *vs.begin();
            else next.erase(name);  // two values here: the name means nothing certain
        }
        if (next == known) break;
        known = next;
    }
    return known;
}

void SourceSet::add(const std::string& path, const std::string& source) {
    sources_[path] = source;
    collectors_[path].add_source(source);
    // The constants cached over the whole set no longer match once a source is added;
    // constants_for rebuilds them when next asked.
    global_.reset();
}

// Follows quoted includes through the headers that were added to the set and ignores others. The
// path itself must have been added, or sources_.at throws.
std::vector<std::string> SourceSet::included(const std::string& path) const {
    static const std::regex include(R"re((?:^|\n)[ \t]*#[ \t]*include[ \t]*"([^"]+)")re");
    std::vector<std::string> out;
    // Starting with the path itself, this makes headers that include each other end the walk, and
    // lists a header once.
    std::set<std::string> seen = {path};
    std::vector<std::string> todo = {path};
    while (!todo.empty()) {
        const std::string cur = todo.back();
        todo.pop_back();
        const std::string code = strip_comments(sources_.at(cur));
        const auto slash = cur.rfind('/');
        const std::string dir = slash == std::string::npos ? "" : cur.substr(0, slash + 1);
        for (auto it = std::sregex_iterator(code.begin(), code.end(), include); it != std::sregex_iterator(); ++it) {
            const std::string name = (*it)[1].str();
            const std::string relative = std::filesystem::path(dir + name).lexically_normal().generic_string();
            // The name is tried as written, then relative to the including file: "../b.h" in
            // "a/x/c.cpp" becomes "a/b.h".
            for (const std::string& candidate : {name, relative}) {
                if (sources_.count(candidate) && seen.insert(candidate).second) {
                    out.push_back(candidate);
                    todo.push_back(candidate);
                    break;
                }
            }
        }
    }
    return out;
}

Constants SourceSet::constants_for(const std::string& path) const {
    // Computed on first use and kept until add clears it. A name that has different values in
    // different sources is absent from it.
    if (!global_) {
        ConstantCollector all;
        for (const auto& [p, c] : collectors_) all.merge(c);
        global_ = all.resolve();
    }
    const Constants& global = *global_;
    // The file's own definitions and those of its headers are resolved on top of the global ones.
    // A name that is ambiguous across the whole set can thus still have a certain value in this
    // file.
    ConstantCollector local;
    if (const auto it = collectors_.find(path); it != collectors_.end()) local.merge(it->second);
    if (sources_.count(path))
        for (const std::string& header : included(path)) local.merge(collectors_.at(header));
    return local.resolve(global);
}

std::optional<std::set<long long>> evaluate(const std::string& expr, const Constants& constants) {
    Parser p{tokenize(expr), 0, constants};
    if (p.toks.empty()) return std::nullopt;
    std::set<long long> v = p.cond();
    // Leftover tokens mean that just the front of the expression was understood: "N / 2" would
    // otherwise come out as N.
    if (p.failed || p.pos != p.toks.size() || v.empty()) return std::nullopt;
    return v;
}

// Judges by spelling and returns 0 for anything that is not recognised as a literal, which
// kind_mismatch takes as "cannot tell". A nullptr counts as text.
char literal_kind(const std::string& a) {
    static const std::regex text(R"(^(u8|u|U|L)?R?".*"$|^nullptr$)");
    static const std::regex character(R"(^'(\\.|[^'\\])'$)");
    static const std::regex number(R"(^[-+]?\s*(0[xX][0-9a-fA-F']+|[0-9][0-9']*)[uUlL]*$)");
    if (std::regex_match(a, text)) return 't';
    if (std::regex_match(a, character)) return 'c';
    if (std::regex_match(a, number)) return 'n';
    return 0;
}

bool call_resolved(const CallSite& c, const Constants& constants) {
    const std::size_t idx = message_index(c.function);
    // check_call returns an empty list both for a call that matches and for one whose number is
    // unknown; this tells the two apart.
    return idx < c.args.size() && evaluate(c.args[idx], constants).has_value();
}

std::vector<std::string> check_call(const CallSite& c, const Constants& constants) {
    std::vector<std::string> out;
    const std::size_t idx = message_index(c.function);
    if (idx >= c.args.size()) return out;
    const auto numbers = evaluate(c.args[idx], constants);
    // Function declarations end here too, since find_calls picks them up like calls and a
    // parameter such as "int number" does not evaluate.
    if (!numbers) return out;
    // A conditional number is checked in full: for "x ? 12 : 13" both messages must exist and
    // accept the same arguments.
    for (long long n : *numbers) {
        const MessageEntry* entry = find_message(static_cast<int>(n));
        if (!entry) {
            // The expression is added when it is more than the bare number, so that a named
            // constant can be found in the source.
            out.push_back(where(c) + c.function + " uses message " + std::to_string(n) +
                          (c.args[idx] != std::to_string(n) ? " (" + c.args[idx] + ")" : "") +
                          ", which the message table does not have");
            continue;
        }
        if (c.function == "deliver") {
            check_deliver(c, static_cast<int>(n), *entry, constants, out);
        } else if (c.function == "notify_user" || c.function == "notify_channel") {
            check_notify(c, static_cast<int>(n), *entry, out);
        } else {
            check_direct(c, static_cast<int>(n), *entry, out);
        }
    }
    return out;
}

}  // namespace murm::msgtest
