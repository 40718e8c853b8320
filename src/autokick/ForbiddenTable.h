// The operator's vehicle policy per game mode: which categories are forbidden now, and by which vehicle
// names the player list shows each of them. It holds no state: every answer comes from the current game
// mode and the live settings at the moment it is asked.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace vk {

enum class GameMode { Conquest, Titan, Coop, AssaultLines, Solo };

enum class VehicleCategory {
    Jeep,
    Tourelle,
    Nacelle,
    Tank,
    HCombat,
    HTransport,
    Meca,
    Transporteur,
    Commandant,
    Titan,
};

// The mode text as the server-information reply carries it ("gpm_cq", ...).
std::string_view ModeText(GameMode mode);
// The base name of a category's flags ("jeep", "tourelle", ...).
std::string_view BaseName(VehicleCategory category);

// The mode whose text equals gameMode byte for byte, provided its switch is set; none otherwise.
std::optional<GameMode> RuleMode(std::string_view gameMode, const Settings& settings);
// The live flag of a category in a mode.
bool IsForbidden(const Settings& settings, GameMode mode, VehicleCategory category);
// The vehicle names of a category in search order (none for the commander post).
const std::vector<std::string_view>& VehicleNames(VehicleCategory category);
// The nine vehicle categories in scan order: 1 to 8, then the titan.
const std::array<VehicleCategory, 9>& ScanCategories();

}  // namespace vk
