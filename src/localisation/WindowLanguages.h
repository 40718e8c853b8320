// The language texts of the two windows that carry captions: each window keeps its own table, loaded
// through its own trigger holder, so loading a file identical to the one held changes nothing.
#pragma once

#include <filesystem>
#include <functional>

#include "core/TriggerHolder.h"
#include "localisation/Language.h"
#include "localisation/LanguageFileDialog.h"

namespace vk {

class WindowLanguages {
  public:
    // The operations that apply a newly loaded table to the main window and to the settings window, and
    // the folder that holds the language files.
    WindowLanguages(ProfileFile& profile, LanguageFileDialog& dialog, std::function<void()> applyMain,
                    std::function<void()> applySettings, std::filesystem::path folder = "lang");

    // The recorded language file in the language folder.
    std::filesystem::path RecordedPath() const;
    // Reads a language file into the main window's (or the settings window's) holder.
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
    TriggerHolder mainLanguage_;
    TriggerHolder settingsLanguage_;
    LanguageTable mainTable_;
    LanguageTable settingsTable_;
};

}  // namespace vk
