/*
 * Decides whether a player is spared by an exemption entry: a digits-only entry is compared with
 * the profile, and other entries run as wildcard patterns over the name.
 */
#include "autokick/Exemptions.h"

#include <algorithm>
#include <optional>

#include "autokick/PollPolicy.h"

namespace vk {
namespace {

// Letters of Windows-1252 in lower case: ASCII, the accented capitals 0xC0-0xDE (not 0xD7), and the four
// capitals of 0x80-0x9F.
unsigned char FoldCase(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned char>(c + 0x20);
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<unsigned char>(c + 0x20);
    switch (c) {
        case 0x8A:
            return 0x9A;
        case 0x8C:
            return 0x9C;
        case 0x8E:
            return 0x9E;
        case 0x9F:
            return 0xFF;
        default:
            return c;
    }
}

// Greedy matching that remembers only the latest star, so it needs no recursion. With "a*bc"
// against "abbc", the star first takes nothing, 'c' then fails on the second 'b', and the retry
// with the star holding one 'b' succeeds.
bool WildcardMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0;
    std::optional<std::size_t> star;
    std::size_t starText = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starText = t;
        } else if (p < pattern.size() &&
                   (pattern[p] == '?' || FoldCase(static_cast<unsigned char>(pattern[p])) ==
                                             FoldCase(static_cast<unsigned char>(text[t])))) {
            ++p;
            ++t;
        } else if (star) {
            // Let the star swallow one more character and retry the pattern just after it.
            p = *star + 1;
            t = ++starText;
        } else {
            return false;
        }
    }
    // Text is used up: trailing stars may match nothing, but other leftover pattern characters
    // mean no match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

}  // namespace

bool ExemptionMatches(std::string_view entry, std::string_view name, std::string_view profile) {
    if (entry.empty()) return false;
    // A digits-only entry therefore does not spare a player whose name is that number.
    if (DigitsOnly(entry)) return entry == profile;
    return WildcardMatch(entry, name);
}

bool AnyExemptionMatches(const std::vector<std::string>& entries, std::string_view name,
                         std::string_view profile) {
    return std::any_of(entries.begin(), entries.end(),
                       [&](const std::string& e) { return ExemptionMatches(e, name, profile); });
}

}  // namespace vk
