// The trigger-holder rules: the vehicle scan hands each buffer line that holds a forbidden name to the kick
// request, the queue consumer hands every received line to the commander rule, and a text that differs from
// the one its holder holds is acted on at once (KickAction, CommanderRule), through the warning and the kick
// of WarnAndKick. They cannot be written as the ladder without changing what the game server gets: they act
// on any received line, never on line 0 of the buffer, on one line per name and tick, and not again on a
// text equal to the one before.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autokick/PollPolicy.h"
#include "autokick/RuleSet.h"
#include "autokick/Sanctions.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "core/TriggerHolder.h"
#include "settings/Settings.h"

namespace vk {

class SpecifiedRules : public RuleSet {
  public:
    // receive and queue are the controller's line buffers; queueConsumer is the task that feeds the
    // commander rule, which sleeps while the queue is empty.
    SpecifiedRules(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
                   TaskHandle queueConsumer, Sanctions& sanctions);

    // Out of force, the scan finds nothing and the commander rule passes every line over; the queue is still
    // consumed and the holders keep the texts handed to them.
    void SetInForce(bool inForce) override;

    // One vehicle search over the receive buffer: every line holding a forbidden vehicle name of the
    // current mode goes to the kick action and leaves the buffer.
    void VehicleScan();
    // True when the latest search found nothing and nothing it depends on has changed since: another
    // search now would find nothing either.
    bool Settled() const;
    // One line of the line queue into the commander rule.
    void QueueConsumerTick();
    // The chat warning and, with autokick set, the kick of one player, with the message as both texts.
    void WarnAndKick(std::string playerId);
    // Whose lines the rules leave alone (a banned player's, by his profile and key hash): the scan passes
    // over them and leaves them in the buffer, the commander rule sends nothing for them.
    void SpareWhen(std::function<bool(std::string_view profile, std::string_view keyHash)> spared) {
        spared_ = std::move(spared);
    }

  private:
    // Which of the wanted vehicle names each line of the receive buffer holds, one mark per line.
    void MarkLines(std::uint32_t wanted);
    void KickAction();
    void CommanderRule();
    // Who is being warned and why: set by the scan and the commander rule from the player's line.
    void NoteOffence(std::string_view name, std::string_view profile, VehicleCategory category,
                     std::string_view vehicle);

    const Settings& settings_;
    const ServerInfo& info_;
    LineBuffer& receive_;
    LineBuffer& queue_;
    TaskHandle queueConsumer_;
    Sanctions& sanctions_;
    bool inForce_ = true;
    std::function<bool(std::string_view, std::string_view)> spared_;
    ev::Offence offence_;
    TriggerHolder kickRequest_;
    TriggerHolder commanderLine_;
    FieldCut commanderCut_;
    // A search that found nothing is not repeated while the buffer and the policy stay the same.
    std::optional<std::uint64_t> idleGeneration_;
    PollPolicy idlePolicy_;
    // The marks of the scan in progress and the buffer generation they describe.
    std::vector<std::uint32_t> lineNames_;
    std::optional<std::uint64_t> marksGeneration_;
};

}  // namespace vk
