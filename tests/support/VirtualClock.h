// A virtual clock that drives the task table in tests: time moves only when the test advances it, and
// every tick falls exactly on its due time. No test sleeps.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/TaskTable.h"

namespace vk::test {

class VirtualClock : public TimerPort {
  public:
    void SetTickHandler(std::function<void(TaskId)> onTick) override { onTick_ = std::move(onTick); }
    void Start(TaskId task, int intervalMs) override;
    void Stop(TaskId task) override;
    std::int64_t NowMs() const override { return now_; }

    // Moves time forward by ms, delivering every tick that falls due on the way, in time order. May be
    // called from inside a tick (a nested event loop), which delivers further ticks there.
    void Advance(std::int64_t ms);
    std::int64_t Now() const { return now_; }
    template <typename T>
    bool IsRunning(T task) const {
        const auto i = static_cast<std::size_t>(task);
        return i < timers_.size() && timers_[i].running;
    }
    // Ticks delivered per task since the start.
    template <typename T>
    std::int64_t TickCount(T task) const {
        const auto i = static_cast<std::size_t>(task);
        return i < timers_.size() ? timers_[i].ticks : 0;
    }

  private:
    struct Timer {
        bool running = false;
        std::int64_t interval = 0;
        std::int64_t due = 0;
        std::int64_t ticks = 0;
    };
    Timer& TimerOf(TaskId task);
    std::vector<Timer> timers_;
    std::int64_t now_ = 0;
    std::function<void(TaskId)> onTick_;
};

}  // namespace vk::test
