// Language files: one text whose entries are separated by ";", addressed by index from 0; the language
// choice kept in the profile file "Moorwatch.ini"; and the index of every interface text.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace vk {

// The entries cut from a language text: SplitFields at ";" with empty pieces dropped, nothing trimmed.
class LanguageTable {
  public:
    LanguageTable() = default;
    explicit LanguageTable(std::string_view text);
    // The entry at index; the empty text for an index the table does not reach.
    std::string Entry(std::size_t index) const;
    std::size_t Size() const { return entries_.size(); }

  private:
    std::vector<std::string> entries_;
};

// Every line break of text (CR LF, lone LF, lone CR) written as CR LF.
std::string NormaliseLineBreaks(std::string_view text);
// Reads a language file whole, line breaks normalised. Throws Failure naming the path when it cannot.
std::string ReadLanguageFile(const std::filesystem::path& path);

// An INI-style profile file read and written by section and key.
class ProfileFile {
  public:
    virtual ~ProfileFile() = default;
    virtual std::string ReadString(std::string_view section, std::string_view key,
                                   std::string_view fallback) = 0;
    // Throws Failure when the file cannot be written.
    virtual void WriteString(std::string_view section, std::string_view key, std::string_view value) = 0;
};

constexpr std::string_view kDefaultLanguageFile = "EN.TXT";
// The language folder of the tool: "lang" under the working directory.
constexpr std::string_view kLanguageFolder = "lang";
// The recorded language file name (key "use" of section "LANGUAGE"), "EN.TXT" when absent.
std::string RecordedLanguageName(ProfileFile& profile);
// The language folder "lang" under the working directory followed by the name.
std::filesystem::path LanguagePath(std::string_view name);
// The language folder of a run: "lang" (relative, so under the working directory) when workDir holds a
// folder of that name; otherwise the first of the installed folders that is one (beside the program, then
// under the prefix it was built for); otherwise "lang" all the same.
std::filesystem::path ChooseLanguageFolder(const std::filesystem::path& workDir,
                                           const std::vector<std::filesystem::path>& installed);
// Records the bare file name (the part after the last path separator) of a chosen path.
void RecordLanguageChoice(ProfileFile& profile, std::string_view chosenPath);

// Indices of the interface texts.
namespace lang {
constexpr std::size_t MenuFile = 0, Quit = 1, MenuOptions = 2, Configure = 3, MenuHelp = 4, About = 5;
constexpr std::size_t MenuLanguage = 66;
constexpr std::size_t Connecting = 29, LoggedIn = 30, Idle = 31, LoginFailedBox = 32, OfflineBox = 33;
constexpr std::size_t PanelTitle = 34, StateLabel = 35, MapLabel = 36, ModLabel = 37, ModeLabel = 38;
constexpr std::size_t SizeLabel = 39, AutobalanceLabel = 40, RankedLabel = 41;
constexpr std::size_t FirstStateValue = 42;  // "1" to "6": 42 to 47
constexpr std::size_t FirstModeValue = 48;   // gpm_cq, gpm_ti, gpm_coop, gpm_sl, gpm_sp: 48 to 52
constexpr std::size_t FlagOn = 53, FlagOff = 54;
constexpr std::size_t CompleteFileEntries = 86;
}  // namespace lang

}  // namespace vk
