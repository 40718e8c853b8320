// A virtual clock that drives the task table in tests: time moves only when the test advances it, and
// every tick falls exactly on its due time. No test sleeps.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "core/TaskTable.h"

namespace vk::test {

class VirtualClock : public TimerPort {
  public:
    void SetTickHandler(std::function<void(Task)> onTick) override { onTick_ = std::move(onTick); }
    void Start(Task task, int intervalMs) override;
    void Stop(Task task) override;

    // Moves time forward by ms, delivering every tick that falls due on the way, in time order. May be
    // called from inside a tick (a nested event loop), which delivers further ticks there.
    void Advance(std::int64_t ms);
    std::int64_t Now() const { return now_; }
    std::int64_t NowMs() const override { return now_; }
    bool IsRunning(Task task) const { return timers_[static_cast<std::size_t>(task)].running; }
    // Ticks delivered per task since the start.
    std::int64_t TickCount(Task task) const { return timers_[static_cast<std::size_t>(task)].ticks; }

  private:
    struct Timer {
        bool running = false;
        std::int64_t interval = 0;
        std::int64_t due = 0;
        std::int64_t ticks = 0;
    };
    std::array<Timer, kTaskCount> timers_{};
    std::int64_t now_ = 0;
    std::function<void(Task)> onTick_;
};

}  // namespace vk::test
