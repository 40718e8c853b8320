// The tool's entry point: wires the Qt adapters of the controller's ports and runs the event loop. By
// default the controller runs with its windows; "--headless" runs the same controller with no window, and
// every event the operator would see becomes one line on standard output.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>

#include "controller/Controller.h"
#include "core/AtomicFile.h"
#include "localisation/IniProfileFile.h"
#include "localisation/Language.h"
#include "platform/HeadlessView.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtRconSocket.h"
#include "platform/QtRemoteAdminServer.h"
#include "platform/QtTimers.h"
#include "platform/QtWebClient.h"
#include "settings/JsonFileStore.h"
#include "stats/AtomicFileWriter.h"
#include "ui/GuiFrontEnd.h"
#include "ui/ToolIcon.h"
#include "web/DeploymentAccess.h"

namespace {

int signalPipe[2] = {-1, -1};

void OnSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop cleanly: the handler only writes to a pipe that the loop watches.
void EndOnSignals(QCoreApplication& app) {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) return;
    auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] { app.quit(); });
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

// The language files: lang/ in the working directory when it is there, else the folder installed with the
// program (VELTRASK_INSTALLED_LANG, relative to the program's folder).
std::filesystem::path LanguageFolder() {
    const std::filesystem::path programDir =
        QFile::encodeName(QCoreApplication::applicationDirPath()).toStdString();
    return vk::ChooseLanguageFolder(std::filesystem::current_path(), programDir / VELTRASK_INSTALLED_LANG);
}

// The adapters of the ports that both front ends share, and the deployment settings.
struct Adapters {
    vk::QtTimers timers;
    vk::QtRconSocket rcon;
    vk::QtWebClient availabilityWeb;
    vk::JsonFileStore store{vk::ConfigDirectory() / "Fenmark.json"};
    vk::IniProfileFile profile{vk::LanguageProfilePath()};
    vk::AtomicFileWriter files;
    vk::QtProcessLauncher launcher;
    vk::QtWebClient statsWeb;
    vk::QtRemoteAdminServer remoteServer;
    std::filesystem::path deploymentPath = vk::ConfigDirectory() / "deployment.ini";
    vk::Deployment deployment;

    Adapters() {
        vk::IniProfileFile deploymentFile(deploymentPath);
        deployment = vk::ReadDeployment(deploymentFile);
    }
    // Said once at start-up: a deployment file that lets others read the FTP password.
    void WarnAboutExposure(vk::OperatorView& view) const {
        if (const auto warning = vk::DeploymentExposureWarning(deploymentPath, deployment)) {
            view.ShowErrorReport(*warning);
        }
    }
};

int RunHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    EndOnSignals(app);

    Adapters a;
    vk::HeadlessView view;
    vk::NoLanguageDialog dialog;
    vk::Controller controller({a.timers, view, a.rcon, a.availabilityWeb, a.store, a.profile, dialog, a.files,
                               a.launcher, a.statsWeb, a.remoteServer},
                              a.deployment, {vk::FtpHelperPath(), true, LanguageFolder()});
    controller.StartUp();
    a.WarnAboutExposure(view);
    return QCoreApplication::exec();
}

int RunGui(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the embedded web view
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    QApplication::setWindowIcon(vk::ToolIcon());
    // The tool ends by Quit, by closing the main window or by a signal, never because a box closed while
    // the other windows were in the tray.
    QApplication::setQuitOnLastWindowClosed(false);
    EndOnSignals(app);
    try {
        Adapters a;
        vk::GuiFrontEnd gui({a.timers, a.rcon, a.availabilityWeb, a.store, a.profile, a.files, a.launcher,
                             a.statsWeb, a.remoteServer},
                            a.deployment, {vk::FtpHelperPath(), false, LanguageFolder()},
                            QSystemTrayIcon::isSystemTrayAvailable());
        QObject::connect(&gui.MainWindow(), &vk::TForm1::Closed, &app, &QCoreApplication::quit);
        gui.Start();
        a.WarnAboutExposure(gui);
        return QApplication::exec();
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        vk::ModalBoxes().ErrorReport(e.what());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    }
    if (!headless) return RunGui(argc, argv);
    try {
        return RunHeadless(argc, argv);
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        std::printf("error: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
