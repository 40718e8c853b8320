/*
 * Turns the mode text of a server reply into a GameMode and answers questions about that mode from
 * fixed tables and the settings. RuleMode comes first, since its result is the mode that
 * IsForbidden expects. Lookups cast an enum value straight to an index, so the tables and the
 * enums in the header must keep the same order.
 */
#include "autokick/ForbiddenTable.h"

#include "rcon/Wire.h"

namespace vk {
namespace {

struct ModeRow {
    std::string_view text;
    bool Settings::*modeSwitch;
};

// Row m belongs to the GameMode of value m; RuleMode casts the row index back to the enum, so a
// new or moved mode needs the same change here.
const std::array<ModeRow, 5>& Modes() {
    static const std::array<ModeRow, 5> rows{{
        {wire::kGameModes[0], &Settings::conquest},
        {wire::kGameModes[1], &Settings::ti},
        {wire::kGameModes[2], &Settings::coop},
        {wire::kGameModes[3], &Settings::la},
        {wire::kGameModes[4], &Settings::solo},
    }};
    return rows;
}

}  // namespace

std::string_view ModeText(GameMode mode) {
    return Modes()[static_cast<std::size_t>(mode)].text;
}

std::string_view BaseName(VehicleCategory category) {
    return CategoryBaseNames()[static_cast<std::size_t>(category)];
}

std::optional<GameMode> RuleMode(std::string_view gameMode, const Settings& settings) {
    for (std::size_t m = 0; m < Modes().size(); ++m) {
        if (Modes()[m].text == gameMode) {
            // The first matching text decides: a known mode whose switch is off gives none, just
            // like an unknown text.
            if (settings.*(Modes()[m].modeSwitch)) return static_cast<GameMode>(m);
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool IsForbidden(const Settings& settings, GameMode mode, VehicleCategory category) {
    return settings.*CategoryFlagMember(static_cast<std::size_t>(mode), static_cast<std::size_t>(category));
}

const std::vector<std::string_view>& VehicleNames(VehicleCategory category) {
    // Indexed by VehicleCategory. The empty ninth row keeps Commandant's place, so that Titan
    // stays at index 9.
    static const std::array<std::vector<std::string_view>, 10> names{{
        {"as_fav", "eu_fav", "us_fav"},
        {"static_av", "static_aa"},
        {"as_pod_drop", "eu_pod_drop", "us_pod_drop"},
        {"as_tank", "eu_tank", "us_tank"},
        {"as_ag", "eu_ag", "us_ag"},
        {"as_at", "eu_at", "us_at"},
        {"as_heavy_mech", "eu_heavy_mech", "us_heavy_mech"},
        {"as_apc", "eu_apc", "us_apc"},
        {},
        {"eu_titan_playtest", "as_titan_playtest", "us_titan_playtest"},
    }};
    return names[static_cast<std::size_t>(category)];
}

const std::array<VehicleCategory, 9>& ScanCategories() {
    using C = VehicleCategory;
    static const std::array<VehicleCategory, 9> order{C::Jeep, C::Tourelle,     C::Nacelle,
                                                      C::Tank, C::HCombat,      C::HTransport,
                                                      C::Meca, C::Transporteur, C::Titan};
    return order;
}

}  // namespace vk
