// The fuzz targets' way to state a property: a violated one prints what broke, with the bytes at fault, and
// aborts, which libFuzzer records as a finding with its input.
#pragma once

#include <string>
#include <string_view>

namespace vk::fuzz {

// The bytes of text with every byte outside printable ASCII written as \xNN.
std::string Escaped(std::string_view text);

[[noreturn]] void PropertyViolated(std::string_view property, std::string_view detail = {});

inline void Require(bool holds, std::string_view property, std::string_view detail = {}) {
    if (!holds) PropertyViolated(property, detail);
}

}  // namespace vk::fuzz
