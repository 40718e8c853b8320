// The windowed front end on a virtual clock with every outside port faked, run in a working folder of its
// own that holds test language files; the modal boxes are answered and recorded; and a reader of the
// captions that the windows show.
#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "support/FakePorts.h"
#include "support/Fakes.h"
#include "ui/GuiFrontEnd.h"

namespace vk::uitest {

// A language text of 67 entries: entry i reads the letter, i and "é" (the Windows-1252 byte 0xE9).
std::string TestLanguage(char letter);
// Entry i of that language as the windows show it.
QString ShownEntry(char letter, int index);

// A fresh working folder, made the working directory for its lifetime, with lang/EN.TXT = TestLanguage('L')
// unless told otherwise.
class WorkFolder {
  public:
    explicit WorkFolder(bool withLanguage = true);
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;
    QString Path() const { return dir_.path(); }
    // Writes a file (folders created) under the working folder; returns its absolute path.
    QString Write(const QString& relative, const std::string& bytes) const;

  private:
    QTemporaryDir dir_;
    QString previous_;
};

// A modal box as the operator saw it.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon;
    bool operator==(const SeenBox&) const = default;
};

struct UiRig : test::FakePorts {
    test::MemoryOutput journal;
    GuiFrontEnd gui;
    std::vector<SeenBox> boxes;

    explicit UiRig(const Deployment& deployment = {}, bool useTray = false);
    const Settings& Record() { return gui.Core().LiveSettings(); }
    // Changes the settings in force through the settings command, as another front end would.
    void Edit(const std::function<void(Settings&)>& edit) { test::EditSettings(gui.Core(), edit); }
};

// The caption an element of a window shows: the window's title for the window itself, the title of a menu
// or a group, the text of a menu item, button, box or label, the tab caption of a tab sheet.
QString CaptionOf(QWidget& window, const QString& objectName);

}  // namespace vk::uitest

// A test program for one Qt Test class, with the application set up as the tool sets it up.
#define VK_UI_TEST_MAIN(TestClass)                                  \
    int main(int argc, char** argv) {                               \
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts); \
        QApplication app(argc, argv);                               \
        TestClass test;                                             \
        return QTest::qExec(&test, argc, argv);                     \
    }
