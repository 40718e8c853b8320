// The windowed tool as an operator runs it, on a desktop with a window manager (openbox) and a tray host
// (trayer): the real program against the game-server simulator, minimised to the tray. A stranger resets
// a connection on the remote-administration port, the general error report opens, the operator presses
// OK: the tool goes on running and polling. The windows are found and handled from outside with xdotool,
// as a person would with the mouse and the keyboard.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <filesystem>
#include <memory>

#include "UiRig.h"
#include "harness/Headless.h"

namespace vk::uitest {
namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// Runs xdotool or xprop with the arguments; its standard output, or nothing when it failed.
QString RunX(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit) return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The visible windows of the display whose title is exactly the text.
QStringList VisibleWindows(const QString& title) {
    const QString out = RunX(QStringLiteral("xdotool"),
                             {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                              QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')});
    return out.isEmpty() ? QStringList{} : out.split(QLatin1Char('\n'));
}

// Waits, turning the event loop, until the condition holds.
bool Within(std::chrono::milliseconds timeout, const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        QTest::qWait(100);
    }
    return condition();
}

// Connects to the port, says something and drops the connection with a reset.
void ResetConnection(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
        [[maybe_unused]] const auto n = ::write(fd, "hello\n", 6);
        const linger hard{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    }
    ::close(fd);
}

std::string Program(const char* name) {
    return QStandardPaths::findExecutable(QString::fromLatin1(name)).toStdString();
}

}  // namespace

class TrayOperatorTest : public QObject {
    Q_OBJECT
  private slots:
    void theToolSurvivesOkOnABoxWhileInTheTray() {
        const std::string openboxPath = Program("openbox");
        const std::string trayerPath = Program("trayer");
        if (openboxPath.empty() || trayerPath.empty() || Program("xdotool").empty())
            QFAIL("this test needs openbox, trayer and xdotool (scripts/install-deps.sh installs them)");
        test::TempFolder folder("gui-tray");
        itest::ChildProcess openbox({{openboxPath}, {}, {}, folder.Path() / "openbox.err"});
        itest::ChildProcess trayer({{trayerPath, "--edge", "bottom", "--align", "right", "--widthtype",
                                     "request", "--height", "32", "--SetDockType", "true"},
                                    {},
                                    {},
                                    folder.Path() / "trayer.err"});
        if (!Within(10s, [] { return QSystemTrayIcon::isSystemTrayAvailable(); }))
            QFAIL("no system tray on this display although trayer runs: the test cannot try the tray");

        itest::Simulator sim(folder, json{{"password", "secret"},
                                          {"seed", "AbCdEfGhIjKlMnOp"},
                                          {"server", {{"game_mode", "gpm_cq"}, {"name", "Moor Tray"}}},
                                          {"players", json::array()}});
        itest::WebService web(folder, {"--ping-status", "404"});
        const int remotePort = itest::FreeLoopbackPort();
        const json settings = itest::AutoConnectSettings(
            sim.Port(), "secret",
            {{"activate", 1}, {"port_distant", std::to_string(remotePort)}, {"pwd_distant", "remote"}});
        folder.Write("config/Veltrask/Fenmark.json", settings.dump(2));
        folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + web.Site() + "\n");
        const std::filesystem::path work = folder.Path() / "work";
        std::filesystem::create_directories(work / "lang");
        std::filesystem::copy_file(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang" / "EN.TXT",
                                   work / "lang" / "EN.TXT");
        itest::ChildProcess tool({{VELTRASK_TOOL_PATH},
                                  {{"XDG_CONFIG_HOME", (folder.Path() / "config").string()},
                                   {"XDG_STATE_HOME", (folder.Path() / "state").string()}},
                                  work,
                                  folder.Path() / "tool.err"});

        const QString mainTitle = QStringLiteral("Veltrask BF2142");
        const QString boxTitle = QStringLiteral("BF2142 Veltrask");
        QVERIFY2(Within(30s, [&] { return VisibleWindows(mainTitle).size() == 1; }), "no main window");
        const QString mainWindow = VisibleWindows(mainTitle).front();
        QVERIFY2(sim.WaitForLog("bf2cc si", 30s), "the tool does not poll");

        // Minimised: with a tray the window leaves the screen altogether (withdrawn, not an icon).
        RunX(QStringLiteral("xdotool"), {QStringLiteral("windowminimize"), mainWindow});
        QVERIFY2(Within(10s,
                        [&] {
                            return VisibleWindows(mainTitle).isEmpty() &&
                                   !RunX(QStringLiteral("xprop"),
                                         {QStringLiteral("-id"), mainWindow, QStringLiteral("WM_STATE")})
                                        .contains(QStringLiteral("Iconic"));
                        }),
                 "the minimised window did not go to the tray");

        // A stranger resets a connection on the remote port: the report opens.
        QVERIFY2(Within(30s,
                        [&] {
                            if (!VisibleWindows(boxTitle).isEmpty()) return true;
                            ResetConnection(remotePort);
                            return Within(3s, [&] { return !VisibleWindows(boxTitle).isEmpty(); });
                        }),
                 "no error box for the reset connection");
        const QString box = VisibleWindows(boxTitle).front();
        // The operator presses OK (Enter on the box's default button).
        RunX(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), box});
        RunX(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Return")});
        QVERIFY2(Within(10s, [&] { return VisibleWindows(boxTitle).isEmpty(); }), "the box did not close");

        // The tool goes on: two more polls after the box.
        const int polls = sim.CountInLog("bf2cc si");
        QVERIFY2(Within(15s, [&] { return sim.CountInLog("bf2cc si") >= polls + 2; }),
                 "the tool stopped polling after the box was answered");
        QCOMPARE(::kill(tool.Pid(), 0), 0);
        // And it still ends cleanly on a signal.
        QCOMPARE(tool.Stop(SIGTERM), 0);
    }
};

}  // namespace vk::uitest

VK_UI_TEST_MAIN(vk::uitest::TrayOperatorTest)
#include "TrayOperatorTest.moc"
