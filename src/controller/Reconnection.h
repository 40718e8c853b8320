// The unattended tool's way back to its game server: when the connection is lost without the operator
// asking (the server closed or reset it, it could not be opened, the availability check failed) and the
// settings ask for an automatic connection, it starts over with the availability check after a back-off
// of 10 s that doubles up to 5 minutes and falls back to 10 s after a successful login. The operator's
// Disconnect (or a remote stop) ends it until the next start.
#pragma once

#include <string>

#include "core/Events.h"
#include "core/TaskTable.h"

namespace vk {

class Reconnection {
  public:
    static constexpr int kFirstDelayMs = 10000;
    static constexpr int kLongestDelayMs = 300000;

    // reconnect is the task of the next attempt; autoConnect is the live `auto` setting; every scheduled,
    // started or cancelled attempt is an event. An attempt is the event Reconnecting: where it is routed,
    // the availability check starts.
    Reconnection(TaskHandle reconnect, const bool& autoConnect, EventSink& events);

    // Off unless the front end runs unattended.
    void SetActive(bool active) { active_ = active; }

    void OnStarted();
    void OnStopped();
    // Logged in (by whatever connect): the connection is back, and an attempt still waiting has nothing
    // left to do.
    void OnLoggedIn() {
        delayMs_ = kFirstDelayMs;
        reconnect_.Disable();
    }
    // The connection (or the attempt at one) is lost.
    void OnLost();
    // The Reconnect task's body: one attempt; a failing one schedules the next before the error goes on.
    void Tick();

    int NextDelayMs() const { return delayMs_; }

  private:
    void Schedule();

    TaskHandle reconnect_;
    const bool& autoConnect_;
    EventSink& events_;
    bool active_ = false;
    bool stopped_ = false;
    int delayMs_ = kFirstDelayMs;
};

}  // namespace vk
