/*
 * Decides when another connection attempt is made: a loss arms the task, its tick makes one
 * attempt, and a stop or a login disarms it.
 */
#include "controller/Reconnection.h"

#include <algorithm>
#include <utility>

namespace vk {

Reconnection::Reconnection(TaskHandle reconnect, const bool& autoConnect, EventSink& events,
                           std::function<void()> attempt)
    : reconnect_(reconnect), autoConnect_(autoConnect), events_(events), attempt_(std::move(attempt)) {}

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
    // Successive waits are 10, 20, 40, 80 and 160 seconds, then 300, since 320 is capped.
    delayMs_ = std::min(delayMs_ * 2, kLongestDelayMs);
}

void Reconnection::Tick() {
    // Disabled first, because OnLost schedules nothing while the task is enabled, and the catch
    // below relies on it.
    reconnect_.Disable();
    if (stopped_) return;
    events_.Raise(ev::Reconnecting{});
    try {
        attempt_();
    } catch (...) {
        OnLost();
        throw;
    }
}

}  // namespace vk
