// Enforcement of the vehicle policy: the sanctioning step and the rule sets that ask it for warnings and
// kicks, each a part of its own over the shared pieces (the policy of the poll judged, the vehicle-name
// search, the exemption matcher):
//  - the trigger-holder rules (SpecifiedRules), in force with the default options: the vehicle scan over the
//    receive buffer and the commander rule over the line queue;
//  - the ladder (Ladder), in force with any graduated option set: each poll's player list, through a small
//    state per player.
// Which of them acts is chosen when a policy comes into force, not at each input. Every input goes to the
// rule sets in their order; one out of force asks for nothing. Before both, under every policy, the bans
// (BanRules): a banned player's row of a poll is the ban's alone, the other rule sets never see it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>

#include "autokick/BanRules.h"
#include "autokick/Ladder.h"
#include "autokick/RuleSet.h"
#include "autokick/Sanctions.h"
#include "autokick/SpecifiedRules.h"
#include "core/Events.h"
#include "core/Notices.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "rcon/CommandSink.h"
#include "settings/Settings.h"

namespace vk {

class Enforcer {
  public:
    // receive and queue are the controller's line buffers; queueConsumer is the task that feeds the
    // commander rule, which sleeps while the queue is empty. The settings at hand are the policy in force
    // until the next one comes.
    Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
             TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events);
    Enforcer(const Enforcer&) = delete;
    Enforcer& operator=(const Enforcer&) = delete;

    // A policy came into force (the settings loaded or changed): the rule set that acts under it is chosen.
    void OnPolicyInForce();
    // Rehearsal for the whole run, whatever the settings say (the headless tool's --shadow).
    void ForceShadow(bool on);

    // The trigger-holder rules' inputs (see SpecifiedRules).
    void VehicleScan() { specified_.VehicleScan(); }
    bool Settled() const { return specified_.Settled(); }
    void QueueConsumerTick() { specified_.QueueConsumerTick(); }
    void WarnAndKick(std::string playerId) { specified_.WarnAndKick(std::move(playerId)); }

    // A poll's player list, an applied server information and a new connection, to every rule set. nowMs
    // is the task table's clock.
    void OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs);
    void OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs);
    void OnConnectionOpened();

    // The bans in force, checked against every player list before the vehicle rules; the wall clock by which
    // they end (by default the system's).
    BanList& Bans() { return bans_.Bans(); }
    void SetWallClock(std::function<std::int64_t()> unixSeconds) {
        bans_.SetWallClock(std::move(unixSeconds));
    }

    // An operator's own command for one player, through the sanctioning step.
    SendResult ForOperator(const OperatorOrder& order, ev::OperatorAction action) {
        return sanctions_.ForOperator(order, std::move(action));
    }

  private:
    const Settings& settings_;
    bool forcedShadow_ = false;
    Sanctions sanctions_;
    BanRules bans_;
    SpecifiedRules specified_;
    Ladder ladder_;
    // Every rule set, in the order each input reaches them: the bans first.
    std::array<RuleSet*, 3> ruleSets_;
};

}  // namespace vk
