// Windows-1252, the tool's code page, converted from and to UTF-8 at the boundaries (the settings file,
// the windows, standard output). Nowhere else are texts converted.
#pragma once

#include <string>
#include <string_view>

namespace vk {

std::string Cp1252ToUtf8(std::string_view bytes);
// Characters that Windows-1252 cannot hold, and malformed UTF-8, become "?".
std::string Utf8ToCp1252(std::string_view utf8);
// A UTF-8 text made safe for a terminal: every control character (U+0000 to U+001F but the tab, U+007F, and
// U+0080 to U+009F, which only the five bytes Windows-1252 leaves undefined give) is shown as "\xNN", its
// code in two hexadecimal digits, so that no text from outside moves the cursor or rewrites the screen.
std::string ShowControls(std::string_view utf8);

}  // namespace vk
