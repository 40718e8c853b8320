/*
 * Runs a task's timer only while the task is enabled and not dormant. Enable, Disable and
 * SetDormant change one flag and leave it to Sync to start or stop the timer; the port's ticks
 * come back through Tick, which runs the body.
 */
#include "core/TaskTable.h"

#include <utility>

namespace vk {

TaskTable::TaskTable(TimerPort& timers) : timers_(timers) {
    // The handler keeps a pointer to this table, so the port must not deliver ticks after the
    // table is gone.
    timers_.SetTickHandler([this](TaskId task) { Tick(task); });
}

TaskId TaskTable::Declare(TaskSpec spec) {
    State s;
    s.spec = std::move(spec);
    state_.push_back(std::move(s));
    return state_.size() - 1;
}

void TaskTable::SetBody(TaskId task, std::function<void()> body) {
    state_.at(task).body = std::move(body);
}

void TaskTable::Start() {
    for (TaskId task = 0; task < state_.size(); ++task) {
        if (state_[task].spec.startsEnabled) Enable(task);
    }
}

void TaskTable::Enable(TaskId task) {
    State& s = state_.at(task);
    if (s.enabled) return;
    s.enabled = true;
    Sync(task);
}

void TaskTable::Disable(TaskId task) {
    State& s = state_.at(task);
    if (!s.enabled) return;
    s.enabled = false;
    Sync(task);
}

void TaskTable::SetDormant(TaskId task, bool dormant) {
    State& s = state_.at(task);
    if (s.dormant == dormant) return;
    s.dormant = dormant;
    Sync(task, !dormant);
}

int TaskTable::IntervalOf(TaskId task) const {
    const State& s = state_.at(task);
    return s.intervalMs > 0 ? s.intervalMs : s.spec.intervalMs;
}

void TaskTable::Sync(TaskId task, bool waking) {
    State& s = state_.at(task);
    const bool shouldRun = s.enabled && !s.dormant;
    if (shouldRun == s.running) return;
    s.running = shouldRun;
    s.woken = false;
    if (shouldRun) {
        constexpr int kWakeMs = 0;
        // Only a real wait is shortened: a 5000 ms task that wakes starts at 0 ms, and its first
        // tick starts it again at 5000.
        s.woken = waking && IntervalOf(task) > kWakeMs;
        timers_.Start(task, s.woken ? kWakeMs : IntervalOf(task));
    } else {
        timers_.Stop(task);
    }
}

void TaskTable::Tick(TaskId task) {
    if (task >= state_.size()) return;
    State& s = state_[task];
    // A tick that was already on its way when the task stopped is not delivered.
    if (!s.running) return;
    // The normal period is restored before the body runs, so a body that disables its own task or
    // makes it dormant has the last word.
    if (s.woken) {
        s.woken = false;
        timers_.Start(task, IntervalOf(task));
    }
    if (s.body) s.body();
}

}  // namespace vk
