// The settings window edits the live record in place: boxes and fields count at once, the message field
// never holds a "#", passwords are shown as dots, the save button saves and hides (and keeps the window
// open when the save fails), and the window shows whatever the record holds when it is shown.
#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>

#include "UiRig.h"

namespace vk::uitest {
namespace {

// The value names of the 58 boxes, CheckBox1 to CheckBox58, as the settings store names them.
std::vector<std::string> BoxValueNames() {
    // The order of the names is the numbering of the boxes: position i belongs to CheckBox(i + 1).
    // The categories therefore follow "activate" directly, and "tank", at position 4, is
    // CheckBox5. The total is 1 + 10 + 7 + 4 * 10 = 58.
    const std::vector<std::string> categories{"jeep",       "tourelle",   "nacelle", "tank",
                                              "hcombat",    "htransport", "Meca",    "transporteur",
                                              "commandant", "titan"};
    std::vector<std::string> names{"activate"};
    for (const std::string& c : categories)
        names.push_back(c);
    for (const char* n : {"autokick", "conquest", "ti", "coop", "la", "solo", "auto"})
        names.emplace_back(n);
    // The prefixed groups start at position 18, after 1 + 10 + 7 names, and repeat the category
    // order. "t_tank" is thus 18 + 3 = 21, which is CheckBox22; a category moved in the list above
    // moves its box number in all five groups.
    for (const char* prefix : {"t_", "c_", "l_", "s_"}) {
        for (const std::string& c : categories)
            names.push_back(prefix + c);
    }
    return names;
}

// Position i pairs with the field Edit(i + 1): Edit2 edits pwd_distant, Edit5 rcon and Edit6
// annonce.
const char* const kTextNames[6] = {"port_distant", "pwd_distant", "server", "port", "rcon", "annonce"};

// The tab sheet that holds a box, for boxes that sit on one.
void BringPageInFront(TForm2& form, QCheckBox& box) {
    // Clicks need a visible box, and a tab widget shows one sheet at a time. A box that sits on no
    // sheet matches no page, so the front sheet stays as it is.
    auto* pages = form.findChild<QTabWidget*>("PageControl1");
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->isAncestorOf(&box)) pages->setCurrentIndex(i);
    }
}

}  // namespace

// Every test builds its WorkFolder before its UiRig, so the rig starts inside the temporary folder
// and is gone before the former working directory comes back. Tests that load settings fill the
// store before calling Start().
class SettingsWindowTest : public QObject {
    Q_OBJECT
  private slots:
    // Each box, clicked, sets its own flag and nothing else in the live record; nothing is stored.
    void clickingABoxChangesItsFlagInTheLiveRecordAtOnce() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        TForm2& form = rig.gui.SettingsWindow();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        const std::vector<std::string> names = BoxValueNames();
        for (std::size_t i = 0; i < names.size(); ++i) {
            const QString boxName = QStringLiteral("CheckBox%1").arg(i + 1);
            auto* box = form.findChild<QCheckBox*>(boxName);
            QVERIFY2(box != nullptr, qPrintable(boxName));
            BringPageInFront(form, *box);
            // The whole record is copied afresh for each box and compared after each click, so a
            // box that also touches another flag fails. The second click restores the flag, which
            // lets the next box start from the same record; this relies on the flags being false
            // at the start.
            Settings expected = rig.Record();
            expected.Flag(names[i]) = true;
            // The point lies near the left edge, on the tick mark. The middle of a wide box can
            // lie beyond its label, where a click does nothing.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QVERIFY2(rig.Record() == expected,
                     qPrintable(boxName + " should set " + QString::fromStdString(names[i])));
            expected.Flag(names[i]) = false;
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
            QVERIFY2(rig.Record() == expected,
                     qPrintable(boxName + " should clear " + QString::fromStdString(names[i])));
        }
        QVERIFY(rig.store.values.empty());
    }

    void typingInAFieldChangesItsTextInTheLiveRecordAtOnce() {
        WorkFolder folder;
        UiRig rig;
        TForm2& form = rig.gui.SettingsWindow();
        form.show();
        for (int i = 0; i < 6; ++i) {
            auto* edit = form.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(i + 1));
            QTest::keyClicks(edit, QStringLiteral("V"));
            // The key event carries its text explicitly, so the character reaches the field
            // whatever the keyboard layout. For i = 0 the keys make "Vé0Ж", which must end as the
            // four bytes V, E9, 0 and ? in the record.
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Eacute, QString::fromUtf8("é"), Qt::NoModifier);
            QTest::keyClicks(edit, QString::number(i));
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString::fromUtf8("Ж"), Qt::NoModifier);
            // The record holds the Windows-1252 bytes of what was typed; what the code page cannot hold is
            // "?", in the record and on screen.
            QCOMPARE(rig.Record().Text(kTextNames[i]), "V\xe9" + std::to_string(i) + "?");
            QCOMPARE(edit->text(), QString::fromUtf8("Vé%1?").arg(i));
        }
        QVERIFY(rig.store.values.empty());
    }

    // Supplies the rows for the test of the same name without "_data". Each row starts from a text
    // and a cursor, then types or pastes; the expected cursor counts only the characters that were
    // kept.
    void theMessageFieldNeverHoldsAHash_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("pasted");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("cursorAfter");
        QTest::newRow("typed") << "" << 0 << "No #tanks#"
                               << ""
                               << "No tanks" << 8;
        QTest::newRow("typed alone") << "" << 0 << "###"
                                     << ""
                                     << "" << 0;
        QTest::newRow("pasted at the end") << "ab" << 2 << ""
                                           << "#c#d"
                                           << "abcd" << 4;
        // Two of the three pasted characters survive, so the cursor moves from 2 to 4 and not to
        // 5.
        QTest::newRow("pasted in the middle") << "abcd" << 2 << ""
                                              << "x#y"
                                              << "abxycd" << 4;
        // The dropped "#" must not move the cursor: "z" still goes in at 1, leaving the cursor at
        // 2.
        QTest::newRow("typed in the middle") << "abcd" << 1 << "#z"
                                             << ""
                                             << "azbcd" << 2;
    }

    void theMessageFieldNeverHoldsAHash() {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(QString, typed);
        QFETCH(QString, pasted);
        QFETCH(QString, shown);
        QFETCH(int, cursorAfter);
        WorkFolder folder;
        UiRig rig;
        TForm2& form = rig.gui.SettingsWindow();
        form.show();
        auto* edit = form.findChild<QLineEdit*>("Edit6");
        // setText() puts the cursor at the end, so the row's cursor position has to be set after
        // it.
        edit->setText(start);
        edit->setCursorPosition(cursor);
        if (!typed.isEmpty()) QTest::keyClicks(edit, typed);
        if (!pasted.isEmpty()) {
            // The paste goes through the clipboard and the key sequence, because pasted text
            // reaches the field in one piece and not key by key.
            QGuiApplication::clipboard()->setText(pasted);
            QTest::keySequence(edit, QKeySequence::Paste);
        }
        QCOMPARE(edit->text(), shown);
        QCOMPARE(edit->cursorPosition(), cursorAfter);
        // toStdString() gives UTF-8 while the record holds Windows-1252. The two agree here
        // because the rows are plain ASCII; a row with an accent would need another comparison.
        QCOMPARE(rig.Record().annonce.str(), shown.toStdString());
    }

    void passwordsAreShownAsDotsOnly() {
        WorkFolder folder;
        UiRig rig;
        rig.store.exists = true;
        // Only rcon has a stored value, so the loop below covers both an empty password field and
        // one filled from the store.
        rig.store.values["rcon"] = {test::MemoryStore::Value::Kind::String, "stored-secret", 0};
        rig.gui.Start();
        TForm2& form = rig.gui.SettingsWindow();
        form.show();
        for (const char* name : {"Edit2", "Edit5"}) {
            auto* edit = form.findChild<QLineEdit*>(name);
            QTest::keyClicks(edit, "typed");
            QCOMPARE(edit->echoMode(), QLineEdit::Password);
            QVERIFY2(!edit->displayText().contains("typed") && !edit->displayText().contains("secret"), name);
            // One dot per character: 5 for Edit2, and 13 + 5 = 18 for Edit5, where the typed text
            // follows the stored one.
            QCOMPARE(edit->displayText().size(), edit->text().size());
        }
        QCOMPARE(rig.Record().pwd_distant, std::string("typed"));
        QCOMPARE(rig.Record().rcon, std::string("stored-secrettyped"));
    }

    // The settings loaded at start-up, and any later change of the record, are what the window shows.
    void theWindowShowsTheLiveRecord() {
        WorkFolder folder;
        UiRig rig;
        rig.store.exists = true;
        rig.store.values["server"] = {test::MemoryStore::Value::Kind::String, "10.0.0.5", 0};
        rig.store.values["annonce"] = {test::MemoryStore::Value::Kind::String, "No#tanks \xe9", 0};
        // All 58 flags are stored, with t_tank alone set. CheckBox22 must then be ticked and
        // CheckBox5, the plain "tank", must not, which catches a mix-up between the groups.
        for (const std::string& name : BoxValueNames())
            rig.store.values[name] = {test::MemoryStore::Value::Kind::Integer32, "",
                                      name == "t_tank" ? 1u : 0u};
        rig.gui.Start();
        TForm2& form = rig.gui.SettingsWindow();
        QVERIFY(!form.isVisible());
        form.show();
        QCOMPARE(form.findChild<QLineEdit*>("Edit3")->text(), QStringLiteral("10.0.0.5"));
        // The "#" is dropped from loaded text as well as from typed text, and the byte E9 is shown
        // as "é".
        QCOMPARE(form.findChild<QLineEdit*>("Edit6")->text(), QString::fromUtf8("Notanks é"));
        QVERIFY(form.findChild<QCheckBox*>("CheckBox22")->isChecked());
        QVERIFY(!form.findChild<QCheckBox*>("CheckBox5")->isChecked());

        // The record changes while the window is hidden, so the new values can only appear if
        // showing the window reads the record again.
        form.hide();
        rig.Edit([](Settings& s) {
            s.port = "16567";
            s.tank = true;
        });
        form.show();
        QCOMPARE(form.findChild<QLineEdit*>("Edit4")->text(), QStringLiteral("16567"));
        QVERIFY(form.findChild<QCheckBox*>("CheckBox5")->isChecked());
    }

    void theFifthSheetIsInFrontWhenFirstShown() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        // The window is opened through the main window's action, as an operator would, and the
        // sheet is checked by object name, so the test does not depend on its index.
        rig.gui.MainWindow().findChild<QAction*>("Configurer")->trigger();
        auto* pages = rig.gui.SettingsWindow().findChild<QTabWidget*>("PageControl1");
        QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("TabSheet5"));
    }

    void configureTwiceShowsOneSettingsWindow() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        QAction* configure = rig.gui.MainWindow().findChild<QAction*>("Configurer");
        configure->trigger();
        configure->trigger();
        int shown = 0;
        // Counting the visible top-level windows of this type would expose a second instance,
        // which looking at SettingsWindow() alone could not.
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->isVisible() && qobject_cast<TForm2*>(w) != nullptr) ++shown;
        }
        QCOMPARE(shown, 1);
        QVERIFY(rig.gui.SettingsWindow().isVisible());
    }

    // The save button stores all 64 values and hides the window; a failing save is reported, naming the
    // value, and the window stays open. Nothing else closes it.
    void theSaveButtonSavesAndHidesAndAFailingSaveKeepsTheWindowOpen() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        TForm2& form = rig.gui.SettingsWindow();
        rig.gui.MainWindow().findChild<QAction*>("Configurer")->trigger();
        QTest::keyClicks(form.findChild<QLineEdit*>("Edit3"), "10.0.0.9");
        // close() returns false when the window refuses the close event, so it must still be
        // visible afterwards.
        QVERIFY(!form.close());
        QVERIFY(form.isVisible());

        // The store is made to fail at this one value. The report opens from the event loop and
        // not inside the click, hence QTRY_COMPARE for the box below.
        rig.store.failWriteAt = "rcon";
        auto* save = form.findChild<QPushButton*>("Button1");
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(form.isVisible());
        QTRY_COMPARE(rig.boxes.size(), std::size_t{1});
        QCOMPARE(rig.boxes[0].title, QStringLiteral("BF2142 Veltrask"));
        QVERIFY2(rig.boxes[0].text.contains(QStringLiteral("rcon")), qPrintable(rig.boxes[0].text));

        rig.store.failWriteAt.clear();
        QTest::mouseClick(save, Qt::LeftButton);
        QVERIFY(!form.isVisible());
        // A report that was still waiting would not have opened a box yet, so the queue is checked
        // as well as the number of boxes, which stays at the one from the failed save.
        QCOMPARE(rig.gui.Reports().WaitingTexts(), std::size_t{0});
        QCOMPARE(rig.boxes.size(), std::size_t{1});
        // 58 flags and 6 texts make 64 values.
        QCOMPARE(rig.store.values.size(), std::size_t{64});
        QCOMPARE(rig.store.values["server"].text, std::string("10.0.0.9"));
    }
};

}  // namespace vk::uitest

// The test class is defined in this source file, so the moc output is included below, after the
// class; without it the members declared by Q_OBJECT would have no definition.
VK_UI_TEST_MAIN(vk::uitest::SettingsWindowTest)
#include "SettingsWindowTest.moc"
