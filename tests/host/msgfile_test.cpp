// Message files and the formatter: the file format, placeholders, markers
// for faults, parse errors with the rest still loading, where files are
// looked for, and formatted output reaching lines with its trace.
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "server/core/state.h"
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

const char* kTestFile = R"MCV(# test messages
@10
plain text
@11
%-5s|%5s|%.3s|
@12
%03d|%-3d|%x|%u|%ld|%c|%%|%-3c|%05d
@13
%2$s %1$s
@14
%2$s then %s
@15
colour %{TV} here
@16
esc \e[1m tab\tback\\slash \#hash \@at
\#not a comment
@17
first line
# a comment between body lines
second line\
 joined
third\n


@18
%d
@19
%s %s
@20
%{NOPE}
@21 option
*** cancelled ***
@22 screen
Name: %[NAME]
@23
%q and %5
@24
)MCV";

const char* tv_value() { return "[blue]"; }

class MessageTest : public HostTest {
protected:
    MessageTest() {
        write_file("HOSTTEST.MCV", kTestFile);
        register_textvar("TV", tv_value);
        file = opnmsg("HOSTTEST.MCV");
        reader = d.logon({"Reader"});
    }
    // Renders a message as prfmsg does and reads it back from a line.
    std::string render(int msgno, const std::vector<host_arg>& args) {
        d.clear(reader);
        prfmsg_v(msgno, args.data(), static_cast<int>(args.size()));
        outprf(reader);
        return d.text(reader);
    }
    host_msgfile* file = nullptr;
    int reader = -1;
};

host_arg T(const char* s) { return {HA_TEXT, s, 0}; }
host_arg N(long long n) { return {HA_NUMBER, nullptr, n}; }
host_arg C(char c) { return {HA_CHAR, nullptr, static_cast<unsigned char>(c)}; }

TEST_F(MessageTest, RendersPlaceholdersAndEntries) {
    ASSERT_NE(file, nullptr);
    struct Case {
        int msgno;
        std::vector<host_arg> args;
        std::string want;
    };
    const Case cases[] = {
        {10, {}, "plain text"},
        {11, {T("ab"), T("cd"), T("abcdef")}, "ab   |   cd|abc|"},
        {12, {N(7), N(42), N(255), N(42), N(123456789012LL), C('Z'), C('q'), N(-42)},
         "007|42 |ff|42|123456789012|Z|%|q  |-0042"},
        {13, {T("a"), T("b")}, "b a"},
        {14, {T("x"), T("y"), T("z")}, "y then z"},  // after %2$ the next plain one takes argument 3
        {15, {}, "colour [blue] here"},
        {16, {}, "esc \x1b[1m tab\tback\\slash #hash @at\n#not a comment"},
        {17, {}, "first line\nsecond line joined\nthird\n"},
        {24, {}, ""},
        {11, {T(nullptr), T(""), T("ab")}, "     |     |ab|"},
        {10, {N(1), N(2)}, "plain text"},  // unused arguments are fine
    };
    for (const auto& c : cases) EXPECT_EQ(render(c.msgno, c.args), c.want) << "message " << c.msgno;
}

TEST_F(MessageTest, FaultsRenderMarkersAndAreAudited) {
    struct Case {
        int msgno;
        std::vector<host_arg> args;
        std::string want;
        std::string audit_detail;
    };
    const Case cases[] = {
        {18, {T("x")}, "<?18:%d>", "argument 1 is a text, the placeholder wants a number"},
        {18, {}, "<?18:%d>", "argument 1 is missing (0 given)"},
        {19, {T("a")}, "a <?19:%s>", "argument 2 is missing"},
        {12, {N(1)}, "001|<?12:%-3d>", "argument 2 is missing"},
        {20, {}, "<?20:%{NOPE}>", "unknown text variable NOPE"},
        {999, {}, "<?999>", "message 999 is missing"},
        {23, {}, "<?23:%q> and <?23:%5>", "unknown placeholder letter 'q'"},
    };
    for (const auto& c : cases) {
        std::string got = render(c.msgno, c.args);
        EXPECT_EQ(got.substr(0, c.want.size()), c.want) << "message " << c.msgno;
        EXPECT_TRUE(audited("format fault", c.audit_detail)) << c.audit_detail;
    }
}

// Each fault is reported once; the faults remembered for that are capped,
// and reaching the cap is said once. Markers show all the same.
TEST_F(MessageTest, FaultReportsAreCapped) {
    using murm::host::detail::kMaxReportedFaults;
    auto entries = [&](const char* caption) {
        std::size_t n = 0;
        for (const auto& [c, det] : d.audit()) n += c == caption ? 1 : 0;
        return n;
    };
    auto show = [&](std::size_t i) {
        d.clear(reader);
        prf(("fault " + std::to_string(i) + " %q").c_str());
        outprf(reader);
        return d.text(reader);
    };
    const std::size_t before = entries("Host: format fault");
    const std::size_t room = kMaxReportedFaults - murm::host::detail::g.reported.size();
    for (std::size_t i = 0; i < room; ++i) show(i);
    EXPECT_EQ(entries("Host: format fault") - before, room) << "each new fault reported while there is room";
    EXPECT_EQ(entries("Host: fault reports"), 0u);
    for (std::size_t i = room; i < room + 50; ++i) EXPECT_EQ(show(i), "fault " + std::to_string(i) + " <?%q>");
    EXPECT_EQ(entries("Host: format fault") - before, room) << "past the cap no more are kept";
    EXPECT_EQ(entries("Host: fault reports"), 1u);
    EXPECT_TRUE(audited("fault reports", "1000 different faults were reported; further ones are not"));
    show(0);  // reported long ago: not again
    EXPECT_EQ(entries("Host: format fault") - before, room);
    EXPECT_LE(murm::host::detail::g.reported.size(), kMaxReportedFaults);
}

TEST_F(MessageTest, OptionsScreensAndRawTexts) {
    EXPECT_STREQ(stgopt(21), "*** cancelled ***");
    EXPECT_STREQ(getmsg(22), "Name: %[NAME]");
    EXPECT_STREQ(getmsg(5000), "");
    EXPECT_STREQ(stgopt(5000), "");
    EXPECT_TRUE(audited("message file", "option 5000 is missing"));
    clsmsg(file);
    EXPECT_EQ(render(10, {}), "<?10>");  // nothing selected any more
}

TEST_F(MessageTest, ParseErrorsAreReportedAndTheRestLoads) {
    write_file("BROKEN.MCV",
               "stray text before any entry\n"
               "@1\n"
               "good one\n"
               "@2\n"
               "bad \\q escape\n"
               "still here\n"
               "@1\n"
               "duplicate\n"
               "@x\n"
               "@3 banner\n"
               "lost with its header\n"
               "@4\r\n"
               "after errors\r\n"
               "@10000\n");
    ASSERT_NE(opnmsg("BROKEN.MCV"), nullptr);
    struct Fault {
        const char* detail;
    };
    const Fault faults[] = {
        {"BROKEN.MCV line 1: text outside an entry"},
        {"BROKEN.MCV line 5: unknown escape \\q (line skipped)"},
        {"BROKEN.MCV line 7: entry 1 appears again (first at line 2)"},
        {"BROKEN.MCV line 9: entry header without a number"},
        {"BROKEN.MCV line 10: unknown entry kind 'banner'"},
        {"BROKEN.MCV line 14: entry number 10000 is above 9999"},
    };
    for (const auto& f : faults) EXPECT_TRUE(audited("message file", f.detail)) << f.detail;
    EXPECT_STREQ(getmsg(1), "good one");
    EXPECT_STREQ(getmsg(2), "still here");
    EXPECT_STREQ(getmsg(3), "");
    EXPECT_STREQ(getmsg(4), "after errors");
}

TEST_F(MessageTest, MessagesReachLinesWithTheirTrace) {
    int a = d.logon({"Ann"});
    int b = d.logon({"Bob"});
    prfmsg(13, "one", "two");
    outprf(a);
    prfmlt(12, 1, 2, 3, 4, 5, 'c', 'd', 6);
    pmlt(" and more");
    outmlt(a);
    outmlt(b);  // the shared text stays gathered until clrmlt
    clrmlt();
    outmlt(b);  // nothing more
    ASSERT_EQ(d.trace(a).size(), 3u);
    EXPECT_EQ(d.trace(a)[0].msgno, 13);
    EXPECT_EQ(d.trace(a)[0].args, (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(d.trace(a)[0].text, "two one");
    EXPECT_EQ(d.trace(a)[1].args, (std::vector<std::string>{"1", "2", "3", "4", "5", "c", "d", "6"}));
    EXPECT_EQ(d.trace(a)[2].msgno, -1);
    EXPECT_EQ(d.messages(b), (std::vector<int>{12}));
    EXPECT_EQ(d.text(b), "001|2  |3|4|5|c|%|d  |00006 and more");
}

TEST_F(MessageTest, ScratchFormatting) {
    const char* first = spr("%s=%d%c%s=%d%c", "A", 1, '\0', "B", 2, '\0');
    EXPECT_EQ(std::memcmp(first, "A=1\0B=2\0\0", 9), 0);  // NUL-separated, ends with an empty text
    std::vector<const char*> held;
    for (int i = 0; i < 7; ++i) held.push_back(spr("%d", i));
    EXPECT_EQ(std::memcmp(first, "A=1", 3), 0);  // still intact after seven more
    for (int i = 0; i < 7; ++i) EXPECT_EQ(std::string(held[static_cast<std::size_t>(i)]), std::to_string(i));
    EXPECT_STREQ(spr("%d", "text"), "<?%d>");
    EXPECT_STREQ(ul2as(4000000000UL), "4000000000");
    std::string long_text(2000, 'x');
    EXPECT_EQ(std::strlen(spr("%s", long_text.c_str())), 1023u);
}

TEST_F(MessageTest, PrecisionReadsNoFurtherThanItSays) {
    // A fixed-width field without a terminator, alone in its allocation, so
    // that reading one byte past it is caught by the address checker. (spr
    // formats without the test trace, which copies every text argument whole.)
    std::unique_ptr<char[]> name(new char[8]);
    std::memcpy(name.get(), "ABCDEFGH", 8);
    EXPECT_EQ(std::string(spr("%.3s|", name.get())), "ABC|");
    EXPECT_EQ(std::string(spr("[%.8s]", name.get())), "[ABCDEFGH]");
    EXPECT_EQ(std::string(spr("[%-10.8s]", name.get())), "[ABCDEFGH  ]");
}

// A text argument reaches screens as data: colour codes stay, any other
// terminal sequence goes, and so does a code cut open (by a field's room, a
// precision), which the terminal would complete with the format's next bytes
// into a command of whatever they spell.
TEST_F(MessageTest, ATextArgumentCarriesNoTerminalCommandButColour) {
    struct Case {
        const char* fmt;
        const char* text;
        std::string want;
    };
    const Case cases[] = {
        {"[%s]", "ab\x1b[1;3", "[ab]"},
        {"[%s]", "ab\x1b[", "[ab]"},
        {"[%s]", "ab\x1b", "[ab]"},
        {"[%.5s]", "ab\x1b[1;31mc", "[ab]"},      // the precision cuts inside the code
        {"[%-6s]", "ab\x1b[0", "[ab    ]"},       // padded after the cut
        {"[%s]", "a\x1b[1;\r\nb", "[a\r\nb]"},   // broken off by a line end
        {"[%s]", "ab\x1b[1;31m", "[ab\x1b[1;31m]"},  // complete codes stay
        {"[%s]", "\x1b[1;31mred\x1b[0;3", "[\x1b[1;31mred]"},
        {"[%s]", "\x1b[Kx\x1b[2Jy", "[xy]"},               // other sequences go whole
        {"[%s]", "a\x1b[1;32q@\x1b[0;37m", "[a@\x1b[0;37m]"},  // a code whose final byte was changed
        {"[%s]", "a\x1b" "cb\x1b]0;t", "[ab0;t]"},  // two-byte sequences too
    };
    for (const auto& c : cases) EXPECT_EQ(std::string(spr(c.fmt, c.text)), c.want) << c.fmt << " " << c.text;
}

TEST_F(MessageTest, DatesAndTimesComeFromTheCoreClock) {
    // Driver clock: 2025-01-06 10:00:00 UTC, shown in local time.
    std::time_t t = static_cast<std::time_t>(d.core().clock());
    std::tm tm{};
    localtime_r(&t, &tm);
    char want_date[16], want_time[16], want_full[16];
    std::strftime(want_date, sizeof want_date, "%m/%d/%y", &tm);
    std::strftime(want_time, sizeof want_time, "%H:%M", &tm);
    tm.tm_sec &= ~1;  // host times keep seconds in steps of two
    std::strftime(want_full, sizeof want_full, "%H:%M:%S", &tm);
    EXPECT_STREQ(ncdate(today()), want_date);
    EXPECT_STREQ(prntim(4, now()), want_time);
    EXPECT_STREQ(prntim(0, now()), want_full);
    d.advance(3600);
    std::time_t t2 = static_cast<std::time_t>(d.core().clock());
    localtime_r(&t2, &tm);
    std::strftime(want_time, sizeof want_time, "%H:%M", &tm);
    EXPECT_STREQ(prntim(4, now()), want_time);
}

// Where message and module definition files are looked for: the data
// directory first, then the module directory; a link in the data directory
// is refused and the shipped copy read. Runs a Core of its own.
TEST(HostFiles, DataDirectoryWinsAndModuleDefinition) {
    namespace fs = std::filesystem;
    fs::path root = fs::temp_directory_path() / ("murm-files-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "data");
    fs::create_directories(root / "mods");
    auto write = [](const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; };
    write(root / "mods" / "SHIPPED.MCV", "@1\nshipped\n");
    write(root / "mods" / "EDITED.MCV", "@1\nshipped\n");
    write(root / "data" / "EDITED.MCV", "@1\nedited by the sysop\n");
    write(root / "mods" / "LINKED.MCV", "@1\nshipped\n");
    write(root / "elsewhere.txt", "@1\nread through a link\n");
    fs::create_symlink(root / "elsewhere.txt", root / "data" / "LINKED.MCV");
    write(root / "mods" / "GOOD.MDF", "# module definition\nName: good\nDescription:   A Good Module   \n");
    write(root / "mods" / "BARE.MDF", "Name: bare\n");

    auto& core = murm::host::Core::instance();
    murm::host::Settings s;
    s.nterms = 2;
    s.data_dir = (root / "data").string();
    s.module_dir = (root / "mods").string();
    s.audit_to_console = false;
    std::string error;
    ASSERT_TRUE(core.start(s, &error)) << error;
    EXPECT_TRUE(opnmsg("SHIPPED.MCV") != nullptr);
    EXPECT_STREQ(getmsg(1), "shipped");
    EXPECT_TRUE(opnmsg("EDITED.MCV") != nullptr);
    EXPECT_STREQ(getmsg(1), "edited by the sysop");
    EXPECT_TRUE(opnmsg("LINKED.MCV") != nullptr);
    EXPECT_STREQ(getmsg(1), "shipped");
    EXPECT_EQ(opnmsg("NONE.MCV"), nullptr);
    EXPECT_EQ(opnmsg("../data/EDITED.MCV"), nullptr);
    EXPECT_STREQ(gmdnam("GOOD.MDF"), "A Good Module");
    EXPECT_STREQ(gmdnam("BARE.MDF"), "BARE");     // no Description line: the file's name
    EXPECT_STREQ(gmdnam("MISSING.MDF"), "MISSING");
    core.stop();
    std::ifstream log(root / "data" / "AUDIT.LOG");
    std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_NE(all.find("NONE.MCV: not found"), std::string::npos);
    EXPECT_NE(all.find("refused \"LINKED.MCV\": a symbolic link"), std::string::npos) << all;
    EXPECT_NE(all.find("BARE.MDF has no Description line"), std::string::npos);
    fs::remove_all(root);
}

}  // namespace
}  // namespace hosttest
