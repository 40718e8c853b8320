// Enforcement of the vehicle policy: the vehicle scan over the receive buffer, the kick action with its
// warning and kick commands, and the commander rule fed line by line from the line queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autokick/ForbiddenTable.h"
#include "core/Events.h"
#include "core/Notices.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "rcon/CommandSink.h"
#include "rcon/ServerInfo.h"
#include "settings/Settings.h"

namespace vk {

class Enforcer {
  public:
    // receive and queue are the controller's line buffers; queueConsumer is the task that feeds the
    // commander rule, which sleeps while the queue is empty.
    Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
             TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events);

    // One vehicle search over the receive buffer: every line holding a forbidden vehicle name of the
    // current mode goes to the kick action and leaves the buffer.
    void VehicleScan();
    // True when the latest search found nothing and nothing it depends on has changed since: another
    // search now would find nothing either.
    bool Settled() const;
    // One line of the line queue into the commander rule.
    void QueueConsumerTick();
    // The chat warning and, with autokick set, the kick of one player. A message too long for one command
    // line goes out shortened; the operator is told once per message text.
    void WarnAndKick(std::string playerId);

  private:
    // The inputs a search depends on besides the buffer: the mode in force and its forbidden categories.
    struct Policy {
        std::optional<GameMode> mode;
        std::uint32_t forbidden = 0;
        bool operator==(const Policy&) const = default;
    };
    Policy CurrentPolicy() const;
    void KickAction();
    void CommanderRule();

    // Who is being warned and why: set by the scan and the commander rule from the player's line.
    void NoteOffence(const std::vector<std::string>& fields, VehicleCategory category,
                     std::string_view vehicle);

    const Settings& settings_;
    const ServerInfo& info_;
    LineBuffer& receive_;
    LineBuffer& queue_;
    TaskHandle queueConsumer_;
    CommandSink& commands_;
    Notices& notices_;
    EventSink& events_;
    ev::Offence offence_;
    // The message text whose shortening has been reported.
    std::optional<std::string> reportedShortening_;
    TriggerHolder kickRequest_;
    TriggerHolder commanderLine_;
    // A search that found nothing is not repeated while the buffer and the policy stay the same.
    std::optional<std::uint64_t> idleGeneration_;
    Policy idlePolicy_;
};

}  // namespace vk
