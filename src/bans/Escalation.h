// The escalation from kicks to a ban: ban_after_kicks kicks of one profile by the enforcement within
// ban_window_minutes issue a ban of ban_minutes (0: permanent) by "auto". The kicks are those the registry
// holds, so a restart forgets none; the function itself keeps nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "bans/Ban.h"
#include "settings/Settings.h"

namespace vk {

// One kick of a profile as the registry keeps it.
struct KickRecord {
    std::int64_t atUnix = 0;
    std::string category;  // the category's stored base name: tank, commandant, ...
    // A kick of a banned player: never counted.
    bool banKick = false;
};

struct EscalationCase {
    std::string profile;
    // The profile's kicks, in any order.
    std::vector<KickRecord> kicks;
    bool exempt = false;
    bool trusted = false;
    bool aiPlayer = false;
    // The profile has a ban in force now.
    bool banned = false;
    // When his latest ban (lifted or ended) was issued: the kicks up to it have been answered by it.
    std::optional<std::int64_t> lastBanSince;
};

// The ban the kicks call for at that time, or none: escalation off, too few kicks in the window, an exempt,
// trusted, AI or already banned player, or a profile no ban may name.
std::optional<Ban> EscalatedBan(const Settings& settings, const EscalationCase& player, std::int64_t nowUnix);

}  // namespace vk
