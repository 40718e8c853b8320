// Windows-1252, the tool's code page, converted from and to UTF-8 at the boundaries (the settings file,
// the windows, standard output). Nowhere else are texts converted.
#pragma once

#include <string>
#include <string_view>

namespace vk {

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 cannot hold, and malformed UTF-8, become "?".
std::string Utf8ToCp1252(std::string_view utf8);

}  // namespace vk
