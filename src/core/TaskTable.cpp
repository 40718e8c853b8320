#include "core/TaskTable.h"

namespace vk {

const std::array<TaskSpec, kTaskCount>& TaskSpecs() {
    static const std::array<TaskSpec, kTaskCount> specs{{
        {Task::SeedWatch, "SeedWatch", 1000, false},
        {Task::ReplyWatch, "ReplyWatch", 1000, false},
        {Task::Poller, "Poller", 2000, false},
        {Task::VehicleScan, "VehicleScan", 5, false},
        {Task::Announcer, "Announcer", 120000, true},
        {Task::StatsNotifyDelay, "StatsNotifyDelay", 60000, false},
        {Task::ConnectDelay, "ConnectDelay", 10000, false},
        {Task::QueueConsumer, "QueueConsumer", 1, true},
        {Task::AdvertRefresh, "AdvertRefresh", 3600000, true},
        {Task::WatchRemoteListener, "WatchRemoteListener", 1000, true},
        {Task::Reconnect, "Reconnect", 10000, false},
    }};
    return specs;
}

const TaskSpec& SpecOf(Task task) {
    return TaskSpecs()[static_cast<std::size_t>(task)];
}

TaskTable::TaskTable(TimerPort& timers) : timers_(timers) {
    timers_.SetTickHandler([this](Task task) { Tick(task); });
}

void TaskTable::SetBody(Task task, std::function<void()> body) {
    state_[Index(task)].body = std::move(body);
}

void TaskTable::Start() {
    for (const TaskSpec& spec : TaskSpecs()) {
        if (spec.startsEnabled) Enable(spec.task);
    }
}

void TaskTable::Enable(Task task) {
    State& s = state_[Index(task)];
    if (s.enabled) return;
    s.enabled = true;
    Sync(task);
}

void TaskTable::Disable(Task task) {
    State& s = state_[Index(task)];
    if (!s.enabled) return;
    s.enabled = false;
    Sync(task);
}

void TaskTable::SetDormant(Task task, bool dormant) {
    State& s = state_[Index(task)];
    if (s.dormant == dormant) return;
    s.dormant = dormant;
    Sync(task, !dormant);
}

int TaskTable::IntervalOf(Task task) const {
    const State& s = state_[Index(task)];
    return s.intervalMs > 0 ? s.intervalMs : SpecOf(task).intervalMs;
}

void TaskTable::Sync(Task task, bool waking) {
    State& s = state_[Index(task)];
    const bool shouldRun = s.enabled && !s.dormant;
    if (shouldRun == s.running) return;
    s.running = shouldRun;
    s.woken = false;
    if (shouldRun) {
        constexpr int kWakeMs = 1;
        s.woken = waking && IntervalOf(task) > kWakeMs;
        timers_.Start(task, s.woken ? kWakeMs : IntervalOf(task));
    } else {
        timers_.Stop(task);
    }
}

void TaskTable::Tick(Task task) {
    State& s = state_[Index(task)];
    // A tick that was already on its way when the task stopped is not delivered.
    if (!s.running) return;
    if (s.woken) {
        s.woken = false;
        timers_.Start(task, IntervalOf(task));
    }
    if (s.body) s.body();
}

}  // namespace vk
