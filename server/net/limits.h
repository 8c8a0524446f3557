// Abuse limits of the host server, kept apart from the I/O so that they can
// be tested with a made-up clock: connections and sign-ups per address, the
// pool of connections that have not logged on yet and the penalties of
// sources that misuse it, the delays after failed logins, and the watch on
// callers who stop reading their output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace murm::net {

// Connections per remote address, with addresses exempt from the limit.
class AddressLimits {
public:
    AddressLimits(int limit, const std::vector<std::string>& exempt);
    bool admit(const std::string& addr);    // counts the connection when admitted
    void release(const std::string& addr);  // a counted connection ended
    int count(const std::string& addr) const;

private:
    int limit_;                            // 0: unlimited
    std::set<std::string> exempt_;
    std::map<std::string, int> open_;      // address -> connections now
};

// New accounts made from one address: at most `limit` within the window
// (0: unlimited), addresses exempt as from the connection limit.
class SignupLimit {
public:
    SignupLimit(int limit, int64_t window_ms, const std::vector<std::string>& exempt);
    // True when the address may make another account now.
    bool allowed(const std::string& addr, int64_t now_ms);
    void made(const std::string& addr, int64_t now_ms);  // an account was made from it

private:
    void forget_old(int64_t now_ms);

    int limit_;
    int64_t window_ms_;
    std::set<std::string> exempt_;
    std::map<std::string, std::deque<int64_t>> made_;  // address -> times of its accounts in the window
};

// The source a connection is held to account by: its IPv4 /v4_bits or IPv6
// /v6_bits network ("192.0.2.0/24", "2001:db8:1:2::/64"), so that a caller
// who holds a block of addresses counts as one. Text that is no address is
// its own source.
std::string source_key(const std::string& addr, int v4_bits, int v6_bits);

// Penalties of sources whose connections misbehave (time out at the login,
// are evicted from the pool for lack of progress, fail passwords). Each
// event adds its seconds to the source's penalty, which runs down with the
// clock, at most `max_ms` ahead; once it has grown past `min_ms` the source's
// new connections are refused until it has run out. At most `max_sources`
// sources are remembered; beyond that the one whose penalty runs out first
// is forgotten (counted by forgotten()).
class SourcePenalties {
public:
    SourcePenalties(int64_t min_ms, int64_t max_ms, std::size_t max_sources);
    // True when the source's new connections are refused now.
    bool refused(const std::string& source, int64_t now_ms);
    // Adds to the source's penalty; true when this is what makes it refused.
    bool add(const std::string& source, int64_t penalty_ms, int64_t now_ms);
    // Milliseconds left of the source's penalty, 0 when none.
    int64_t remaining_ms(const std::string& source, int64_t now_ms) const;
    std::size_t size() const { return sources_.size(); }
    uint64_t forgotten() const { return forgotten_; }

private:
    struct Entry {
        int64_t until_ms = 0;   // the penalty runs out then
        bool refusing = false;  // grew past min_ms and has not run out since
    };
    void make_room(int64_t now_ms);

    int64_t min_ms_, max_ms_;
    std::size_t max_sources_;
    uint64_t forgotten_ = 0;
    std::map<std::string, Entry> sources_;
};

// How far a connection not yet logged on has got; higher is further.
enum class Progress {
    silent,     // nothing received since it connected
    handshake,  // protocol bytes (telnet options, SSH key exchange, the WebSocket upgrade), no typing
    typing,     // typing at the login or sign-up dialog
    password,   // at a password prompt or in the sign-up, or offered one through the transport
    checking,   // a password is being checked or hashed
};

// The connections that have not logged on yet, whatever transport they came
// by: at most `max` hold a place at the login dialog, `per_address` of them
// from one address (0: unlimited; exempt addresses have no per-address cap).
// When all places are taken, a new connection takes the place of one that
// shows least progress: one silent for `silent_grace_ms` since it connected
// goes first (the one silent longest), then one stalled before typing (no
// progress for `stall_ms`); a connection that is typing is never put out for
// a new one. When none can be put out, the new connection waits in order
// (at most `wait_max` of them) and is given a place as one frees, in order,
// first those that have shown progress within `stall_ms`, then those that
// have shown any, then silent ones; a place a newcomer frees goes to a
// waiting connection only if it has shown progress within `stall_ms`. A full
// queue makes room by dropping its longest-silent connection, else the one
// that has shown no progress for longest, past `idle_ms`, before typing;
// never one that has typed.
// A waiting connection that is typing (within `idle_ms`) is more than a
// newcomer: it takes at once the place of a placed one silent past the
// grace (put out), else of one that has never typed and has shown no
// progress for `idle_ms`, or that typed and has shown none for `stall_ms`;
// those two go back to the front of the queue, where they may type in turn,
// rather than out. One at a password or being checked keeps its place.
class AdmissionPool {
public:
    enum class Kind { admitted, waiting, address_full, full };
    struct Verdict {
        Kind kind = Kind::full;
        std::vector<uint64_t> evicted;   // connections put out for this one (to be closed)
        std::vector<uint64_t> promoted;  // waiting connections given a place
        std::vector<uint64_t> demoted;   // placed connections sent back to the queue
        int ahead = 0;                   // waiting: connections before it in the queue
    };
    AdmissionPool(int max, int per_address, int wait_max, int64_t silent_grace_ms, int64_t stall_ms,
                  int64_t idle_ms, const std::vector<std::string>& exempt);

    Verdict admit(uint64_t id, const std::string& addr, int64_t now_ms);
    // Waiting connections that are typing take the places of placed ones
    // that may be put out for them, then those that have shown progress
    // within `stall_ms` the places of ones that may go for a newcomer; run
    // now and then, and when a waiting connection types, so that the queue
    // moves without newcomers.
    Verdict rebalance(int64_t now_ms);
    // The connection got as far as `p` (never lowered); its last progress is now.
    void progress(uint64_t id, Progress p, int64_t now_ms);
    // The connection logged on or ended; waiting ones given its place are returned.
    std::vector<uint64_t> release(uint64_t id, int64_t now_ms);

    bool holds(uint64_t id) const { return entries_.count(id) > 0; }
    bool waiting(uint64_t id) const;
    int ahead(uint64_t id) const;  // connections queued before it; -1 when it is not waiting
    int size() const { return placed_; }
    int queued() const { return static_cast<int>(queue_.size()); }
    int count(const std::string& addr) const { return per_address_.count(addr); }
    Progress progress_of(uint64_t id) const;
    int64_t last_progress_ms(uint64_t id) const;  // -1 when not held

private:
    struct Entry {
        std::string addr;
        Progress progress = Progress::silent;
        int64_t since_ms = 0;  // connected
        int64_t last_ms = 0;   // last progress
        bool placed = false;   // holds a place (else waits in the queue)
    };
    // The placed connection to put out for a new one; 0 when none may go.
    uint64_t victim(int64_t now_ms) const;
    // The placed connection to put out for a waiting one who is typing; 0
    // when none may go.
    uint64_t victim_for_typist(int64_t now_ms) const;
    void put_out(uint64_t id, Verdict& v);      // a placed connection leaves for another
    void place(uint64_t id);
    uint64_t next_waiting(int64_t now_ms) const;  // the waiting one to place next; 0 when none
    void drop_waiting(uint64_t id);

    int max_, wait_max_;
    int64_t silent_grace_ms_, stall_ms_, idle_ms_;
    int placed_ = 0;
    AddressLimits per_address_;                // connections placed, per address
    std::map<uint64_t, Entry> entries_;       // placed and waiting
    std::deque<uint64_t> queue_;              // waiting, in order of arrival
};

// Failed logins slow down further attempts. Failures are counted per
// address, per address and account, and per account, each forgotten a
// window after its last failure. After f failures from an address, its
// next attempt (for any account) waits base * 2^(f-1) milliseconds, at most
// max. An account's own count slows attempts only from `account_ceiling`
// failures on, which only a spray from many addresses reaches, and then
// only attempts from addresses that have failures of their own: a right
// password from an address with none is never kept waiting by anybody
// else's failures. A login forgives the address its failures for that
// account.
class LoginThrottle {
public:
    // account_ceiling 0: an account's failures never slow it.
    LoginThrottle(int64_t base_ms, int64_t max_ms, int64_t window_ms, int account_ceiling);
    // Milliseconds until an attempt for this address and account may be checked.
    int64_t wait_ms(const std::string& addr, const std::string& userid, int64_t now_ms) const;
    void failure(const std::string& addr, const std::string& userid, int64_t now_ms);
    void success(const std::string& addr, const std::string& userid, int64_t now_ms);

private:
    struct Entry {
        int failures = 0;           // within the window
        int64_t last_ms = 0;        // time of the last failure
        int64_t next_ms = 0;        // no attempt is checked before this
    };
    const Entry* fresh(const std::string& key, int64_t now_ms) const;  // null when none or forgotten
    Entry& bump(const std::string& key, int64_t now_ms);
    int64_t delay(int failures) const;  // base * 2^(failures-1), at most max
    void prune(int64_t now_ms);

    int64_t base_ms_, max_ms_, window_ms_;
    int account_ceiling_;
    // "a:<address>", "p:<address> <user-id>" and "u:<user-id>", user-ids in lower case
    std::map<std::string, Entry> entries_;
};

// Decides when a caller who does not read his output is cut off: at once
// over the hard cap, or after staying over the soft cap for a while.
class BacklogWatch {
public:
    BacklogWatch(std::size_t soft, std::size_t hard, int64_t soft_ms);
    // True when the connection must be closed.
    bool over(std::size_t unsent, int64_t now_ms);

private:
    std::size_t soft_, hard_;
    int64_t soft_ms_;
    int64_t over_since_ = -1;  // when the backlog went over the soft cap; -1 not over
};

// What a caller is told while his password check waits out the throttle's
// delay (rounded up to seconds), so a long wait does not look like a host
// that hangs; empty when there is no wait.
std::string throttle_notice(int64_t wait_ms);

}  // namespace murm::net
