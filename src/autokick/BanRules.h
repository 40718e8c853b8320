// The bans as a rule set: each poll's player list is checked against the bans in force before the vehicle
// rules see it, and a banned player gets the warning and the kick with his ban's text, whatever the vehicle
// policy, its options, the mode or the rehearsal of the vehicle rules say (in rehearsal nothing is sent).
// In that poll his row is the ban's alone: the other rule sets do not see it. In force under every policy.
// Each list also tells of the timed bans that have ended since (BanExpired) and of a change in the number in
// force (BansInForce).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "autokick/RuleSet.h"
#include "autokick/Sanctions.h"
#include "bans/BanList.h"
#include "core/ServerInfo.h"
#include "settings/Settings.h"

namespace vk {

class BanRules : public RuleSet {
  public:
    // unixSeconds: the wall clock, by which the bans end.
    BanRules(const Settings& settings, const ServerInfo& info, Sanctions& sanctions, EventSink& events,
             std::function<std::int64_t()> unixSeconds);

    // The bans are enforced under every policy.
    void SetInForce(bool /*inForce*/) override {}
    void OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) override;
    void OnConnectionOpened() override;
    void ForceShadow(bool on) { forcedShadow_ = on; }

    // The bans in force, filled by whoever keeps them.
    BanList& Bans() { return bans_; }
    void SetWallClock(std::function<std::int64_t()> unixSeconds) { unixSeconds_ = std::move(unixSeconds); }
    // The rows of the latest list that only the ban judged.
    const std::vector<std::size_t>& BannedRows() const { return bannedRows_; }
    // Whether a player with this profile and key hash is banned now: a line of his is the ban's alone.
    bool Banned(std::string_view profile, std::string_view keyHash) const;

  private:
    bool Shadow() const { return forcedShadow_ || settings_.shadow != 0; }

    const Settings& settings_;
    const ServerInfo& info_;
    Sanctions& sanctions_;
    EventSink& events_;
    std::function<std::int64_t()> unixSeconds_;
    bool forcedShadow_ = false;
    BanList bans_;
    BanJudge judge_;
    std::vector<std::size_t> bannedRows_;
    // The number of bans in force last raised.
    std::optional<std::int64_t> inForce_;
};

}  // namespace vk
