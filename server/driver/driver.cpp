// The in-process test driver: one host core on a temporary data directory
// with a virtual clock, callers played by the test, output taken at once.
#include "server/driver/driver.h"

#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace murm::test {

using murm::host::Core;
using murm::host::TraceEntry;

namespace {

// Monday 2025-01-06 10:00:00 UTC: every Driver starts at the same moment.
constexpr int64_t kStartEpoch = 1736157600;
// Passes that only carry out hang-ups count too. The limit lets settle() return even when a
// module's polling never ends.
constexpr int kSettleLimit = 100000;  // host cycles one settle may run

// mkdtemp writes the chosen name over the X's in place, so the template goes into a writable
// buffer with its own closing NUL.
std::string make_temp_dir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "murm-driver-XXXXXX").string();
    std::vector<char> buf(tmpl.begin(), tmpl.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) throw std::runtime_error("cannot create a temporary data directory");
    return buf.data();
}

}  // namespace

// The per-line vectors are sized once, in the constructor, and share the line number as index. A
// restart resets their values but never their size.
struct Driver::Impl {
    std::string dir;                 // the temporary data directory
    murm::host::Settings settings;
    bool load = true;                // load the chat module
    int modno = -1;                  // its module number
    std::vector<std::string> raw;    // bytes each line was sent
    // Once false it stays false until clear() or restart(), whatever is sent later.
    std::vector<bool> plain;         // all of it was taken marked plain (7-bit, every CR before LF)
    std::vector<bool> dropped;       // the host disconnected the line
    std::vector<int> to_hang_up;     // disconnections asked for, not yet done
    std::vector<std::size_t> rate;   // slow reader: bytes sent on per cycle, 0 fast
    std::vector<std::size_t> held;   // slow reader: bytes taken but not yet sent on
    std::vector<std::size_t> peak;   // most bytes held at once since the last clear
    std::vector<std::pair<std::string, std::string>> audit;
};

// The front end and the virtual clock are set before the first start, so audit entries made while
// the host starts are kept and nothing in it sees the real time.
Driver::Driver(int lines, bool load_module) : impl_(std::make_unique<Impl>()) {
    Core& c = core();
    if (c.running()) throw std::runtime_error("a host core is running already (one Driver at a time)");
    impl_->dir = make_temp_dir();
    impl_->load = load_module;
    impl_->settings.nterms = lines;
    impl_->settings.data_dir = impl_->dir;
    impl_->settings.module_dir = MURM_MODULE_DIR;
    impl_->settings.audit_to_console = std::getenv("MURM_AUDIT_CONSOLE") != nullptr;
    impl_->settings.keep_trace = true;
    impl_->raw.assign(static_cast<std::size_t>(lines), {});
    impl_->plain.assign(static_cast<std::size_t>(lines), true);
    impl_->dropped.assign(static_cast<std::size_t>(lines), false);
    impl_->rate.assign(static_cast<std::size_t>(lines), 0);
    impl_->held.assign(static_cast<std::size_t>(lines), 0);
    impl_->peak.assign(static_cast<std::size_t>(lines), 0);

    murm::host::FrontEnd fe;
    // The callbacks hold a bare pointer to the Impl, so they must be taken out of the core before
    // it is freed; the destructor and the catch below both do so.
    Impl* im = impl_.get();
    // Only queued here: the core is in the middle of its own work when it asks, and settle() hangs
    // up once that call has returned.
    fe.disconnect = [im](int line) { im->to_hang_up.push_back(line); };
    fe.audit = [im](const std::string& caption, const std::string& detail) { im->audit.emplace_back(caption, detail); };
    c.set_front_end(fe);
    c.use_virtual_clock(kStartEpoch);
    // A constructor that throws gets no destructor call, so the shared core and the directory are
    // put back in order here.
    try {
        restart();
    } catch (...) {
        c.set_front_end({});
        c.use_real_clock();
        std::error_code ec;
        std::filesystem::remove_all(impl_->dir, ec);
        throw;
    }
}

Driver::~Driver() {
    Core& c = core();
    // Stopped while the front end is still attached, so what the host reports on its way down has
    // somewhere to go.
    c.stop();
    c.set_front_end({});
    c.use_real_clock();
    std::error_code ec;
    std::filesystem::remove_all(impl_->dir, ec);
}

const std::string& Driver::data_dir() const { return impl_->dir; }

// Starts the host again on the same directory, so files written before are still there. Reader
// rates and collected audit entries carry over; output, flags and held bytes do not.
void Driver::restart() {
    Core& c = core();
    c.stop();
    std::string error;
    if (!c.start(impl_->settings, &error)) throw std::runtime_error("host start failed: " + error);
    impl_->modno = -1;
    if (impl_->load) {
        // The new module's number is the count before loading: with none loaded it becomes 0. If
        // the count does not grow, the number stays -1.
        int before = c.module_count();
        std::string path = std::string(MURM_MODULE_DIR) + "/libmurmelan.so";
        if (!c.load_module(path, "murmelan", &error)) {
            c.stop();
            throw std::runtime_error("loading " + path + " failed: " + error);
        }
        if (c.module_count() > before) impl_->modno = before;
    }
    std::fill(impl_->dropped.begin(), impl_->dropped.end(), false);
    for (auto& r : impl_->raw) r.clear();
    std::fill(impl_->plain.begin(), impl_->plain.end(), true);
    std::fill(impl_->held.begin(), impl_->held.end(), 0);
    std::fill(impl_->peak.begin(), impl_->peak.end(), 0);
    settle();
}

void Driver::stop() {
    core().stop();
    impl_->to_hang_up.clear();
}

void Driver::set_output_buffer(int bytes) {
    // The size is part of the settings handed over at start, hence the restart, which also
    // discards the output collected so far.
    impl_->settings.outbsz = bytes;
    restart();
}

void Driver::set_reader_rate(int line, std::size_t bytes_per_cycle) {
    if (line < 0 || static_cast<std::size_t>(line) >= impl_->rate.size()) return;
    impl_->rate[static_cast<std::size_t>(line)] = bytes_per_cycle;
}

std::size_t Driver::peak_held(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= impl_->peak.size()) return 0;
    return impl_->peak[static_cast<std::size_t>(line)];
}

// Takes a line's pending output; a slow reader holds it and sends some on.
void Driver::take(std::size_t i) {
    Core& c = core();
    const int line = static_cast<int>(i);
    std::string out;
    if (!c.take_output_into(line, out)) impl_->plain[i] = false;
    impl_->raw[i] += out;
    // A fast line has nothing to report, unless its rate was set back to 0 while bytes were held:
    // those then go out in one step and the host is told 0.
    if (impl_->rate[i] == 0 && impl_->held[i] == 0) return;
    impl_->held[i] += out.size();
    impl_->peak[i] = std::max(impl_->peak[i], impl_->held[i]);
    // At rate 100 with 250 bytes held, the passes leave 150, 50 and 0. The peak is noted before
    // this step, so it is 250.
    impl_->held[i] -= std::min(impl_->held[i], impl_->rate[i] > 0 ? impl_->rate[i] : impl_->held[i]);
    c.set_unsent(line, impl_->held[i]);
}

void Driver::settle() {
    Core& c = core();
    for (int cycle = 0; cycle < kSettleLimit; ++cycle) {
        for (std::size_t i = 0; i < impl_->raw.size(); ++i) take(i);
        if (!impl_->to_hang_up.empty()) {
            std::vector<int> lines;
            // Swapped out first, because a hang-up may queue further disconnections and so change
            // the list during the loop.
            lines.swap(impl_->to_hang_up);
            for (int line : lines) {
                if (line >= 0 && static_cast<std::size_t>(line) < impl_->dropped.size()) impl_->dropped[static_cast<std::size_t>(line)] = true;
                // The caller may have gone since the request was queued, or the line may be queued
                // twice.
                if (c.line_active(line)) c.hangup(line);
            }
            // Another pass, so output and disconnections caused by these hang-ups are dealt with
            // before returning.
            continue;
        }
        if (!c.running() || !c.polling_active()) return;
        c.run_due();
    }
    // Reaching the limit does not throw; a test finds it in audit().
    impl_->audit.emplace_back("Driver: busy", "the host was still busy after " + std::to_string(kSettleLimit) + " cycles");
}

int Driver::logon(const Caller& who) {
    Core& c = core();
    int line = c.free_line();
    if (line < 0) return -1;
    // Zeroed first: strncpy copies at most one byte less than the field, so the last byte stays
    // NUL and a longer name is cut.
    account acc{};
    std::strncpy(acc.userid, who.userid.c_str(), sizeof acc.userid - 1);
    acc.prefs = who.ansi ? ACC_ANSI : 0;
    acc.scnwid = who.width;
    acc.scnlen = 24;
    acc.age = who.age;
    acc.sex = who.sex;
    // The previous caller's leftovers go before the core's logon, so everything sent from the
    // greeting on belongs to the new caller.
    impl_->raw[static_cast<std::size_t>(line)].clear();
    impl_->dropped[static_cast<std::size_t>(line)] = false;
    impl_->rate[static_cast<std::size_t>(line)] = 0;  // a new caller reads fast
    impl_->held[static_cast<std::size_t>(line)] = 0;
    impl_->peak[static_cast<std::size_t>(line)] = 0;
    c.set_unsent(line, 0);
    c.logon(line, acc, who.keys, who.user_flags);
    settle();
    return line;
}

int Driver::enter(const Caller& who) {
    int line = logon(who);
    if (line >= 0) select_module(line);
    return line;
}

void Driver::select_module(int line) {
    core().select_module(line, impl_->modno);
    settle();
}

void Driver::type(int line, const std::string& text) {
    core().receive(line, text + "\r");
    settle();
}

void Driver::chars(int line, const std::string& bytes) {
    core().receive(line, bytes);
    settle();
}

void Driver::key(int line, murm::host::Key k) {
    core().receive_key(line, k);
    settle();
}

void Driver::hangup(int line) {
    Core& c = core();
    if (line >= 0 && static_cast<std::size_t>(line) < impl_->raw.size()) {
        // Pending output is collected before the hang-up, so it counts whatever becomes of the
        // line's buffer.
        std::string out;
        if (!c.take_output_into(line, out)) impl_->plain[static_cast<std::size_t>(line)] = false;
        impl_->raw[static_cast<std::size_t>(line)] += out;
    }
    c.hangup(line);
    settle();
}

// Steps second by second because rtkick counts from the current clock: a timer re-arming itself
// for one second comes due ten times in advance(10), but once in a single jump.
void Driver::advance(int64_t seconds) {
    for (int64_t s = 0; s < seconds; ++s) {
        core().advance_clock(1);
        settle();
    }
    settle();
}

std::string Driver::text(int line) const {
    // Joins the traced texts, whereas output() gives the bytes as sent to the line.
    std::string t;
    for (const auto& e : trace(line)) t += e.text;
    return t;
}

bool Driver::output_plain(int line) const {
    return line >= 0 && static_cast<std::size_t>(line) < impl_->plain.size() &&
           impl_->plain[static_cast<std::size_t>(line)];
}

std::string Driver::output(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= impl_->raw.size()) return {};
    return impl_->raw[static_cast<std::size_t>(line)];
}

const std::vector<TraceEntry>& Driver::trace(int line) const { return Core::instance().trace(line); }

bool Driver::got(int line, int msgno) const { return count(line, msgno) > 0; }

int Driver::count(int line, int msgno) const {
    int n = 0;
    for (const auto& e : trace(line))
        if (e.msgno == msgno) ++n;
    return n;
}

std::vector<int> Driver::messages(int line) const {
    std::vector<int> v;
    for (const auto& e : trace(line))
        if (e.msgno >= 0) v.push_back(e.msgno);
    return v;
}

// Searches from the newest entry back. The pointer leads into the trace itself, so use it before
// more output or clear().
const TraceEntry* Driver::last(int line, int msgno) const {
    const auto& t = trace(line);
    for (auto it = t.rbegin(); it != t.rend(); ++it)
        if (it->msgno == msgno) return &*it;
    return nullptr;
}

void Driver::clear(int line) {
    core().clear_trace(line);
    if (line >= 0 && static_cast<std::size_t>(line) < impl_->raw.size()) {
        impl_->raw[static_cast<std::size_t>(line)].clear();
        impl_->plain[static_cast<std::size_t>(line)] = true;
        // Restarts from what is held now, not 0, since those bytes still wait to be sent on.
        impl_->peak[static_cast<std::size_t>(line)] = impl_->held[static_cast<std::size_t>(line)];
    }
}

void Driver::clear_all() {
    for (std::size_t i = 0; i < impl_->raw.size(); ++i) clear(static_cast<int>(i));
}

bool Driver::connected(int line) const {
    if (line < 0 || static_cast<std::size_t>(line) >= impl_->dropped.size()) return false;
    // A line the host disconnected counts as gone until the next logon on it or a restart.
    return Core::instance().line_active(line) && !impl_->dropped[static_cast<std::size_t>(line)];
}

const std::vector<std::pair<std::string, std::string>>& Driver::audit() const { return impl_->audit; }
void Driver::clear_audit() { impl_->audit.clear(); }

Core& Driver::core() { return Core::instance(); }

int Driver::module_number() const { return impl_->modno; }

}  // namespace murm::test
