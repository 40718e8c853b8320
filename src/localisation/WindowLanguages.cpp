#include "localisation/WindowLanguages.h"

#include <string>
#include <utility>

namespace vk {

WindowLanguages::WindowLanguages(ProfileFile& profile, LanguageFileDialog& dialog,
                                 std::function<void()> applyMain, std::function<void()> applySettings,
                                 std::filesystem::path folder)
    : profile_(profile), dialog_(dialog), folder_(std::move(folder)) {
    mainLanguage_.Bind([this, apply = std::move(applyMain)] {
        mainTable_ = LanguageTable(mainLanguage_.Text());
        apply();
    });
    settingsLanguage_.Bind([this, apply = std::move(applySettings)] {
        settingsTable_ = LanguageTable(settingsLanguage_.Text());
        apply();
    });
}

std::filesystem::path WindowLanguages::RecordedPath() const {
    return folder_ / RecordedLanguageName(profile_);
}

void WindowLanguages::LoadMain(const std::filesystem::path& path) {
    mainLanguage_.Assign(ReadLanguageFile(path));
}

void WindowLanguages::LoadSettings(const std::filesystem::path& path) {
    settingsLanguage_.Assign(ReadLanguageFile(path));
}

void WindowLanguages::ChooseLanguage() {
    const std::string path = dialog_.Run();
    if (path.empty()) return;
    LoadMain(path);
    LoadSettings(path);
    RecordLanguageChoice(profile_, path);
}

}  // namespace vk
