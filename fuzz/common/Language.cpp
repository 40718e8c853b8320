// The targets' language table.
#include "common/Language.h"

#include <string>

namespace vk::fuzz {

// Builds the text "L0;L1;..." up to lang::CompleteFileEntries entries on the first call and shares
// that one table afterwards.
const LanguageTable& TestLanguage() {
    static const LanguageTable table = [] {
        std::string text;
        for (std::size_t i = 0; i < lang::CompleteFileEntries; ++i)
            text += "L" + std::to_string(i) + ";";
        return LanguageTable(text);
    }();
    return table;
}

}  // namespace vk::fuzz
