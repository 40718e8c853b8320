/*
 * Turns ban texts into checked values: the "MINUTES|NAME|REASON" entries are cut at their bars and
 * each part is tested, and a reason alone is tested by the same function. Checkers return a text
 * when something is wrong and nullopt when all is well, while parsers return nullopt on failure.
 * The entries in force come from the settings or, when the member is absent, from the built-in
 * list.
 */
#include "settings/BanTemplates.h"

#include <algorithm>

namespace vk {

bool IsBanControlCharacter(unsigned char c) {
    return c < 0x20 || c == 0x7F || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D;
}

namespace {

bool HoldsControl(std::string_view text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return IsBanControlCharacter(static_cast<unsigned char>(c)); });
}

std::optional<int> Minutes(std::string_view digits) {
    // Seven digits are enough for kMaxBanMinutes and keep n within an int (at most 9999999).
    // Leading zeros count: "0000060" gives 60, but with one more zero it is refused.
    if (digits.empty() || digits.size() > 7) return std::nullopt;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n > kMaxBanMinutes) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::string> CheckBanReason(std::string_view reason) {
    if (reason.empty()) return std::string("the reason is empty");
    if (reason.size() > kMaxBanReasonChars)
        return "the reason is longer than " + std::to_string(kMaxBanReasonChars) + " characters";
    if (HoldsControl(reason)) return std::string("the reason holds a control character");
    return std::nullopt;
}

std::optional<BanTemplate> ParseBanTemplate(std::string_view entry) {
    const std::size_t first = entry.find('|');
    if (first == std::string_view::npos) return std::nullopt;
    // Only the first two bars separate, so later ones stay in the reason: "60|1 hour|a|b" gives
    // 60, "1 hour" and "a|b".
    const std::size_t second = entry.find('|', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    const auto minutes = Minutes(entry.substr(0, first));
    const std::string_view name = entry.substr(first + 1, second - first - 1);
    const std::string_view reason = entry.substr(second + 1);
    if (!minutes || name.empty() || name.size() > kMaxBanTemplateNameChars || HoldsControl(name))
        return std::nullopt;
    // CheckBanReason refuses an empty reason, but a template may leave it open, so emptiness is
    // let through first.
    if (!reason.empty() && CheckBanReason(reason)) return std::nullopt;
    return BanTemplate{*minutes, std::string(name), std::string(reason)};
}

std::optional<std::string> CheckBanTemplates(const std::vector<std::string>& entries) {
    if (entries.size() > kMaxBanTemplates)
        return "'ban_templates' holds at most " + std::to_string(kMaxBanTemplates) + " entries";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!ParseBanTemplate(entries[i]))
            return "'ban_templates' entry " + std::to_string(i + 1) +
                   " is not MINUTES|NAME|REASON (minutes from 0 to " + std::to_string(kMaxBanMinutes) +
                   ", a name of 1 to " + std::to_string(kMaxBanTemplateNameChars) +
                   " characters, a reason of at most " + std::to_string(kMaxBanReasonChars) + ")";
    }
    return std::nullopt;
}

const std::vector<std::string>& BuiltInBanTemplates() {
    static const std::vector<std::string> entries{"60|1 hour|", "1440|1 day|", "10080|7 days|",
                                                  "43200|30 days|", "0|permanent|"};
    return entries;
}

// The reference points into settings or the static list, so settings must outlive its use. A
// stored empty list counts as stored and yields no templates.
const std::vector<std::string>& BanTemplateEntries(const Settings& settings) {
    return settings.ban_templates ? *settings.ban_templates : BuiltInBanTemplates();
}

std::vector<BanTemplate> BanTemplatesOf(const Settings& settings) {
    std::vector<BanTemplate> templates;
    for (const std::string& entry : BanTemplateEntries(settings)) {
        // An entry that does not parse is skipped, so the result can be shorter than the list.
        if (auto parsed = ParseBanTemplate(entry)) templates.push_back(std::move(*parsed));
    }
    return templates;
}

}  // namespace vk
