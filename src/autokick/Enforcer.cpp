#include "autokick/Enforcer.h"

namespace vk {

Enforcer::Enforcer(const Settings& settings, const ServerInfo& info, LineBuffer& receive, LineBuffer& queue,
                   TaskHandle queueConsumer, CommandSink& commands, Notices& notices, EventSink& events)
    : settings_(settings),
      sanctions_(commands, notices, events),
      specified_(settings, info, receive, queue, queueConsumer, sanctions_),
      ladder_(settings, info, sanctions_, events),
      ruleSets_{&specified_, &ladder_} {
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
    OnPolicyInForce();
}

void Enforcer::OnPlayerList(const ev::PlayerListReceived& list, std::int64_t nowMs) {
    // One report of the commands the connection dropped for the whole list.
    const Sanctions::Scan scan(sanctions_);
    for (RuleSet* ruleSet : ruleSets_)
        ruleSet->OnPlayerList(list, nowMs);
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
