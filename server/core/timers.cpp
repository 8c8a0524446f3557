// Time: the core clock (real or virtual), one-shot timers and polling.
#include <algorithm>
#include <ctime>

#include "server/core/state.h"

namespace murm::host::detail {

int64_t now_seconds() { return g.virtual_clock ? g.vclock : static_cast<int64_t>(std::time(nullptr)); }

// Fires the timers due now, in due order and then arming order. Timers armed
// while they run wait for the next call (they are at least a second away).
void fire_due_timers() {
    const int64_t t = now_seconds();
    std::vector<Timer> due;
    auto split = std::stable_partition(g.timers.begin(), g.timers.end(), [t](const Timer& x) { return x.due > t; });
    due.assign(split, g.timers.end());
    g.timers.erase(split, g.timers.end());
    std::sort(due.begin(), due.end(),
              [](const Timer& a, const Timer& b) { return a.due != b.due ? a.due < b.due : a.seq < b.seq; });
    for (const Timer& x : due) {
        {
            ModuleCall call(-1);
            x.routine();
        }
        pump();
    }
}

void polling_cycle() {
    for (std::size_t i = 0; i < g.lines.size(); ++i) {
        void (*routine)(void) = g.lines[i].poll;
        if (routine == nullptr || g.lines[i].urec.line_class == 0) continue;
        {
            ModuleCall call(static_cast<int>(i));
            routine();
        }
        pump();
    }
}

}  // namespace murm::host::detail

using namespace murm::host::detail;

extern "C" {

void rtkick(int seconds, void (*routine)(void)) {
    if (routine == nullptr) return;
    // At least one second: a timer that re-arms itself can never run twice
    // in the same second.
    int64_t delay = seconds < 1 ? 1 : seconds;
    g.timers.push_back({now_seconds() + delay, g.timer_seq++, routine});
}

void begin_polling(int line, void (*routine)(void)) {
    if (!active_line(line)) {
        audit("Host: polling", "begin_polling(" + std::to_string(line) + "): no caller on that line");
        return;
    }
    g.lines[static_cast<std::size_t>(line)].poll = routine;
}

void stop_polling(int line) {
    if (valid_line(line)) g.lines[static_cast<std::size_t>(line)].poll = nullptr;
}

}  // extern "C"
