/*
 * Keeps at most one attempt waiting: the task's enabled state marks it, so a loss reported twice
 * schedules once.
 */
#include "controller/Reconnection.h"

#include <algorithm>
#include <utility>

namespace vk {

Reconnection::Reconnection(TaskHandle reconnect, const bool& autoConnect, EventSink& events)
    : reconnect_(reconnect), autoConnect_(autoConnect), events_(events) {}

void Reconnection::OnStarted() {
    stopped_ = false;
    reconnect_.Disable();
}

void Reconnection::OnStopped() {
    stopped_ = true;
    if (reconnect_.IsEnabled()) events_.Raise(ev::ReconnectCancelled{});
    reconnect_.Disable();
}

void Reconnection::OnLost() {
    if (!active_ || stopped_ || !autoConnect_ || reconnect_.IsEnabled()) return;
    Schedule();
}

void Reconnection::Schedule() {
    events_.Raise(ev::ReconnectScheduled{delayMs_ / 1000});
    reconnect_.SetInterval(delayMs_);
    reconnect_.Enable();
    // Successive waits without a login are 10, 20, 40, 80, 160 and then 300 s, as 320 is capped.
    delayMs_ = std::min(delayMs_ * 2, kLongestDelayMs);
}

void Reconnection::Tick() {
    // Must come first: while the task is enabled, OnLost returns early and a failed attempt would
    // schedule no successor.
    reconnect_.Disable();
    if (stopped_) return;
    try {
        events_.Raise(ev::Reconnecting{});
    } catch (...) {
        OnLost();
        throw;
    }
}

}  // namespace vk
