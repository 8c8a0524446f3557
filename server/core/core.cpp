// The Core: starting and stopping the host, lines coming and going, typed
// input, time, and the events that wait until the current module routine
// has ended (completed lines, disconnections, injected statuses).
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "server/core/modules.h"
#include "server/core/msgfile.h"
#include "server/core/state.h"

namespace murm::host {

using namespace detail;

namespace {

// pump takes one completed line or one disconnection per turn. What is still queued when the limit
// is reached stays in its queue for the next pump.
constexpr int kPumpLimit = 100000;  // events handled in one pump at most
constexpr std::size_t kKeptOutputRoom = 4096;  // the most room an emptied line buffer keeps

const std::vector<TraceEntry> kNoTrace;
// Handed out by reference when a line number is out of range. Such callers share the one object,
// so what one writes there the next one reads.
user no_user;
account no_account;
std::vector<std::string> no_keys;

bool valid_catalogue(const std::vector<FileKey>& cat, std::string* why) {
    for (const auto& k : cat) {
        if (!plain_file_name(k.name)) {
            *why = "catalogue: \"" + k.name + "\" is not a plain file name";
            return false;
        }
        // A key is 1 to 255 bytes long and starts at an offset up to 65535. The check runs before
        // start changes any host state, so a bad catalogue leaves everything as it was.
        if (k.length < 1 || k.length > 255 || k.offset > 65535) {
            *why = "catalogue: " + k.name + " has a key of " + std::to_string(k.length) + " bytes at offset " +
                   std::to_string(k.offset);
            return false;
        }
        // A key without parts is one piece and skips the sum. A key with parts must be covered by
        // them exactly: the generic file's 30 and 25 make its 55.
        unsigned sum = 0;
        for (unsigned p : k.parts) sum += p;
        if (!k.parts.empty() && sum != k.length) {
            *why = "catalogue: " + k.name + ": the key parts do not add up to its length";
            return false;
        }
    }
    return true;
}

// The C1 controls (0x80 to 0x9F) are no character of any terminal's
// 8-bit set; a terminal may act on them as ESC sequences (0x9B is CSI), so
// they never reach an interceptor, an echo or another caller's screen.
bool c1_control(int c) { return c >= 0x80 && c <= 0x9f; }

// One typed character: through the line's interceptor when it has one,
// then into the input.
void type_char(int line, int c, bool echo) {
    if (c1_control(c)) return;
    const FormRun& run = g.lines[static_cast<std::size_t>(line)].run;
    if (run.kind == RUN_FORM && run.full_screen) {
        // A form edited in place takes every character itself.
        screen_char(line, c);
        return;
    }
    host_chi_routine chi = g.lines[static_cast<std::size_t>(line)].chi;
    if (chi == nullptr) {
        feed_char(line, c, false, echo);
        return;
    }
    // The inner block ends the ModuleCall before the character is fed on, so feed_char runs
    // outside the interceptor's call.
    int passed;
    {
        ModuleCall call(line);
        passed = chi(line, c);
    }
    // Zero means the interceptor swallowed the character. Otherwise its answer is fed in place of
    // what was typed: the live relay turns Ctrl-X into "/line" in the input and returns 13, which
    // completes that line. The line is tested again because the interceptor may have ended the
    // call.
    if (passed != 0 && active_line(line) && !g.lines[static_cast<std::size_t>(line)].bye)
        feed_char(line, passed, true, echo);
}

// Line numbers are used again, so an event left behind would reach the next caller on the line.
// erase returns the following element, hence the step forward only when an entry is kept. The
// disconnect queue holds bare line numbers and needs its own loop.
void forget_line_events(int line) {
    auto drop = [line](auto& q) {
        for (auto it = q.begin(); it != q.end();) {
            if (it->line == line) it = q.erase(it);
            else ++it;
        }
    };
    drop(g.statuses);
    drop(g.completed);
    for (auto it = g.disconnects.begin(); it != g.disconnects.end();) {
        if (*it == line) it = g.disconnects.erase(it);
        else ++it;
    }
}

}  // namespace

namespace detail {

// Runs waiting events until both queues are empty. It does nothing inside a module routine or
// inside another pump; the events stay queued for the outer one. Completed lines go before
// disconnections, and the choice is made afresh after each event: with lines A and B and a
// disconnection X waiting, the order is A, B, X, but a line completed while B runs still comes
// before X.
void pump() {
    if (g.depth > 0 || g.pumping) return;
    g.pumping = true;
    int handled = 0;
    for (; handled < kPumpLimit; ++handled) {
        if (!g.completed.empty()) {
            // Taken out of the queue before it runs, because handling it can add lines to the
            // queue or, through a hangup, remove some.
            QueuedLine q = std::move(g.completed.front());
            g.completed.pop_front();
            if (active_line(q.line) && !g.lines[static_cast<std::size_t>(q.line)].bye) dispatch_line(q.line, q.text);
            continue;
        }
        if (!g.disconnects.empty()) {
            int line = g.disconnects.front();
            g.disconnects.pop_front();
            if (!active_line(line)) continue;
            // A front end that has set disconnect takes the disconnection over. Without one the
            // line is hung up here, by hangup_now and not by Core::hangup, since the pump is
            // already running.
            if (g.fe.disconnect) g.fe.disconnect(line);
            else hangup_now(line);
            continue;
        }
        break;
    }
    if (handled == kPumpLimit) audit("Host: busy", "more than " + std::to_string(kPumpLimit) + " events in one go");
    g.pumping = false;
}

void status_round() {
    if (g.depth > 0) return;
    // The waiting statuses are swapped out first, so a status that a handler injects goes to the
    // next round. A module that injects a new one each time therefore cannot keep this loop going
    // for ever.
    std::deque<QueuedStatus> batch;
    batch.swap(g.statuses);
    for (const auto& s : batch) {
        if (!active_line(s.line)) continue;
        // The module is read at delivery, not when the status was queued. A caller at the menu has
        // module number 0, and his status is dropped.
        int m = g.lines[static_cast<std::size_t>(s.line)].urec.module_no;
        if (m < 1 || m >= nmods || ::module[m] == nullptr || ::module[m]->status == nullptr) continue;
        {
            ModuleCall call(s.line);
            ::module[m]->status(s.code);
        }
        pump();
    }
}

// Closes an outside event: completed lines and disconnections first, then one round of statuses.
// Statuses injected during that round wait for the next event or for run_due.
void finish_event() {
    pump();
    status_round();
    pump();
}

void hangup_now(int line) {
    // A line that is not active is left alone, so a second hangup is harmless and stop can call
    // this for the whole range of lines.
    if (!active_line(line)) return;
    // A form or editor ends first, so the module finds the line back with it.
    end_run_on_hangup(line);
    // Modules other than the caller's current one are told too, since logon announced him to them
    // as well. The loops over modules start at 1 because number 0 stands for the menu.
    for (int m = 1; m < nmods; ++m) {
        if (::module[m] == nullptr || ::module[m]->hangup == nullptr) continue;
        ModuleCall call(line);
        ::module[m]->hangup();
    }
    // Comes after the hangup routines so that events they queued for this line go too. The line is
    // reset last; until then the modules can still read the caller's records.
    forget_line_events(line);
    reset_line(g.lines[static_cast<std::size_t>(line)]);
}

}  // namespace detail

std::vector<FileKey> default_catalogue() {
    return {
        {kGenericFile, 0, 55, true, {30, 25}},
        {kAccountFile, 0, HOST_UIDSIZ, true, {}},
        {"MURMELAN.DAT", 0, 30, true, {}},
        {"MURMBB.DAT", 0, 5, false, {}},
        {"MURMACT.DAT", 0, 9, true, {}},
    };
}

Core& Core::instance() {
    static Core core;
    return core;
}

bool Core::start(const Settings& settings, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error != nullptr) *error = why;
        return false;
    };
    if (g.running) return fail("the host is running already");
    if (settings.nterms < 1 || settings.nterms > HOST_MAX_LINES)
        return fail("nterms must be 1.." + std::to_string(HOST_MAX_LINES));
    if (settings.outbsz < kOutbszMin || settings.outbsz > kOutbszMax)
        return fail("outbsz must be " + std::to_string(kOutbszMin) + ".." + std::to_string(kOutbszMax) + " bytes");
    if (settings.data_dir.empty()) return fail("no data directory");
    std::error_code ec;
    std::filesystem::create_directories(settings.data_dir, ec);
    if (!std::filesystem::is_directory(settings.data_dir, ec))
        return fail("cannot create the data directory " + settings.data_dir);
    std::vector<FileKey> cat = settings.catalogue.empty() ? default_catalogue() : settings.catalogue;
    std::string why;
    if (!valid_catalogue(cat, &why)) return fail(why);

    g.settings = settings;
    g.catalogue = std::move(cat);
    g.text_kinds.clear();
    open_audit_log();
    nterms = settings.nterms;
    outbsz = settings.outbsz;
    eurmsk = settings.eurmsk;
    g.vda_size = 0;
    g.lines.assign(static_cast<std::size_t>(nterms), Line{});
    for (int i = 0; i < HOST_MAX_LINES; ++i) channel[i] = i;
    for (int i = 0; i < nterms; ++i) {
        Line& ln = g.lines[static_cast<std::size_t>(i)];
        ln.urec.channel = static_cast<int16_t>(i);
        ln.area.assign_zero(1);
    }
    reset_module_table();
    std::memset(vdatmp, 0, HOST_VDATMP_SIZE);
    std::memset(input, 0, HOST_INPSIZ);
    set_input("");
    set_current(-1);
    othusn = -1;

    genbb = open_record_file(kGenericFile, HOST_VDATMP_SIZE);
    accbb = open_record_file(kAccountFile, sizeof(account));
    if (genbb == nullptr || accbb == nullptr) {
        close_all_record_files();
        genbb = accbb = nullptr;
        close_audit_log();
        clear_module_table();
        g.lines.clear();
        set_current(-1);
        return fail("cannot open the host's record files " + std::string(kGenericFile) + " and " +
                    kAccountFile + " (see the audit trail)");
    }
    g.running = true;
    audit("Host: started", std::to_string(nterms) + " lines, data in " + settings.data_dir);
    return true;
}

bool Core::reopen_audit_trail(std::string* error) {
    if (!g.running) {
        *error = "the host is not running";
        return false;
    }
    // The new file is opened before the old one is closed. When that fails the old trail stays in
    // use and takes the entry about the failure. error must point to a string here.
    if (!reopen_audit_log(error)) {
        audit("Host: audit trail not reopened", *error);
        return false;
    }
    audit("Host: audit trail reopened", (std::filesystem::path(g.settings.data_dir) / "AUDIT.LOG").string());
    return true;
}

bool Core::load_module(const std::string& path, const std::string& name, std::string* error) {
    return load_library(path, name, error);
}

// The order matters: hangups while modules still work, then their shutdown, then the data and
// files they used, and their libraries last. hangup_now is used so that no queued event runs
// between two hangups.
void Core::stop() {
    if (!g.running) return;
    // Callers are disconnected first, so every module saves what it keeps
    // per caller before it shuts down.
    for (int i = 0; i < static_cast<int>(g.lines.size()); ++i) hangup_now(i);
    g.completed.clear();
    g.disconnects.clear();
    g.statuses.clear();
    for (int m = 1; m < nmods; ++m) {
        if (::module[m] == nullptr || ::module[m]->shutdown == nullptr) continue;
        ModuleCall call(-1);
        ::module[m]->shutdown();
    }
    // Shutdown routines may have set timers or queued events again, so the queues are emptied a
    // second time, before the libraries are unloaded.
    g.timers.clear();
    g.completed.clear();
    g.disconnects.clear();
    g.statuses.clear();
    clrprf();
    clrmlt();
    close_all_message_files();
    close_all_record_files();
    genbb = accbb = nullptr;
    for (void* p : g.allocations) std::free(p);
    g.allocations.clear();
    g.owned_texts.clear();
    g.link_routine = nullptr;
    clear_module_table();
    unload_libraries();
    g.lines.clear();
    g.vda_size = 0;
    set_current(-1);
    g.reported.clear();
    g.reported_full = false;
    g.text_kinds.clear();
    // Written while the log is still open; the settings and the front end's audit routine are also
    // still in place.
    audit("Host: stopped", "");
    close_audit_log();
    set_record_fault(0, false);
    g.running = false;
}

bool Core::running() const { return g.running; }

void Core::set_front_end(FrontEnd fe) { g.fe = std::move(fe); }

const Settings& Core::settings() const { return g.settings; }

// The lowest line whose class is 0, or -1 when none is free or the host is not started. The line
// is not reserved; logon is what takes it.
int Core::free_line() const {
    for (std::size_t i = 0; i < g.lines.size(); ++i)
        if (g.lines[i].urec.line_class == 0) return static_cast<int>(i);
    return -1;
}

void Core::logon(int line, const account& acc, const std::vector<std::string>& keys, uint16_t user_flags) {
    if (!g.running || !valid_line(line) || active_line(line)) {
        audit("Host: logon refused", "line " + std::to_string(line) + " is not a free line");
        return;
    }
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    reset_line(ln);
    ln.trace.clear();
    ln.acc = acc;
    // The last byte is forced to zero, so the user-id can be read as a C string even when the
    // caller's record filled the whole field.
    ln.acc.userid[HOST_UIDSIZ - 1] = '\0';
    ln.keys = keys;
    ln.width = acc.scnwid != 0 ? acc.scnwid : 80;
    ln.area.assign_zero(g.vda_size > 0 ? g.vda_size : 1);
    ln.urec.flags = user_flags;
    // From here free_line passes over the line. It is set before the logon routines run, because
    // they act on an active caller.
    ln.urec.line_class = HOST_ACTIVE_CLASS;
    ln.urec.module_no = 0;
    ln.urec.substate = 0;
    ln.urec.channel = static_cast<int16_t>(line);
    store_account_if_missing(ln.acc);
    for (int m = 1; m < nmods; ++m) {
        if (::module[m] == nullptr || ::module[m]->logon == nullptr) continue;
        ModuleCall call(line);
        ::module[m]->logon();
        // A logon routine may end the call. The remaining modules then do not get to see the
        // caller.
        if (!active_line(line)) break;
    }
    finish_event();
}

void Core::hangup(int line) {
    hangup_now(line);
    finish_event();
}

bool Core::line_active(int line) const { return active_line(line); }

void Core::select_module(int line, int modno) {
    if (!active_line(line) || modno < 1 || modno >= nmods || ::module[modno] == nullptr) {
        audit("Host: bad module", "line " + std::to_string(line) + " cannot enter module " + std::to_string(modno));
        return;
    }
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    ln.urec.module_no = static_cast<int16_t>(modno);
    ln.urec.substate = 0;
    // The module's input routine runs at once with an empty input line and sub-state 0, as its
    // entry. If it returns 0 the caller goes straight back to the menu, unless the routine has
    // ended his call.
    if (::module[modno]->input != nullptr) {
        set_input("");
        int stay;
        {
            ModuleCall call(line);
            stay = ::module[modno]->input();
        }
        if (stay == 0 && active_line(line)) {
            ln.urec.module_no = 0;
            if (g.fe.back_to_menu) g.fe.back_to_menu(line);
        }
    }
    finish_event();
}

void Core::delete_account(const std::string& userid) {
    if (!g.running) return;
    // The modules hear of it first, while the account record still exists. They run without a
    // current line, as no caller need be on.
    for (int m = 1; m < nmods; ++m) {
        if (::module[m] == nullptr || ::module[m]->delete_account == nullptr) continue;
        ModuleCall call(-1);
        ::module[m]->delete_account(userid.c_str());
    }
    delete_account_record(userid);
    finish_event();
}

void Core::receive(int line, std::string_view bytes) {
    if (active_line(line)) g.lines[static_cast<std::size_t>(line)].echoing = true;
    for (char b : bytes) {
        if (!active_line(line) || g.lines[static_cast<std::size_t>(line)].bye) break;
        // Output to the line while its own character is handled is its echo.
        g.typing_line = line;
        // The cast matters where char is signed: byte 0x9B would arrive as -101 and slip past the
        // test for C1 controls, instead of as 155.
        type_char(line, static_cast<unsigned char>(b), true);
        g.typing_line = -1;
        // Pumped after each character, so a completed line is carried out before the next byte is
        // looked at. In "abc", CR, "def" the line "abc" may change the interceptor or end the call
        // before "d" is typed.
        pump();
    }
    finish_event();
}

void Core::receive_line(int line, std::string_view text) {
    if (!active_line(line) || g.lines[static_cast<std::size_t>(line)].bye) return;
    g.lines[static_cast<std::size_t>(line)].echoing = false;
    std::string clean;
    for (char b : text) {
        unsigned char c = static_cast<unsigned char>(b);
        if (c < 32 || c == 127 || c > eurmsk) continue;  // typed input never carries control bytes
        clean += b;
    }
    // Added after the filter, so the text makes one line whatever it held: "a", CR, "b" becomes
    // "ab" and a single CR.
    clean += '\r';
    // Drops what was half typed on the line, which would otherwise end up in front of this text.
    g.lines[static_cast<std::size_t>(line)].inbuf.clear();
    // The characters go through the line's interceptor as if typed (a live
    // private line relays them), without echo: the client showed them.
    for (char b : clean) {
        if (!active_line(line) || g.lines[static_cast<std::size_t>(line)].bye) break;
        type_char(line, static_cast<unsigned char>(b), false);
        pump();
    }
    finish_event();
}

void Core::receive_key(int line, Key key) {
    // Only a form edited in place takes keys; a key never reaches a module.
    if (!active_line(line) || g.lines[static_cast<std::size_t>(line)].bye) return;
    const FormRun& run = g.lines[static_cast<std::size_t>(line)].run;
    if (run.kind != RUN_FORM || !run.full_screen) return;
    screen_key(line, key);
    finish_event();
}

void Core::screen_resized(int line) {
    if (!active_line(line) || g.lines[static_cast<std::size_t>(line)].bye) return;
    form_resized(line);
    finish_event();
}

// His row is cleared by send_to_line with the notice: cleared here first,
// the line's buffer would no longer be empty when send_to_line looks, the
// front end would not be told of output, and nothing more would reach him.
void Core::notice(int line, std::string_view text) {
    if (!active_line(line)) return;
    TraceEntry e{-1, {}, {}};
    send_to_line(line, text, &e, OutKind::notice);
}

void Core::shown_by_front_end(int line, std::string_view text) {
    if (!active_line(line)) return;
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    if (!ln.out.empty()) return;  // it came after the core's output: known once that is taken
    track_row(ln, text);
}

bool Core::intercepted(int line) const {
    return active_line(line) && g.lines[static_cast<std::size_t>(line)].chi != nullptr;
}

std::string Core::take_output(int line) {
    if (!valid_line(line)) return {};
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    // Done before the output is taken, so that what it adds to the buffer belongs to this output.
    redraw_typed_line(ln);
    std::string out;
    out.swap(ln.out);
    ln.out_plain = 0;
    ln.out_cut = false;
    return out;
}

// Appends the line's output to out and tells whether it was plain throughout, that is, whether the
// plain count equals its size. No output counts as plain. The answer covers what was added now,
// not what out held before.
bool Core::take_output_into(int line, std::string& out) {
    if (!valid_line(line)) return false;
    Line& ln = g.lines[static_cast<std::size_t>(line)];
    redraw_typed_line(ln);
    const bool plain = ln.out_plain == ln.out.size();
    ln.out_plain = 0;
    if (out.empty()) {
        out.swap(ln.out);  // no copy: the line's buffer takes out's room
    } else {
        out += ln.out;
    }
    ln.out.clear();  // its room is kept for the next output, unless a burst made it large
    // clear keeps a string's capacity; swapping with a temporary gives it back. A buffer with room
    // for more than 4096 characters is released this way.
    if (ln.out.capacity() > kKeptOutputRoom) std::string().swap(ln.out);
    ln.out_cut = false;
    return plain;
}

std::size_t Core::pending_output(int line) const {
    return valid_line(line) ? g.lines[static_cast<std::size_t>(line)].out.size() : 0;
}

void Core::set_unsent(int line, std::size_t bytes) {
    if (valid_line(line)) g.lines[static_cast<std::size_t>(line)].unsent = bytes;
}

void Core::use_virtual_clock(int64_t start_epoch_seconds) {
    g.virtual_clock = true;
    g.vclock = start_epoch_seconds;
}

void Core::use_real_clock() { g.virtual_clock = false; }

void Core::advance_clock(int64_t seconds) {
    if (!g.virtual_clock) {
        audit("Host: clock", "advance_clock needs the virtual clock");
        return;
    }
    // A negative step counts as 0, so the clock does not run backwards, but timers already due
    // still fire. From 100, a step of 12 with a timer at 105 that re-arms itself every 5 seconds
    // stops at 105 and 110 and ends at 112.
    const int64_t target = g.vclock + (seconds > 0 ? seconds : 0);
    // Timers fire at their own due second, so a run that re-arms itself
    // keeps its rhythm however far the clock jumps.
    for (;;) {
        int64_t next = -1;
        for (const auto& t : g.timers)
            if (t.due <= target && (next < 0 || t.due < next)) next = t.due;
        if (next < 0) break;
        // A timer already overdue fires at the present time; the clock is not set back to it.
        if (next > g.vclock) g.vclock = next;
        fire_due_timers();
        finish_event();
    }
    g.vclock = target;
}

int64_t Core::clock() const { return now_seconds(); }

int64_t Core::run_due() {
    fire_due_timers();
    finish_event();
    polling_cycle();
    pump();
    // Worked out last, because the routines run above may have set timers. The result is the
    // seconds to the nearest timer, 0 for one overdue and -1 for none: at 100, a timer at 130
    // gives 30, and one more at 95 gives 0.
    int64_t next = -1;
    const int64_t t = now_seconds();
    for (const auto& x : g.timers) {
        int64_t d = x.due > t ? x.due - t : 0;
        if (next < 0 || d < next) next = d;
    }
    return next;
}

// True when events wait or an active line has a polling routine, so the host should be run again
// without waiting. Timers are not counted here; run_due tells when the next one is due.
bool Core::polling_active() const {
    if (!g.statuses.empty() || !g.completed.empty() || !g.disconnects.empty()) return true;
    for (const auto& ln : g.lines)
        if (ln.poll != nullptr && ln.urec.line_class != 0) return true;
    return false;
}

void Core::inject_record_fault(long nth, bool persistent, bool full_disk) {
    set_record_fault(nth, persistent, full_disk);
}

void Core::clear_record_fault() { set_record_fault(0, false); }

// A reference to the line's own list, not a copy: clear_trace and the next logon empty it, and
// stop destroys it. Copy it to keep it.
const std::vector<TraceEntry>& Core::trace(int line) const {
    return valid_line(line) ? g.lines[static_cast<std::size_t>(line)].trace : kNoTrace;
}

void Core::clear_trace(int line) {
    if (valid_line(line)) g.lines[static_cast<std::size_t>(line)].trace.clear();
}

std::string Core::module_description(int modno) const {
    if (modno < 0 || modno >= nmods || ::module[modno] == nullptr) return {};
    const char* d = ::module[modno]->descrp;
    // The length is bounded by the field's size, so a description that fills it without a final
    // zero is still read correctly.
    return std::string(d, strnlen(d, sizeof ::module[modno]->descrp));
}

int Core::module_count() const { return nmods; }

// The live record, which the caller can change in place. The reference is good until stop or a new
// start rebuilds the lines.
user& Core::user_rec(int line) {
    return valid_line(line) ? g.lines[static_cast<std::size_t>(line)].urec : no_user;
}

account& Core::account_rec(int line) {
    return valid_line(line) ? g.lines[static_cast<std::size_t>(line)].acc : no_account;
}

std::vector<std::string>& Core::keys(int line) {
    return valid_line(line) ? g.lines[static_cast<std::size_t>(line)].keys : no_keys;
}

}  // namespace murm::host
