// Abuse limits of the host server, kept apart from the I/O so that they can
// be tested with a made-up clock: connections and sign-ups per address, the
// pool of connections that have not logged on yet, the delays after failed
// logins, and the watch on callers who stop reading their output.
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

// Connections that have not logged on yet (at the login or sign-up dialog),
// whatever transport they came by: at most `max` in all and `per_address`
// from one address (0: unlimited; exempt addresses have no per-address cap).
// From `start` connections on, a new one is refused at random, the chance
// growing from `rate` percent at `start` to 100 percent at `max`, so that a
// flood is thinned before the pool is full.
class UnauthPool {
public:
    enum class Verdict { admitted, address_full, full, early };
    UnauthPool(int max, int per_address, int start, int rate, const std::vector<std::string>& exempt);
    // Counts the connection when admitted. `roll` is a uniformly random
    // number in [0, 100) that decides an early refusal.
    Verdict admit(const std::string& addr, double roll);
    void release(const std::string& addr);  // an admitted connection logged on or ended
    int size() const { return size_; }
    int count(const std::string& addr) const { return per_address_.count(addr); }
    // Percent chance of refusing a new connection while `n` are in the pool.
    double refusal_percent(int n) const;

private:
    int max_, start_, rate_;
    int size_ = 0;
    AddressLimits per_address_;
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
