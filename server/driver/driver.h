// In-process test driver: runs the host core with a virtual clock and the
// module loaded from the build tree, plays many callers at once and records
// what each line was sent, both as text and as (message number, arguments).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/core/host_core.h"

namespace murm::test {

// Who logs on.
struct Caller {
    std::string userid;
    std::vector<std::string> keys = {"NORMAL"};
    uint16_t user_flags = 0;  // USR_OPERATOR, USR_INVISIBLE, ...
    char sex = 'M';
    uint8_t age = 30;
    bool ansi = true;
    uint8_t width = 80;
};

class Driver {
public:
    // Starts a host on a fresh temporary data directory (removed by the
    // destructor) with `nterms` lines, the virtual clock at a fixed date, and
    // the module loaded unless load_module is false.
    explicit Driver(int nterms = 8, bool load_module = true);
    ~Driver();
    Driver(const Driver&) = delete;
    Driver& operator=(const Driver&) = delete;

    const std::string& data_dir() const;

    // Logs a caller on to the lowest free line; returns the line.
    int logon(const Caller& who);
    // Logs on and selects the module (sub-state 0, input routine with an empty line).
    int enter(const Caller& who);
    void select_module(int line);        // the module under test
    void type(int line, const std::string& text);  // a whole line, Enter appended
    void chars(int line, const std::string& bytes); // raw characters, no Enter
    void key(int line, murm::host::Key k);          // a decoded terminal key (arrows, Shift-Tab, ...)
    void hangup(int line);
    void advance(int64_t seconds);       // virtual time; timers and polling run
    // Stops the host (shutdown routines run) and starts it again on the same data.
    void restart();
    void stop();                         // shutdown without restarting

    // What a line was sent since the last clear.
    std::string text(int line) const;                 // rendered text, "\n" line breaks
    std::string output(int line) const;               // raw bytes sent: CR LF, echo included
    // The host marked all of output(line) plain: 7-bit, every CR followed by LF.
    bool output_plain(int line) const;
    const std::vector<murm::host::TraceEntry>& trace(int line) const;
    bool got(int line, int msgno) const;              // message seen since last clear
    int count(int line, int msgno) const;
    std::vector<int> messages(int line) const;        // message numbers in order
    const murm::host::TraceEntry* last(int line, int msgno) const;
    void clear(int line);
    void clear_all();
    bool connected(int line) const;                   // still on (not disconnected)

    // The audit trail so far (caption, detail).
    const std::vector<std::pair<std::string, std::string>>& audit() const;
    void clear_audit();  // forgets the entries so far (the file keeps them)

    murm::host::Core& core();
    int module_number() const;  // number the module registered with

    // Runs what is pending (injected statuses, polling, disconnections) until
    // the host is idle, taking every line's output as a fast reader would.
    void settle();

    // Each line's output buffer (the host's outbsz, within
    // murm::host::kOutbszMin..kOutbszMax); restarts the host on the same data
    // to take effect.
    void set_output_buffer(int bytes);
    // Makes a line's reader slow: each settle cycle it sends on at most
    // bytes_per_cycle of what it holds, and the host is told how much is
    // still unsent (what btuoba sees). 0 is the default fast reader.
    void set_reader_rate(int line, std::size_t bytes_per_cycle);
    // The most output a slow reader held at once since the last clear.
    std::size_t peak_held(int line) const;

private:
    void take(std::size_t line);

    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace murm::test
