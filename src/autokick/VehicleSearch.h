// The vehicle-name search, shared by every rule set: which of the forbidden vehicle names a line holds,
// found in one pass over the line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "autokick/ForbiddenTable.h"

namespace vk {

// The vehicle names in scan order (every name of the first scanned category, then the next category's):
// bit k of a line's mark stands for the k-th. Each with the place of its first '_', where a pass over a line
// meets it.
struct ScanName {
    std::string_view text;
    std::size_t anchor;
    VehicleCategory category;
    std::size_t scanIndex;  // of the category in ScanCategories
};

const std::vector<ScanName>& ScanNames();

// Which of the wanted scan names the line holds anywhere (case-sensitive, as FindLine matches), as a mark.
std::uint32_t NamesIn(std::string_view line, std::uint32_t wanted);

// The names of the given categories (bit i: the i-th scanned category) as a mark.
std::uint32_t NamesOf(std::uint32_t categories);

}  // namespace vk
