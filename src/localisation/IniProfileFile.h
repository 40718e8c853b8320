// The profile file of platforms without the Windows profile functions: an INI text file of "[SECTION]" and
// "key=value" lines, read and written with the same rules, each write replacing the file atomically.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "localisation/Language.h"

namespace vk {

// Section and key names are compared without regard to case; a value is the text after the first "=" with
// surrounding blanks and one pair of enclosing quotes removed. A missing file, section or key reads as the
// fallback. A write changes or adds that one key and keeps every other line of the file as it was; it
// creates the file and its folder when they are missing.
class IniProfileFile : public ProfileFile {
  public:
    explicit IniProfileFile(std::filesystem::path file) : file_(std::move(file)) {}

    std::string ReadString(std::string_view section, std::string_view key,
                           std::string_view fallback) override;
    void WriteString(std::string_view section, std::string_view key, std::string_view value) override;

    const std::filesystem::path& File() const { return file_; }

  private:
    std::filesystem::path file_;
};

// $XDG_CONFIG_HOME/Veltrask/Moorwatch.ini (default ~/.config/Veltrask/Moorwatch.ini): where the language
// choice is kept.
std::filesystem::path LanguageProfilePath();

}  // namespace vk
