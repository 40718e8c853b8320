/*
 * Turns banned players on a poll's list into kicks. Ended bans are taken out and announced first,
 * then the judge compares the rows with the remaining bans, and each action it returns goes to the
 * sanctioning step. The row numbers it claims stay in bannedRows_ until the next list or
 * connection, so a caller has to read them after this call and before the other rule sets run.
 */
#include "autokick/BanRules.h"

#include <utility>

#include "autokick/Exemptions.h"

namespace vk {

BanRules::BanRules(const Settings& settings, const ServerInfo& info, Sanctions& sanctions, EventSink& events,
                   std::function<std::int64_t()> unixSeconds)
    : settings_(settings),
      info_(info),
      sanctions_(sanctions),
      events_(events),
      unixSeconds_(std::move(unixSeconds)) {}

void BanRules::OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) {
    const bool shadow = Shadow();
    const std::int64_t nowUnix = unixSeconds_();
    for (const Ban& ended : bans_.TakeExpired(nowUnix))
        events_.Raise(ev::BanExpired{ended.profile, ended.reason, *ended.until, ended.by});
    const auto count = static_cast<std::int64_t>(bans_.ActiveCount(nowUnix));
    // inForce_ starts empty, so the first list raises the count even when it is 0; later lists
    // raise it on a change.
    if (inForce_ != count) {
        inForce_ = count;
        events_.Raise(ev::BansInForce{count});
    }
    // Two clocks go in: nowMs from the task table, nowUnix from the wall clock that ends bans.
    const BanVerdict verdict = judge_.OnPlayerList(
        list, bans_, nowMs, nowUnix, shadow, [this](std::string_view name, std::string_view profile) {
            return AnyExemptionMatches(settings_.exempt, name, profile);
        });
    bannedRows_ = verdict.bannedRows;
    for (const BanAction& action : verdict.actions) {
        Sanction sanction;
        sanction.offence.playerId = action.playerId;
        sanction.offence.name = action.name;
        sanction.offence.profile = action.profile;
        sanction.offence.category = "ban";
        sanction.offence.mode = info_.gameMode;
        sanction.offence.map = info_.map;
        sanction.warning = BanCommandText(action.ban);
        // The autokick setting is not consulted here, unlike in the ladder.
        sanction.kick = true;
        sanction.reason = sanction.warning;
        ev::BanKicked kicked{sanction.offence, action.ban.reason, action.ban.until, action.ban.by, shadow};
        // A kick the connection dropped is tried again at his next list.
        if (!sanctions_.SendBan(sanction, std::move(kicked))) judge_.NotSent(action.playerId);
    }
}

void BanRules::OnConnectionOpened() {
    judge_.OnConnectionOpened();
    // Row numbers are positions in one particular list and mean nothing on a new connection.
    bannedRows_.clear();
}

bool BanRules::Banned(std::string_view profile, std::string_view keyHash) const {
    // Asked by the trigger-holder rules, which run only without exemptions.
    return bans_.ActiveFor(profile, keyHash, unixSeconds_()) != nullptr;
}

}  // namespace vk
