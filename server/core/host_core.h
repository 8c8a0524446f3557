// The host core: the state behind every service declared in host/, and the
// entry points through which a front end (the telnet server, or the
// in-process test driver) feeds it connections, typed bytes and time, and
// takes its output.
//
// Single-threaded: every call below, and every module routine the core calls
// in turn, runs on the caller's thread, one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/server.h"

namespace murm::host {

// One file of the record-file catalogue: its key 0.
struct FileKey {
    std::string name;       // file name as the module opens it, e.g. "MURMELAN.DAT"
    unsigned offset = 0;    // key offset in the record
    unsigned length = 30;   // key width, terminator included
    bool ignore_case = true;
    std::vector<unsigned> parts;  // widths of the key's text fields (sum = length); empty: one field
};

// Record files the core itself opens (both are in default_catalogue()).
inline constexpr const char* kGenericFile = "GENBB.DAT";   // genbb: user-id 30 + module name 25
inline constexpr const char* kAccountFile = "ACCOUNTS.DAT";  // accbb: user-id 30

// A terminal key the front end decoded from a CSI or SS3 sequence. Plain
// characters (and Backspace, which Delete is folded into) go through
// Core::receive; these reach Core::receive_key and never the module.
enum class Key : uint8_t {
    up, down, right, left, home, end, insert, del, page_up, page_down,
    back_tab,  // Shift-Tab (CSI Z)
    f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
};

// The range of Settings::outbsz: Core::start refuses others, and the host
// server's settings table takes its bounds from here.
inline constexpr int kOutbszMin = 2048;
inline constexpr int kOutbszMax = 1 << 20;

struct Settings {
    int nterms = 32;                 // lines, 1..HOST_MAX_LINES
    std::string data_dir = "./data"; // record files, audit trail, editable message files
    std::string module_dir;          // where module libraries, .MDF and .MCV files are shipped
    int outbsz = 16384;              // bytes of each line's output buffer, kOutbszMin..kOutbszMax
    std::vector<FileKey> catalogue;  // record files known to the host (defaults filled in by default_catalogue())
    bool audit_to_console = true;
    bool audit_to_syslog = false;    // also send every audit entry to syslog (daemon facility)
    // Where syslog entries go when audit_to_syslog is on: (priority, message).
    // Empty: syslog(3). Tests put their own sink here.
    std::function<void(int priority, const std::string& message)> syslog_sink;
    unsigned char eurmsk = 127;      // highest byte accepted from a caller (127 or 255)
    bool keep_trace = false;         // record per-line traces (the test driver turns this on)
};

// The syslog priority of an audit entry, from its caption: LOG_ERR for a
// fault (something failed, was not stored, is damaged or missing, a service
// was called wrongly), LOG_WARNING for a refusal, a failed login or a
// cut-off caller, LOG_INFO for everything else.
int audit_priority(const std::string& caption, const std::string& detail);

// The audit entries that one connection causes (refused requests, failed
// logins, junk it sends): the first kOneByOne of each second are written as
// they come, the rest only counted, and tick() (once a second, and when the
// connection goes) writes one entry per caption with its count. A peer who
// sends junk as fast as he can thus adds a few lines a second to the trail,
// not one an event, and none of his entries goes uncounted.
class ConnectionAudit {
public:
    static constexpr int kOneByOne = 5;          // entries written as they come, each second
    static constexpr std::size_t kCaptions = 8;  // captions counted apart; further ones are counted together

    ConnectionAudit() = default;
    explicit ConnectionAudit(int one_by_one) : one_by_one_(one_by_one) {}  // another count a second
    void entry(const std::string& caption, const std::string& detail);
    // The counts of the second that ended, naming `who` ("the ssh caller
    // at 10.0.0.5"); the next second starts.
    void tick(const std::string& who);
    uint64_t held() const;  // entries counted, not yet written as a count

private:
    int one_by_one_ = kOneByOne;
    int written_ = 0;  // entries written one by one this second
    std::vector<std::pair<std::string, uint64_t>> counted_;  // caption, entries held back this second
    uint64_t others_ = 0;  // held back under captions past kCaptions
};

// Built-in catalogue: genbb, accbb and the module's three files.
std::vector<FileKey> default_catalogue();

// One formatted numbered message as it was sent to a line.
struct TraceEntry {
    int msgno;                       // message number; -1 for literal text (prf/pmlt/chious)
    std::vector<std::string> args;   // arguments rendered as text, in order
    std::string text;                // the rendered text (line breaks as "\n", no CR)
};

// Callbacks a front end installs.
struct FrontEnd {
    // Output became pending for a line (take it with take_output).
    std::function<void(int line)> output_ready;
    // The line's output buffer would pass outbsz: the front end takes the
    // bytes (moves them out of `bytes`) into its own queue at once, so that
    // nothing is cut. Without it the buffer is cut at outbsz.
    std::function<void(int line, std::string& bytes)> output_full;
    // The core wants the line disconnected (byenow, a module's request).
    // The front end closes the connection and then calls Core::hangup.
    std::function<void(int line)> disconnect;
    // A completed input line for a line at the host menu (module_no 0) that
    // no global command took. `text` is the whole line.
    std::function<void(int line, const std::string& text)> menu_input;
    // An audit entry was written (besides the file and the console).
    std::function<void(const std::string& caption, const std::string& detail)> audit;
    // A module's input routine returned 0: the line is back at the host menu.
    std::function<void(int line)> back_to_menu;
    // A global command took a line typed at the host menu: the caller is due
    // the menu's prompt again.
    std::function<void(int line)> menu_prompt;
};

// Where the module's link_say goes: (channel, name, text, kind), the result
// link_say returns.
using LinkOut = std::function<int(int channel, const std::string& name, const std::string& text, int kind)>;

class Core {
public:
    static Core& instance();

    // Starts the host: opens the data directory, genbb and accbb, the audit
    // trail. Returns false with a reason when it cannot.
    bool start(const Settings& settings, std::string* error);
    // Loads a module library and calls its start-up routine. `name` is the
    // module's name as in _init__<name>. False with a reason on failure.
    bool load_module(const std::string& path, const std::string& name, std::string* error);
    // Runs every module's shutdown routine, closes the files and frees all
    // host-owned memory; the core can then be started again.
    void stop();
    bool running() const;
    // Opens the audit trail's file afresh, for a trail that was moved away
    // (log rotation), and audits it in the new file. False with a reason,
    // audited in the old file, when the file cannot be opened: the old one
    // stays in use.
    bool reopen_audit_trail(std::string* error);

    void set_front_end(FrontEnd fe);
    const Settings& settings() const;

    // --- lines
    int free_line() const;  // lowest free line, -1 when all are taken
    // A caller has logged on to `line` with this account, keys and user flags:
    // clears the line's area, fills the user record (class 6, module 0),
    // runs every module's logon routine.
    void logon(int line, const account& acc, const std::vector<std::string>& keys, uint16_t user_flags);
    // The line's connection is gone: runs every module's hang-up routine
    // (with the line current) and frees the line.
    void hangup(int line);
    bool line_active(int line) const;

    // Puts the caller into a module: module word = modno, sub-state 0, then
    // the module's input routine once with an empty line.
    void select_module(int line, int modno);
    // Deletes an account: every module's delete-account routine.
    void delete_account(const std::string& userid);

    // Bytes typed by the caller (telnet already decoded). Runs interceptors,
    // editing and echo; a completed line (CR or LF) is parsed and dispatched:
    // global commands, then the line's module, or the menu.
    void receive(int line, std::string_view bytes);
    // A whole line from a client that edits and shows its own typing (a
    // line-mode client): control bytes are dropped, the rest and an Enter go
    // through the line's interceptor as if typed, without echo.
    void receive_line(int line, std::string_view text);
    // A decoded terminal key typed by the caller. The host's own editing
    // (forms) uses the keys it knows; any other key is dropped.
    void receive_key(int line, Key key);
    // The caller's screen changed size (the account's width and height are
    // set already): a form drawn on his screen is drawn again to fit.
    void screen_resized(int line);

    // A notice of the host's to the caller on the line (a text with "\r\n"
    // line breaks), shown like other output: a half-typed line is
    // redrawn after it.
    void notice(int line, std::string_view text);
    // Text the front end wrote to the caller itself (the host menu and its
    // prompt): his row is known, so a half-typed line there is redrawn
    // with the prompt.
    void shown_by_front_end(int line, std::string_view text);
    // True while a character interceptor takes the line's typing (a module
    // that looks at every key, such as the chat's typing keys).
    bool intercepted(int line) const;

    // Output pending for the line, taken and cleared. Line breaks are CR LF;
    // colour sequences are removed for callers without ACC_ANSI.
    std::string take_output(int line);
    // The same, appended to `out`; the line's buffer keeps its room (or
    // takes out's, when out is empty), so a front end that reuses `out`
    // takes output without allocating or copying. True when what it
    // appended is known to be 7-bit with every CR followed by LF (so no
    // character set or telnet pass changes it): shared pieces are looked
    // at once for all their recipients.
    bool take_output_into(int line, std::string& out);
    std::size_t pending_output(int line) const;
    // The front end reports how much it holds unsent for the line, so that
    // btuoba reflects a slow reader.
    void set_unsent(int line, std::size_t bytes);

    // --- link (host/link.h)
    // Calls the module's link routine with what arrived on a link, as a
    // module call for no line; its result, or -1 when no routine is registered.
    int link_arrived(int kind, int slot, const std::string& name, const std::string& text);
    bool link_registered() const;
    // Installs where link_say sends (empty: link_say returns 0).
    void set_link_out(LinkOut out);

    // --- time: seconds since the epoch; virtual in tests
    void use_virtual_clock(int64_t start_epoch_seconds);
    void use_real_clock();
    void advance_clock(int64_t seconds);  // virtual clock only; runs what falls due
    int64_t clock() const;
    // Runs due timers, injected statuses and one polling cycle. Returns the
    // seconds until the next timer (-1 none); polling_active() says whether
    // to call again at once.
    int64_t run_due();
    bool polling_active() const;

    // --- record-file faults (tests): the nth record operation from now on
    // fails as an I/O error would (once, or every one from then on); with
    // full_disk, a write that fails so fails as on a full disk.
    void inject_record_fault(long nth, bool persistent, bool full_disk = false);
    void clear_record_fault();

    // --- inspection (tests, admin)
    const std::vector<TraceEntry>& trace(int line) const;
    void clear_trace(int line);
    std::string module_description(int modno) const;
    int module_count() const;
    user& user_rec(int line);
    account& account_rec(int line);
    std::vector<std::string>& keys(int line);

private:
    Core() = default;
};

}  // namespace murm::host
