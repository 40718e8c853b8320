// The availability check that precedes every connection: ask the web service whether the game server is
// online, connect at once, and once more ten seconds after an online reply.
#pragma once

#include <functional>
#include <string>

#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "settings/Settings.h"
#include "web/WebClient.h"

namespace vk {

class AvailabilityCheck {
  public:
    // connectDelay is the one-shot task of the second connect.
    AvailabilityCheck(WebClient& web, TaskHandle connectDelay, const Settings& settings,
                      const LanguageTable& texts, Notices& notices, const std::string& serviceSite,
                      std::function<void()> connect);

    // Asks "/ping.php" about the settings' server and port (the event loop turns while it waits), evaluates
    // the reply, then connects.
    void Run();
    // The ConnectDelay tick: the second connect, once.
    void ConnectDelayTick();

  private:
    void EvaluateAvailabilityReply();

    WebClient& web_;
    TaskHandle connectDelay_;
    const Settings& settings_;
    const LanguageTable& texts_;
    Notices& notices_;
    const std::string& serviceSite_;
    std::function<void()> connect_;
    TriggerHolder availabilityReply_;
};

}  // namespace vk
