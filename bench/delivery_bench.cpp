// Cost of delivering one line of channel talk, per recipient copy: one caller
// talks to everybody else in Main through the in-process host (256 lines),
// recipients with mixed preferences and two of them watching from another
// channel. Run with fewer recipients to see the cost grow with their number.
//
// Two front ends: the test driver, which also records a trace of every
// message for the tests, and the host core driven directly the way the
// telnet server drives it (no trace, each line's output taken after the line).
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "bench/alloc_count.h"
#include "channels/channel_rec.h"
#include "config/config_rec.h"
#include "core/chat_area.h"
#include "host/host.h"
#include "server/core/host_core.h"
#include "server/driver/driver.h"

namespace {

using murm::host::Core;

constexpr int LINES = 256;
constexpr int WATCH_ROOM = 1;  // the watchers sit here and watch Main
constexpr int WATCHERS = 2;
constexpr int MSG_TALK = 39;
constexpr int MSG_WATCHED_TALK = 40;
constexpr const char* TALK = "hello everybody, how is the evening going over there?";

// Preference mixes the recipients cycle through.
constexpr uint16_t MIXES[] = {
    PREF_ECHOON,
    PREF_LINNUM,
    PREF_EXTCLR | PREF_DBLSPC,
    PREF_LINNUM | PREF_EXTCLR,
    PREF_DBLSPC | PREF_LINNUM | PREF_EXTCLR | PREF_LONLOF,
    0,
};

template <class T>
T* module_var(const char* name) {
    void* h = dlopen(MURM_MODULE_DIR "/libmurmelan.so", RTLD_NOW | RTLD_NOLOAD);
    if (h == nullptr) return nullptr;
    void* s = dlsym(h, name);
    dlclose(h);
    return reinterpret_cast<T*>(s);
}

chat_area* area(int line) { return static_cast<chat_area*>(vdaoff(line)); }

// The module's settings for the room: normal users by key, no arrival
// notices while it fills, a named room for the watchers.
void prepare_module() {
    config_rec* cfg = module_var<config_rec>("config");
    stzcpy(cfg->nmlkey, "NORMAL", sizeof cfg->nmlkey);
    cfg->def_prefs = 0;
    channel_rec* channels = *module_var<channel_rec*>("channel_table");
    stzcpy(channels[WATCH_ROOM].name, "Lounge", sizeof channels[WATCH_ROOM].name);
}

// The talker (a chat sysop, whose flood limit is the highest) speaks with
// line numbers on and a coloured handle.
void prepare_talker(int line) {
    area(line)->profile.prefs = PREF_LINNUM;
    stzcpy(area(line)->profile.handle, "\x1b[1;33mTalker", sizeof area(line)->profile.handle);
}

// Recipient n: its preference mix; the first two watch Main from the Lounge.
// The module is told of the place and watched set written behind its back.
void prepare_recipient(int line, int n) {
    chat_area* a = area(line);
    a->profile.prefs = MIXES[n % (sizeof MIXES / sizeof MIXES[0])];
    stzcpy(a->profile.prompt, "chat> ", sizeof a->profile.prompt);
    if (n < WATCHERS) {
        a->cur_channel = WATCH_ROOM;
        set_add(a->profile.watched_channels, MAIN_CHANNEL);
        static auto* note_line = reinterpret_cast<void (*)(int)>(module_var<char>("note_line"));
        if (note_line != nullptr) note_line(line);
    }
}

void report(benchmark::State& state, int recipients) {
    const auto total = static_cast<double>(state.iterations()) * recipients;
    state.SetItemsProcessed(static_cast<int64_t>(total));
    state.counters["per_copy"] = benchmark::Counter(total, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ------------------------------------------------------------- test driver

void BM_TalkThroughDriver(benchmark::State& state) {
    const int recipients = static_cast<int>(state.range(0));
    murm::test::Driver d(LINES);
    prepare_module();
    murm::test::Caller sysop;
    sysop.userid = "Talker";
    sysop.keys = {"SYSOP"};
    const int talker = d.enter(sysop);
    prepare_talker(talker);
    for (int n = 0; n < recipients; ++n) {
        murm::test::Caller c;
        c.userid = "User" + std::to_string(n);
        prepare_recipient(d.enter(c), n);
        d.clear_all();
    }
    for (auto _ : state) {
        d.type(talker, TALK);
        state.PauseTiming();
        area(talker)->flood_count = 0;  // as the tick would between lines
        d.clear_all();
        state.ResumeTiming();
    }
    d.type(talker, TALK);
    int copies = 0;
    for (int line = 0; line < LINES; ++line) {
        if (line != talker) copies += d.count(line, MSG_TALK) + d.count(line, MSG_WATCHED_TALK);
    }
    if (copies != recipients) state.SkipWithError("not every recipient got the line");
    report(state, recipients);
}
BENCHMARK(BM_TalkThroughDriver)->Arg(15)->Arg(63)->Arg(127)->Arg(255)->Unit(benchmark::kMicrosecond);

// ------------------------------------------------------ host core directly

// A host on a temporary directory, lines logged on and put into the module
// the way the telnet server does it.
class Host {
public:
    Host() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "murm-bench-XXXXXX").string();
        dir_ = mkdtemp(tmpl.data()) != nullptr ? tmpl : std::string();
        murm::host::Settings s;
        s.nterms = LINES;
        s.data_dir = dir_;
        s.module_dir = MURM_MODULE_DIR;
        s.audit_to_console = false;
        Core& c = Core::instance();
        c.use_virtual_clock(0);
        std::string error;
        ok_ = !dir_.empty() && c.start(s, &error);
        const int before = c.module_count();
        ok_ = ok_ && c.load_module(std::string(MURM_MODULE_DIR) + "/libmurmelan.so", "murmelan", &error);
        modno_ = before;
    }
    ~Host() {
        Core::instance().stop();
        Core::instance().use_real_clock();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    bool ok() const { return ok_; }

    int enter(const std::string& userid, const char* key) {
        Core& c = Core::instance();
        const int line = c.free_line();
        account acc{};
        stzcpy(acc.userid, userid.c_str(), sizeof acc.userid);
        acc.prefs = ACC_ANSI;
        acc.scnwid = 80;
        c.logon(line, acc, {key}, 0);
        c.select_module(line, modno_);
        drain();
        return line;
    }
    // Every line's pending output, as the server writes it to the sockets.
    std::size_t drain() {
        std::size_t bytes = 0;
        for (int line = 0; line < LINES; ++line) {
            if (Core::instance().pending_output(line) == 0) continue;
            taken_.clear();
            Core::instance().take_output_into(line, taken_);
            bytes += taken_.size();
        }
        return bytes;
    }

private:
    std::string dir_;
    std::string taken_;  // reused, as a front end's write buffer would be
    int modno_ = -1;
    bool ok_ = false;
};

void BM_TalkThroughHost(benchmark::State& state) {
    const int recipients = static_cast<int>(state.range(0));
    Host host;
    if (!host.ok()) {
        state.SkipWithError("host did not start");
        return;
    }
    prepare_module();
    const int talker = host.enter("Talker", "SYSOP");
    prepare_talker(talker);
    for (int n = 0; n < recipients; ++n) prepare_recipient(host.enter("User" + std::to_string(n), "NORMAL"), n);
    host.drain();

    const std::string line = std::string(TALK) + "\r";
    std::size_t bytes = 0;
    unsigned long long allocs = 0;
    for (auto _ : state) {
        area(talker)->flood_count = 0;  // as the tick would between lines
        const unsigned long long before = murm_bench_allocations();
        Core::instance().receive(talker, line);
        bytes = host.drain();
        allocs += murm_bench_allocations() - before;
    }
    // Heap allocations per copy, taking each line's output included (as the
    // server does after every pass).
    state.counters["allocs_per_copy"] =
        static_cast<double>(allocs) / (static_cast<double>(state.iterations()) * recipients);
    // Each recipient's copy carries at least the text.
    if (bytes < recipients * std::strlen(TALK)) state.SkipWithError("not every recipient got the line");
    state.counters["bytes_per_copy"] = static_cast<double>(bytes) / recipients;
    report(state, recipients);
}
BENCHMARK(BM_TalkThroughHost)->Arg(15)->Arg(63)->Arg(127)->Arg(255)->Unit(benchmark::kMicrosecond);

}  // namespace
