/*
 * Keeps virtual time for timers and one-shot actions, which share now_. RunUntil picks the
 * earliest due entry, moves now_ to it and runs it, so callbacks may start timers or queue actions
 * that the next pass sees.
 */
#include "replay/ReplayClock.h"

#include <limits>

namespace vk {

void ReplayClock::Start(TaskId task, int intervalMs) {
    if (task >= timers_.size()) timers_.resize(task + 1);
    Timer& t = timers_[task];
    t.running = true;
    // An interval of 0 would leave due at now_ after each tick, and RunUntil would never get past
    // it.
    t.interval = intervalMs > 0 ? intervalMs : 1;
    t.due = now_ + t.interval;
}

void ReplayClock::Stop(TaskId task) {
    if (task < timers_.size()) timers_[task].running = false;
}

void ReplayClock::At(std::int64_t at, std::function<void()> action) {
    actions_.emplace(at < now_ ? now_ : at, std::move(action));
}

void ReplayClock::RunUntil(std::int64_t end) {
    for (;;) {
        std::int64_t nextTick = std::numeric_limits<std::int64_t>::max();
        TaskId task = 0;
        for (TaskId i = 0; i < timers_.size(); ++i) {
            if (timers_[i].running && timers_[i].due < nextTick) {
                nextTick = timers_[i].due;
                task = i;
            }
        }
        const bool action = !actions_.empty() && actions_.begin()->first <= nextTick;
        const std::int64_t next = action ? actions_.begin()->first : nextTick;
        if (next > end) break;
        now_ = next;
        if (action) {
            auto run = std::move(actions_.begin()->second);
            actions_.erase(actions_.begin());
            run();
        } else {
            // Set before the handler runs, so a Stop or Start made inside it has the last word.
            timers_[task].due = now_ + timers_[task].interval;
            if (onTick_) onTick_(task);
        }
    }
    if (now_ < end) now_ = end;
}

}  // namespace vk
