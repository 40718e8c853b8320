// The replay's clock: a TimerPort on virtual time that jumps from one due tick or scheduled action to the
// next, so a half-hour session runs as fast as the tool's own work allows. Ticks and actions due at the
// same millisecond run in the order they were scheduled, actions first.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "core/TaskTable.h"

namespace vk {

class ReplayClock : public TimerPort {
  public:
    void SetTickHandler(std::function<void(TaskId)> onTick) override { onTick_ = std::move(onTick); }
    void Start(TaskId task, int intervalMs) override;
    void Stop(TaskId task) override;
    std::int64_t NowMs() const override { return now_; }

    // Runs action at the virtual time at (not earlier than now).
    void At(std::int64_t at, std::function<void()> action);
    // Delivers every tick and action due up to and including end, in time order; time stops at end.
    void RunUntil(std::int64_t end);

  private:
    struct Timer {
        bool running = false;
        std::int64_t interval = 0;
        std::int64_t due = 0;
    };
    std::vector<Timer> timers_;
    std::multimap<std::int64_t, std::function<void()>> actions_;
    std::int64_t now_ = 0;
    std::function<void(TaskId)> onTick_;
};

}  // namespace vk
