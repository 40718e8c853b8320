#include "controller/Reconnection.h"

#include <algorithm>
#include <utility>

namespace vk {

Reconnection::Reconnection(TaskTable& tasks, const bool& autoConnect,
                           std::function<void(const std::string&)> journal, std::function<void()> attempt)
    : tasks_(tasks), autoConnect_(autoConnect), journal_(std::move(journal)), attempt_(std::move(attempt)) {}

void Reconnection::OnStarted() {
    stopped_ = false;
    tasks_.Disable(Task::Reconnect);
}

void Reconnection::OnStopped() {
    stopped_ = true;
    if (tasks_.IsEnabled(Task::Reconnect)) journal_("reconnection cancelled");
    tasks_.Disable(Task::Reconnect);
}

void Reconnection::OnLost() {
    if (!active_ || stopped_ || !autoConnect_ || tasks_.IsEnabled(Task::Reconnect)) return;
    Schedule();
}

void Reconnection::Schedule() {
    journal_("reconnect in " + std::to_string(delayMs_ / 1000) + " s");
    tasks_.SetInterval(Task::Reconnect, delayMs_);
    tasks_.Enable(Task::Reconnect);
    delayMs_ = std::min(delayMs_ * 2, kLongestDelayMs);
}

void Reconnection::Tick() {
    tasks_.Disable(Task::Reconnect);
    if (stopped_) return;
    journal_("reconnecting");
    try {
        attempt_();
    } catch (...) {
        OnLost();
        throw;
    }
}

}  // namespace vk
