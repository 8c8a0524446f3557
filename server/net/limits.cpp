// Abuse limits: connections and sign-ups per address, login throttle, output
// backlog.
#include "server/net/limits.h"

#include <algorithm>
#include <cctype>

namespace murm::net {

namespace {
constexpr std::size_t kMaxThrottleEntries = 10000;  // bounded memory under a spray of names

std::string account_key(const std::string& userid) {
    std::string k = "u:" + userid;
    for (auto& c : k) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return k;
}
}  // namespace

AddressLimits::AddressLimits(int limit, const std::vector<std::string>& exempt)
    : limit_(limit), exempt_(exempt.begin(), exempt.end()) {}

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
        auto oldest = std::min_element(made_.begin(), made_.end(), [](auto& a, auto& b) {
            return a.second.back() < b.second.back();
        });
        made_.erase(oldest);
    }
}

LoginThrottle::LoginThrottle(int64_t base_ms, int64_t max_ms, int64_t window_ms)
    : base_ms_(base_ms), max_ms_(max_ms), window_ms_(window_ms) {}

int64_t LoginThrottle::wait_for(const std::string& key, int64_t now_ms) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || now_ms - it->second.last_ms >= window_ms_) return 0;
    return std::max<int64_t>(0, it->second.next_ms - now_ms);
}

int64_t LoginThrottle::wait_ms(const std::string& addr, const std::string& userid,
                               int64_t now_ms) const {
    return std::max(wait_for("a:" + addr, now_ms), wait_for(account_key(userid), now_ms));
}

void LoginThrottle::bump(const std::string& key, int64_t now_ms) {
    Entry& e = entries_[key];
    if (e.failures > 0 && now_ms - e.last_ms >= window_ms_) e.failures = 0;
    ++e.failures;
    e.last_ms = now_ms;
    int64_t delay = base_ms_;
    for (int i = 1; i < e.failures && delay < max_ms_; ++i) delay *= 2;
    e.next_ms = now_ms + std::min(delay, max_ms_);
}

void LoginThrottle::prune(int64_t now_ms) {
    for (auto it = entries_.begin(); it != entries_.end();)
        it = (now_ms - it->second.last_ms >= window_ms_) ? entries_.erase(it) : std::next(it);
    // Still full: drop the entries whose failures are oldest.
    while (entries_.size() >= kMaxThrottleEntries) {
        auto oldest = std::min_element(entries_.begin(), entries_.end(), [](auto& a, auto& b) {
            return a.second.last_ms < b.second.last_ms;
        });
        entries_.erase(oldest);
    }
}

void LoginThrottle::failure(const std::string& addr, const std::string& userid, int64_t now_ms) {
    if (entries_.size() >= kMaxThrottleEntries) prune(now_ms);
    bump("a:" + addr, now_ms);
    bump(account_key(userid), now_ms);
}

void LoginThrottle::success(const std::string& userid) { entries_.erase(account_key(userid)); }

BacklogWatch::BacklogWatch(std::size_t soft, std::size_t hard, int64_t soft_ms)
    : soft_(soft), hard_(hard), soft_ms_(soft_ms) {}

bool BacklogWatch::over(std::size_t unsent, int64_t now_ms) {
    if (unsent > hard_) return true;
    if (unsent <= soft_) {
        over_since_ = -1;
        return false;
    }
    if (over_since_ < 0) over_since_ = now_ms;
    return now_ms - over_since_ >= soft_ms_;
}

}  // namespace murm::net
