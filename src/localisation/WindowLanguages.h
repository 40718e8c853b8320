// The language texts of the two windows that carry captions: each window keeps its own table, loaded
// through its own trigger holder, so loading a file identical to the one held changes nothing.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "localisation/LanguageFileDialog.h"

namespace vk {

class WindowLanguages {
  public:
    // The folder that holds the language files, and the operations that apply a newly loaded table to
    // the main window and to the settings window.
    WindowLanguages(ProfileFile& profile, LanguageFileDialog& dialog, std::filesystem::path folder,
                    std::function<void()> applyMain, std::function<void()> applySettings);

    // The recorded language file in the language folder.
    std::filesystem::path RecordedPath() const;
    // Reads a language file into the main window's (or the settings window's) holder; throws Failure when
    // it cannot. The settings window's load of a file that the main window's load has just failed to read,
    // for the same reason, throws AlreadyReported.
    void LoadMain(const std::filesystem::path& path);
    void LoadSettings(const std::filesystem::path& path);
    // The file dialog; a chosen file is loaded into both windows and recorded in the profile file.
    void ChooseLanguage();

    const LanguageTable& Main() const { return mainTable_; }
    const LanguageTable& SettingsTable() const { return settingsTable_; }

  private:
    ProfileFile& profile_;
    LanguageFileDialog& dialog_;
    std::filesystem::path folder_;
    // Why the main window's last load failed; nothing after a load that succeeded.
    std::optional<std::string> mainFailure_;
    TriggerHolder mainLanguage_;
    TriggerHolder settingsLanguage_;
    LanguageTable mainTable_;
    LanguageTable settingsTable_;
};

}  // namespace vk
