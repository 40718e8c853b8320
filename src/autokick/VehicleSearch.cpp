/*
 * Finds which forbidden vehicle names a text line holds and answers with bit masks. ScanNames
 * fixes the order of the names on its first call, and bit k means the k-th name in every mask of
 * names. NamesOf turns category bits into the wanted names, which NamesIn then looks for in a
 * line.
 */
#include "autokick/VehicleSearch.h"

#include <stdexcept>

namespace vk {

const std::vector<ScanName>& ScanNames() {
    static const std::vector<ScanName> names = [] {
        std::vector<ScanName> all;
        for (std::size_t i = 0; i < ScanCategories().size(); ++i) {
            for (std::string_view name : VehicleNames(ScanCategories()[i]))
                all.push_back({name, name.find('_'), ScanCategories()[i], i});
        }
        // One bit of a 32-bit mark per name.
        if (all.size() > 32) throw std::logic_error("too many vehicle names for a line mark");
        return all;
    }();
    return names;
}

// One pass over the line from '_' to '_' instead of a search for each name.
std::uint32_t NamesIn(std::string_view line, std::uint32_t wanted) {
    const std::vector<ScanName>& names = ScanNames();
    std::uint32_t found = 0;
    // The pass below never meets a name without a '_', so each of these gets a plain search.
    for (std::size_t k = 0; k < names.size(); ++k) {
        if ((wanted >> k & 1u) != 0 && names[k].anchor == std::string_view::npos &&
            line.find(names[k].text) != std::string_view::npos)
            found |= 1u << k;
    }
    for (std::size_t at = line.find('_'); at != std::string_view::npos; at = line.find('_', at + 1)) {
        for (std::size_t k = 0; k < names.size(); ++k) {
            const ScanName& name = names[k];
            if ((wanted >> k & 1u) == 0 || (found >> k & 1u) != 0 || name.anchor == std::string_view::npos ||
                at < name.anchor)
                continue;
            // For a name "ab_cd" the anchor is 2, so a '_' at 5 compares the 5 characters from 3.
            // A smaller position than the anchor is ruled out above, as the subtraction would wrap
            // round.
            if (line.substr(at - name.anchor, name.text.size()) == name.text) found |= 1u << k;
        }
    }
    return found;
}

std::uint32_t NamesOf(std::uint32_t categories) {
    const std::vector<ScanName>& names = ScanNames();
    std::uint32_t mark = 0;
    for (std::size_t k = 0; k < names.size(); ++k) {
        if ((categories >> names[k].scanIndex & 1u) != 0) mark |= 1u << k;
    }
    return mark;
}

}  // namespace vk
