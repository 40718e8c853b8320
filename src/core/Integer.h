// Conversion of typed texts to integers, as the settings' port fields and the remote protocol need it.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vk {

// Optional leading blanks, an optional sign, then decimal digits, or a hexadecimal number introduced by
// "$" or "0x". Nothing may follow. The value must fit in 32 bits (hexadecimal values up to 0xFFFFFFFF
// are taken as their 32-bit pattern). Returns nothing for any other text.
std::optional<std::int32_t> ParseInteger(std::string_view text);

// The same, throwing ConversionError naming the text when it is not an integer.
std::int32_t ToInteger(std::string_view text);

// A whole decimal number only: an optional sign, then decimal digits (leading zeros accepted), nothing
// before or after. Throws ConversionError naming the text for anything else.
std::int32_t ToDecimalInteger(std::string_view text);

}  // namespace vk
