// Reporting of a violated property.
#include "common/Property.h"

#include <cstdio>
#include <cstdlib>

namespace vk::fuzz {

// Turns a broken property into a message on stderr followed by an abort. Detail passes through
// Escaped, which also escapes the backslash, so a literal "\x0a" in the input cannot be mistaken
// for a line feed.
std::string Escaped(std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c < 0x7F && c != '\\') {
            out.push_back(ch);
        } else {
            out += "\\x";
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

void PropertyViolated(std::string_view property, std::string_view detail) {
    std::fprintf(stderr, "\n==== property violated: %.*s\n", static_cast<int>(property.size()),
                 property.data());
    if (!detail.empty()) {
        // Cut before escaping, so the 600 counts input bytes; the printed text can be four times
        // as long.
        const std::string shown = Escaped(detail.substr(0, 600));
        std::fprintf(stderr, "==== at: %s%s\n", shown.c_str(), detail.size() > 600 ? "..." : "");
    }
    // abort() need not flush open streams.
    std::fflush(stderr);
    std::abort();
}

}  // namespace vk::fuzz
