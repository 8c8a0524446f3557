// The message numbers the chat's source passes to the message functions,
// checked against the message table; and the source reader behind it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/messages/mcv_reader.h"
#include "tests/messages/message_table.h"
#include "tests/messages/source_scan.h"

namespace murm::msgtest {
namespace {

namespace fs = std::filesystem;

// Puts " | " in front of a part only once out holds something, so {"57", "secs / 60"} becomes "57
// | secs / 60", one part stands alone and an empty list gives an empty string.
std::string joined(const std::vector<std::string>& v) {
    std::string out;
    for (const auto& s : v) out += (out.empty() ? "" : " | ") + s;
    return out;
}

// Each snippet is scanned on its own and every call found is turned into one string, so a single
// comparison covers function name, line, argument split and order.
TEST(SourceScan, FindsTheCallsOfTheMessageFunctions) {
    struct Case {
        const char* what;
        const char* source;
        std::vector<std::string> expected;  // "function@line: arg | arg"
    };
    const Case cases[] = {
        {"plain call", "  prfmsg(57, secs / 60);", {"prfmsg@1: 57 | secs / 60"}},
        {"no arguments", "prfmsg(12);", {"prfmsg@1: 12"}},
        {"call over lines, nested parentheses and a literal with a comma",
         "x;\ndeliver(DK_TALK, usrnum, 39, 1, -1,\n   spr(\"%s, (x)\", a), nullptr);",
         {"deliver@2: DK_TALK | usrnum | 39 | 1 | -1 | spr(\"%s, (x)\", a) | nullptr"}},
        {"character literals", "prfmsg(6, '(', ',');", {"prfmsg@1: 6 | '(' | ','"}},
        {"line comment", "// prfmsg(12);\nbyenow(260);", {"byenow@2: 260"}},
        {"block comment over lines", "/* prfmsg(12);\n prfmsg(13); */ prfmlt(52);", {"prfmlt@2: 52"}},
        {"inside a string", "prf(\"prfmsg(12)\");", {}},
        {"inside a raw string", "auto s = R\"(notify_user(3, 1))\";", {}},
        {"member call", "obj.prfmsg(5); p->deliver(1, 2, 3, 0, 4);", {}},
        {"longer names", "prfmsg_v(5, a, 1); my_prfmsg(3); notify_users(2);", {}},
        {"notify calls", "notify_user(188, t, nullptr, nullptr, nullptr);\nnotify_channel(old, 187, t, h);",
         {"notify_user@1: 188 | t | nullptr | nullptr | nullptr", "notify_channel@2: old | 187 | t | h"}},
        {"digit separator is no literal", "int big = 1'000; prfmsg(7);", {"prfmsg@1: 7"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> got;
        for (const auto& call : find_calls("f.cpp", c.source)) {
            got.push_back(call.function + "@" + std::to_string(call.line) + ": " + joined(call.args));
        }
        // Comparing whole lists makes a surplus call fail as well as a missing one; the rows with
        // an empty list rely on this.
        EXPECT_EQ(got, c.expected);
    }
}

// One collector reads all the definition forms, then each expression is evaluated against the
// resolved constants.
TEST(SourceScan, WorksOutNamedNumbers) {
    // Some values have to be derived: MSG_NEXT is 53 + 2 = 55, M_B follows M_A = 10 and so is 11,
    // and PAGE3 is two after PAGE1 = 12, so 14. TWICE gets 1 and 2 and is therefore dropped, even
    // though the second definition sits in a namespace.
    const char* source = R"(
        #define M_BYE 54
        constexpr int MSG_HELLO = 53;
        static constexpr int16_t MSG_BRACED{60};
        const int MSG_NEXT = MSG_HELLO + 2;
        enum Msg : int { M_A = 10, M_B, M_C = 20 };
        enum class Help { PAGE1 = 12, PAGE2, PAGE3 };
        constexpr int TWICE = 1;  // defined twice with two values below
        namespace other { constexpr int TWICE = 2; }
    )";
    ConstantCollector collector;
    collector.add_source(source);
    const Constants k = collector.resolve();
    struct Case {
        const char* expr;
        std::set<long long> values;  // empty: cannot be worked out
    };
    // A conditional yields both branches because its condition is not evaluated: "on ? 96 : 97"
    // gives {96, 97}. One unknown name makes the whole expression unknown, as in "msgno + 1".
    const Case cases[] = {
        {"57", {57}},
        {"M_BYE", {54}},
        {"MSG_HELLO", {53}},
        {"MSG_BRACED", {60}},
        {"MSG_NEXT", {55}},
        {"M_B", {11}},
        {"Msg::M_C", {20}},
        {"static_cast<int>(Help::PAGE3)", {14}},
        {"(int)M_A", {10}},
        {"on ? 96 : 97", {96, 97}},
        {"linnum(v) ? MSG_HELLO : M_BYE", {53, 54}},
        {"MSG_HELLO + 1", {54}},
        {"true", {1}},
        {"TWICE", {}},
        {"msgno", {}},
        {"msgno + 1", {}},
        {"int msgno", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expr);
        const auto v = evaluate(c.expr, k);
        if (c.values.empty()) {
            EXPECT_FALSE(v.has_value());
        } else {
            // ASSERT rather than EXPECT, since the next check dereferences the optional.
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(*v, c.values);
        }
    }
}

// Several small files share constant names with equal or differing values, and each row asks what
// one file sees under one name.
TEST(SourceScan, NamedNumbersBelongToTheFileThatDefinesThem) {
    // MSG_SHARED is 57 in one header and 99 in the other, and MSG_LOCAL is 54 and 222, so neither
    // name means the same everywhere. MSG_ONCE has a single definition. The includes are written
    // both from the source root and relative to the including file's folder.
    SourceSet set;
    set.add("core/messages.h", "#pragma once\nconstexpr int MSG_SHARED = 57;\n");
    set.add("bulletins/messages.h", "#pragma once\nconstexpr int MSG_SHARED = 99;\n");
    set.add("core/a.cpp", "namespace { constexpr int MSG_LOCAL = 54; }\nconstexpr int MSG_ONCE = 7;\n");
    set.add("core/b.cpp", "#include \"core/messages.h\"\nnamespace { constexpr int MSG_LOCAL = 222; }\n");
    set.add("channels/c.cpp", "#include \"../core/messages.h\"\n");
    set.add("channels/d.cpp", "#include \"c.h\"\n");
    set.add("channels/c.h", "#include \"core/messages.h\"\nconstexpr int MSG_C = MSG_SHARED + 1;\n");
    struct Case {
        const char* file;
        const char* name;
        long long value;  // -1: not known there
    };
    // channels/d.cpp reaches MSG_SHARED through c.h and then core/messages.h, so MSG_C is 57 + 1 =
    // 58. core/a.cpp includes nothing, so MSG_C stays unknown there: it rests on MSG_SHARED, which
    // has two values. channels/c.cpp sees MSG_ONCE without including its file because that name
    // has one value in the whole set.
    const Case cases[] = {
        {"core/a.cpp", "MSG_LOCAL", 54},      {"core/b.cpp", "MSG_LOCAL", 222},
        {"core/b.cpp", "MSG_SHARED", 57},     {"channels/c.cpp", "MSG_SHARED", 57},
        {"channels/c.cpp", "MSG_LOCAL", -1},  {"channels/d.cpp", "MSG_C", 58},
        {"channels/d.cpp", "MSG_SHARED", 57}, {"core/a.cpp", "MSG_SHARED", -1},
        {"core/a.cpp", "MSG_C", -1},          {"channels/c.cpp", "MSG_ONCE", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " " + c.name);
        const Constants k = set.constants_for(c.file);
        const auto it = k.find(c.name);
        // Any negative value marks a name that must be absent, so a row cannot expect a constant
        // that is really negative.
        if (c.value < 0) {
            EXPECT_EQ(it, k.end());
        } else {
            ASSERT_NE(it, k.end());
            EXPECT_EQ(it->second, c.value);
        }
    }
}

TEST(SourceScan, TellsLiteralKinds) {
    // nullptr counts as text because it can stand in a text argument's place. A signed or
    // hexadecimal literal is still a number, while a sum such as "a + 1" is not a literal and
    // gives 0.
    const std::pair<const char*, char> cases[] = {
        {"\"you\"", 't'}, {"nullptr", 't'}, {"'['", 'c'}, {"'\\n'", 'c'}, {"50", 'n'},
        {"-1", 'n'},      {"0x10", 'n'},    {"name", 0},  {"f(1)", 0},    {"a + 1", 0},
    };
    for (const auto& [arg, kind] : cases) EXPECT_EQ(literal_kind(arg), kind) << arg;
}

// Each row holds exactly one call and expects either no report or one report containing the given
// part, so a second complaint about the same call fails too.
TEST(SourceScan, ChecksCallsAgainstTheTable) {
    struct Case {
        const char* call;
        const char* problem;  // a part of the one expected report, or "" for none
    };
    // Trailing nullptr arguments are not counted: prfmsg(57, 5, nullptr) passes one argument, but
    // prfmsg(57, nullptr, 5) passes two because the null is not last. For a conditional number
    // each branch is checked, so "on ? 96 : 98" is reported for 98 alone. A delivery kind that
    // cannot be worked out, such as the plain name kind, gives no report, and neither does an
    // unknown message number.
    const Case cases[] = {
        {"prfmsg(57, secs / 60);", ""},
        {"prfmsg(57);", "passes 0 argument(s)"},
        {"prfmsg(57, \"five\");", "argument 1 (\"five\") is a text where a number is expected"},
        {"prfmsg(999);", "message 999"},
        {"prfmsg(63);", ""},
        {"prfmsg(63, shown);", ""},
        {"prfmsg(on ? 96 : 97);", ""},
        {"prfmsg(on ? 96 : 98);", "prfmsg(98, ...) passes 0 argument(s)"},
        {"byenow(260);", ""},
        {"prfmlt(52);", ""},
        {"prfmsg(66, name, topic);", ""},
        {"deliver(DK_NOTICE, usrnum, 54, 1, usrnum, byebye, nullptr);", ""},
        {"deliver(DK_NOTICE, usrnum, 54, 0, usrnum, byebye, nullptr);", "undecorated"},
        {"deliver(DK_NOTICE, usrnum, 55, 1, usrnum, nullptr, nullptr);", ""},
        {"deliver(DK_NOTICE, usrnum, 55, 1, usrnum);", ""},
        {"deliver(DK_EVERYONE, usrnum, 55, 1, usrnum, nullptr, nullptr);", "kind 1"},
        {"deliver(DK_TALK, usrnum, 41, 1, -1, \"you\", rest);", ""},
        {"deliver(DK_TALK, usrnum, 39, 1, -1, line, rest);", "2 text/extra argument(s)"},
        {"deliver(DK_TALK_TO, usrnum, 113, 0, partner, line, nullptr);", ""},
        {"deliver(DK_ACTION, usrnum, 270, 0, usrnum, text, nullptr);", ""},
        {"deliver(DK_ACTION_TO, usrnum, 272, 0, t, text, nullptr);", ""},
        {"deliver(kind, usrnum, 270, 0, t, text, nullptr);", ""},
        {"deliver(DK_TALK, usrnum, 59, 1, -1, line, nullptr);", "kind 4"},
        {"deliver(4, usrnum, 113, 0, -1, line, nullptr);", "kind 4"},
        {"prfmsg(271, text, nullptr);", ""},
        {"prfmsg(271, text, nullptr, nullptr);", ""},
        {"prfmsg(271, nullptr);", ""},
        {"prfmsg(57, 5, nullptr);", ""},
        {"prfmsg(57, nullptr, 5);", "passes 2 argument(s)"},
        {"notify_user(112, t, shown, nullptr, nullptr);", ""},
        {"notify_user(188, t, nullptr, nullptr, nullptr);", ""},
        {"notify_user(188, t, shown, nullptr, nullptr);", "passes 1 argument(s)"},
        {"notify_channel(old, 187, t, handle);", ""},
        {"notify_user(66, t, name, topic);", ""},
        {"prfmsg(msgno, a);", ""},
        {"notify_user(msgno, line, a1, a2, a3);", ""},
    };
    ConstantCollector collector;
    // The snippets define no names, so the kinds come from here. Counting on from DK_EVERYONE = 1
    // makes DK_TALK 4, which is why the rows with DK_TALK and with a literal 4 both expect "kind
    // 4".
    collector.add_source("enum { DK_EVERYONE = 1, DK_NOTICE, DK_PRIVATE, DK_TALK, DK_CHANNEL, DK_TALK_TO,"
                         " DK_ACTION = 20, DK_ACTION_TO };");
    const Constants k = collector.resolve();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        const auto calls = find_calls("chat.cpp", c.call);
        // Stops here unless exactly one call was found, because calls.front() on an empty list is
        // undefined.
        ASSERT_EQ(calls.size(), 1u);
        const auto problems = check_call(calls.front(), k);
        if (std::string(c.problem).empty()) {
            EXPECT_TRUE(problems.empty()) << joined(problems);
        } else {
            ASSERT_EQ(problems.size(), 1u) << joined(problems);
            EXPECT_NE(problems.front().find("chat.cpp:1: "), std::string::npos) << problems.front();
            EXPECT_NE(problems.front().find(c.problem), std::string::npos) << problems.front();
        }
    }
}

// The chat's own source: every message number it passes, where the number
// can be worked out, is in the table with the argument count the call passes.
TEST(SourceScan, ModuleSourcesMatchTheMessageTable) {
    const char* const folders[] = {"frame", "config", "core", "channels", "private",
                                   "bulletins", "actions", "settings", "filters"};
    const std::set<std::string> extensions = {".cpp", ".cc", ".h", ".hpp", ".inc"};
    std::vector<std::pair<std::string, std::string>> sources;  // relative path, contents
    for (const char* folder : folders) {
        const fs::path dir = fs::path(MURM_SOURCE_DIR) / folder;
        // A folder that does not exist is skipped, since iterating over it would throw.
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            if (!e.is_regular_file() || !extensions.count(e.path().extension().string())) continue;
            // Paths are kept relative to the source root, the form in which includes such as
            // "core/messages.h" name their files.
            sources.emplace_back(fs::relative(e.path(), MURM_SOURCE_DIR).string(), read_file(e.path().string()));
        }
    }
    SourceSet set;
    // Every file goes in before the first constants_for, because a file's constants depend on the
    // headers it includes and on which names agree across the whole set.
    for (const auto& [path, text] : sources) set.add(path, text);
    // The delivery kinds are fixed numbers; use them where the source does not name them.
    const std::pair<const char*, int> kinds[] = {
        {"DK_EVERYONE", DK_EVERYONE}, {"DK_NOTICE", DK_NOTICE},   {"DK_PRIVATE", DK_PRIVATE},
        {"DK_TALK", DK_TALK},         {"DK_CHANNEL", DK_CHANNEL}, {"DK_TALK_TO", DK_TALK_TO},
        {"DK_ACTION", DK_ACTION},     {"DK_ACTION_TO", DK_ACTION_TO}};

    std::vector<std::string> problems;
    int calls = 0;
    int resolved = 0;
    for (const auto& [path, text] : set.sources()) {
        Constants k = set.constants_for(path);
        // emplace leaves an existing entry alone, so a value the source itself gives for a kind
        // wins over this one.
        for (const auto& [name, value] : kinds) k.emplace(name, value);
        for (const auto& call : find_calls(path, text)) {
            ++calls;
            // Calls that pass a variable as the message number are counted but not checked; the
            // two totals recorded below show how many were left out.
            if (!call_resolved(call, k)) continue;
            ++resolved;
            for (auto& p : check_call(call, k)) problems.push_back(std::move(p));
        }
    }
    RecordProperty("message_calls", calls);
    RecordProperty("message_calls_checked", resolved);
    // Without this, a wrong source directory would find no calls, hence no problems, and the test
    // would pass having checked nothing.
    ASSERT_GT(calls, 0) << "no calls of the message functions found in the module sources";
    // All problems are gathered into one message, so a single run lists every disagreement instead
    // of stopping at the first.
    std::string report;
    for (const auto& p : problems) report += "\n  " + p;
    EXPECT_TRUE(problems.empty()) << problems.size() << " call(s) disagree with the message table:" << report;
}

}  // namespace
}  // namespace murm::msgtest
