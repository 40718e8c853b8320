#include "assembly/BanEscalation.h"

#include <memory>
#include <utility>

#include "autokick/Exemptions.h"

namespace vk {

EscalationCase EscalationCaseOf(RegistryStore& store, const std::string& profile, std::int64_t nowMs) {
    EscalationCase player;
    player.profile = profile;
    if (const auto record = store.Record(profile, std::nullopt)) {
        player.trusted = record->flags.trusted;
        for (const reg::OffenceRow& offence : record->offences) {
            // The enforcement's own kicks: an operator's carries his account.
            if (offence.action != "kick" || offence.by != kAutoIssuer) continue;
            player.kicks.push_back({offence.timeMs / 1000, offence.category, offence.category == "ban"});
        }
    }
    for (const reg::BanRow& ban : store.BansOf(profile)) {
        const std::int64_t since = ban.sinceMs / 1000;
        if (!player.lastBanSince || since > *player.lastBanSince) player.lastBanSince = since;
        if (!ban.liftedMs && (!ban.untilMs || *ban.untilMs > nowMs)) player.banned = true;
    }
    return player;
}

BanEscalation::BanEscalation(Ports ports) : ports_(std::move(ports)) {}

BanEscalation::~BanEscalation() {
    *alive_ = false;
}

void BanEscalation::OnEvent(const Event& event) {
    const auto* kicked = std::get_if<ev::Kicked>(&event);
    if (!kicked || ports_.settings.ban_after_kicks <= 0) return;
    const ev::Offence& offence = kicked->offence;
    if (!IsBannableProfile(offence.profile)) return;
    Check(offence.profile, offence.name);
}

void BanEscalation::Check(const std::string& profile, const std::string& name) {
    if (AnyExemptionMatches(ports_.settings.exempt, name, profile)) return;
    if (ports_.bans.ActiveForProfile(profile, ports_.unixMs() / 1000)) return;
    // One read at a time per profile: a kick that comes meanwhile is read once the first answer is in.
    if (const auto it = reading_.find(profile); it != reading_.end()) {
        it->second = true;
        return;
    }
    reading_[profile] = false;
    // On the writer's thread, behind the kick's own record.
    ports_.registry.Edit([this, alive = alive_, profile, name,
                          unixMs = ports_.unixMs](RegistryStore* store) -> Registry::Answer {
        std::optional<EscalationCase> player;
        if (store) {
            try {
                player = EscalationCaseOf(*store, profile, unixMs());
            } catch (const StoreError&) {
                // The registry cannot say now: no ban this time, the next kick asks again.
            }
        }
        return [this, alive, profile, name, player = std::move(player)]() mutable {
            if (!*alive) return;
            const bool again = reading_[profile];
            reading_.erase(profile);
            if (player) Answered(profile, std::move(*player));
            if (again) Check(profile, name);
        };
    });
}

void BanEscalation::Answered(const std::string& profile, EscalationCase player) {
    const std::int64_t nowUnix = ports_.unixMs() / 1000;
    // The exemptions and the bans in force as they are now, on the event loop.
    if (ports_.bans.ActiveForProfile(profile, nowUnix)) player.banned = true;
    if (const auto ban = EscalatedBan(ports_.settings, player, nowUnix)) ports_.issue(*ban);
}

}  // namespace vk
