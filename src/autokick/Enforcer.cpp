#include "autokick/Enforcer.h"

#include <algorithm>
#include <chrono>
#include <optional>

namespace vk {

Enforcer::Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
                   TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events)
    : settings_(settings),
      sanctions_(commands, notices, events),
      bans_(settings, info, sanctions_, events,
            [] {
                return std::chrono::duration_cast<std::chrono::seconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                    .count();
            }),
      specified_(settings, info, receive, queue, queueConsumer, sanctions_),
      ladder_(settings, info, sanctions_, events),
      ruleSets_{&bans_, &specified_, &ladder_} {
    // A banned player's line is the ban's alone.
    specified_.SpareWhen([this](std::string_view profile, std::string_view keyHash) {
        return bans_.Banned(profile, keyHash);
    });
    OnPolicyInForce();
}

void Enforcer::OnPolicyInForce() {
    // Any graduated option away from its default hands the decisions to the ladder; the trigger-holder
    // rules then send nothing.
    const bool graduated = forcedShadow_ || GraduatedOptions(settings_);
    specified_.SetInForce(!graduated);
    ladder_.SetInForce(graduated);
}

void Enforcer::ForceShadow(bool on) {
    forcedShadow_ = on;
    ladder_.ForceShadow(on);
    bans_.ForceShadow(on);
    OnPolicyInForce();
}

void Enforcer::OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) {
    // One report of the commands the connection dropped for the whole list.
    const Sanctions::Scan scan(sanctions_);
    bans_.OnPlayerList(list, nowMs);
    const std::vector<std::size_t>& banned = bans_.BannedRows();
    // The other rule sets judge the list without the banned players' rows.
    std::optional<ev::PlayerListReceived> rest;
    if (!banned.empty()) {
        std::vector<std::string> rows;
        for (std::size_t r = 0; r < list.rows.size(); ++r) {
            if (std::find(banned.begin(), banned.end(), r) == banned.end()) rows.push_back(list.rows[r]);
        }
        rest.emplace(std::move(rows));
    }
    for (RuleSet* ruleSet : ruleSets_) {
        if (ruleSet != &bans_) ruleSet->OnPlayerList(rest ? *rest : list, nowMs);
    }
}

void Enforcer::OnServerInfo(const ev::ServerInfoApplied& info, std::int64_t nowMs) {
    for (RuleSet* ruleSet : ruleSets_)
        ruleSet->OnServerInfo(info, nowMs);
}

void Enforcer::OnConnectionOpened() {
    for (RuleSet* ruleSet : ruleSets_)
        ruleSet->OnConnectionOpened();
}

}  // namespace vk
