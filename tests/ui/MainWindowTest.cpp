// The main window: status line and server-information panel as the controller hands them out, the two
// buttons and the menu items, the modal boxes, the about box, the tray and minimising, and the advertising
// pane's navigations.
#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>

#include "UiRig.h"
#include "ui/DisplayText.h"

namespace vk::uitest {
namespace {

QString Line(TForm1& window, const char* name) {
    return window.findChild<QLabel*>(name)->text();
}

Deployment Site(const std::string& site) {
    Deployment d;
    d.serviceSite = site;
    return d;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT
  private slots:
    void theStatusLineFollowsTheButtons() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        TForm1& window = rig.gui.MainWindow();
        rig.Edit([](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
        });
        QTest::mouseClick(window.findChild<QPushButton*>("Button6"), Qt::LeftButton);
        QCOMPARE(rig.rcon.opens, 1);
        QCOMPARE(Line(window, "StatusLine"), ShownEntry('L', 29));
        QCOMPARE(Line(window, "StatusLine"), Shown(rig.gui.Assembled().Live().Status()));
        QTest::mouseClick(window.findChild<QPushButton*>("Button3"), Qt::LeftButton);
        QCOMPARE(Line(window, "StatusLine"), ShownEntry('L', 31));
    }

    // Every line of the panel shows its text as plain text, converted from Windows-1252.
    void thePanelShowsTheTextsOfTheServerInformation() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        PanelTexts texts;
        texts.title = "<b>Moor</b> \xe9";
        texts.left = {"State: Playing", "Map: Minsk", "Mod: bf2142", "Mode: Conquest"};
        texts.right = {"Size: 64", "3/32/48", "Autobalance: Yes", "Ranked: No"};
        texts.bottomLeft = "Team A : 120";
        texts.bottomRight = "Team B : 80";
        rig.gui.MainWindow().ShowPanel(texts);
        TForm1& w = rig.gui.MainWindow();
        QCOMPARE(Line(w, "TitleLine"), QString::fromUtf8("<b>Moor</b> é"));
        const char* left[4] = {"LeftLine1", "LeftLine2", "LeftLine3", "LeftLine4"};
        const char* right[4] = {"RightLine1", "RightLine2", "RightLine3", "RightLine4"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(Line(w, left[i]), QString::fromStdString(texts.left[i]));
            QCOMPARE(Line(w, right[i]), QString::fromStdString(texts.right[i]));
        }
        // A left line is as wide as its text.
        auto* mode = w.findChild<QLabel*>("LeftLine4");
        QVERIFY(mode->width() >= mode->fontMetrics().horizontalAdvance(mode->text()));
        QCOMPARE(Line(w, "BottomLeftLine"), QStringLiteral("Team A : 120"));
        QCOMPARE(Line(w, "BottomRightLine"), QStringLiteral("Team B : 80"));
    }

    // The message box opens in the call; the general error report from the event loop.
    void messageAndErrorBoxesAreModalBoxesTitledWithTheApplicationTitle() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.ShowMessage("Caf\xe9 offline");
        rig.gui.ShowErrorReport("Access violation \x80");
        QCOMPARE(rig.boxes.size(), std::size_t{1});
        QTRY_COMPARE(rig.boxes.size(), std::size_t{2});
        const std::vector<SeenBox> expected{
            {QStringLiteral("BF2142 Veltrask"), QString::fromUtf8("Café offline"), QMessageBox::NoIcon},
            {QStringLiteral("BF2142 Veltrask"), QString::fromUtf8("Access violation €"),
             QMessageBox::Critical}};
        QVERIFY(rig.boxes == expected);
    }

    void theAboutBoxShowsOnceAndHidesWithOkOrEnter() {
        WorkFolder folder;
        UiRig rig(Site("http://stats.example"));
        rig.gui.Start();
        TAboutBox& about = rig.gui.AboutBox();
        QVERIFY(!about.isVisible());
        QAction* propos = rig.gui.MainWindow().findChild<QAction*>("propos");
        propos->trigger();
        propos->trigger();
        QVERIFY(about.isVisible());
        QCOMPARE(about.findChild<QLabel*>("Comments")->text(), QStringLiteral("http://stats.example"));
        QTest::mouseClick(about.findChild<QPushButton*>("OKButton"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
        propos->trigger();
        QTest::keyClick(&about, Qt::Key_Return);
        QVERIFY(!about.isVisible());
    }

    void quitClosesTheMainWindowAndEndsTheTool() {
        WorkFolder folder;
        UiRig rig;
        rig.gui.Start();
        QSignalSpy closed(&rig.gui.MainWindow(), &TForm1::Closed);
        rig.gui.MainWindow().findChild<QAction*>("Quitter")->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!rig.gui.MainWindow().isVisible());
    }

    // With a tray, minimising hides the window; a double click on the tray icon brings it back in front,
    // a single click does nothing.
    void withATrayMinimisingHidesAndADoubleClickRestores() {
        WorkFolder folder;
        UiRig rig({}, true);
        rig.gui.Start();
        TForm1& window = rig.gui.MainWindow();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.TrayIcon() != nullptr);
        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
        emit window.TrayIcon()->activated(QSystemTrayIcon::Trigger);
        QVERIFY(!window.isVisible());
        emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible());
        QVERIFY(!window.isMinimized());
        QVERIFY(QTest::qWaitForWindowActive(&window));
    }

    // Minimised to the tray, the tool takes the settings window and the about box along; restoring shows
    // again those that were shown, and only those.
    void minimisingToTheTrayTakesTheOtherWindowsAlong_data() {
        QTest::addColumn<bool>("settingsShown");
        QTest::addColumn<bool>("aboutShown");
        QTest::newRow("both") << true << true;
        QTest::newRow("settings window") << true << false;
        QTest::newRow("about box") << false << true;
        QTest::newRow("neither") << false << false;
    }
    void minimisingToTheTrayTakesTheOtherWindowsAlong() {
        QFETCH(bool, settingsShown);
        QFETCH(bool, aboutShown);
        WorkFolder folder;
        UiRig rig({}, true);
        rig.gui.Start();
        TForm1& window = rig.gui.MainWindow();
        QWidget& settings = rig.gui.SettingsWindow();
        QWidget& about = rig.gui.AboutBox();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (settingsShown) window.findChild<QAction*>("Configurer")->trigger();
        if (aboutShown) window.findChild<QAction*>("propos")->trigger();
        if (settingsShown) QVERIFY(QTest::qWaitForWindowExposed(&settings));
        if (aboutShown) QVERIFY(QTest::qWaitForWindowExposed(&about));

        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!settings.isVisible());
        QVERIFY(!about.isVisible());

        emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(window.isVisible());
        QCOMPARE(settings.isVisible(), settingsShown);
        QCOMPARE(about.isVisible(), aboutShown);

        // A second round trip brings back the same, and nothing that was closed in between.
        about.hide();
        window.showMinimized();
        QTRY_VERIFY(!window.isVisible());
        QVERIFY(!settings.isVisible());
        emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
        QCOMPARE(settings.isVisible(), settingsShown);
        QVERIFY(!about.isVisible());
    }

    // The main window appears with its language already applied, before the settings are loaded; a
    // language that cannot be read still lets it appear.
    void theMainWindowAppearsWithItsLanguage() {
        WorkFolder folder;
        UiRig rig;
        rig.store.exists = true;
        rig.store.values["server"] = {test::MemoryStore::Value::Kind::String, "127.0.0.1", 0};
        TForm1& window = rig.gui.MainWindow();
        struct AtShow : QObject {
            TForm1& window;
            UiRig& rig;
            QStringList seen;
            AtShow(TForm1& w, UiRig& r) : window(w), rig(r) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::Show) {
                    seen << CaptionOf(window, "Fichier") << CaptionOf(window, "StatusLine")
                         << QString::fromStdString(rig.Record().server);
                }
                return false;
            }
        } atShow(window, rig);
        window.installEventFilter(&atShow);
        rig.gui.Start();
        window.removeEventFilter(&atShow);
        QVERIFY(window.isVisible());
        QCOMPARE(atShow.seen, (QStringList{ShownEntry('L', 0), ShownEntry('L', 31), QString()}));
        QCOMPARE(rig.Record().server, std::string("127.0.0.1"));

        WorkFolder noLanguage(false);
        UiRig failing;
        failing.gui.Start();
        QVERIFY(failing.gui.MainWindow().isVisible());
    }

    // Without a tray the window minimises as any other and stays on the screen's taskbar.
    void withoutATrayMinimisingKeepsTheWindow() {
        WorkFolder folder;
        UiRig rig({}, false);
        rig.gui.Start();
        TForm1& window = rig.gui.MainWindow();
        QVERIFY(window.TrayIcon() == nullptr);
        window.showMinimized();
        QVERIFY(window.isMinimized());
        QCoreApplication::processEvents();
        QVERIFY(window.isVisible());
    }

    // The advertising page is requested at the end of start-up and again at every AdvertRefresh tick, a
    // fresh navigation each time even after the operator went elsewhere.
    void theAdvertPaneNavigatesAtStartUpAndAtEveryRefresh() {
        WorkFolder folder;
        UiRig rig(Site("http://127.0.0.1:9"));
        QWebEngineView& pane = rig.gui.MainWindow().AdvertPane();
        QSignalSpy finished(&pane, &QWebEngineView::loadFinished);
        rig.gui.Start();
        const QUrl advert(QStringLiteral("http://127.0.0.1:9/pub.html"));
        QCOMPARE(pane.url(), advert);
        QTRY_COMPARE(finished.count(), 1);

        pane.load(QUrl(QStringLiteral("about:blank")));
        QTRY_COMPARE(finished.count(), 2);
        QCOMPARE(pane.url(), QUrl(QStringLiteral("about:blank")));
        rig.clock.Advance(3600000);
        QCOMPARE(pane.url(), advert);
        QTRY_COMPARE(finished.count(), 3);
        QCOMPARE(pane.url(), advert);
        // Already on the page: the next tick still loads it afresh.
        rig.clock.Advance(3600000);
        QTRY_COMPARE(finished.count(), 4);
        QCOMPARE(pane.url(), advert);
    }

    // No first navigation when the language could not be loaded; the first refresh tick loads the page.
    void withoutALanguageTheFirstPageComesWithTheFirstRefresh() {
        WorkFolder folder(false);
        UiRig rig(Site("http://127.0.0.1:9"));
        rig.gui.Start();
        QWebEngineView& pane = rig.gui.MainWindow().AdvertPane();
        QVERIFY(pane.url().isEmpty());
        rig.clock.Advance(3599999);
        QVERIFY(pane.url().isEmpty());
        rig.clock.Advance(1);
        QCOMPARE(pane.url(), QUrl(QStringLiteral("http://127.0.0.1:9/pub.html")));
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::MainWindowTest)
#include "MainWindowTest.moc"
