// The captions of the main window and the settings window: the built-in captions before any language is
// applied, every language entry in its place after a load and after another language file is chosen,
// and the fixed captions that no language touches.
#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>

#include "UiRig.h"

namespace vk::uitest {
namespace {

enum class Window { Main, Settings };

struct Caption {
    Window window;
    QString name;
    QString builtIn;
    int index;  // the language entry; -1 for a fixed caption
};

// Every caption of the two windows, with its built-in text and its language entry.
std::vector<Caption> Captions() {
    const auto main = [](const char* name, const char* builtIn, int index) {
        return Caption{Window::Main, QString::fromUtf8(name), QString::fromUtf8(builtIn), index};
    };
    const auto settings = [](const QString& name, const QString& builtIn, int index) {
        return Caption{Window::Settings, name, builtIn, index};
    };
    const auto s = [](const char* text) { return QString::fromUtf8(text); };
    std::vector<Caption> all{
        main("MainWindow", "Veltrask BF2142", -1),
        main("Fichier", "xxx", 0),
        main("Quitter", "xxxx", 1),
        main("Option", "xxxx", 2),
        main("Configurer", "xxxx", 3),
        main("Aide", "xxxx", 4),
        main("propos", "xxx", 5),
        main("Language", "xxx", 66),
        main("ServerInfoPanel", "GroupBox3", 34),
        main("Button6", "Connection", -1),
        main("Button3", "Déconnection", -1),
        main("PubPanel", "Pub", -1),
        settings(s("Form2"), s("Form2"), 3),
        settings(s("GroupBox1"), s("GroupBox1"), 6),
        settings(s("Label1"), s("Port à ouvrir pour l'acces distant a l'outils : "), 7),
        settings(s("Label2"), s("Mot de passe  de l'acces distant du module : "), 8),
        settings(s("CheckBox1"), s("Activer l'administration distante"), 9),
        settings(s("GroupBox2"), s("GroupBox2"), 10),
        settings(s("Label3"), s("Ip du serveur BF : "), 11),
        settings(s("Label4"), s("Port Rcon du serveur BF : "), 12),
        settings(s("Label5"), s("Mot de passe rcon du serveur BF : "), 13),
        settings(s("GroupBox3"), s("GroupBox3"), 14),
        settings(s("Label8"), s("Label8"), 26),
        settings(s("CheckBox12"), s("CheckBox12"), 27),
        settings(s("Button1"), s("Button1"), 28),
        settings(s("GroupBox4"), s("GroupBox4"), 55),
        settings(s("CheckBox18"), s("CheckBox18"), 56),
    };
    // The five game modes: a tab sheet and a mode box each, a heading and ten category boxes per sheet.
    const int firstCategoryBox[5] = {2, 19, 29, 39, 49};
    for (int mode = 0; mode < 5; ++mode) {
        all.push_back(settings(QStringLiteral("TabSheet%1").arg(mode + 1),
                               QStringLiteral("TabSheet%1").arg(mode + 1), 48 + mode));
        all.push_back(settings(QStringLiteral("CheckBox%1").arg(13 + mode),
                               QStringLiteral("CheckBox%1").arg(13 + mode), 48 + mode));
        all.push_back(settings(QStringLiteral("Heading%1").arg(mode + 1), s("Cochez les interdit :"), 15));
        for (int category = 0; category < 10; ++category) {
            const QString builtIn = category == 8 ? s("<<") : QStringLiteral("CheckBox%1").arg(2 + category);
            all.push_back(settings(QStringLiteral("CheckBox%1").arg(firstCategoryBox[mode] + category),
                                   builtIn, 16 + category));
        }
    }
    return all;
}

// The captions that differ from what they should show, as "name: shown instead of wanted".
QStringList Mismatches(GuiFrontEnd& gui, const std::function<QString(const Caption&)>& wanted) {
    QStringList wrong;
    for (const Caption& c : Captions()) {
        QWidget& window = c.window == Window::Main ? static_cast<QWidget&>(gui.MainWindow())
                                                   : static_cast<QWidget&>(gui.SettingsWindow());
        const QString shown = CaptionOf(window, c.name);
        if (shown != wanted(c))
            wrong << QStringLiteral("%1: '%2' instead of '%3'").arg(c.name, shown, wanted(c));
    }
    return wrong;
}

#define ExpectCaptions(gui, wanted)                              \
    do {                                                         \
        const QStringList wrong = Mismatches(gui, wanted);       \
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n'))); \
    } while (false)

QString BuiltIn(const Caption& c) {
    return c.builtIn;
}

std::function<QString(const Caption&)> EntriesOf(char letter) {
    return [letter](const Caption& c) { return c.index < 0 ? c.builtIn : ShownEntry(letter, c.index); };
}

}  // namespace

class CaptionsTest : public QObject {
    Q_OBJECT
  private slots:
    void builtInCaptionsBeforeAnyLanguage() {
        WorkFolder folder;
        UiRig rig;
        ExpectCaptions(rig.gui, BuiltIn);
        QCOMPARE(rig.gui.AboutBox().windowTitle(), QStringLiteral("A propos"));
    }

    void everyCaptionCarriesItsEntryAfterStartUp() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        ExpectCaptions(rig.gui, EntriesOf('L'));
        QCOMPARE(CaptionOf(rig.gui.MainWindow(), "StatusLine"), ShownEntry('L', 31));
        QVERIFY(rig.boxes.empty());
        QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{0});
    }

    // A language file that cannot be read: both windows keep their built-in captions; the advertising page
    // is not requested, the settings are not loaded and nothing connects. Both windows met the same failure,
    // and the operator gets one box for it, with no count of repeats.
    void unreadableLanguageAtStartUpKeepsTheBuiltInCaptions() {
        WorkFolder folder(false);
        UiRig rig;
        rig.store.exists = true;
        rig.store.values["server"] = {test::MemoryStore::Value::Kind::String, "10.1.1.1", 0};
        rig.store.values["auto"] = {test::MemoryStore::Value::Kind::Integer32, "", 1};
        rig.gui.Start();
        ExpectCaptions(rig.gui, BuiltIn);
        QTRY_COMPARE(rig.boxes.size(), std::size_t{1});
        QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{0});
        for (const SeenBox& box : rig.boxes) {
            QCOMPARE(box.title, QStringLiteral("BF2142 Veltrask"));
            QCOMPARE(box.icon, QMessageBox::Critical);
            QVERIFY2(box.text.contains(QStringLiteral("EN.TXT")), qPrintable(box.text));
            QVERIFY2(!box.text.contains(QString::fromUtf8("(×")), qPrintable(box.text));
        }
        QVERIFY(rig.gui.MainWindow().AdvertPane().url().isEmpty());
        QCOMPARE(rig.Record().server, std::string());
        QCOMPARE(rig.rcon.opens, 0);
        QVERIFY(rig.web.urls.empty());
    }

    // Another language file, chosen from outside the language folder, relabels both windows at once; every
    // field keeps its value, the bare name is recorded and the working directory does not move.
    void choosingAnotherLanguageRelabelsBothWindowsAndKeepsEveryField() {
        WorkFolder folder;
        const QString other = folder.Write(QStringLiteral("elsewhere/OTHER.TXT"), TestLanguage('M'));
        UiRig rig;
        rig.gui.Start();
        TForm2& form2 = rig.gui.SettingsWindow();
        form2.show();
        QTest::keyClicks(form2.findChild<QLineEdit*>("Edit3"), "game.example");
        QTest::keyClicks(form2.findChild<QLineEdit*>("Edit5"), "secret");
        QTest::keyClicks(form2.findChild<QLineEdit*>("Edit6"), "No tanks");
        form2.findChild<QCheckBox*>("CheckBox5")->setChecked(true);
        form2.findChild<QCheckBox*>("CheckBox18")->setChecked(true);
        const Settings before = rig.Record();
        const QString workingDirectory = QDir::currentPath();

        rig.gui.Dialog().SetOpenHook([&other](QFileDialog& dialog) {
            dialog.selectFile(other);
            static_cast<QDialog&>(dialog).accept();  // the file dialog's own accept, as its Open button
        });
        rig.gui.MainWindow().findChild<QAction*>("Language")->trigger();

        ExpectCaptions(rig.gui, EntriesOf('M'));
        QCOMPARE(CaptionOf(rig.gui.MainWindow(), "StatusLine"), ShownEntry('M', 31));
        QVERIFY(rig.Record() == before);
        QCOMPARE(form2.findChild<QLineEdit*>("Edit3")->text(), QStringLiteral("game.example"));
        QCOMPARE(form2.findChild<QLineEdit*>("Edit5")->text(), QStringLiteral("secret"));
        QCOMPARE(form2.findChild<QLineEdit*>("Edit6")->text(), QStringLiteral("No tanks"));
        QVERIFY(form2.findChild<QCheckBox*>("CheckBox5")->isChecked());
        QVERIFY(form2.findChild<QCheckBox*>("CheckBox18")->isChecked());
        QCOMPARE(rig.profile.values["LANGUAGE/use"], std::string("OTHER.TXT"));
        QCOMPARE(QDir::currentPath(), workingDirectory);
        QVERIFY(rig.boxes.empty());
        QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{0});
    }

    // The dialog opens in the language folder and lists its language files, whatever the case of their
    // ".txt", and nothing else.
    void theDialogListsTheLanguageFilesOfTheLanguageFolder() {
        WorkFolder folder;
        folder.Write(QStringLiteral("lang/fr.txt"), TestLanguage('F'));
        folder.Write(QStringLiteral("lang/notes.md"), "notes");
        UiRig rig;
        QStringList listed;
        rig.gui.Dialog().SetOpenHook([&listed](QFileDialog& d) {
            auto* view = d.findChild<QListView*>(QStringLiteral("listView"));
            const auto names = [view] {
                QStringList n;
                for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                    n << view->model()->index(row, 0, view->rootIndex()).data().toString();
                n.sort();
                return n;
            };
            // The folder is read in the background.
            [[maybe_unused]] const bool loaded = QTest::qWaitFor([&] { return names().size() >= 2; });
            listed = names();
            d.reject();
        });
        QCOMPARE(rig.gui.Dialog().Run(), std::string());
        QCOMPARE(listed, (QStringList{QStringLiteral("EN.TXT"), QStringLiteral("fr.txt")}));
    }

    // The dialog keeps its file name: a cancel before any choice does nothing, a cancel after a choice
    // loads that file again.
    void theLanguageDialogKeepsItsFileNameAcrossACancel() {
        WorkFolder folder;
        const QString other = folder.Write(QStringLiteral("lang/FR.TXT"), TestLanguage('F'));
        UiRig rig;
        LanguageDialog& dialog = rig.gui.Dialog();
        QString shownFolder;
        dialog.SetOpenHook([&shownFolder](QFileDialog& d) {
            shownFolder = d.directory().absolutePath();
            d.reject();
        });
        QCOMPARE(dialog.Run(), std::string());
        QCOMPARE(shownFolder, QDir(folder.Path()).absoluteFilePath(QStringLiteral("lang")));

        dialog.SetOpenHook([&other](QFileDialog& d) {
            // The dialog reads its folder in the background: choose once the file is there to be chosen,
            // and give up with a cancel (and a failed comparison) rather than wait for ever.
            const bool chosen = QTest::qWaitFor([&] {
                d.selectFile(other);
                return d.selectedFiles() == QStringList{other};
            });
            if (chosen) {
                static_cast<QDialog&>(d).accept();
            } else {
                d.reject();
            }
        });
        QCOMPARE(dialog.Run(), other.toStdString());
        dialog.SetOpenHook([](QFileDialog& d) { d.reject(); });
        QCOMPARE(dialog.Run(), other.toStdString());
        QCOMPARE(QDir::currentPath(), folder.Path());
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::CaptionsTest)
#include "CaptionsTest.moc"
