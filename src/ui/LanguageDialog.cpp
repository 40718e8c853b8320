#include "ui/LanguageDialog.h"

#include <QDir>
#include <QFile>
#include <QTimer>

namespace vk {

LanguageDialog::LanguageDialog(OpenHook onOpen) : onOpen_(std::move(onOpen)) {
    // Qt's own dialog: the desktop's native one would record the choice among the recent documents. No
    // read-only box and no places bar.
    dialog_.setOption(QFileDialog::DontUseNativeDialog);
    dialog_.setFileMode(QFileDialog::ExistingFile);
    dialog_.setAcceptMode(QFileDialog::AcceptOpen);
    dialog_.setNameFilter(QStringLiteral("Lang (*.txt)"));
    dialog_.setDefaultSuffix(QStringLiteral("txt"));
    dialog_.setSidebarUrls({});
    dialog_.setHistory({});
    SetFolder("lang");
}

void LanguageDialog::SetFolder(const std::filesystem::path& folder) {
    dialog_.setDirectory(QDir::current().absoluteFilePath(QFile::decodeName(folder.c_str())));
}

std::string LanguageDialog::Run() {
    if (onOpen_) QTimer::singleShot(0, &dialog_, [this] { onOpen_(dialog_); });
    if (dialog_.exec() == QDialog::Accepted && !dialog_.selectedFiles().isEmpty()) {
        current_ = dialog_.selectedFiles().constFirst();
    }
    return QFile::encodeName(current_).toStdString();
}

}  // namespace vk
