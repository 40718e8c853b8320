#include "support/VirtualClock.h"

#include <algorithm>

namespace vk::test {

void VirtualClock::Start(Task task, int intervalMs) {
    Timer& t = timers_[static_cast<std::size_t>(task)];
    t.running = true;
    t.interval = std::max(intervalMs, 1);
    t.due = now_ + t.interval;
}

void VirtualClock::Stop(Task task) {
    timers_[static_cast<std::size_t>(task)].running = false;
}

void VirtualClock::Advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    for (;;) {
        std::size_t next = kTaskCount;
        for (std::size_t i = 0; i < kTaskCount; ++i) {
            if (!timers_[i].running || timers_[i].due > target) continue;
            if (next == kTaskCount || timers_[i].due < timers_[next].due) next = i;
        }
        if (next == kTaskCount) break;
        Timer& t = timers_[next];
        now_ = std::max(now_, t.due);
        t.due += t.interval;
        ++t.ticks;
        if (onTick_) onTick_(static_cast<Task>(next));
    }
    now_ = std::max(now_, target);
}

}  // namespace vk::test
