// Abuse limits: connections and sign-ups per address, the pool of
// connections not yet logged on and the penalties of their sources, login
// throttle, output backlog.
#include "server/net/limits.h"

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <cctype>

namespace murm::net {

namespace {
// Shared cap for SignupLimit, which counts addresses, and LoginThrottle, which counts keys: one
// failed login can add three of those.
constexpr std::size_t kMaxThrottleEntries = 10000;  // bounded memory under a spray of names

// User-ids are folded to lower case so that "Bob" and "bob" share one count. The cast to unsigned
// char matters because tolower is undefined for negative values, which a plain char above 127 can
// be.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The "a:", "p:" and "u:" prefixes keep the three kinds of key apart in the single map of
// LoginThrottle; without them a user-id spelled like an address would share that address's entry.
std::string address_key(const std::string& addr) { return "a:" + addr; }
// Addresses hold no blank, so the first one ends the address.
std::string pair_key(const std::string& addr, const std::string& userid) {
    return "p:" + addr + " " + lower(userid);
}
std::string account_key(const std::string& userid) { return "u:" + lower(userid); }

// A table still full after its stale entries went: the entries whose time
// is at or below the given fraction of the table (by `time_of`) go at once,
// so that a spray of new keys costs one pass per many of them. Returns how
// many went.
template <class Map, class TimeOf>
std::size_t drop_earliest(Map& table, std::size_t fraction_denominator, TimeOf time_of) {
    // The table must not be empty and the denominator must be above 1, or the cut would point past
    // the last time. Both callers run this only on a table at its cap.
    std::vector<int64_t> times;
    times.reserve(table.size());
    for (const auto& [key, e] : table) times.push_back(time_of(e));
    auto cut_at = times.begin() + static_cast<std::ptrdiff_t>(times.size() / fraction_denominator);
    // A partial sort is enough, since only the value at the cut position matters. With 8 distinct
    // times and a denominator of 4 the cut is index 2, the third smallest, so three entries go.
    std::nth_element(times.begin(), cut_at, times.end());
    const int64_t cut = *cut_at;
    std::size_t dropped = 0;
    for (auto it = table.begin(); it != table.end();) {
        // Entries tied with the cut go too, so at least one entry leaves and, when all times are
        // equal, the whole table does.
        if (time_of(it->second) <= cut) {
            ++dropped;
            it = table.erase(it);
        } else {
            ++it;
        }
    }
    return dropped;
}
}  // namespace

AddressLimits::AddressLimits(int limit, const std::vector<std::string>& exempt)
    : limit_(limit), exempt_(exempt.begin(), exempt.end()) {}

// Looks up the live count and raises it in one step, so each true result needs one matching
// release. Exempt addresses pass the limit but are still counted, which keeps count() right for
// them.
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
    // The entry goes with its last connection, so the map holds only addresses that have
    // connections open.
    if (--it->second <= 0) open_.erase(it);
}

int AddressLimits::count(const std::string& addr) const {
    auto it = open_.find(addr);
    return it == open_.end() ? 0 : it->second;
}

SignupLimit::SignupLimit(int limit, int64_t window_ms, const std::vector<std::string>& exempt)
    : limit_(limit), window_ms_(window_ms), exempt_(exempt.begin(), exempt.end()) {}

// Only asks; the account is counted by made() once it exists. Times are appended in clock order,
// so trimming from the front until one is inside the window leaves just those that count. With a
// window of 1000, a time of 500 is dropped at 1500 but still counts at 1499.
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
    // Only an address not yet in the table can make it grow, so a known one never triggers the
    // sweep.
    if (made_.size() >= kMaxThrottleEntries && !made_.count(addr)) forget_old(now_ms);
    made_[addr].push_back(now_ms);
}

void SignupLimit::forget_old(int64_t now_ms) {
    // An address is judged by its newest account: once that has left the window, all its earlier
    // ones have too. This pass also removes empty lists, which the back() calls below rely on.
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

std::string source_key(const std::string& addr, int v4_bits, int v6_bits) {
    boost::system::error_code ec;
    // The error_code overload reports text that is no address through ec instead of throwing, and
    // such text is returned unchanged as its own key.
    const auto a = boost::asio::ip::make_address(addr, ec);
    if (ec) return addr;
    if (a.is_v4()) {
        const int bits = std::clamp(v4_bits, 0, 32);
        const uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
        const boost::asio::ip::address_v4 net(a.to_v4().to_uint() & mask);
        return net.to_string() + "/" + std::to_string(bits);
    }
    const int bits = std::clamp(v6_bits, 0, 128);
    auto bytes = a.to_v6().to_bytes();
    for (int i = 0; i < 16; ++i) {
        // The number of leading bits this byte keeps. With 60 bits, bytes 0 to 6 keep 8, byte 7
        // keeps 60 - 56 = 4 and the rest keep 0. Shifting 0xff00 right by 4 gives 0x0ff0, whose
        // low byte 0xf0 is the mask.
        const int keep = std::clamp(bits - i * 8, 0, 8);
        bytes[static_cast<std::size_t>(i)] &= static_cast<unsigned char>(0xff00 >> keep);
    }
    return boost::asio::ip::address_v6(bytes).to_string() + "/" + std::to_string(bits);
}

SourcePenalties::SourcePenalties(int64_t min_ms, int64_t max_ms, std::size_t max_sources)
    : min_ms_(min_ms), max_ms_(max_ms), max_sources_(std::max<std::size_t>(max_sources, 1)) {}

// Asking also tidies up: an expired entry is erased here. A refused source stays refused until its
// penalty has run out completely, not merely until it falls back to min_ms.
bool SourcePenalties::refused(const std::string& source, int64_t now_ms) {
    auto it = sources_.find(source);
    if (it == sources_.end()) return false;
    if (now_ms >= it->second.until_ms) {
        sources_.erase(it);
        return false;
    }
    return it->second.refusing;
}

// Returns true only on the change to refusing, so the caller learns of it once per spell. With
// min_ms 15000 and max_ms 60000, three penalties of 10000 at the same moment leave 10000, 20000
// and 30000 and return false, true and false.
bool SourcePenalties::add(const std::string& source, int64_t penalty_ms, int64_t now_ms) {
    if (penalty_ms <= 0) return false;
    auto it = sources_.find(source);
    if (it == sources_.end()) {
        // Room is made before the insert, so the table never exceeds max_sources_.
        if (sources_.size() >= max_sources_) make_room(now_ms);
        it = sources_.emplace(source, Entry{}).first;
    }
    Entry& e = it->second;
    if (e.until_ms <= now_ms) e = Entry{now_ms, false};  // run out: it starts afresh
    // New time is added to what is left, not counted from now, so repeated events build up. The
    // cap is measured from now, so no source has more than max_ms_ ahead of it.
    e.until_ms = std::min(e.until_ms + penalty_ms, now_ms + max_ms_);
    if (e.refusing || e.until_ms - now_ms <= min_ms_) return false;
    e.refusing = true;
    return true;
}

int64_t SourcePenalties::remaining_ms(const std::string& source, int64_t now_ms) const {
    auto it = sources_.find(source);
    return it == sources_.end() ? 0 : std::max<int64_t>(0, it->second.until_ms - now_ms);
}

void SourcePenalties::make_room(int64_t now_ms) {
    // Expired entries go first and are not counted in forgotten_, since forgetting them changes no
    // decision.
    for (auto it = sources_.begin(); it != sources_.end();)
        it = it->second.until_ms <= now_ms ? sources_.erase(it) : std::next(it);
    if (sources_.size() < max_sources_) return;
    // Still full: the quarter whose penalties run out first go.
    forgotten_ += drop_earliest(sources_, 4, [](const Entry& e) { return e.until_ms; });
}

AdmissionPool::AdmissionPool(int max, int per_address, int wait_max, int64_t silent_grace_ms, int64_t stall_ms,
                             int64_t idle_ms, const std::vector<std::string>& exempt)
    : max_(max),
      wait_max_(wait_max),
      silent_grace_ms_(silent_grace_ms),
      stall_ms_(stall_ms),
      idle_ms_(idle_ms),
      per_address_(per_address, exempt) {}

// Scans placed connections only and returns 0 when none may go, so 0 must not be used as a
// connection id. The silent grace runs from the connect time, the stall from the last progress;
// typing and later stages never qualify.
uint64_t AdmissionPool::victim(int64_t now_ms) const {
    uint64_t best = 0;
    const Entry* b = nullptr;
    for (const auto& [id, e] : entries_) {
        if (!e.placed) continue;
        const bool silent = e.progress == Progress::silent && now_ms - e.since_ms >= silent_grace_ms_;
        const bool stalled = e.progress == Progress::handshake && now_ms - e.last_ms >= stall_ms_;
        if (!silent && !stalled) continue;
        // Least progress first, then the longest without any.
        if (!b || e.progress < b->progress || (e.progress == b->progress && e.last_ms < b->last_ms)) {
            best = id;
            b = &e;
        }
    }
    return best;
}

// Looser than victim() in one way: a typing connection idle for stall_ms_ may go as well. A
// handshake one is measured against idle_ms_ instead. The ranking is the same, so a silent one
// past its grace goes before either.
uint64_t AdmissionPool::victim_for_typist(int64_t now_ms) const {
    uint64_t best = 0;
    const Entry* b = nullptr;
    for (const auto& [id, e] : entries_) {
        if (!e.placed) continue;
        const int64_t idle = now_ms - e.last_ms;
        bool may_go = false;
        switch (e.progress) {
        case Progress::silent: may_go = now_ms - e.since_ms >= silent_grace_ms_; break;
        case Progress::handshake: may_go = idle >= idle_ms_; break;
        // One who typed and stopped long ago goes for one who types now.
        case Progress::typing: may_go = idle >= stall_ms_; break;
        default: break;  // at a password or being checked: never
        }
        if (!may_go) continue;
        if (!b || e.progress < b->progress || (e.progress == b->progress && e.last_ms < b->last_ms)) {
            best = id;
            b = &e;
        }
    }
    return best;
}

void AdmissionPool::put_out(uint64_t id, Verdict& v) {
    v.evicted.push_back(id);
    // The address is copied because erasing the entry destroys the string that the per-address
    // release still needs.
    const std::string addr = entries_.at(id).addr;
    entries_.erase(id);
    --placed_;
    per_address_.release(addr);
}

// Three ranks, each in queue order: progress within stall_ms_, any progress, then the front of the
// queue. With A silent, B stalled after its handshake and C typing now, the picks in turn are C, B
// and A.
uint64_t AdmissionPool::next_waiting(int64_t now_ms) const {
    uint64_t any_progress = 0;
    for (const uint64_t id : queue_) {
        const Entry& e = entries_.at(id);
        if (e.progress == Progress::silent) continue;
        if (now_ms - e.last_ms < stall_ms_) return id;  // a connection that stalled waits behind
        if (any_progress == 0) any_progress = id;
    }
    if (any_progress != 0) return any_progress;
    return queue_.empty() ? 0 : queue_.front();
}

void AdmissionPool::place(uint64_t id) {
    Entry& e = entries_.at(id);
    if (!e.placed) {
        // A newcomer given a place straight from admit() was never queued, so not finding the id
        // here is normal. Setting the flag and raising placed_ together keeps the count equal to
        // the number of placed entries.
        auto it = std::find(queue_.begin(), queue_.end(), id);
        if (it != queue_.end()) queue_.erase(it);
        e.placed = true;
        ++placed_;
    }
}

void AdmissionPool::drop_waiting(uint64_t id) {
    auto it = entries_.find(id);
    // Placed connections are left alone, since removing one must also lower placed_. Past this
    // check the id has to be in queue_, because its position is erased without a further test.
    if (it == entries_.end() || it->second.placed) return;
    per_address_.release(it->second.addr);
    entries_.erase(it);
    queue_.erase(std::find(queue_.begin(), queue_.end(), id));
}

// Tries in order: a free place, a place taken from a victim, a spot in the queue, a spot freed by
// dropping a waiting connection, and last a refusal. The caller must act on the evicted and
// promoted lists whatever kind says, as a newcomer who ends up waiting may still have caused both.
AdmissionPool::Verdict AdmissionPool::admit(uint64_t id, const std::string& addr, int64_t now_ms) {
    Verdict v;
    if (entries_.count(id)) {
        v.kind = Kind::admitted;
        return v;
    }
    // The count taken here covers waiting connections as well as placed ones, so it has to be
    // given back on each path by which an entry leaves the pool, including the refusal below.
    if (!per_address_.admit(addr)) {
        v.kind = Kind::address_full;
        return v;
    }
    // The entry starts unplaced and outside the queue. The steps below either place it, queue it
    // or erase it again.
    entries_[id] = Entry{addr, Progress::silent, now_ms, now_ms, false};
    // A free place alone is not enough: while others wait, a newcomer must not walk past them.
    if (placed_ < max_ && queue_.empty()) {
        place(id);
        v.kind = Kind::admitted;
        return v;
    }
    if (const uint64_t out = victim(now_ms); out != 0) {
        // The place goes to a waiting connection that is making progress
        // before the newcomer, who has shown none yet; one that has stalled
        // while it waits does not take it from him.
        v.evicted.push_back(out);
        const std::string out_addr = entries_.at(out).addr;
        entries_.erase(out);
        --placed_;
        per_address_.release(out_addr);
        // Chosen after the victim has gone, so a freed place is there to fill. If the best waiting
        // connection is silent or stalled, no other one has recent progress either, and the
        // newcomer gets the place.
        const uint64_t next = next_waiting(now_ms);
        if (next != 0 && entries_.at(next).progress > Progress::silent &&
            now_ms - entries_.at(next).last_ms < stall_ms_) {
            place(next);
            v.promoted.push_back(next);
        } else {
            place(id);
            v.kind = Kind::admitted;
            return v;
        }
    }
    if (static_cast<int>(queue_.size()) >= wait_max_) {
        // The longest-silent waiting connection makes room; one that has
        // typed is never dropped for a newcomer.
        uint64_t drop = 0;
        // The queue is walked from the front and the first silent one past its grace is taken.
        for (const uint64_t w : queue_) {
            const Entry& e = entries_.at(w);
            if (e.progress == Progress::silent && now_ms - e.since_ms >= silent_grace_ms_) {
                drop = w;
                break;
            }
        }
        // Else the one that stalled longest before typing, past `idle_ms`:
        // a caller who waits is asked for his user-id and keeps his turn
        // by typing it.
        int64_t oldest = now_ms - idle_ms_ + 1;
        for (std::size_t i = 0; drop == 0 && i < queue_.size(); ++i) {
            const Entry& e = entries_.at(queue_[i]);
            if (e.progress == Progress::handshake && e.last_ms < oldest) oldest = e.last_ms;
        }
        if (drop == 0 && oldest <= now_ms - idle_ms_)
            for (const uint64_t w : queue_)
                if (entries_.at(w).progress == Progress::handshake && entries_.at(w).last_ms == oldest) {
                    drop = w;
                    break;
                }
        if (drop == 0) {
            // A refused newcomer leaves no trace: both its entry and its per-address count are
            // undone.
            entries_.erase(id);
            per_address_.release(addr);
            v.kind = Kind::full;
            return v;
        }
        drop_waiting(drop);
        // Connections dropped from the queue are reported in the same list as those that lost a
        // place, so the caller closes both alike.
        v.evicted.push_back(drop);
    }
    // Read before the push, so it counts only those in front of the newcomer: 0 for the first to
    // wait.
    v.ahead = static_cast<int>(queue_.size());
    queue_.push_back(id);
    v.kind = Kind::waiting;
    return v;
}

AdmissionPool::Verdict AdmissionPool::rebalance(int64_t now_ms) {
    Verdict v;
    // No newcomer is judged here; only the three lists carry a result.
    v.kind = Kind::admitted;
    // Typists first: each takes a place that may go for him, in queue order.
    for (;;) {
        uint64_t next = 0;
        for (const uint64_t id : queue_) {
            const Entry& e = entries_.at(id);
            // A typist at the password stage qualifies too, as the stages are ordered. The limit
            // is idle_ms_, so a short pause between keys does not cost the turn.
            if (e.progress >= Progress::typing && now_ms - e.last_ms < idle_ms_) {
                next = id;
                break;
            }
        }
        if (next == 0) break;
        const uint64_t out = victim_for_typist(now_ms);
        if (out == 0) break;
        Entry& e = entries_.at(out);
        if (e.progress == Progress::silent) {
            put_out(out, v);
        } else {
            // Not put out: a caller who reads slowly waits and types in turn.
            e.placed = false;
            --placed_;
            // The demoted connection keeps its entry, stage, times and per-address count; only its
            // place is lost. At the front it is met first among connections of equal standing.
            queue_.push_front(out);
            v.demoted.push_back(out);
        }
        place(next);
        v.promoted.push_back(next);
    }
    for (;;) {
        const uint64_t next = next_waiting(now_ms);
        if (next == 0) break;
        const Entry& w = entries_.at(next);
        // next_waiting() prefers recent progress, so if its pick is silent or stalled, nobody in
        // the queue has earned a place and the loop can end.
        if (w.progress == Progress::silent || now_ms - w.last_ms >= stall_ms_) break;
        const uint64_t out = victim(now_ms);
        if (out == 0) break;
        v.evicted.push_back(out);
        const std::string out_addr = entries_.at(out).addr;
        entries_.erase(out);
        --placed_;
        per_address_.release(out_addr);
        place(next);
        v.promoted.push_back(next);
    }
    return v;
}

// The time is renewed even when p is no higher than the stage reached, so each call restarts the
// stall and idle clocks. Unknown ids are ignored.
void AdmissionPool::progress(uint64_t id, Progress p, int64_t now_ms) {
    auto it = entries_.find(id);
    if (it == entries_.end()) return;
    if (p > it->second.progress) it->second.progress = p;
    it->second.last_ms = now_ms;
}

// Serves placed and waiting connections alike, and an unknown id does nothing. A waiting one frees
// no place, so nobody is promoted for it.
std::vector<uint64_t> AdmissionPool::release(uint64_t id, int64_t now_ms) {
    std::vector<uint64_t> promoted;
    auto it = entries_.find(id);
    if (it == entries_.end()) return promoted;
    if (!it->second.placed) {
        drop_waiting(id);
        return promoted;
    }
    // Must come before the erase, because the address passed in lives inside the entry.
    per_address_.release(it->second.addr);
    entries_.erase(it);
    --placed_;
    // The queue is not empty here, so next_waiting() returns a real id; even a silent connection
    // gets a place when nobody better waits.
    while (placed_ < max_ && !queue_.empty()) {
        const uint64_t next = next_waiting(now_ms);
        place(next);
        promoted.push_back(next);
    }
    return promoted;
}

bool AdmissionPool::waiting(uint64_t id) const {
    auto it = entries_.find(id);
    return it != entries_.end() && !it->second.placed;
}

int AdmissionPool::ahead(uint64_t id) const {
    if (!waiting(id)) return -1;
    return static_cast<int>(std::find(queue_.begin(), queue_.end(), id) - queue_.begin());
}

// An unknown id reads as silent, the same as a connection that has sent nothing; holds() tells the
// two apart.
Progress AdmissionPool::progress_of(uint64_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? Progress::silent : it->second.progress;
}

int64_t AdmissionPool::last_progress_ms(uint64_t id) const {
    auto it = entries_.find(id);
    return it == entries_.end() ? -1 : it->second.last_ms;
}

LoginThrottle::LoginThrottle(int64_t base_ms, int64_t max_ms, int64_t window_ms, int account_ceiling)
    : base_ms_(base_ms), max_ms_(max_ms), window_ms_(window_ms), account_ceiling_(account_ceiling) {}

// Expired entries are treated as absent but left in the map, which lets wait_ms() stay const;
// bump() and prune() deal with them later.
const LoginThrottle::Entry* LoginThrottle::fresh(const std::string& key, int64_t now_ms) const {
    auto it = entries_.find(key);
    if (it == entries_.end() || it->second.failures <= 0 || now_ms - it->second.last_ms >= window_ms_)
        return nullptr;
    return &it->second;
}

int64_t LoginThrottle::delay(int failures) const {
    int64_t d = base_ms_;
    // Doubling stops once max_ms_ is reached, so a large failure count cannot overflow. With base
    // 1000 and max 60000, 3 failures give 4000, and 7 reach 64000, which is cut to 60000.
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
        // The later of the two times wins, so the account's delay can lengthen the wait of the
        // address but never shorten it.
        if (u && u->failures >= account_ceiling_) until = std::max(until, u->next_ms);
    }
    return std::max<int64_t>(0, until - now_ms);
}

// Creates the entry if needed and restarts the count when the previous failure is a full window
// old. The returned reference stays valid while other keys are added, as std::map does not move
// its elements.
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
    // Three is the most keys one failure can add, so the table stays within its cap after the
    // caller's three bumps.
    if (entries_.size() + 3 <= kMaxThrottleEntries) return;
    // Still full: the older half goes.
    drop_earliest(entries_, 2, [](const Entry& e) { return e.last_ms; });
}

void LoginThrottle::failure(const std::string& addr, const std::string& userid, int64_t now_ms) {
    // Pruning has to come before the bumps, since it could erase entries whose references are in
    // use below.
    if (entries_.size() + 3 > kMaxThrottleEntries) prune(now_ms);
    Entry& a = bump(address_key(addr), now_ms);
    a.next_ms = now_ms + delay(a.failures);
    bump(pair_key(addr, userid), now_ms);
    Entry& u = bump(account_key(userid), now_ms);
    // The delay starts at the ceiling, not at the first failure: with a ceiling of 10, the tenth
    // failure gives delay(1), the base, and the twelfth gives delay(3), four times the base.
    u.next_ms = u.failures >= account_ceiling_ && account_ceiling_ > 0
                    ? now_ms + delay(u.failures - account_ceiling_ + 1)
                    : 0;
}

void LoginThrottle::success(const std::string& addr, const std::string& userid, int64_t now_ms) {
    auto p = entries_.find(pair_key(addr, userid));
    if (p == entries_.end()) return;
    // The pair entry tells how many of the address's failures were for this account. If 2 of 5
    // were, 3 remain and the next attempt waits four times the base from the last failure. An
    // expired pair forgives nothing.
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

// Has to be called repeatedly, as the soft limit works by elapsed time between calls. Falling to
// the soft cap or below resets the clock, so separate short bursts do not add up; exactly the hard
// cap is not yet over it.
bool BacklogWatch::over(std::size_t unsent, int64_t now_ms) {
    if (unsent > hard_) return true;
    if (unsent <= soft_) {
        over_since_ = -1;
        return false;
    }
    if (over_since_ < 0) over_since_ = now_ms;
    return now_ms - over_since_ >= soft_ms_;
}

std::string throttle_notice(int64_t wait_ms) {
    if (wait_ms <= 0) return "";
    // Rounds up, so a wait is never announced shorter than it is: 1 and 1000 give 1 second, 1001
    // gives 2.
    const int64_t seconds = (wait_ms + 999) / 1000;
    return "\r\nAfter the failed logins from your address, checking takes " + std::to_string(seconds) +
           (seconds == 1 ? " second" : " seconds") + ".";
}

}  // namespace murm::net
