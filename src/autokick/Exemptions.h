// The exemption matcher, shared by every rule set that spares players.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vk {

// An exemption entry against a player: digits only = the profile id, exactly; anything else = a pattern
// over the whole name with * (any run) and ? (one character), letters compared without case
// (Windows-1252).
bool ExemptionMatches(std::string_view entry, std::string_view name, std::string_view profile);

// True when any of the entries matches the player.
bool AnyExemptionMatches(const std::vector<std::string>& entries, std::string_view name,
                         std::string_view profile);

}  // namespace vk
