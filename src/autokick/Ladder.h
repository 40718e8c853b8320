// The graduated rules: exemptions, strikes, a warning ladder, round grace, a player gate and rehearsal, over
// each poll's player list through a small state per player. In force whenever any graduated option is away
// from its default (or rehearsal is forced for the run).
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "autokick/PollPolicy.h"
#include "autokick/RuleSet.h"
#include "autokick/Sanctions.h"
#include "core/ServerInfo.h"
#include "settings/Settings.h"

namespace vk {

// True when any graduated option of the settings is away from its default.
bool GraduatedOptions(const Settings& settings);

class Ladder : public RuleSet {
  public:
    Ladder(const Settings& settings, const ServerInfo& info, Sanctions& sanctions, EventSink& events);

    // Out of force, a player list only forgets the players.
    void SetInForce(bool inForce) override { inForce_ = inForce; }
    void OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) override;
    void OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs) override;
    void OnConnectionOpened() override;
    // Rehearsal for the whole run, whatever the settings say.
    void ForceShadow(bool on) { forcedShadow_ = on; }
    bool Shadow() const { return forcedShadow_ || settings_.shadow != 0; }

  private:
    // One listed player.
    struct PlayerState {
        std::string name;
        int strikes = 0;  // consecutive lists showing him where the policy forbids him
        int warned = 0;   // warnings of his current ladder
        std::int64_t lastWarnMs = 0;
        bool kicked = false;  // stays until he leaves the list
        std::int64_t lastKickMs = 0;
        bool exempt = false;  // spared in the latest list
    };
    // Whether the rules act now: the player gate and the round grace.
    bool GateOpen();
    bool GraceHolds(std::int64_t nowMs) const;
    // Where the policy forbids the player of row r: the offence, or none.
    std::optional<ev::Offence> OffenceOf(const ev::PlayerListReceived& list, std::size_t r,
                                         const PollPolicy& policy, std::uint32_t wanted) const;
    // One step of a player's ladder: a warning, the kick, or nothing before the interval is over. False
    // when its warning or its kick could not be sent: the caller leaves the player as he was.
    bool LadderStep(PlayerState& player, const ev::Offence& offence, std::int64_t nowMs);

    const Settings& settings_;
    const ServerInfo& info_;
    Sanctions& sanctions_;
    EventSink& events_;
    bool inForce_ = false;
    bool forcedShadow_ = false;
    // The listed players by id, the exempt players already reported this round (id and name), the last
    // server information, the player gate.
    std::map<std::string, PlayerState> players_;
    std::set<std::string> exemptReported_;
    bool infoKnown_ = false;
    std::string state_, map_;
    std::optional<std::int64_t> roundStartMs_;
    int playerCount_ = -1;
    bool gateOpen_ = false;
};

}  // namespace vk
