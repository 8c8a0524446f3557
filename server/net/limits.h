// Abuse limits of the host server, kept apart from the I/O so that they can
// be tested with a made-up clock: connections and sign-ups per address, the
// delays after failed logins (per address and per account), and the watch on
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

// Failed logins slow down further attempts: after f failures within the
// window, the next attempt for that address or that account waits
// base * 2^(f-1) milliseconds, at most max.
class LoginThrottle {
public:
    LoginThrottle(int64_t base_ms, int64_t max_ms, int64_t window_ms);
    // Milliseconds until an attempt for this address and account may be checked.
    int64_t wait_ms(const std::string& addr, const std::string& userid, int64_t now_ms) const;
    void failure(const std::string& addr, const std::string& userid, int64_t now_ms);
    void success(const std::string& userid);  // forgets the account's failures

private:
    struct Entry {
        int failures = 0;           // within the window
        int64_t last_ms = 0;        // time of the last failure
        int64_t next_ms = 0;        // no attempt is checked before this
    };
    void bump(const std::string& key, int64_t now_ms);
    void prune(int64_t now_ms);
    int64_t wait_for(const std::string& key, int64_t now_ms) const;

    int64_t base_ms_, max_ms_, window_ms_;
    std::map<std::string, Entry> entries_;  // "a:<address>" and "u:<user-id, lower case>"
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

}  // namespace murm::net
