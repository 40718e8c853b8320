// The availability check that precedes every connection: ask the web service whether the game server is
// online, connect once its answer has come, and once more ten seconds after an online reply.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/Events.h"
#include "core/HandlerRunner.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "settings/Settings.h"
#include "web/WebClient.h"

namespace vk {

class AvailabilityCheck {
  public:
    // connectDelay is the one-shot task of the second connect; runAnswer runs the continuation of an
    // answer as a handler of its own.
    AvailabilityCheck(WebClient& web, TaskHandle connectDelay, const Settings& settings,
                      const LanguageTable& texts, Notices& notices, EventSink& events,
                      const std::string& serviceSite, std::function<void()> connect, HandlerRunner runAnswer);

    // Shows the check's status and asks "/ping.php" about the settings' server and port, then returns. The
    // answer continues the check: it is raised as AvailabilityAnswered, the reply is evaluated, then the
    // connection is made; a service that
    // cannot be reached is an error (thrown from the answer's handler) and nothing connects. A check started
    // while another waits for its answer takes its place: the earlier answer is dropped.
    void Run();
    // The check waiting for its answer (or inside the box of an offline reply) will not connect: its answer,
    // whatever it is, changes nothing. The operator's Disconnect does this.
    void Cancel() { waiting_.reset(); }
    bool Waiting() const { return waiting_.has_value(); }
    // The ConnectDelay tick: the second connect, once.
    void ConnectDelayTick();

  private:
    void Continue(std::uint64_t check, const HttpAnswer& answer);
    void EvaluateAvailabilityReply();

    WebClient& web_;
    TaskHandle connectDelay_;
    const Settings& settings_;
    const LanguageTable& texts_;
    Notices& notices_;
    EventSink& events_;
    const std::string& serviceSite_;
    std::function<void()> connect_;
    HandlerRunner runAnswer_;
    TriggerHolder availabilityReply_;
    // The number of the check whose answer is awaited; none while no check waits.
    std::uint64_t checks_ = 0;
    std::optional<std::uint64_t> waiting_;
};

}  // namespace vk
