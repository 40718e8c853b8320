// Enforcement of the vehicle policy: the vehicle scan over the receive buffer, the kick action with its
// warning and kick commands, and the commander rule fed line by line from the line queue.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "autokick/ForbiddenTable.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "rcon/CommandSink.h"
#include "rcon/ServerInfo.h"
#include "settings/Settings.h"

namespace vk {

class Enforcer {
  public:
    Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
             TaskTable& tasks, CommandSink& commands);

    // One vehicle search over the receive buffer: every line holding a forbidden vehicle name of the
    // current mode goes to the kick action and leaves the buffer.
    void VehicleScan();
    // One line of the line queue into the commander rule.
    void QueueConsumerTick();
    // The chat warning and, with autokick set, the kick of one player.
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

    const Settings& settings_;
    const ServerInfo& info_;
    LineBuffer& receive_;
    LineBuffer& queue_;
    TaskTable& tasks_;
    CommandSink& commands_;
    TriggerHolder kickRequest_;
    TriggerHolder commanderLine_;
    // A search that found nothing is not repeated while the buffer and the policy stay the same.
    std::optional<std::uint64_t> idleGeneration_;
    Policy idlePolicy_;
};

}  // namespace vk
