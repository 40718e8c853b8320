/*
 * Simulates time with timers indexed by task id; advancing replays the due ticks, earliest first.
 */
#include "support/VirtualClock.h"

#include <algorithm>

namespace vk::test {

VirtualClock::Timer& VirtualClock::TimerOf(TaskId task) {
    if (timers_.size() <= task) timers_.resize(task + 1);
    return timers_[task];
}

void VirtualClock::Start(TaskId task, int intervalMs) {
    Timer& t = TimerOf(task);
    t.running = true;
    // With an interval of zero, due would never move on and Advance would loop for ever.
    t.interval = std::max(intervalMs, 1);
    t.due = now_ + t.interval;
}

void VirtualClock::Stop(TaskId task) {
    TimerOf(task).running = false;
}

void VirtualClock::Advance(std::int64_t ms) {
    const std::int64_t target = now_ + ms;
    for (;;) {
        std::size_t next = timers_.size();
        for (std::size_t i = 0; i < timers_.size(); ++i) {
            if (!timers_[i].running || timers_[i].due > target) continue;
            if (next == timers_.size() || timers_[i].due < timers_[next].due) next = i;
        }
        if (next == timers_.size()) break;
        Timer& t = timers_[next];
        now_ = std::max(now_, t.due);
        // t is updated before the handler runs, because the handler may restart the task or grow
        // timers_, leaving t dangling.
        t.due += t.interval;
        ++t.ticks;
        if (onTick_) onTick_(next);
    }
    // A nested Advance may already have gone past target.
    now_ = std::max(now_, target);
}

}  // namespace vk::test
