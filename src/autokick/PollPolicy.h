// The policy of the poll being judged, shared by every rule set: the game mode in force (the mode of the
// latest server information, where its switch is set) and the categories it forbids, read from the live
// settings at the moment it is asked.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "autokick/ForbiddenTable.h"
#include "core/ServerInfo.h"
#include "settings/Settings.h"

namespace vk {

struct PollPolicy {
    std::optional<GameMode> mode;
    // Bit i: the i-th category of ScanCategories is forbidden in the mode.
    std::uint32_t forbidden = 0;
    // The commander post is forbidden in the mode.
    bool commander = false;
    bool operator==(const PollPolicy&) const = default;
};

PollPolicy PolicyOfPoll(const Settings& settings, const ServerInfo& info);

// A non-empty text of the digits 0 to 9 only: the only kind of player id a command line may address.
bool DigitsOnly(std::string_view text);

}  // namespace vk
