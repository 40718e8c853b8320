// The windowed tool end to end, with its production adapters (Qt timers, RCON socket, web client, settings
// file, profile file), against the game-server simulator and the reference web service on loopback: with
// `auto` stored it connects at start-up, fills the panel, warns a player in a forbidden vehicle and shows
// the service's advertising page.
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <filesystem>
#include <fstream>

#include "UiRig.h"
#include "core/Cp1252.h"
#include "harness/Headless.h"
#include "host/QtHost.h"

namespace vk::uitest {
namespace {

using nlohmann::json;

json Scenario() {
    return json{
        {"password", "secret"},
        {"seed", "AbCdEfGhIjKlMnOp"},
        {"server", {{"game_mode", "gpm_cq"}, {"name", "Moor Test"}}},
        {"players",
         json::array(
             {json{{"id", 3}, {"name", "Tanker"}, {"team", 1}, {"vehicle", "as_tank"}, {"vehicle_type", 0}},
              json{{"id", 5}, {"name", "Walker"}, {"team", 2}}})}};
}

// Entry of the shipped English language file, as the windows show it.
QString English(std::size_t index) {
    static const LanguageTable table(
        ReadLanguageFile(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang" / "EN.TXT"));
    return QString::fromStdString(Cp1252ToUtf8(table.Entry(index)));
}

QString Line(TForm1& window, const char* name) {
    return window.findChild<QLabel*>(name)->text();
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

int CountOf(const std::string& text, const std::string& piece) {
    int n = 0;
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

}  // namespace

class GuiEndToEndTest : public QObject {
    Q_OBJECT
  private slots:
    void withAutoSetTheToolMonitorsAndWarnsFromStartUp() {
        test::TempFolder folder("gui-e2e");
        itest::Simulator sim(folder, Scenario());
        // The availability reply is ignored (status 404), so exactly one connection is made.
        itest::WebService web(folder, {"--ping-status", "404"});
        const json settings = itest::AutoConnectSettings(
            sim.Port(), "secret",
            {{"conquest", 1}, {"tank", 1}, {"autokick", 0}, {"annonce", "No tanks here"}});
        folder.Write("config/Veltrask/Fenmark.json", settings.dump(2));
        const std::filesystem::path work = folder.Path() / "work";
        std::filesystem::create_directories(work / "lang");
        std::filesystem::copy_file(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang" / "EN.TXT",
                                   work / "lang" / "EN.TXT");

        folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + web.Site() + "\n");
        ToolDescription description;
        description.configFolder = folder.Path() / "config" / "Veltrask";
        description.stateFolder = folder.Path() / "state";
        description.controller = ControllerOptions{"veltrask-ftp", false, work / "lang"};
        QtHost host(description, {});
        GuiFrontEnd gui(
            description,
            [&host](OperatorView& view, LanguageFileDialog& dialog) { return host.Ports(view, dialog); },
            false);
        std::vector<QString> boxes;
        gui.Boxes().SetOpenHook([&boxes](QMessageBox& box) {
            boxes.push_back(box.text());
            box.button(QMessageBox::Ok)->click();
        });
        TForm1& window = gui.MainWindow();
        QSignalSpy advertLoaded(&window.AdvertPane(), &QWebEngineView::loadFinished);
        gui.Start();

        const QString loggedIn = English(30) + QStringLiteral(" 127.0.0.1:%1").arg(sim.Port());
        QTRY_COMPARE_WITH_TIMEOUT(Line(window, "StatusLine"), loggedIn, 20000);
        QTRY_COMPARE_WITH_TIMEOUT(Line(window, "TitleLine"), QStringLiteral("Moor Test"), 20000);
        QCOMPARE(Line(window, "LeftLine4"), English(38) + " " + English(48));
        QCOMPARE(Line(window, "LeftLine1"), English(35) + " " + English(42));

        const std::string warning = "recv \\x02 bf2cc sendplayerchat 3 '\\xa73No tanks here'\\x0a";
        QTRY_VERIFY_WITH_TIMEOUT(sim.CountInLog(warning) > 0, 20000);
        QCOMPARE(sim.CountInLog("kick "), 0);
        QCOMPARE(sim.CountInLog("sendplayerchat 5"), 0);

        QTRY_VERIFY_WITH_TIMEOUT(advertLoaded.count() > 0, 20000);
        QVERIFY(advertLoaded.first().first().toBool());
        QCOMPARE(window.AdvertPane().url(), QUrl(QString::fromStdString(web.Site() + "/pub.html")));
        QTRY_COMPARE(window.AdvertPane().title(), QStringLiteral("Veltrask BF2142"));

        QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front()));
        QCOMPARE(gui.Reports().WaitingTexts(), std::size_t{0});
    }

    // A run without an FTP host keeps each round's stats file: the operator chose not to upload, so the
    // status line and the journal say so once a run, and no box interrupts him.
    void withoutAnFtpHostTheKeptStatsAreANoticeNotABox() {
        test::TempFolder folder("gui-no-ftp");
        itest::Simulator sim(folder, json::parse(ReadAll(std::filesystem::path(VELTRASK_SOURCE_DIR) /
                                                         "tools/veltrask-sim/scenarios/round-end.json")));
        itest::WebService web(folder, {"--ping-status", "404"});
        folder.Write("config/Veltrask/Fenmark.json",
                     itest::AutoConnectSettings(sim.Port(), "secret", {}).dump(2));
        folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + web.Site() + "\n");
        const std::filesystem::path work = folder.Path() / "work";
        std::filesystem::create_directories(work / "lang");
        std::filesystem::copy_file(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang" / "EN.TXT",
                                   work / "lang" / "EN.TXT");
        // The stats file goes to the working folder.
        struct Back {
            QString folder = QDir::currentPath();
            ~Back() { QDir::setCurrent(folder); }
        } back;
        QVERIFY(QDir::setCurrent(QString::fromStdString(work.string())));
        ToolDescription description;
        description.configFolder = folder.Path() / "config" / "Veltrask";
        description.stateFolder = folder.Path() / "state";
        description.controller = ControllerOptions{"veltrask-ftp", false, work / "lang"};
        std::vector<QString> boxes;
        {
            QtHost host(description, {});
            GuiFrontEnd gui(
                description,
                [&host](OperatorView& view, LanguageFileDialog& dialog) { return host.Ports(view, dialog); },
                false);
            gui.Boxes().SetOpenHook([&boxes](QMessageBox& box) {
                boxes.push_back(box.text());
                box.button(QMessageBox::Ok)->click();
            });
            TForm1& window = gui.MainWindow();
            gui.Start();
            QTRY_VERIFY_WITH_TIMEOUT(
                Line(window, "StatusLine").startsWith("no FTP host configured: stats kept in stats-"), 30000);
            QCOMPARE(gui.Reports().WaitingTexts(), std::size_t{0});
        }
        QVERIFY2(boxes.empty(), boxes.empty() ? "" : qPrintable(boxes.front()));
        const std::string journal = ReadAll(description.JournalPath());
        QCOMPARE(CountOf(journal, "\"event\":\"notice\""), 1);
        QCOMPARE(CountOf(journal, "no FTP host configured"), 1);
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::GuiEndToEndTest)
#include "GuiEndToEndTest.moc"
