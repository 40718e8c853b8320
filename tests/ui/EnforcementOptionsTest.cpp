// The dialog of the graduated enforcement: opened from the Options menu, captions from the language file or
// the English built-in texts for an older file, values out of range refused naming the member, accepted
// values in force and saved.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include "UiRig.h"
#include "localisation/Language.h"
#include "ui/EnforcementOptionsDialog.h"
#include "ui/MainWindow.h"

namespace vk::uitest {
namespace {

// Works the enforcement dialog as an operator would: fields are found by object name, filled in,
// and handed over with Accept(), which returns a reason on refusal and nothing on success. The
// first three slots start a whole UiRig and reach the dialog through the main window's menu
// action. Results are then read in two places, the live record from rig.Record() and the saved
// values in rig.store, since an accepted value has to reach both. The last slot builds the dialog
// alone and checks its captions against the shipped French file.
class EnforcementOptionsTest : public QObject {
    Q_OBJECT
  private slots:
    void theMenuOpensTheDialogWithTheLiveValuesAndAnOlderFilesBuiltInCaptions() {
        WorkFolder folder;  // its language file has 67 entries: none of the dialog's
        UiRig rig;
        rig.gui.Start();
        // The record is changed before the menu action runs, so the values found in the fields can
        // only have come from the live record at opening.
        rig.Edit([](Settings& s) {
            s.exempt = {"555", "[ADM]*"};
            s.warnings = 3;
            s.shadow = 1;
        });
        TForm1& w = rig.gui.MainWindow();
        auto* item = w.findChild<QAction*>("EnforcementOptionsItem");
        // A failed QVERIFY returns from the slot, so the pointer is not used below when the lookup
        // finds nothing.
        QVERIFY(item);
        QCOMPARE(item->text(), QStringLiteral("Enforcement options"));
        item->trigger();
        auto* dialog = w.findChild<EnforcementOptionsDialog*>("EnforcementOptions");
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Enforcement options"));
        QCOMPARE(dialog->findChild<QCheckBox*>("shadow")->text(),
                 QStringLiteral("Rehearsal: send no warning and no kick"));
        // One entry per line, the last one ended by a newline too: {"555", "[ADM]*"} becomes
        // "555\n[ADM]*\n".
        QCOMPARE(dialog->findChild<QPlainTextEdit*>("exempt")->toPlainText(),
                 QStringLiteral("555\n[ADM]*\n"));
        QCOMPARE(dialog->findChild<QLineEdit*>("warnings")->text(), QStringLiteral("3"));
        // Not touched by the edit above, so this is the value a fresh record starts with.
        QCOMPARE(dialog->findChild<QLineEdit*>("strikes")->text(), QStringLiteral("1"));
        QVERIFY(dialog->findChild<QCheckBox*>("shadow")->isChecked());
    }

    void aValueOutOfRangeIsRefusedNamingTheMemberAndAcceptedValuesAreInForceAndSaved() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        TForm1& w = rig.gui.MainWindow();
        w.findChild<QAction*>("EnforcementOptionsItem")->trigger();
        auto* dialog = w.findChild<EnforcementOptionsDialog*>("EnforcementOptions");
        const auto edit = [&](const char* name) { return dialog->findChild<QLineEdit*>(name); };
        // One bad value per round: four numbers out of range and one text that is no number.
        for (const auto& [member, text] :
             std::vector<std::pair<const char*, const char*>>{{"strikes", "31"},
                                                              {"warnings", "0"},
                                                              {"warn_interval", "1"},
                                                              {"round_grace", "x"},
                                                              {"min_players", "65"}}) {
            // Fills the fields from the record again. Otherwise the "31" left in strikes by the
            // first round could be what gets refused in the second, under the wrong name.
            dialog->Open();
            edit(member)->setText(QString::fromLatin1(text));
            const auto refused = dialog->Accept();
            // The name is looked for with its quotes, so a longer name containing it does not
            // match. The member is also the failure message, which tells the rounds apart.
            QVERIFY2(refused && refused->find(std::string("'") + member + "'") != std::string::npos, member);
            QVERIFY(dialog->isVisible());
            QVERIFY(dialog->findChild<QLabel*>("Refusal")->text().contains(QString::fromLatin1(member)));
            // This slot has edited nothing so far, so an untouched record still equals a default
            // one.
            QCOMPARE(rig.Record(), Settings{});  // nothing taken
        }
        dialog->Open();
        // Four lines give three entries: the empty line is dropped, the blanks around [ADM]* are
        // trimmed, and É is stored as the single Windows-1252 byte C9.
        dialog->findChild<QPlainTextEdit*>("exempt")->setPlainText(
            QString::fromUtf8("555\n\n  [ADM]*  \nÉlan?\n"));
        edit("strikes")->setText(QStringLiteral("2"));
        edit("warnings")->setText(QStringLiteral("3"));
        edit("warn_interval")->setText(QStringLiteral("600"));
        edit("round_grace")->setText(QStringLiteral("30"));
        edit("min_players")->setText(QStringLiteral("8"));
        dialog->findChild<QCheckBox*>("shadow")->setChecked(true);
        QCOMPARE(dialog->Accept(), std::nullopt);
        QVERIFY(!dialog->isVisible());
        const Settings& s = rig.Record();
        // The escape \xC9 ends at the l only because l is no hex digit; a letter from a to f there
        // would be read as part of it.
        QCOMPARE(s.exempt, (std::vector<std::string>{"555", "[ADM]*", "\xC9lan?"}));
        QCOMPARE(s.strikes, 2);
        QCOMPARE(s.warnings, 3);
        QCOMPARE(s.warn_interval, 600);
        QCOMPARE(s.round_grace, 30);
        QCOMPARE(s.min_players, 8);
        QCOMPARE(s.shadow, 1);
        QCOMPARE(rig.store.values["warnings"].number, 3u);
        QCOMPARE(rig.store.values["exempt"].texts.size(), std::size_t{3});
    }

    void theWebhookIsEditedWithItsSecretHiddenAndAPlainAddressElsewhereRefused() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        TForm1& w = rig.gui.MainWindow();
        w.findChild<QAction*>("EnforcementOptionsItem")->trigger();
        auto* dialog = w.findChild<EnforcementOptionsDialog*>("EnforcementOptions");
        auto* url = dialog->findChild<QLineEdit*>("webhook_url");
        auto* secret = dialog->findChild<QLineEdit*>("webhook_secret");
        auto* format = dialog->findChild<QComboBox*>("webhook_format");
        QVERIFY(url && secret && format);
        QCOMPARE(secret->echoMode(), QLineEdit::Password);
        QCOMPARE(format->currentText(), QStringLiteral("json"));
        // Plain http only to this machine.
        url->setText(QStringLiteral("http://hooks.example.org/h"));
        // Typed before the refusal, so that the refusal text can be checked for not repeating it.
        secret->setText(QStringLiteral("s3cret-typed"));
        const auto refused = dialog->Accept();
        QVERIFY(refused && refused->find("'webhook_url'") != std::string::npos);
        QVERIFY(refused->find("s3cret-typed") == std::string::npos);
        QVERIFY(dialog->isVisible());
        QCOMPARE(rig.Record(), Settings{});  // nothing taken
        // Asked with count(), because indexing would itself create the entry.
        QVERIFY(rig.store.values.count("webhook_url") == 0);

        url->setText(QStringLiteral("  https://hooks.example.org/h  "));
        format->setCurrentText(QStringLiteral("discord"));
        // The dialog was not reopened after the refusal, so the secret typed earlier is still in
        // its field and is taken now.
        QCOMPARE(dialog->Accept(), std::nullopt);
        QCOMPARE(rig.Record().webhook_url, std::string("https://hooks.example.org/h"));
        QCOMPARE(rig.Record().webhook_secret, std::string("s3cret-typed"));
        QCOMPARE(rig.Record().webhook_format, std::string("discord"));
        QCOMPARE(rig.store.values["webhook_secret"].text, std::string("s3cret-typed"));
        QCOMPARE(rig.store.values["webhook_format"].text, std::string("discord"));

        // Opened again: the record's values; json, the default, leaves the store.
        dialog->Open();
        QCOMPARE(url->text(), QStringLiteral("https://hooks.example.org/h"));
        QCOMPARE(format->currentText(), QStringLiteral("discord"));
        // Plain http again, but to the loopback address, so it is accepted where hooks.example.org
        // was refused.
        url->setText(QStringLiteral("http://127.0.0.1:8080/webhook"));
        format->setCurrentText(QStringLiteral("json"));
        QCOMPARE(dialog->Accept(), std::nullopt);
        QCOMPARE(rig.Record().webhook_url, std::string("http://127.0.0.1:8080/webhook"));
        // The record holds json as an empty string, though the box shows the word.
        QCOMPARE(rig.Record().webhook_format, std::string());
        QCOMPARE(rig.store.values.count("webhook_format"), std::size_t{0});
    }

    void theShippedLanguageFilesCaptionTheDialog() {
        // Declared before the dialog and therefore destroyed after it.
        Settings settings;
        EnforcementOptionsDialog dialog(settings, {});
        const LanguageTable french(
            ReadLanguageFile(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang/FR.TXT"));
        dialog.ApplyLanguage(french);
        QCOMPARE(dialog.windowTitle(), QString::fromUtf8("Options d'application des règles"));
        QCOMPARE(dialog.findChild<QCheckBox*>("shadow")->text(),
                 QString::fromUtf8("Répétition : aucun avertissement ni expulsion envoyé"));
        QStringList captions;
        // These captions are looked for among the texts of all labels, so the check does not
        // depend on object names or on the layout.
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            captions << label->text();
        for (const char* caption : {"Adresse du webhook (https://, ou http:// vers cette machine)",
                                    "Secret du webhook (signe les envois json)", "Format du webhook"})
            QVERIFY2(captions.contains(QString::fromUtf8(caption)), caption);
    }
};

}  // namespace
}  // namespace vk::uitest

// The class with Q_OBJECT is defined in a .cpp, so the code moc generates for it is included
// below, after the complete class.
VK_UI_TEST_MAIN(vk::uitest::EnforcementOptionsTest)
#include "EnforcementOptionsTest.moc"
