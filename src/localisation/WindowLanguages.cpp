/*
 * Loads a language file separately for the main window and the settings window; each window's
 * trigger holder rebuilds that window's table and then applies it. Choosing a language loads the
 * main window, then the settings window, and records the name last, so a failed read leaves the
 * profile as it was.
 */
#include "localisation/WindowLanguages.h"

#include <string>
#include <utility>

#include "core/Errors.h"

namespace vk {

WindowLanguages::WindowLanguages(ProfileFile& profile, LanguageFileDialog& dialog,
                                 std::filesystem::path folder, std::function<void()> applyMain,
                                 std::function<void()> applySettings)
    : profile_(profile), dialog_(dialog), folder_(std::move(folder)) {
    mainLanguage_.Bind([this, apply = std::move(applyMain)] {
        // The table is replaced before apply runs, so apply finds the new texts in Main().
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
    try {
        mainLanguage_.Assign(ReadLanguageFile(path));
    } catch (const Failure& e) {
        // Kept for LoadSettings to compare. The message holds both path and reason, so another
        // file or another error does not match.
        mainFailure_ = e.what();
        throw;
    }
    mainFailure_.reset();
}

void WindowLanguages::LoadSettings(const std::filesystem::path& path) {
    try {
        settingsLanguage_.Assign(ReadLanguageFile(path));
    } catch (const Failure& e) {
        // Both windows read the same file: a file the main window could not read is one failure, and it
        // has been reported already.
        if (mainFailure_ == e.what()) throw AlreadyReported(e.what());
        throw;
    }
}

void WindowLanguages::ChooseLanguage() {
    const std::string path = dialog_.Run();
    if (path.empty()) return;
    LoadMain(path);
    LoadSettings(path);
    RecordLanguageChoice(profile_, path);
}

}  // namespace vk
