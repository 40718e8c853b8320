// Options › Journal: the window lists what the journal file holds, as the headless tool writes it, newest
// first; entries written while it is open come in at the top; the filter box narrows the rows; the menu
// entry of the main window asks for it.
#include <QAction>
#include <QLineEdit>
#include <QSignalSpy>

#include "UiRig.h"
#include "journal/Journal.h"
#include "ui/JournalWindow.h"

namespace vk::uitest {
namespace {

class StepWall : public WallClock {
  public:
    std::int64_t UnixMs() const override { return ms += 1000; }
    mutable std::int64_t ms = 1714594500000;
};

ev::Offence Tank(const std::string& id) {
    return {id, "Bj\xF6rn", "81234", "tank", "as_tank", "gpm_cq", "Suez_Canal"};
}

}  // namespace

class JournalWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void listsAWarningTheHeadlessToolWrote() {
        test::TempFolder folder("journal-ui");
        const auto path = folder.Path() / "state/Veltrask/journal.jsonl";
        {
            // The journal file exactly as the headless tool writes it: its file, its journal, its events.
            JournalFile file(path);
            StepWall wall;
            Journal journal(file, wall, nullptr);
            journal.OnEvent(ev::Opening{"127.0.0.1:4711"});
            journal.OnEvent(ev::Opened{"127.0.0.1:4711"});
            journal.OnEvent(ev::LoggedIn{"127.0.0.1:4711"});
            journal.OnEvent(ev::Warned{Tank("7"), false});
            QCOMPARE(journal.Written(), 3);
        }
        JournalWindow window(path);
        window.Open();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.ShownRows(), 3);
        QCOMPARE(window.Cell(0, 0), QStringLiteral("2024-05-01T20:15:03.000Z"));
        QCOMPARE(window.Cell(0, 1), QStringLiteral("warn"));
        QCOMPARE(window.Cell(0, 2), QStringLiteral("7"));
        QCOMPARE(window.Cell(0, 3), QStringLiteral("tank"));
        QCOMPARE(window.Cell(0, 4), QStringLiteral("gpm_cq"));
        QCOMPARE(window.Cell(2, 1), QStringLiteral("connect"));

        // An entry written while the window is open comes in at the top.
        JournalRecord kick;
        kick.time = "2024-05-01T20:16:00.000Z";
        kick.event = "kick";
        kick.player = "9";
        kick.category = "commandant";
        kick.mode = "gpm_ti";
        window.Add(kick);
        QCOMPARE(window.ShownRows(), 4);
        QCOMPARE(window.Cell(0, 1), QStringLiteral("kick"));

        // The filter looks at every column, letters in any case.
        QTest::keyClicks(&window.Filter(), QStringLiteral("TANK"));
        QCOMPARE(window.ShownRows(), 1);
        QCOMPARE(window.Cell(0, 1), QStringLiteral("warn"));
        window.Filter().clear();
        QCOMPARE(window.ShownRows(), 4);
    }

    void showsTheLatestFiveHundred() {
        test::TempFolder folder("journal-ui");
        std::string text;
        for (int i = 0; i < 620; ++i)
            text += "{\"time\":\"t" + std::to_string(i) + "\",\"event\":\"warn\",\"player\":\"" +
                    std::to_string(i) + "\"}\n";
        text += "{\"event\":\"kick\",\"pla";  // cut short by a crash
        folder.Write("journal.jsonl", text);
        JournalWindow window(folder.Path() / "journal.jsonl");
        window.Open();
        QCOMPARE(window.ShownRows(), 500);
        QCOMPARE(window.Cell(0, 2), QStringLiteral("619"));
        QCOMPARE(window.Cell(499, 2), QStringLiteral("120"));
    }

    void theOptionsMenuOpensIt() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        QSignalSpy requested(&rig.gui.MainWindow(), &TForm1::JournalRequested);
        auto* entry = rig.gui.MainWindow().findChild<QAction*>(QStringLiteral("Journal"));
        QVERIFY(entry);
        entry->trigger();
        QCOMPARE(requested.count(), 1);
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::JournalWindowTest)
#include "JournalWindowTest.moc"
