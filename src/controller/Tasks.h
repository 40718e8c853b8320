// The tool's timed tasks, declared by the controller in this order (so each one's id is its number here),
// with their names, intervals in milliseconds and start states.
#pragma once

#include <array>

#include "core/TaskTable.h"

namespace vk {

enum class Task : TaskId {
    SeedWatch,
    ReplyWatch,
    Poller,
    VehicleScan,
    Announcer,
    StatsNotifyDelay,
    ConnectDelay,
    QueueConsumer,
    AdvertRefresh,
    WatchRemoteListener,
    // Beyond the ten tasks of the windows: the unattended tool's next connection attempt after a loss.
    Reconnect,
};

struct TaskDeclaration {
    Task task;
    const char* name;
    int intervalMs;
    bool startsEnabled;
};

inline constexpr std::array<TaskDeclaration, 11> kTaskDeclarations{{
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

constexpr TaskId IdOf(Task task) {
    return static_cast<TaskId>(task);
}

}  // namespace vk
