// The forms a ban's texts take wherever they are typed or stored: its reason, its duration in minutes, and
// the console's ban templates ("MINUTES|NAME|REASON", 0 minutes meaning permanent). Texts are Windows-1252
// bytes.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/Settings.h"

namespace vk {

// Ten years in minutes: the longest timed ban.
constexpr int kMaxBanMinutes = 5256000;
constexpr std::size_t kMaxBanReasonChars = 200;
constexpr std::size_t kMaxBanTemplates = 20;
constexpr std::size_t kMaxBanTemplateNameChars = 40;

// A character no ban text may hold: the bytes 0x00-0x1F and 0x7F, and the five bytes Windows-1252 leaves
// undefined (they stand for control characters once converted).
bool IsBanControlCharacter(unsigned char c);

// nullopt when the reason is taken: 1 to 200 characters, none of them a control character.
std::optional<std::string> CheckBanReason(std::string_view reason);

struct BanTemplate {
    int minutes = 0;  // 0: permanent
    std::string name;
    std::string reason;  // may be empty: the issuer types one
    bool operator==(const BanTemplate&) const = default;
};

// One entry "MINUTES|NAME|REASON": MINUTES in decimal digits from 0 to kMaxBanMinutes, NAME of 1 to 40
// characters without "|" or a control character, REASON empty or a reason CheckBanReason takes (it may hold
// "|"). nullopt for an entry of another form.
std::optional<BanTemplate> ParseBanTemplate(std::string_view entry);
// nullopt when every entry has the form and there are at most kMaxBanTemplates; else the reason, naming the
// member and the first entry at fault by its position.
std::optional<std::string> CheckBanTemplates(const std::vector<std::string>& entries);

// The templates that apply when the store holds none: 1 hour, 1 day, 7 days, 30 days, permanent.
const std::vector<std::string>& BuiltInBanTemplates();
// The entries in force: the stored ones, or the built-in ones when the member is absent.
const std::vector<std::string>& BanTemplateEntries(const Settings& settings);
std::vector<BanTemplate> BanTemplatesOf(const Settings& settings);

}  // namespace vk
