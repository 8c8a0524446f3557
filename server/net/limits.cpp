// Abuse limits: connections and sign-ups per address, the pool of
// connections not yet logged on, login throttle, output backlog.
#include "server/net/limits.h"

#include <algorithm>
#include <cctype>

namespace murm::net {

namespace {
// Counts connections, sign-ups and failed logins per address or account, and tells whether the
// next one may go ahead or when a caller's unsent output has grown too large. Nothing here does
// I/O or reads a clock: the time comes in as milliseconds, and outdated entries are dropped or
// passed over when a call meets them, not by a timer. For connections, asking and counting are one
// step, admit, to be matched by one release; accounts and failed logins are reported separately
// once they have happened. This cap bounds the maps of SignupLimit and LoginThrottle.
constexpr std::size_t kMaxThrottleEntries = 10000;  // bounded memory under a spray of names

std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string address_key(const std::string& addr) { return "a:" + addr; }
// Addresses hold no blank, so the first one ends the address.
std::string pair_key(const std::string& addr, const std::string& userid) {
    return "p:" + addr + " " + lower(userid);
}
std::string account_key(const std::string& userid) { return "u:" + lower(userid); }
}  // namespace

AddressLimits::AddressLimits(int limit, const std::vector<std::string>& exempt)
    : limit_(limit), exempt_(exempt.begin(), exempt.end()) {}

// Exempt addresses are counted as well, so release and count work the same for them; they only
// skip the comparison with the limit.
bool AddressLimits::admit(const std::string& addr) {
    int& n = open_[addr];
    if (limit_ > 0 && n >= limit_ && !exempt_.count(addr)) {
        if (n == 0) open_.erase(addr);
        return false;
    }
    ++n;
    return true;
}

void AddressLimits::release(const std::string& addr) {
    auto it = open_.find(addr);
    if (it == open_.end()) return;
    // An address leaves the map with its last connection, so the map grows only with addresses
    // that are connected now.
    if (--it->second <= 0) open_.erase(it);
}

int AddressLimits::count(const std::string& addr) const {
    auto it = open_.find(addr);
    return it == open_.end() ? 0 : it->second;
}

SignupLimit::SignupLimit(int limit, int64_t window_ms, const std::vector<std::string>& exempt)
    : limit_(limit), window_ms_(window_ms), exempt_(exempt.begin(), exempt.end()) {}

bool SignupLimit::allowed(const std::string& addr, int64_t now_ms) {
    if (limit_ <= 0 || exempt_.count(addr)) return true;
    auto it = made_.find(addr);
    if (it == made_.end()) return true;
    // made appends in time order, so the oldest time is in front and dropping stops at the first
    // one still inside the window.
    auto& times = it->second;
    while (!times.empty() && now_ms - times.front() >= window_ms_) times.pop_front();
    if (times.empty()) {
        made_.erase(it);
        return true;
    }
    return static_cast<int>(times.size()) < limit_;
}

void SignupLimit::made(const std::string& addr, int64_t now_ms) {
    if (limit_ <= 0 || exempt_.count(addr)) return;
    if (made_.size() >= kMaxThrottleEntries && !made_.count(addr)) forget_old(now_ms);
    made_[addr].push_back(now_ms);
}

void SignupLimit::forget_old(int64_t now_ms) {
    for (auto it = made_.begin(); it != made_.end();)
        it = (it->second.empty() || now_ms - it->second.back() >= window_ms_) ? made_.erase(it) : std::next(it);
    // Still full: the address whose last account is oldest is forgotten.
    while (made_.size() >= kMaxThrottleEntries) {
        // back() needs a time in each deque; the pass above has removed the addresses with none.
        auto oldest = std::min_element(made_.begin(), made_.end(), [](auto& a, auto& b) {
            return a.second.back() < b.second.back();
        });
        made_.erase(oldest);
    }
}

UnauthPool::UnauthPool(int max, int per_address, int start, int rate,
                       const std::vector<std::string>& exempt)
    : max_(max), start_(start), rate_(rate), per_address_(per_address, exempt) {}

double UnauthPool::refusal_percent(int n) const {
    if (n >= max_) return 100.0;
    if (start_ >= max_ || n < start_) return 0.0;
    // A straight line from rate_ at start_ to 100 at max_: with start 50, rate 30 and max 100, 75
    // connections give 30 + 70 * 25 / 50 = 65 percent. The checks above keep the divisor positive.
    return rate_ + (100.0 - rate_) * (n - start_) / (max_ - start_);
}

// The per-address count comes last because it changes state: a connection refused as full or early
// must not leave its address counted, as no release follows a refusal.
UnauthPool::Verdict UnauthPool::admit(const std::string& addr, double roll) {
    if (size_ >= max_) return Verdict::full;
    if (roll < refusal_percent(size_)) return Verdict::early;
    if (!per_address_.admit(addr)) return Verdict::address_full;
    ++size_;
    return Verdict::admitted;
}

void UnauthPool::release(const std::string& addr) {
    if (size_ > 0) --size_;
    per_address_.release(addr);
}

LoginThrottle::LoginThrottle(int64_t base_ms, int64_t max_ms, int64_t window_ms, int account_ceiling)
    : base_ms_(base_ms), max_ms_(max_ms), window_ms_(window_ms), account_ceiling_(account_ceiling) {}

// Being const, it leaves an outdated entry in place and reports it as absent; bump restarts such
// an entry and prune removes it.
const LoginThrottle::Entry* LoginThrottle::fresh(const std::string& key, int64_t now_ms) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.failures <= 0 || now_ms - it->second.last_ms >= window_ms_)
        return nullptr;
    return &it->second;
}

int64_t LoginThrottle::delay(int failures) const {
    int64_t d = base_ms_;
    // With base 1000 and max 60000, the third failure gives 4000 and the seventh 64000, cut to
    // 60000. Stopping at the maximum also keeps a large failure count from doubling d into
    // overflow.
    for (int i = 1; i < failures && d < max_ms_; ++i) d *= 2;
    return std::min(d, max_ms_);
}

int64_t LoginThrottle::wait_ms(const std::string& addr, const std::string& userid,
                               int64_t now_ms) const {
    const Entry* a = fresh(address_key(addr), now_ms);
    if (!a) return 0;  // an address without failures is never kept waiting
    int64_t until = a->next_ms;
    if (account_ceiling_ > 0) {
        const Entry* u = fresh(account_key(userid), now_ms);
        // The later of the two times wins, so the delays of address and account overlap and are
        // not added up.
        if (u && u->failures >= account_ceiling_) until = std::max(until, u->next_ms);
    }
    return std::max<int64_t>(0, until - now_ms);
}

LoginThrottle::Entry& LoginThrottle::bump(const std::string& key, int64_t now_ms) {
    Entry& e = entries_[key];
    if (e.failures > 0 && now_ms - e.last_ms >= window_ms_) e.failures = 0;
    ++e.failures;
    e.last_ms = now_ms;
    return e;
}

void LoginThrottle::prune(int64_t now_ms) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = (now_ms - it->second.last_ms >= window_ms_) ? entries_.erase(it) : std::next(it);
    // One failure can add three entries (address, pair, account), so 9997 entries still have room
    // and 9998 do not.
    if (entries_.size() + 3 <= kMaxThrottleEntries) return;
    // Still full: the older half goes at once, so that a spray of names
    // costs one pass per many failures, not one per failure.
    std::vector<int64_t> times;
    times.reserve(entries_.size());
    for (const auto& [key, e] : entries_) times.push_back(e.last_ms);
    auto mid = times.begin() + static_cast<std::ptrdiff_t>(times.size() / 2);
    std::nth_element(times.begin(), mid, times.end());
    // The middle time is the cut, and entries equal to it go too: of the times 10, 20, 30 and 40
    // the cut is 30 and only 40 stays.
    const int64_t cut = *mid;
    for (auto it = entries_.begin(); it != entries_.end();)
        it = it->second.last_ms <= cut ? entries_.erase(it) : std::next(it);
}

void LoginThrottle::failure(const std::string& addr, const std::string& userid, int64_t now_ms) {
    // Pruning comes before the bumps, because erasing an entry would invalidate the references
    // they return; adding to a std::map does not.
    if (entries_.size() + 3 > kMaxThrottleEntries) prune(now_ms);
    Entry& a = bump(address_key(addr), now_ms);
    a.next_ms = now_ms + delay(a.failures);
    bump(pair_key(addr, userid), now_ms);
    Entry& u = bump(account_key(userid), now_ms);
    // The account's delay starts at the base when the ceiling is reached: with a ceiling of 20,
    // the 20th failure gives delay(1) and the 22nd delay(3).
    u.next_ms = u.failures >= account_ceiling_ && account_ceiling_ > 0
                    ? now_ms + delay(u.failures - account_ceiling_ + 1)
                    : 0;
}

void LoginThrottle::success(const std::string& addr, const std::string& userid, int64_t now_ms) {
    auto p = entries_.find(pair_key(addr, userid));
    if (p == entries_.end()) return;
    // An address with 5 failures, 2 of them for this account, keeps 3 after the login. The
    // account's own count is not touched, so a login does not lift the delay built up by others.
    const int forgiven = now_ms - p->second.last_ms < window_ms_ ? p->second.failures : 0;
    entries_.erase(p);
    auto a = entries_.find(address_key(addr));
    if (a == entries_.end()) return;
    Entry& e = a->second;
    e.failures -= forgiven;
    if (e.failures <= 0) {
        entries_.erase(a);
        return;
    }
    // What is left of the address's failures sets its delay from its last one.
    e.next_ms = e.last_ms + delay(e.failures);
}

BacklogWatch::BacklogWatch(std::size_t soft, std::size_t hard, int64_t soft_ms)
    : soft_(soft), hard_(hard), soft_ms_(soft_ms) {}

bool BacklogWatch::over(std::size_t unsent, int64_t now_ms) {
    if (unsent > hard_) return true;
    if (unsent <= soft_) {
        over_since_ = -1;
        return false;
    }
    // The first call over the soft cap starts the clock and later ones leave it running; one call
    // at or under the cap resets it, so only an unbroken stretch counts.
    if (over_since_ < 0) over_since_ = now_ms;
    return now_ms - over_since_ >= soft_ms_;
}

std::string throttle_notice(int64_t wait_ms) {
    if (wait_ms <= 0) return "";
    // Rounds up: 1 and 1000 ms both give 1 second, 1001 ms gives 2.
    const int64_t seconds = (wait_ms + 999) / 1000;
    return "\r\nAfter the failed logins from your address, checking takes " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") + ".";
}

}  // namespace murm::net
