// The shipped message file against the message table: every entry the chat
// uses is there with the right kind, every text renders through the host's
// formatter with the arguments the chat passes, and every form screen shows
// exactly its form's fields.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "frame/form_specs.h"
#include "host/host.h"
#include "server/driver/driver.h"
#include "tests/messages/mcv_reader.h"
#include "tests/messages/message_table.h"

namespace murm::msgtest {

// gtest finds this printer by argument-dependent lookup in the namespace of MessageEntry, so it
// has to stay outside the unnamed namespace below. Without it a failing parameter would be printed
// as raw bytes.
void PrintTo(const MessageEntry& m, std::ostream* os) { *os << "message " << m.number; }

namespace {

const std::string kShippedFile = std::string(MURM_SOURCE_DIR) + "/config/MURMELAN.MCV";

const char* const kColourVariables[] = {"HDL",    "TLKHDL", "TLKMSG", "PRIHDL", "PRIMSG",
                                        "SYSHDR", "SYSMSG", "BULHDR", "BULMSG", "WATHDL",
                                        "WATMSG", "ACTHDR", "ACTMSG"};

// Stand-ins for the module's text variables, which are not registered while
// the module is not loaded.
const char* colour_standin() { return "\x1b[1;36m"; }
const char* chxcmd_standin() { return "/chix"; }
const char* guycmd_standin() { return "/guyz"; }

// Reads and parses the file on the first call and hands out the same result afterwards. Format
// errors do not stop it: they stay in the errors list, which FollowsTheFileFormat reports.
const McvFile& shipped() {
    static const McvFile file = read_mcv(read_file(kShippedFile));
    return file;
}

// Reduces a text to what takes up columns: "\x1b[1;36mHi\a\r" becomes "Hi". Line breaks are kept,
// because the width tests split on them afterwards.
std::string strip_escapes(const std::string& s) {
    static const std::regex csi("\x1b\\[[0-9;]*[A-Za-z]");
    std::string out = std::regex_replace(s, csi, "");
    std::erase_if(out, [](char c) { return c == '\a' || c == '\r'; });
    return out;
}

// A host without the module, a caller on line 0, and the shipped message
// file opened from the data directory.
class Host {
public:
    // The driver is created in the initialiser list, so it exists before the body makes its first
    // host call.
    Host() : driver_(std::make_unique<test::Driver>(2, false)) {
        for (const char* name : kColourVariables) register_textvar(name, colour_standin);
        register_textvar("CHXCMD", chxcmd_standin);
        register_textvar("GUYCMD", guycmd_standin);
        test::Caller reader;
        reader.userid = "Reader";
        line_ = driver_->logon(reader);
        // The copy has to be in place before opnmsg, which is given a bare file name. An existing
        // file of that name is replaced; without that option copy_file would throw.
        std::filesystem::copy_file(kShippedFile, driver_->data_dir() + "/MURMELAN.MCV",
                                   std::filesystem::copy_options::overwrite_existing);
        // Marks the end of the audit trail before the file is opened, so that start-up and logon
        // entries stay out of open_audit_. With 3 entries before and 4 after, only the fourth is
        // kept.
        const std::size_t before = driver_->audit().size();
        file_ = opnmsg("MURMELAN.MCV");
        open_audit_.assign(driver_->audit().begin() + static_cast<long>(before), driver_->audit().end());
        // Leaves the line and the message file selected for tests that call getmsg, stgopt or
        // fsdroom themselves without going through render.
        curusr(line_);
        setmbk(file_);
    }
    // The destructor body runs before the members are destroyed, so the file is closed while the
    // driver still exists. file_ is null when the open failed, and then there is nothing to close.
    ~Host() {
        if (file_) clsmsg(file_);
    }

    test::Driver& driver() { return *driver_; }
    int line() const { return line_; }
    host_msgfile* file() const { return file_; }
    const std::vector<std::pair<std::string, std::string>>& open_audit() const { return open_audit_; }

    // The outcome of one render call. The traced flag tells a message that never reached the trace
    // from one that was traced with an empty text; trace_text comes from the trace, text from what
    // the caller's line received.
    struct Rendering {
        bool traced = false;
        std::string trace_text;
        std::string text;
        std::vector<std::pair<std::string, std::string>> audit;
    };

    // Sends one message to the line and collects what came of it. The line is cleared and the
    // audit position noted first, so the result holds nothing of an earlier rendering and one Host
    // can serve many messages in a row.
    Rendering render(int number, const std::vector<host_arg>& args) {
        driver_->clear(line_);
        const std::size_t before = driver_->audit().size();
        // The line and file are selected again on each call instead of relying on the constructor,
        // since host calls made in between may have changed the selection. clrprf then drops
        // output left in the print buffer, which outprf would otherwise send along with this
        // message.
        curusr(line_);
        setmbk(file_);
        clrprf();
        prfmsg_v(number, args.data(), static_cast<int>(args.size()));
        outprf(line_);
        driver_->settle();
        Rendering r;
        // The trace can hold entries of other messages, so it is filtered by number. If the number
        // occurs more than once, the last entry wins.
        for (const auto& e : driver_->trace(line_)) {
            if (e.msgno == number) {
                r.traced = true;
                r.trace_text = e.text;
            }
        }
        r.text = driver_->text(line_);
        r.audit.assign(driver_->audit().begin() + static_cast<long>(before), driver_->audit().end());
        return r;
    }

private:
    std::unique_ptr<test::Driver> driver_;
    int line_ = -1;
    host_msgfile* file_ = nullptr;
    std::vector<std::pair<std::string, std::string>> open_audit_;
};

// Arguments of the given kinds: the first `meaningful` carry sample values,
// the rest are empty texts, as the chat passes absent arguments.
class Arguments {
public:
    // For the kinds "tctctt" with 5 meaningful arguments this gives "text1", '<', "text3", '<',
    // "text5" and an empty text. With sample set to false every argument is empty, whatever the
    // count says.
    Arguments(const std::string& kinds, std::size_t meaningful, bool sample = true) {
        // host_arg keeps a bare pointer into texts_. The reservation covers the largest possible
        // number of texts, so push_back never moves the strings and pointers already stored stay
        // valid.
        texts_.reserve(kinds.size());
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            const bool empty = !sample || i >= meaningful;
            switch (kinds[i]) {
                // Sample numbers depend on the position (17 for the first argument, 18 for the
                // second), so two numbers in one message differ. An absent number is 0 and an
                // absent character a space.
                case 'n': args_.push_back({HA_NUMBER, nullptr, empty ? 0 : 17 + static_cast<long long>(i)}); break;
                case 'c': args_.push_back({HA_CHAR, nullptr, empty ? ' ' : '<'}); break;
                default:
                    texts_.push_back(empty ? "" : "text" + std::to_string(i + 1));
                    args_.push_back({HA_TEXT, texts_.back().c_str(), 0});
            }
        }
    }
    const std::vector<host_arg>& get() const { return args_; }

private:
    std::vector<std::string> texts_;
    std::vector<host_arg> args_;
};

std::string audit_text(const std::vector<std::pair<std::string, std::string>>& audit) {
    std::string out;
    for (const auto& [caption, detail] : audit) out += "\n  " + caption + ": " + detail;
    return out;
}

// The argument lists a use can reach the formatter with.
std::vector<std::string> argument_lists(const Use& use) {
    std::vector<std::string> lists = {received_kinds(use, true)};
    // A notify text can arrive padded to three arguments or just as listed, and the message must
    // work with both. One listed text gives "ttt" and "t"; three listed texts give the same string
    // twice, so the second is dropped.
    if (use.route == Route::Notify && received_kinds(use, false) != lists[0]) {
        lists.push_back(received_kinds(use, false));
    }
    return lists;
}

// A single route other than Direct is enough. Message 66, which is both shown directly and sent as
// a notification, therefore counts as delivered to others.
bool delivered_to_others(const MessageEntry& m) {
    for (const Use& u : m.uses)
        if (u.route != Route::Direct) return true;
    return false;
}

// ------------------------------------------------------------ the file itself

TEST(MessageFile, FollowsTheFileFormat) {
    // Checked first, so that a missing or empty file is reported by its path and not through
    // whatever the parser makes of an empty string.
    ASSERT_FALSE(read_file(kShippedFile).empty()) << kShippedFile;
    std::string errors;
    for (const auto& e : shipped().errors) errors += "\n  " + e;
    EXPECT_TRUE(shipped().errors.empty()) << errors;
}

TEST(MessageFile, HostOpensItWithoutComplaint) {
    Host host;
    EXPECT_NE(host.file(), nullptr);
    EXPECT_TRUE(host.open_audit().empty()) << audit_text(host.open_audit());
}

TEST(MessageFile, HoldsEveryEntryTheChatUsesWithItsKind) {
    struct Expected {
        int number;
        const char* kind;
    };
    // Gathers what the message table, the form table and the option list expect, so one loop can
    // check presence, kind and a non-empty body for all three.
    std::vector<Expected> expected;
    for (const auto& m : message_table()) expected.push_back({m.number, "text"});
    for (const auto& f : form_table()) expected.push_back({f.screen, "screen"});
    for (int n : option_numbers) expected.push_back({n, "option"});

    Host host;
    for (const auto& [number, kind] : expected) {
        SCOPED_TRACE("entry " + std::to_string(number));
        const auto it = shipped().entries.find(number);
        // This has to be an assertion, because the iterator is dereferenced next. It also ends the
        // test at the first missing entry, so later ones show up only once that one is present.
        ASSERT_NE(it, shipped().entries.end()) << "missing from the file";
        EXPECT_EQ(it->second.kind, kind) << "at line " << it->second.line;
        EXPECT_FALSE(it->second.body.empty()) << "empty entry at line " << it->second.line;
        // kind is a plain character pointer; wrapping it in a string compares the characters and
        // not the addresses.
        if (std::string(kind) == "text") {
            EXPECT_STRNE(getmsg(number), "") << "the host does not find the text";
        }
    }
    // Compares the host's reading of each option with the independent reader's. The call to at()
    // cannot throw here, since the loop above has already asserted that every option number is
    // present.
    for (int n : option_numbers) {
        const char* option = stgopt(n);
        ASSERT_NE(option, nullptr);
        EXPECT_EQ(std::string(option), shipped().entries.at(n).body);
    }
}

TEST(MessageFile, HoldsNoEntryTheChatDoesNotUse) {
    // The reverse of the test above: the same three sources form the set of known numbers, and an
    // entry of the file outside that set fails.
    std::set<int> known;
    for (const auto& m : message_table()) known.insert(m.number);
    for (const auto& f : form_table()) known.insert(f.screen);
    known.insert(option_numbers.begin(), option_numbers.end());
    for (const auto& [number, entry] : shipped().entries) {
        EXPECT_TRUE(known.count(number)) << "entry " << number << " at line " << entry.line
                                         << " is not one the chat shows (a mistyped number?)";
    }
}

TEST(MessageFile, DoubleSpacingLineAndBeep) {
    Host host;
    const auto blank = host.render(52, {});
    EXPECT_EQ(blank.text, "\n") << "message 52 must be one empty line";
    // The bell is looked for in the parsed body, where escapes are already resolved, so this line
    // does not depend on rendering.
    EXPECT_NE(shipped().entries.at(101).body.find('\a'), std::string::npos) << "message 101 must hold the bell";
}

// ------------------------------------------------------------ rendering

class MessageRendering : public ::testing::TestWithParam<MessageEntry> {
protected:
    // One Host serves the whole suite, which spares starting a driver for each message. The tests
    // can share it because render clears the line and counts audit entries from its own start.
    static void SetUpTestSuite() { host_ = new Host(); }
    static void TearDownTestSuite() {
        delete host_;
        host_ = nullptr;
    }
    static Host* host_;
};
Host* MessageRendering::host_ = nullptr;

TEST_P(MessageRendering, EveryArgumentListRendersWithoutMarkers) {
    const MessageEntry& m = GetParam();
    // Message 270, for example, is rendered four times: as an action with "tt", directly with "t",
    // and as a notification with "ttt" and with "t".
    for (const Use& use : m.uses) {
        for (const std::string& kinds : argument_lists(use)) {
            SCOPED_TRACE(describe(use) + ", received as (" + describe_kinds(kinds) + ")");
            const Arguments args(kinds, meaningful_count(use));
            const auto r = host_->render(m.number, args.get());
            EXPECT_TRUE(r.traced) << "the trace has no entry for message " << m.number;
            // The marker is searched for in the trace and in the text on the line. The sample
            // values contain no question mark, so they cannot form "<?" by themselves.
            EXPECT_EQ(r.trace_text.find("<?"), std::string::npos) << r.trace_text;
            EXPECT_EQ(r.text.find("<?"), std::string::npos) << r.text;
            EXPECT_TRUE(r.audit.empty()) << audit_text(r.audit);
        }
    }
}

TEST_P(MessageRendering, FitsAnEightyColumnTerminal) {
    const MessageEntry& m = GetParam();
    const Use& use = m.uses.front();
    // With empty arguments the lines measured are close to the fixed wording alone; a number still
    // shows as 0 and a character as a space. Just the first use is rendered here, while the test
    // with the widest arguments goes through them all.
    const Arguments empty(received_kinds(use), 0, false);
    const auto r = host_->render(m.number, empty.get());
    std::size_t start = 0;
    const std::string text = strip_escapes(r.text);
    // The comparison is <= so that the piece after the last line break is measured too. For "ab\n"
    // the pieces are "ab" and an empty one at position 3; start then becomes 4 and the loop ends.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        EXPECT_LE(end - start, 79u) << "line too long: \"" << text.substr(start, end - start) << "\"";
        start = end + 1;
    }
}

// The widest value each argument can have, by what it holds. Codes: u a
// user-id, h a handle (each 29 at most), p the pad that fills a handle to 30
// columns (1 beside the widest handle), s a channel or board name (8), o a
// topic (40), k a key (15), d a date, m a time (8 each), l a line prefix
// such as "(12) ", b a bracket, w a number of at most 5 digits, 2 one of at
// most 2 (a slot, a board, a small limit), i an IRC channel (20), 3 one of at most 3 (an age, a bulletin number), q a count with commas (a text of 13), f a few
// words of the chat's own (12), x free text typed by a caller (a line of its
// own that wraps where the terminal does: one character here).
int role_width(char role) {
    switch (role) {
        case 'u': case 'h': return 29;
        case 'p': case 'b': case 'x': return 1;
        case 's': return 8;
        case 'o': return 40;
        case 'k': return 15;
        case 'd': case 'm': return 8;
        case 'l': return 5;
        case 'w': return 5;
        case '2': return 2;
        case '3': return 3;
        case 'q': return 13;
        case 'f': return 12;
        case 'i': return 20;
    }
    // A letter without a case of its own is measured as a handle.
    return 29;
}

// What each argument of a message holds, where the default does not say it:
// by default a text is a handle, a number 5 digits, a character 1; on the
// deliver routes the leading arguments are line prefix, bracket, name,
// bracket and the text and extra free text.
const std::map<int, std::string>& roles() {
    // Each letter goes with the received argument at the same position. Message 32 takes "ntttt",
    // so "2shpu" makes them 2, 8, 29, 1 and 29 columns wide: 69 in all before any fixed wording.
    static const std::map<int, std::string> r = {
        {6, "2u3f"}, {31, "dmw"}, {32, "2shpu"},
        {11, "hw"}, {22, "dmw"}, {25, "dmw"}, {28, "dmw"}, {51, "dmw"}, {362, "dmw"},
        {23, "lshpf"}, {26, "shpf"}, {29, "lshpu"},
        {35, "h"}, {37, "f"},
        {60, "h"}, {61, "h"}, {62, "hx"}, {63, "h"},
        {66, "so"}, {67, "s"}, {112, "s"}, {142, "2soh"}, {176, "hss"},
        {149, "o"}, {151, "lbhbo"}, {152, "s"}, {154, "s"}, {155, "lbhbs"}, {201, "s"}, {202, "lbhbs"},
        {211, "s"}, {212, "s"}, {251, "s"}, {252, "s"}, {253, "s"}, {254, "s"}, {255, "s"}, {309, "s"}, {324, "2s"},
        {213, "uhdmx"}, {214, ""}, {218, "uhpf"}, {222, "dmuh"},
        {225, "hw"}, {46, "hh"},
        {228, "2so33"}, {231, "32s"}, {232, "2ofuhdmx"}, {233, "2ofuhdmfx"}, {237, "sh"}, {365, "s"},
        {243, "s"}, {244, "s"}, {245, "s"}, {247, "f2s"}, {299, "2s"}, {310, "s"}, {311, "f2s"}, {312, "s"},
        {325, "2s"},
        {287, "dmffw2wf"},
        {296, "qqqq"}, {297, "qqqq"}, {298, "q"}, {364, "q"},
        {92, "h"}, {98, "x"}, {134, "fx"}, {193, "x"}, {194, "x"}, {196, "s"}, {199, "x"}, {206, "x"}, {234, "f"},
        {282, "s"}, {285, "s"}, {292, "hx"}, {293, "x"}, {203, "f"}, {129, "h"},
        // Linked channels: a remote name is as wide as a handle.
        {390, "hx"}, {391, "shx"}, {392, "hi"}, {393, "hi"}, {394, "q"}, {395, "q"}, {396, "if"},
        {398, "sif3x"}, {399, "2"}, {400, "qh"},
    };
    return r;
}

// Arguments of a use at their widest.
class WidestArguments {
public:
    WidestArguments(int number, const Use& use) {
        const std::string kinds = received_kinds(use);
        std::string role;
        // A listed string replaces the route's default completely and applies to every use of that
        // message. Without one, the route decides: for message 270 the action use gets "xx", one
        // column per text, while its direct use has no default and falls back to a handle of 29.
        const auto it = roles().find(number);
        if (it != roles().end()) {
            role = it->second;
        } else {
            switch (use.route) {
                case Route::Line: role = "lbhbxx"; break;
                case Route::Plain: role = "hxx"; break;
                case Route::Watch: role = "slbhbxx"; break;
                case Route::WatchAction: role = "sxx"; break;
                case Route::Action: role = "xx"; break;
                default: break;
            }
        }
        for (std::size_t i = 0; i < kinds.size(); ++i) {
            // Arguments beyond the end of the role string get the default for their kind. An empty
            // role string therefore means defaults throughout.
            const char r = i < role.size() ? role[i] : (kinds[i] == 'n' ? 'w' : 'h');
            const int w = role_width(r);
            switch (kinds[i]) {
                case 'n': {
                    long long v = 0;
                    // Builds the largest number of w digits: for w = 3 it goes 9, 99, 999.
                    // Nineteen nines would overflow a long long, so a number must have a narrow
                    // role such as 'w', '2' or '3', never that of a name.
                    for (int k = 0; k < w; ++k) v = v * 10 + 9;
                    args_.push_back({HA_NUMBER, nullptr, v});
                    break;
                }
                // A character takes one column whatever its role says, so the width is not used
                // here.
                case 'c': args_.push_back({HA_CHAR, nullptr, 'W'}); break;
                default:
                    texts_.push_back(std::string(static_cast<std::size_t>(w), 'W'));
                    // The pointer stays null for now, because texts_ may still grow and move its
                    // strings.
                    args_.push_back({HA_TEXT, nullptr, 0});
            }
        }
        // Second pass, once texts_ has its final size: the pointers taken here stay valid. t
        // advances on text arguments alone, since numbers and characters have no entry in texts_.
        std::size_t t = 0;
        for (auto& a : args_)
            if (a.kind == HA_TEXT) a.text = texts_[t++].c_str();
    }
    const std::vector<host_arg>& get() const { return args_; }

private:
    std::vector<std::string> texts_;
    std::vector<host_arg> args_;
};

// Every text of the file rendered with its widest arguments: no line a
// caller sees is wider than 79 columns (colour sequences take none).
TEST_P(MessageRendering, FitsEightyColumnsWithItsWidestArguments) {
    const MessageEntry& m = GetParam();
    for (const Use& use : m.uses) {
        SCOPED_TRACE(describe(use));
        const WidestArguments args(m.number, use);
        const auto r = host_->render(m.number, args.get());
        const std::string text = strip_escapes(r.text);
        std::size_t start = 0;
        while (start <= text.size()) {
            std::size_t end = text.find('\n', start);
            if (end == std::string::npos) end = text.size();
            EXPECT_LE(end - start, 79u) << "line too long: \"" << text.substr(start, end - start) << "\"";
            start = end + 1;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Messages, MessageRendering, ::testing::ValuesIn(message_table()),
                         [](const ::testing::TestParamInfo<MessageEntry>& p) {
                             // gtest requires these names to be unique and made of letters, digits
                             // and underscores. "msg270" meets that as long as no number occurs
                             // twice in the message table.
                             return "msg" + std::to_string(p.param.number);
                         });

TEST(MessageFile, TextsForOtherLinesStartOnAFreshLine) {
    Host host;
    for (const auto& m : message_table()) {
        // 101, the beep, goes out just ahead of a private message.
        if (!delivered_to_others(m) || m.number == 101) continue;
        SCOPED_TRACE("message " + std::to_string(m.number));
        const Arguments args(received_kinds(m.uses.front()), meaningful_count(m.uses.front()));
        const auto r = host.render(m.number, args.get());
        // An assertion, since front() on an empty string is undefined.
        ASSERT_FALSE(r.text.empty());
        EXPECT_EQ(r.text.front(), '\n') << "a text for another line should begin with a line break";
    }
}

TEST(MessageFile, TextsShownOutsideChatUseNoColourVariables) {
    for (int n : uncoloured_messages) {
        ASSERT_TRUE(shipped().entries.count(n)) << n;
        // The unrendered body is searched, where a variable still stands as a reference by name.
        // The opening "%{" is part of the search, so looking for HDL does not hit a reference to
        // TLKHDL.
        const std::string& body = shipped().entries.at(n).body;
        for (const char* name : kColourVariables) {
            EXPECT_EQ(body.find("%{" + std::string(name) + "}"), std::string::npos)
                << "message " << n << " uses %{" << name << "}";
        }
    }
}

// ------------------------------------------------------------ screens

std::vector<std::string> screen_markers(const std::string& body) {
    // Takes the field name out of each marker: "%[BTOP]" gives "BTOP". Repeats stay in the list,
    // so the caller can count how often a field is shown.
    static const std::regex marker(R"(%\[([A-Za-z0-9_]+)\])");
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(body.begin(), body.end(), marker); it != std::sregex_iterator(); ++it) {
        out.push_back((*it)[1].str());
    }
    return out;
}

TEST(Screens, NameExactlyTheFieldsOfTheirForm) {
    for (const auto& form : form_table()) {
        SCOPED_TRACE("screen " + std::to_string(form.screen));
        const auto it = shipped().entries.find(form.screen);
        ASSERT_NE(it, shipped().entries.end());
        std::vector<std::string> markers = screen_markers(it->second.body);
        std::map<std::string, int> seen;
        for (const auto& name : markers) ++seen[name];
        const std::vector<std::string> fields = field_names(form.fields);
        // Indexing seen adds a zero for a field the screen lacks, so a missing field fails as 0
        // and a doubled one as 2. The added names belong to the form, so the loop below does not
        // object to them.
        for (const auto& f : fields) EXPECT_EQ(seen[f], 1) << "field " << f << " shown " << seen[f] << " times";
        for (const auto& [name, times] : seen) {
            EXPECT_NE(std::find(fields.begin(), fields.end(), name), fields.end())
                << "the screen shows %[" << name << "], which its form does not have";
        }
    }
}

// Widest answer of each field: the text widths the chat reads back, or what
// the field's options allow.
std::size_t answer_width(const std::string& fields, const std::string& field) {
    // Fields whose width cannot be worked out from the form specification. This table is consulted
    // first, so a row here overrides any options the field has.
    static const std::map<std::string, std::size_t> texts = {
        {"SYSKEY", 15}, {"NMLKEY", 15}, {"IDTKEY", 15}, {"GAKEY", 15},  {"GLOCMD", 15},
        {"CHXCMD", 15}, {"GUYCMD", 15}, {"DMOLFT", 2},  {"DMORGT", 2},  {"NMLLFT", 2},
        {"NMLRGT", 2},  {"SYSLFT", 2},  {"SYSRGT", 2},  {"LGNCHN", 8},  {"ENTCMD", 9},
        {"PROMPT", 29}, {"HELLO", 59},  {"BYEBYE", 59}, {"NAME", 7},    {"KEY", 14},
        {"TARG", 75},   {"RESP", 75},   {"TARGNO", 75}, {"RESPNO", 75}, {"BNAME", 8},
        {"BTOP", 40},   {"BKEY", 15},   {"BMOD", 29},   {"PNAME", 8},   {"PTOP", 40},
        {"PKEY", 15},   {"ND", 15},
    };
    if (auto it = texts.find(field); it != texts.end()) return it->second;
    // Covers the fields D0 to D9. ND does not match, as it begins with another letter, and has its
    // own row above. The cast is needed because isdigit is undefined for negative characters.
    if (field.size() == 2 && field[0] == 'D' && std::isdigit(static_cast<unsigned char>(field[1]))) return 15;
    // Options of the field: the longest alternative, or the digits of MAX.
    const std::regex options("(^| )" + field + R"(\(([^)]*)\))");
    std::smatch m;
    std::size_t width = 0;
    // The pattern wants a space or the start of the string before the name, so HDL does not match
    // the end of TLKHDL. For a colour field the longest alternatives, such as MED.GRAY, give a
    // width of 8.
    if (std::regex_search(fields, m, options)) {
        // Kept in a named string because the iterators and match results below point into it.
        const std::string opts = m[2].str();
        static const std::regex alt(R"(ALT=(\S+))");
        for (auto it = std::sregex_iterator(opts.begin(), opts.end(), alt); it != std::sregex_iterator(); ++it) {
            width = std::max(width, (*it)[1].str().size());
        }
        static const std::regex max(R"(MAX=(\d+))");
        std::smatch mm;
        // The width is the number of digits of the limit: MAX=30000 gives 5.
        if (std::regex_search(opts, mm, max)) width = std::max(width, mm[1].str().size());
    }
    // A field with no row above and neither ALT nor MAX ends up with width 0, and its marker then
    // takes no room on the screen. A new free-text field therefore needs a row in the table.
    return width;
}

TEST(Screens, FitAnEightyByTwentyFourTerminal) {
    static const std::regex variable(R"(%\{[A-Za-z]+\})");
    static const std::regex marker(R"(%\[([A-Za-z0-9_]+)\])");
    for (const auto& form : form_table()) {
        SCOPED_TRACE("screen " + std::to_string(form.screen));
        // References to variables are deleted before the lines are measured, so they count as zero
        // columns.
        const std::string body = std::regex_replace(shipped().entries.at(form.screen).body, variable, "");
        std::size_t start = 0;
        int lines = 0;
        while (start <= body.size()) {
            std::size_t end = body.find('\n', start);
            if (end == std::string::npos) end = body.size();
            std::string text = strip_escapes(body.substr(start, end - start));  // colours take no room
            // Each marker takes the room of the widest answer of its field.
            std::smatch m;
            // Each pass replaces the first marker left with a run of x, which can never form a new
            // marker, so the loop ends even for width 0. "Topic: %[BTOP]" is measured as 7 + 40 =
            // 47 columns. The new string is complete before it is assigned to text, which matters
            // because m points into the old one.
            while (std::regex_search(text, m, marker)) {
                text = m.prefix().str() + std::string(answer_width(form.fields, m[1].str()), 'x') + m.suffix().str();
            }
            EXPECT_LE(text.size(), 79u) << "line too long: \"" << text << "\"";
            // Empty lines count as well, including the empty piece after a final line break: "a\n"
            // counts as two.
            ++lines;
            start = end + 1;
        }
        EXPECT_LE(lines, 23) << "the screen has more lines than a 24-line terminal shows";
    }
}

TEST(Screens, ModuleBindsTheSpecificationsOfTheTable) {
    const std::pair<int, const char*> module_forms[] = {
        {FORM_SYSOP_CONFIG, FORM_SPEC_SYSOP_CONFIG}, {FORM_DEF_PREFS, FORM_SPEC_PREFS},
        {FORM_DEF_COLOURS, FORM_SPEC_COLOURS},      {FORM_COLOURS, FORM_SPEC_COLOURS},
        {FORM_PREFS, FORM_SPEC_PREFS},              {FORM_ACTION, FORM_SPEC_ACTION},
        {FORM_BOARD, FORM_SPEC_BOARD},              {FORM_CHANNEL, FORM_SPEC_CHANNEL},
        {FORM_DIRTY_WORDS, FORM_SPEC_DIRTY_WORDS},
    };
    // Equal sizes make a form that was added to the table but not to this list fail here; the loop
    // below looks only from this list towards the table.
    ASSERT_EQ(std::size(module_forms), form_table().size());
    for (const auto& [screen, fields] : module_forms) {
        const auto it = std::find_if(form_table().begin(), form_table().end(),
                                     [&](const FormEntry& f) { return f.screen == screen; });
        ASSERT_NE(it, form_table().end()) << "screen " << screen;
        // The match is exact, including the order of fields and options and the spaces. The other
        // screen tests work from the table's copy, so they say something about the module's forms
        // only while the two agree.
        EXPECT_EQ(std::string(fields), it->fields) << "screen " << screen;
    }
}

TEST(Screens, HostSizesEveryFormWithoutComplaint) {
    Host host;
    for (const auto& form : form_table()) {
        SCOPED_TRACE("screen " + std::to_string(form.screen));
        // Noted anew for each form, so a complaint is reported under the screen that caused it.
        const std::size_t before = host.driver().audit().size();
        // The screen number is looked up in the message file that Host's constructor made current.
        // A result of zero counts as a failure even when the audit trail stays empty.
        EXPECT_GT(fsdroom(form.screen, form.fields.c_str(), 0), 0u);
        const std::vector<std::pair<std::string, std::string>> audit(
            host.driver().audit().begin() + static_cast<long>(before), host.driver().audit().end());
        EXPECT_TRUE(audit.empty()) << audit_text(audit);
    }
}

// ------------------------------------------------------------ the table itself

TEST(MessageTable, WatcherCopiesSitNextToTheirTalkMessages) {
    for (const auto& m : message_table()) {
        for (const Use& u : m.uses) {
            SCOPED_TRACE("message " + std::to_string(m.number) + ", " + describe(u));
            // A talk message n has its watcher's copy at n + 1: 39 goes with 40, and 41 with 42.
            // The copy must list the same arguments, because the watch route only puts one more
            // text in front: "tctctt" for 39 becomes "ttctctt" for 40. An undecorated message that
            // is DK_TALK_TO alone, such as 113, needs no copy.
            if ((u.route == Route::Line && (u.kinds.count(DK_TALK) || u.kinds.count(DK_TALK_TO))) ||
                (u.route == Route::Plain && u.kinds.count(DK_TALK))) {
                const MessageEntry* copy = find_message(m.number + 1);
                ASSERT_NE(copy, nullptr) << "no watcher's copy";
                EXPECT_EQ(copy->uses.front().route, Route::Watch);
                EXPECT_EQ(copy->uses.front().args, u.args) << "the copy must take the same text and extra";
            }
            // The same pairing from the other side: a watcher's copy without a talk message
            // directly before it fails.
            if (u.route == Route::Watch) {
                const MessageEntry* talk = find_message(m.number - 1);
                ASSERT_NE(talk, nullptr);
                EXPECT_TRUE(talk->uses.front().kinds.count(DK_TALK)) << "not the copy of a talk message";
            }
            // Actions do not follow the n + 1 rule: 270 and 272 share the single copy 273.
            if (u.route == Route::Action) {
                const MessageEntry* copy = find_message(273);
                ASSERT_NE(copy, nullptr);
                EXPECT_EQ(copy->uses.front().route, Route::WatchAction);
            }
        }
    }
}

}  // namespace
}  // namespace murm::msgtest
