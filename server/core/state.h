// Internal state of the host core, shared by the files of server/core: the
// lines, the loaded modules, timers, queued events and the output buffers.
// Nothing here is visible to a module; modules see only host/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/forms.h"
#include "host/host.h"
#include "server/core/host_core.h"
#include "server/core/line_area.h"

namespace murm::host::detail {

// One field of a form's field specification.
struct FormField {
    std::string name;               // field name as written
    int min = 0;                    // MIN=n (0 when absent)
    int max = 0;                    // MAX=n (0 when absent)
    bool has_min = false;           // MIN was given
    bool has_max = false;           // MAX was given
    bool nospaces = false;          // NOSPACES
    bool multichoice = false;       // MULTICHOICE
    std::vector<std::string> alts;  // ALT=text, in order
};

// The form bound to a line by fsdroom(..., 1); the form runner uses it.
struct FormBinding {
    int screen = -1;                // screen entry of the selected message file
    std::string spec;               // the field specification as given
    std::vector<FormField> fields;  // parsed fields, numbered from 0
    std::string layout;             // the screen's text, taken when it was bound
};

// Where a full-screen form shows one field: row and column from 0, the
// width it may take and the colour sequence in force there.
struct FieldPlace {
    int row = -1;                   // -1: the screen does not show the field
    int col = 0;
    int width = 0;
    std::string sgr;                // last colour sequence before the field
    std::vector<std::string> alt_sgr;  // per alternative: its colour on the screen's palette, or empty
};

// What runs on a line instead of its module: a form or the line editor.
enum run_kind : int {
    RUN_NONE = 0,
    RUN_FORM = 1,    // fsdego until the DONE choice, the escape word or a hang-up
    RUN_EDITOR = 2,  // bgnedt until save, abort or a hang-up
};

// A form or line editor running on a line (forms.cpp, form_runner.cpp,
// text_editor.cpp). While it runs the line's module word is 0.
struct FormRun {
    int kind = RUN_NONE;                  // run_kind
    int16_t module_no = 0;                // the line's module word and sub-state when it started
    int16_t substate = 0;
    fsd_control ctl{};                    // the line's control block (fsdscb while it is current)

    // form
    char* area = nullptr;                 // the module's answer area (fsdapr)
    std::size_t area_size = 0;
    std::vector<std::string> answers;     // current answer of each field
    std::string shown;                    // the screen prepared by fsdbkg
    host_fsd_verify verify = nullptr;
    host_fsd_done done = nullptr;
    std::vector<int> order;               // fields in the order the caller goes through them
    std::size_t pos = 0;                  // the current field's place in `order`
    bool full_screen = false;             // drawn and edited in place (forms_screen.cpp)
    std::vector<FieldPlace> places;       // where each field is on the screen (full screen)
    int screen_rows = 0;                  // rows the screen takes
    std::string edit;                     // the current field's text being edited (full screen)
    std::size_t cursor = 0;               // cursor in `edit`
    int esc = 0;                          // 0; 1 after an ESC; 2 in a CSI sequence; 3 after ESC O

    // line editor
    char* buffer = nullptr;               // the module's text (bgnedt)
    std::size_t buffer_size = 0;
    std::string title;
    int flags = 0;                        // recorded as given
    std::vector<std::string> lines;       // the text being edited
    host_edt_done edt_done = nullptr;
};

// Where a caller's terminal cursor stands within his current row (the
// bytes since the last line break), which wraps onto further screen rows
// at his width. Followed byte by byte at the width each byte was drawn at,
// taking his row to be at the bottom of his screen (as in a chat, where
// everything scrolls): a wrap past the deepest row scrolls the screen.
struct RowCursor {
    int col = 0;           // screen column, 0-based
    int down = 0;          // screen rows below the row's first one
    int deepest = 0;       // the most rows below the first the row has reached
    bool wrap_due = false; // the last column was written: the wrap waits for the next character
    int width = 0;         // width the row is being drawn at (0: not yet known)
    bool resized = false;  // the width changed while the row was drawn
    int esc = 0;           // 0 text, 1 after ESC, 2 in a control sequence
    int param = 0;         // a control sequence's first number, as far as read
    int saved_col = 0, saved_down = 0, saved_deepest = 0;  // the cursor ESC[s / ESC 7 saved

    bool operator==(const RowCursor&) const = default;
};

// What one piece of shared output does to a recipient's row, kept with the
// piece so that recipients in the same state are moved on without
// re-reading it: where its last line break is, whether it rings, and the
// cursor it leaves for the cursor and width it was last read from.
struct RowMemo {
    bool known = false;     // scanned: the two facts below hold
    std::size_t tail = 0;   // bytes from the last line break on (all when none)
    bool breaks = false;    // it holds a line break
    bool bell = false;      // it holds a bell
    bool moved = false;     // in, out and width hold
    int width = 0;
    RowCursor in, out;
};

// One terminal line.
struct Line {
    user urec{};                     // the host's record of the line
    account acc{};                   // account of the caller on it
    std::vector<std::string> keys;   // keys the caller holds
    LineArea area;                   // module area (vdaoff), zeroed at logon

    // input
    std::string inbuf;               // the line being typed
    int maxlen = HOST_INPSIZ - 1;    // btumil
    bool last_in_cr = false;         // a CR ended the last line: its LF is dropped
    host_chi_routine chi = nullptr;  // character interceptor (btuchi)
    int width = 80;                  // btutsw
    int xon = 0, xoff = 0;           // btuxnf, recorded only

    // output
    std::string out;                 // pending bytes: CR LF breaks, stripped for non-ANSI
    std::size_t out_plain = 0;       // bytes at the front of out known to be 7-bit, every CR followed by LF
    std::size_t unsent = 0;          // bytes the front end still holds
    bool out_cut = false;            // an overflow was reported since the buffer drained
    bool last_out_cr = false;        // last byte sent was a CR (its LF is part of it)
    int esc_state = 0;               // colour-sequence stripping: 0 text, 1 after ESC, 2 in CSI

    // the half-typed line (typed_line.cpp)
    bool echoing = false;            // the caller types character by character and sees our echo
    std::string row;                 // bytes sent since the last line break: what his current row shows
    bool row_lost = false;           // the row grew past what is kept: redrawn from the input instead
    std::size_t input_col = 0;       // length of row when the input line began (its prompt)
    bool redraw_due = false;         // other output cleared his row: his typing is still to be redrawn
    std::string saved_row;           // the row as it was when it was cleared
    std::size_t saved_col = 0;       // input_col then
    RowCursor cursor;                // where his cursor stands, counted from the row's start
    std::vector<TraceEntry> trace;   // what the line was sent (when traces are kept)

    // life
    bool bye = false;                // disconnection requested (byenow)
    void (*poll)(void) = nullptr;    // polling routine (begin_polling)
    FormBinding form;                // form bound by fsdroom
    FormRun run;                     // form or line editor running on the line
};

struct Timer {
    int64_t due;               // core clock second at which it fires
    uint64_t seq;              // arming order, for timers due together
    void (*routine)(void);
};

struct QueuedStatus {
    int line;  // line the status is for
    int code;  // status code (HOST_STATUS_CYCLE, ...)
};

struct QueuedLine {
    int line;          // line that completed the input
    std::string text;  // the input line
};

// A loaded module library.
struct LoadedModule {
    std::string name;  // as in _init__<name>
    std::string path;
    void* handle;      // dlopen handle
};

// Gathered output not yet sent to a line: the text and its trace pieces.
struct Gathered {
    std::vector<TraceEntry> pieces;  // one per format call, text as rendered (raw line breaks)
    std::size_t size = 0;            // bytes in all pieces
    bool cut = false;                // overflow already reported
};

struct CoreState {
    bool running = false;
    Settings settings;
    FrontEnd fe;
    std::vector<FileKey> catalogue;   // record files known to the host

    std::vector<Line> lines;          // nterms lines; never resized while running
    std::size_t vda_size = 0;         // largest dclvda declaration

    std::vector<LoadedModule> libraries;
    std::vector<int (*)(void)> global_commands;            // in registration order
    std::map<std::string, const char* (*)(void)> textvars; // upper-case name -> routine
    std::vector<void*> allocations;                        // alczer blocks
    std::deque<std::string> owned_texts;                   // gmdnam results (stable addresses)

    // time
    bool virtual_clock = false;
    int64_t vclock = 0;               // virtual seconds since the epoch
    std::vector<Timer> timers;
    uint64_t timer_seq = 0;

    // events waiting for the current routine to end
    std::deque<QueuedStatus> statuses;
    std::deque<QueuedLine> completed;
    std::deque<int> disconnects;

    int typing_line = -1;             // the line whose typed character is being handled
    int depth = 0;                    // module routines running (0 at top level)
    bool pumping = false;             // pump() is running

    Gathered prf;                     // prfmsg/prf, sent by outprf
    Gathered mlt;                     // prfmlt/pmlt, sent by outmlt

    std::FILE* audit_log = nullptr;   // <data dir>/AUDIT.LOG
    bool in_audit = false;            // an audit entry is being written
    std::deque<std::pair<std::string, std::string>> nested_audit;  // entries made meanwhile, written after it
    std::size_t nested_taken = 0;     // entries queued while the current outer one is written
    std::size_t nested_dropped = 0;   // entries past that bound
    std::set<std::string> text_kinds; // upper-case name endings of text files modules registered (txtreg)
    host_link_routine link_routine = nullptr;  // the module's link routine (link_register)
    LinkOut link_out;                 // where link_say sends (the server's link), empty: no link
    std::set<std::string> reported;   // format faults already audited (at most kMaxReportedFaults)
    bool reported_full = false;       // the cap was reached and said so
};

extern CoreState g;

// --- audit trail (audit.cpp)
// An entry made while another is being written (from the front end's audit
// routine) is written after it; at most kMaxNestedAudit of them per outer
// entry, and one more entry counts those dropped past that.
inline constexpr std::size_t kMaxNestedAudit = 32;
void audit(const std::string& caption, const std::string& detail);
// True the first time a fault's key is seen, so that each fault is audited
// once. At most kMaxReportedFaults keys are kept; past that, one entry says
// that further faults go unreported (their markers still show) until the
// host is started again.
inline constexpr std::size_t kMaxReportedFaults = 1000;
bool first_report(const std::string& key);
void open_audit_log();
void close_audit_log();
// Opens the trail's file afresh (after it was moved away for rotation).
// On failure the open file is kept and the reason returned in *error.
bool reopen_audit_log(std::string* error);

// --- module files (textfile.cpp)
// True for a file of the host's own in the data directory: a record file of
// the catalogue (with its journal companions), the audit trail, the
// credentials, settings, port and lock files. Modules never open these.
bool host_own_file(const std::string& name);
// The name's kind: what follows its last '.', in upper case ("" when none).
std::string file_kind(const std::string& name);
// Opens a module's file by its bare name for reading: the data directory's
// copy (a sysop's) first, then the one shipped in the module directory. A
// name that is a symbolic link is not followed, and only a regular file
// with no other hard links is read, so that no name leads a module to a
// file of the host's or of the system; a refused name is audited under
// `caption` and the next directory tried. The descriptor, its path in
// *path; -1 when no directory has one to read.
int open_module_file(const std::string& name, const char* caption, std::string* path);

// --- lines and module calls (lines.cpp)
inline bool valid_line(int line) { return line >= 0 && static_cast<std::size_t>(line) < g.lines.size(); }
inline bool active_line(int line) {
    return valid_line(line) && g.lines[static_cast<std::size_t>(line)].urec.line_class != 0;
}
void set_current(int line);  // curusr without the range audit
void reset_line(Line& ln);   // free the line (no module routine runs)

// Runs a module routine for `line` (-1: none) with usrnum set, restoring the
// caller's current line afterwards; output the routine left unsent goes to
// the line.
class ModuleCall {
public:
    explicit ModuleCall(int line);
    ~ModuleCall();
    ModuleCall(const ModuleCall&) = delete;
    ModuleCall& operator=(const ModuleCall&) = delete;

private:
    int line_;
    int saved_;
};

// --- output (output.cpp)
// What a piece of output is, for the caller's half-typed line.
enum class OutKind : uint8_t {
    raw,        // echo, chiout/chious, forms: drawn where the cursor is
    formatted,  // prfmsg/prfmlt output: his row is cleared first when he has typed on it
    notice,     // a notice of the host's: his row is cleared first even when he has not
};
// `mlt_piece`: the index of the multi-recipient buffer's piece being sent,
// whose bytes are then made once for all recipients alike; -1 otherwise.
void send_to_line(int line, std::string_view text, TraceEntry* entry, OutKind kind = OutKind::raw,
                  int mlt_piece = -1);  // entry may be null
void flush_prf(int line);

// --- the half-typed line (typed_line.cpp)
// Before formatted output reaches a line whose caller has a half-typed line
// on screen: his row is cleared (ANSI) or left (a line break), and true is
// returned, so that the output starts on that row. Only send_to_line calls
// it: the clear goes into the line's buffer, whose filling the front end
// must be told of.
bool clear_typed_row(int line, Line& ln, bool forced = false);
void redraw_typed_line(Line& ln);              // his prompt and typing again, when due
void track_row(Line& ln, std::string_view bytes);  // bytes just added to the output
// The same for a shared piece's bytes, with the memo kept for that piece.
void track_row(Line& ln, std::string_view bytes, RowMemo& memo);
void note_input_start(Line& ln);               // the input line goes from empty to one character
// Moves the cursor over bytes drawn at `width` columns (a line break is not
// among them). A width other than the one the row was drawn at so far
// keeps the rows counted, holds the cursor inside the new width and marks
// the row as resized.
void advance_cursor(RowCursor& cur, std::string_view bytes, int width);

// --- input path (lineio.cpp)
void feed_char(int line, int ch, bool from_interceptor, bool echo);
void dispatch_line(int line, const std::string& text);
void set_input(const std::string& text);  // fills `input` and parses it

// --- events (core.cpp)
void pump();          // completed lines and disconnections, at top level only
void status_round();  // the statuses queued so far
void finish_event();  // pump, one status round, pump
void hangup_now(int line);

// --- time (timers.cpp)
int64_t now_seconds();
void fire_due_timers();
void polling_cycle();

// --- message files (msgfile.cpp)
void close_all_message_files();
const std::string* find_message(int msgno, int* kind, std::string* file_name);  // selected file

// --- record files (records.cpp)
host_dfafile* open_record_file(const std::string& name, unsigned maxlen);
void close_all_record_files();
void set_record_fault(long nth, bool persistent, bool full_disk = false);
bool store_account_if_missing(const account& acc);  // accbb, outside the module's position
void delete_account_record(const std::string& userid);

// --- forms (forms.cpp, form_runner.cpp, text_editor.cpp)
bool parse_field_spec(const std::string& spec, std::vector<FormField>* fields, std::string* error);
std::size_t form_room(const std::vector<FormField>& fields);
std::size_t field_room(const FormField& f);     // answer room of one field
void write_answers(Line& ln);                   // the answers into the module's area
// A completed input line of a line whose form or editor runs; false when
// none runs (the line goes on to the global commands and the module).
bool run_takes_line(int line, const std::string& text);
// The caller hung up: the running form ends with done(0), the editor with
// its abort flag, before the modules' hang-up routines run.
void end_run_on_hangup(int line);
void form_line(int line, const std::string& text);    // form_runner.cpp
void editor_line(int line, const std::string& text);  // text_editor.cpp
void hand_back(int line);  // after a done routine: a line left in no module goes to the menu
void suspend_module(int line, int kind);  // the line leaves its module for a run of that kind
void editor_prompt(int line);             // asks for the editor's next line
void form_finish(int line, bool save);    // the form is over: its completion routine runs
void form_resized(int line);              // the caller's screen changed size
// The fields in the order the screen shows them, then those it does not show.
std::vector<int> screen_order(const FormBinding& form);

// --- full-screen forms (forms_screen.cpp)
// Lays the form out for the line's caller; false (line by line) when he has
// no ANSI or the form does not fit his screen.
bool screen_layout(Line& ln);
void screen_start(int line);           // draws the form, the cursor in the first field
void screen_redraw(int line);          // draws it again as it stands
void screen_char(int line, int c);     // a typed character
void screen_key(int line, Key key);    // a decoded terminal key

// --- helpers
std::string upper(std::string_view s);
bool plain_file_name(const std::string& name);  // no directories, no "..": safe to join to a dir

}  // namespace murm::host::detail
