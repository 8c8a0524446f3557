// Time and events: timers on the virtual clock, injected statuses after the
// current routine, polling, logon and hang-up, per-line memory, keys, module
// loading and registration, forms' room, stop and restart.
#include <dlfcn.h>
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "server/core/modules.h"
#include "server/core/state.h"
#include "tests/host/host_fixture.h"

namespace hosttest {
namespace {

std::vector<int64_t>& tick_times() {
    static std::vector<int64_t> v;
    return v;
}
std::vector<int>& tick_usrnum() {
    static std::vector<int> v;
    return v;
}

void tick() {
    tick_usrnum().push_back(usrnum);
    tick_times().push_back(murm::host::Core::instance().clock());
    curusr(0);  // like a periodic tick going through the lines
    rtkick(2, tick);
}

TEST_F(HostTest, TimersFireAtTheirVirtualSecond) {
    tick_times().clear();
    tick_usrnum().clear();
    const int64_t t0 = d.core().clock();
    rtkick(10, tick);
    d.advance(9);
    EXPECT_TRUE(tick_times().empty());
    d.advance(1);
    EXPECT_EQ(tick_times(), (std::vector<int64_t>{t0 + 10}));
    d.advance(5);
    EXPECT_EQ(tick_times(), (std::vector<int64_t>{t0 + 10, t0 + 12, t0 + 14}));
    d.core().advance_clock(7);  // one jump, from t0+15 to t0+22, still fires each at its own second
    EXPECT_EQ(tick_times(), (std::vector<int64_t>{t0 + 10, t0 + 12, t0 + 14, t0 + 16, t0 + 18, t0 + 20, t0 + 22}));
    EXPECT_EQ(tick_usrnum(), std::vector<int>(7, -1));  // no current line, and the tick's curusr undone
    EXPECT_EQ(usrnum, -1);
}

TEST_F(HostTest, InjectedStatusRunsAfterTheCurrentRoutine) {
    int line = enter();
    bool in_input = false;
    std::vector<std::pair<int, int>> calls;  // (usrnum, code)
    mod.on_input = [&] {
        in_input = true;
        btuinj(usrnum, HOST_STATUS_CYCLE);
        btuinj(usrnum, HOST_STATUS_CYCLE);  // the same status twice waits once
        in_input = false;
        return 1;
    };
    mod.on_status = [&](int code) {
        EXPECT_FALSE(in_input) << "status routine ran inside the input routine";
        calls.emplace_back(usrnum, code);
        if (calls.size() < 4) btuinj(usrnum, HOST_STATUS_CYCLE);  // a paced listing
    };
    d.core().receive(line, "list\r");
    // One round right after the routine; what it injected waits for a cycle.
    EXPECT_EQ(calls.size(), 1u);
    d.core().run_due();
    EXPECT_EQ(calls.size(), 2u);
    d.settle();  // the driver runs cycles until the host is idle
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>(4, {line, HOST_STATUS_CYCLE})));
}

TEST_F(HostTest, PollingRunsOncePerCycle) {
    int line = enter();
    static int polls;
    static int poll_line;
    polls = 0;
    poll_line = -2;
    begin_polling(line, [] {
        ++polls;
        poll_line = usrnum;
        if (polls == 5) stop_polling(usrnum);
    });
    EXPECT_TRUE(d.core().polling_active());
    d.core().run_due();
    d.core().run_due();
    EXPECT_EQ(polls, 2);
    EXPECT_EQ(poll_line, line);
    d.settle();
    EXPECT_EQ(polls, 5);
    EXPECT_FALSE(d.core().polling_active());
}

TEST_F(HostTest, LogonGivesAClearedAreaAndHangupFreesTheLine) {
    dclvda(300);
    dclvda(100);  // a smaller declaration does not shrink the area
    int line = d.logon({"Alice", {"NORMAL", "sysop"}});
    EXPECT_EQ(mod.logons, (std::vector<int>{line}));
    auto* area = static_cast<unsigned char*>(vdaoff(line));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(area[i], 0) << i;
    std::memset(area, 0xAA, 300);

    curusr(line);
    EXPECT_EQ(vdaptr, vdaoff(line));
    EXPECT_EQ(usrptr, usroff(line));
    EXPECT_EQ(usaptr->sex, 'M');
    EXPECT_EQ(usrptr->line_class, HOST_ACTIVE_CLASS);
    EXPECT_EQ(channel[line], line);
    struct KeyCase {
        const char* key;
        int held;
    };
    for (const KeyCase& k : {KeyCase{"", 1}, KeyCase{"SYSOP", 1}, KeyCase{"normal", 1}, KeyCase{"OTHER", 0}})
        EXPECT_EQ(haskey(k.key), k.held) << k.key;
    EXPECT_EQ(onsys("ALICE"), 1);
    EXPECT_EQ(othusn, line);
    EXPECT_EQ(onsys("nobody"), 0);
    curusr(-1);

    d.hangup(line);
    EXPECT_EQ(mod.hangups, (std::vector<int>{line}));
    EXPECT_FALSE(d.core().line_active(line));
    EXPECT_EQ(uacoff(line)->sex, 0);
    EXPECT_EQ(d.logon({"Bob"}), line);  // the same line for the next caller
    area = static_cast<unsigned char*>(vdaoff(line));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(area[i], 0) << "not cleared at " << i;
}

TEST_F(HostTest, AllocationsAreZeroedAndHostOwned) {
    auto* p = static_cast<unsigned char*>(alczer(5000));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(p[i], 0);
    EXPECT_NE(alczer(0), nullptr);
    // Freed by Core::stop: the leak checker would report them otherwise.
}

TEST_F(HostTest, StopHangsUpCallersThenShutsModulesDown) {
    int line = enter();
    static std::vector<std::string> order;
    order.clear();
    mod.rec.hangup = [] { order.push_back("hangup " + std::to_string(usrnum)); };
    mod.rec.shutdown = [] { order.push_back("shutdown " + std::to_string(usrnum)); };
    rtkick(5, tick);
    d.restart();
    EXPECT_EQ(order, (std::vector<std::string>{"hangup " + std::to_string(line), "shutdown -1"}));
    EXPECT_EQ(d.core().module_count(), 1);  // only the host menu after a restart
    EXPECT_EQ(d.core().module_description(0), "Main Menu");
    tick_times().clear();
    d.advance(10);
    EXPECT_TRUE(tick_times().empty());  // timers do not outlive the run
}

TEST_F(HostTest, ModuleRegistration) {
    EXPECT_EQ(mod.modno, 1);
    EXPECT_EQ(nmods, 2);
    EXPECT_EQ(d.core().module_description(1), "Host Test Module");
    static module_rec extra[HOST_MAX_MODULES];
    int last = 0;
    for (auto& r : extra) {
        int n = register_module(&r);
        if (n < 0) break;
        last = n;
    }
    EXPECT_EQ(last, HOST_MAX_MODULES - 1);
    EXPECT_EQ(register_module(&extra[0]), -1);
    EXPECT_TRUE(audited("module refused", "the module table is full"));
}

TEST_F(HostTest, ModuleLoadingIsCheckedAndRefusalsLogged) {
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&sqlite3_libversion), &info), 0);
    struct Case {
        std::string path, name, why;
    };
    const Case cases[] = {
        {"/nonexistent/libnothing.so", "nothing", "cannot load the library"},
        {info.dli_fname, "sqlite", "no _api__sqlite symbol"},
        {info.dli_fname, "bad-name", "may hold only letters"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(d.core().load_module(c.path, c.name, &error)) << c.name;
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_TRUE(audited("module refused", c.why)) << c.why;
    }
    EXPECT_EQ(nmods, 2);  // nothing was registered
}

void init_stub() {}

TEST(ModuleEntry, SymbolsDecideWhetherALibraryIsAModule) {
    const int good = HOST_API_VERSION;
    const int old = HOST_API_VERSION + 1;
    struct Case {
        const int* api;
        void (*init)(void);
        bool ok;
        const char* why;
    };
    const Case cases[] = {
        {&good, init_stub, true, ""},
        {nullptr, init_stub, false, "no _api__chat symbol"},
        {&old, init_stub, false, "built for host interface version"},
        {&good, nullptr, false, "no start-up routine _init__chat"},
    };
    for (const auto& c : cases) {
        std::string why;
        EXPECT_EQ(murm::host::detail::check_module_entry("chat", c.api, c.init, &why), c.ok) << c.why;
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST_F(HostTest, FormRoomAndBinding) {
    const char* spec = "NAME(MIN=1 NOSPACES) MODE(ALT=OFF ALT=ON MULTICHOICE) LIMIT(MIN=10 MAX=899) TOPIC(MAX=60)";
    std::size_t room = fsdroom(306, spec, 0);
    // Answers: NAME 255, MODE 3, LIMIT 3 digits, TOPIC 60, each with its
    // name, '=' and terminator, and the bookkeeping.
    EXPECT_GE(room, 255u + 3 + 3 + 60 + 4 * 2 + std::strlen("NAMEMODELIMITTOPIC"));
    EXPECT_LT(room, 1024u);
    int line = d.logon({"Sysop"});
    curusr(line);
    fsdroom(306, spec, 1);
    const auto& b = murm::host::detail::g.lines[static_cast<std::size_t>(line)].form;
    EXPECT_EQ(b.screen, 306);
    ASSERT_EQ(b.fields.size(), 4u);
    EXPECT_TRUE(b.fields[0].nospaces);
    EXPECT_EQ(b.fields[1].alts, (std::vector<std::string>{"OFF", "ON"}));
    EXPECT_TRUE(b.fields[1].multichoice);
    EXPECT_EQ(b.fields[2].max, 899);
    EXPECT_TRUE(audited("form", "screen 306 is not a screen entry"));  // no message file selected
    curusr(-1);
    fsdroom(300, "GOOD BAD(SIZE=3)", 0);
    EXPECT_TRUE(audited("form", "field BAD: unknown option \"SIZE=3\""));
}

// An entry made while another is being written (here by the front end's
// audit routine) is written after it; a chain of them ends, and the trail
// says how many were left out.
TEST_F(HostTest, AuditEntriesMadeWhileWritingOneFollowIt) {
    using murm::host::detail::g;
    using murm::host::detail::kMaxNestedAudit;
    struct Restore {
        murm::host::FrontEnd saved = g.fe;
        ~Restore() { g.fe = saved; }
    } restore;
    int chain = 0;
    g.fe.audit = [&](const std::string& caption, const std::string& detail) {
        restore.saved.audit(caption, detail);
        if (caption == "Outer") {
            shocst("Inner", "%s", "first");
            shocst("Inner", "%s", "second");
        }
        if (caption == "Chain") shocst("Chain", "%d", ++chain);
    };
    const std::size_t from = d.audit().size();
    shocst("Outer", "%s", "entry");
    shocst("After", "%s", "entry");
    std::vector<std::string> got;
    for (std::size_t i = from; i < d.audit().size(); ++i)
        got.push_back(d.audit()[i].first + "/" + d.audit()[i].second);
    EXPECT_EQ(got, (std::vector<std::string>{"Outer/entry", "Inner/first", "Inner/second", "After/entry"}));
    std::ifstream log(std::filesystem::path(d.data_dir()) / "AUDIT.LOG");
    const std::string text((std::istreambuf_iterator<char>(log)), {});
    const auto outer = text.find("Outer  |  entry");
    ASSERT_NE(outer, std::string::npos);
    EXPECT_LT(outer, text.find("Inner  |  first"));
    EXPECT_LT(text.find("Inner  |  first"), text.find("Inner  |  second"));
    EXPECT_NE(text.find("Inner  |  second"), std::string::npos);

    shocst("Chain", "%d", 0);
    std::size_t chained = 0;
    for (const auto& [caption, detail] : d.audit()) chained += caption == "Chain" ? 1 : 0;
    EXPECT_EQ(chained, 1 + kMaxNestedAudit);
    EXPECT_TRUE(audited("Host: audit", "more than 32 entries were made while others were being written; dropped: 1"));
}

}  // namespace
}  // namespace hosttest
