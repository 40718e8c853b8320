/*
 * Lets UI tests run the windowed front end with no person at the screen. A WorkFolder changes the
 * process's current directory, so it must exist before code that opens lang/EN.TXT by relative
 * path. UiRig builds the front end on faked ports, and its open hook notes and answers message
 * boxes. CaptionOf reads back what a window shows, to be compared with ShownEntry for texts that
 * came from TestLanguage.
 */
#include "UiRig.h"

#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QTabWidget>

namespace vk::uitest {

std::string TestLanguage(char letter) {
    std::string text;
    for (int i = 0; i < 67; ++i)
        text += letter + std::to_string(i) + "\xe9;";
    return text;
}

QString ShownEntry(char letter, int index) {
    return QString(QChar::fromLatin1(letter)) + QString::number(index) + QString::fromUtf8("é");
}

WorkFolder::WorkFolder(bool withLanguage) : previous_(QDir::currentPath()) {
    QDir::setCurrent(dir_.path());
    if (withLanguage) Write(QStringLiteral("lang/EN.TXT"), TestLanguage('L'));
}

WorkFolder::~WorkFolder() {
    // Runs before dir_ is destroyed, so the process has left the folder by the time it is removed.
    QDir::setCurrent(previous_);
}

QString WorkFolder::Write(const QString& relative, const std::string& bytes) const {
    const QString path = QDir(dir_.path()).absoluteFilePath(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write %s", qPrintable(path));
    file.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path;
}

UiRig::UiRig(const Deployment& deployment, bool useTray)
    : FakePorts(test::DeploymentFileOf(deployment)),
      gui(
          ToolDescription{},
          [this](OperatorView& view, LanguageFileDialog& dialog) {
              return ToolPorts{.controller = {.services = Services(), .view = view, .languageDialog = dialog},
                               .wallClock = wallClock,
                               .journal = &journal};
          },
          useTray) {
    // Set in the body because boxes is declared after gui and exists only now. The box is recorded
    // before the click that answers it, and it must have an OK button, as the pointer is used
    // unchecked.
    gui.Boxes().SetOpenHook([this](QMessageBox& box) {
        boxes.push_back({box.windowTitle(), box.text(), box.icon()});
        box.button(QMessageBox::Ok)->click();
    });
}

QString CaptionOf(QWidget& window, const QString& objectName) {
    if (window.objectName() == objectName) return window.windowTitle();
    if (auto* menu = window.findChild<QMenu*>(objectName)) return menu->title();
    if (auto* action = window.findChild<QAction*>(objectName)) return action->text();
    if (auto* group = window.findChild<QGroupBox*>(objectName)) return group->title();
    if (auto* button = window.findChild<QAbstractButton*>(objectName)) return button->text();
    if (auto* label = window.findChild<QLabel*>(objectName)) return label->text();
    if (auto* widget = window.findChild<QWidget*>(objectName)) {
        // Climbs to the nearest tab widget; indexOf knows only its pages, so the name must be that
        // of a page itself.
        for (QWidget* up = widget->parentWidget(); up != nullptr; up = up->parentWidget()) {
            if (auto* tabs = qobject_cast<QTabWidget*>(up)) return tabs->tabText(tabs->indexOf(widget));
        }
    }
    return QStringLiteral("<no element %1>").arg(objectName);
}

}  // namespace vk::uitest
