// The host killed with SIGKILL at random moments while callers post
// bulletins and set their profile texts: after every restart each write the
// host acknowledged is there, whole, and every record file passes SQLite's
// integrity check. A write sent but not acknowledged may or may not be there.
// MURM_CRASH_CYCLES sets the number of kills (scripts/crash-test.sh runs
// many), MURM_CRASH_SEED the random moments of a failed run.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <algorithm>
#include <random>
#include <thread>

#include "tests/durability/durability.h"

namespace murm::test {
namespace {

constexpr int kDefaultCycles = 3;
constexpr int kWriters = 2;
constexpr int kMaxKillDelayMs = 1500;  // the kill comes within this after the callers are in chat
constexpr int kMaxWritesPerCycle = 5000;  // a bound on each cycle's loop (the kill ends it first)
// Bulletins posted in all: below what one board holds, so that no post is
// refused for want of room; a long run spreads them over its cycles.
constexpr int kPostBudget = 900;

int env_int(const char* name, int fallback) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::atoi(v) : fallback;
}

// The profile text a caller's record must hold: the last one acknowledged,
// or one sent after it that was stored without its acknowledgement arriving.
struct ProfileWrites {
    std::string acked;                 // empty: none acknowledged yet
    std::vector<std::string> unacked;  // sent after it
};

TEST(CrashTest, AcknowledgedWritesSurviveKillsAtRandomMoments) {
    const int cycles = env_int("MURM_CRASH_CYCLES", kDefaultCycles);
    const unsigned seed = static_cast<unsigned>(env_int("MURM_CRASH_SEED", static_cast<int>(std::random_device{}())));
    SCOPED_TRACE("MURM_CRASH_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);

    HostProcess host;
    ASSERT_FALSE(host.dir().empty());
    std::string why;
    ASSERT_TRUE(seed_normal_key(host.dir(), &why)) << why;
    ASSERT_TRUE(host.start()) << "the host did not come up";

    std::vector<Writer> writers;
    for (int i = 0; i < kWriters; ++i) writers.emplace_back("crasher" + std::to_string(i));
    for (auto& w : writers) ASSERT_TRUE(w.sign_up(host.port())) << w.userid() << " could not sign up";

    std::vector<std::string> posted;  // acknowledged bulletins
    std::vector<ProfileWrites> profiles(kWriters);
    const std::string bb = host.dir() + "/MURMBB.DAT";
    const std::string profile_file = host.dir() + "/MURMELAN.DAT";
    int writes_acked = 0, writes_unacked = 0;

    for (int cycle = 0; cycle < cycles; ++cycle) {
        SCOPED_TRACE("cycle " + std::to_string(cycle));
        for (auto& w : writers) ASSERT_TRUE(w.enter_chat(host.port())) << w.userid() << " could not get into chat";

        std::uniform_int_distribution<int> delay(0, kMaxKillDelayMs);
        const int kill_after = delay(rng);
        std::thread killer([&host, kill_after] {
            std::this_thread::sleep_for(std::chrono::milliseconds(kill_after));
            host.stop(SIGKILL);
        });
        bool host_gone = false;
        const int posts_now = static_cast<int>(posted.size()) + writes_unacked;
        const int post_room = std::max(0, (kPostBudget - posts_now) / (cycles - cycle));
        int posts_this_cycle = 0;
        for (int k = 0; k < kMaxWritesPerCycle && !host_gone; ++k) {
            const std::size_t who = static_cast<std::size_t>(k % kWriters);
            Writer& w = writers[who];
            const std::string tag = "c" + std::to_string(cycle) + "w" + std::to_string(who) + "n" + std::to_string(k);
            if (rng() % 3 != 0 && posts_this_cycle < post_room) {
                ++posts_this_cycle;
                const std::string text = "Bulletin " + tag + " says the quick brown fox jumps over the lazy dog";
                const int r = w.say("/bp " + text, {kPosted, "bulletin was not stored", "bulletin could not be stored"});
                ASSERT_LE(r, 0) << "a post was refused: " << text;
                if (r == 0) {
                    posted.push_back(text);
                    ++writes_acked;
                } else {
                    host_gone = true;
                    ++writes_unacked;
                }
            } else {
                const std::string text = "Profile " + tag + " of " + w.userid();
                ProfileWrites& p = profiles[who];
                p.unacked.push_back(text);
                if (w.say("/aut " + text, {kProfileSaved}) == 0) {
                    p.acked = text;
                    p.unacked.clear();
                    ++writes_acked;
                } else {
                    host_gone = true;
                    ++writes_unacked;
                }
            }
        }
        killer.join();
        for (auto& w : writers) w.hang_up();

        ASSERT_TRUE(host.start()) << "the host did not come up after the kill";
        for (const std::string& f : record_files(host.dir())) EXPECT_EQ(integrity(f), "ok") << f;
        for (const std::string& text : posted) EXPECT_TRUE(stored_whole(bb, text)) << "lost: " << text;
        for (ProfileWrites& p : profiles) {
            // The newest text stored wins; one sent after the last
            // acknowledged counts as acknowledged from now on.
            std::string stored = !p.acked.empty() && stored_whole(profile_file, p.acked) ? p.acked : "";
            for (const std::string& t : p.unacked)
                if (stored_whole(profile_file, t)) stored = t;
            if (!p.acked.empty()) {
                EXPECT_FALSE(stored.empty()) << "lost profile text: " << p.acked;
            }
            if (!stored.empty()) p.acked = stored;
            p.unacked.clear();
        }
        if (HasFailure()) break;
    }
    RecordProperty("cycles", cycles);
    RecordProperty("writes_acknowledged", writes_acked);
    std::printf("crash test: %d cycles, %d writes acknowledged, %d cut off by the kill, %zu bulletins checked\n",
                cycles, writes_acked, writes_unacked, posted.size());
}

}  // namespace
}  // namespace murm::test
