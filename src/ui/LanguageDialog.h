// The file-open dialog of the language menu: one filter "Lang" for "*.txt", starting in the language folder
// (by default "lang" under the working directory). It keeps its file name between uses, adds nothing to the
// desktop's recent documents and never changes the working directory.
#pragma once

#include <QFileDialog>
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "localisation/LanguageFileDialog.h"

namespace vk {

class LanguageDialog : public LanguageFileDialog {
  public:
    // Runs once for every showing, inside the dialog's event loop right after it has opened; it may choose
    // a file and close the dialog (tests answer the dialog this way).
    using OpenHook = std::function<void(QFileDialog&)>;
    explicit LanguageDialog(OpenHook onOpen = {});

    void SetOpenHook(OpenHook onOpen) { onOpen_ = std::move(onOpen); }
    // The folder the dialog starts in; a relative one is taken under the working directory.
    void SetFolder(const std::filesystem::path& folder);

    // Shows the dialog and returns its file name afterwards, as a file-system path: empty before any file
    // was chosen, the previous choice after a cancel.
    std::string Run() override;

  private:
    QFileDialog dialog_;
    QString current_;
    OpenHook onOpen_;
};

}  // namespace vk
