/*
 * Reads a number in one pass from left to right: blanks, sign, base prefix, then digits, gathered
 * as an unsigned 64-bit magnitude to which the sign is applied last. ToInteger turns a missing
 * result into an exception, and ToDecimalInteger first narrows the accepted characters, then
 * leaves the range check to ToInteger.
 */
#include "core/Integer.h"

#include <string>

#include "core/Errors.h"

namespace vk {

std::optional<std::int32_t> ParseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    bool hex = false;
    if (i < text.size() && text[i] == '$') {
        hex = true;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }
    // Ends an empty text here, and also a sign or prefix with no digit behind it, such as "-" or
    // "$".
    if (i >= text.size()) return std::nullopt;
    std::uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (hex && c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (hex && c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(digit);
        // Tested after every digit, so value has at most 32 bits before the next multiplication
        // and cannot overflow, however long the text.
        if (value > 0xFFFFFFFFull) return std::nullopt;
    }
    if (hex) {
        auto pattern = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps: "-$1" gives 0xFFFFFFFF, read as -1, and "-$FFFFFFFF" gives 1.
        if (negative) pattern = 0u - pattern;
        return static_cast<std::int32_t>(pattern);
    }
    if (negative) {
        if (value > 2147483648ull) return std::nullopt;
        return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    }
    if (value > 2147483647ull) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t ToInteger(std::string_view text) {
    if (auto v = ParseInteger(text)) return *v;
    throw ConversionError(std::string(text));
}

std::int32_t ToDecimalInteger(std::string_view text) {
    const std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    const bool digitsOnly =
        i < text.size() && text.find_first_not_of("0123456789", i) == std::string_view::npos;
    if (!digitsOnly) throw ConversionError(std::string(text));
    return ToInteger(text);
}

}  // namespace vk
