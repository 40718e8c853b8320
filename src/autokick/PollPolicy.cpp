/*
 * Reads the current mode and its forbidden categories from the settings into one value, which
 * stays empty when no rule mode applies.
 */
#include "autokick/PollPolicy.h"

namespace vk {

PollPolicy PolicyOfPoll(const Settings& settings, const ServerInfo& info) {
    PollPolicy policy;
    policy.mode = RuleMode(info.gameMode, settings);
    if (!policy.mode) return policy;
    const auto& categories = ScanCategories();
    for (std::size_t i = 0; i < categories.size(); ++i) {
        // Forbidding the first and third categories gives 1 | 4 = 5.
        if (IsForbidden(settings, *policy.mode, categories[i])) policy.forbidden |= 1u << i;
    }
    policy.commander = IsForbidden(settings, *policy.mode, VehicleCategory::Commandant);
    return policy;
}

bool DigitsOnly(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace vk
