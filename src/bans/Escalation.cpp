/*
 * Counts a profile's kicks within the window ending now, leaving out those its latest ban already
 * answered, and once enough remain builds a request that must pass CheckBanRequest before IssueBan
 * makes the ban.
 */
#include "bans/Escalation.h"

#include <algorithm>

namespace vk {

std::optional<Ban> EscalatedBan(const Settings& settings, const EscalationCase& player,
                                std::int64_t nowUnix) {
    const int needed = settings.ban_after_kicks;
    if (needed <= 0 || player.exempt || player.trusted || player.aiPlayer || player.banned)
        return std::nullopt;
    const std::int64_t windowStart = nowUnix - std::int64_t{settings.ban_window_minutes} * 60;
    int counted = 0;
    const KickRecord* last = nullptr;
    for (const KickRecord& kick : player.kicks) {
        // Both ends of the window count: with 60 minutes and now at 10000, kicks stamped 6400 to
        // 10000 are kept.
        if (kick.banKick || kick.atUnix < windowStart || kick.atUnix > nowUnix) continue;
        if (player.lastBanSince && kick.atUnix <= *player.lastBanSince) continue;
        ++counted;
        if (!last || kick.atUnix >= last->atUnix) last = &kick;
    }
    if (counted < needed) return std::nullopt;

    BanRequest request;
    request.profile = player.profile;
    if (settings.ban_minutes > 0) request.minutes = settings.ban_minutes;
    request.reason = std::to_string(counted) + (counted == 1 ? " kick in " : " kicks in ") +
                     std::to_string(settings.ban_window_minutes) + " minutes";
    // last is set here: needed is at least 1, so reaching it took a counted kick.
    if (!last->category.empty()) request.reason += " for " + last->category;
    const BanIssuer issuer{BanRole::Admin, std::string(kAutoIssuer)};
    if (!CheckBanRequest(request, issuer, settings).empty()) return std::nullopt;
    return IssueBan(request, issuer, nowUnix);
}

}  // namespace vk
