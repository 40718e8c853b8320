// The tool's entry point: builds the controller, wires the adapters of its ports and runs the event loop.
// By default the controller runs with its windows; "--headless" runs the same controller with no window,
// and every event the operator would see becomes one line on standard output.
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "core/Controller.h"
#include "localisation/IniProfileFile.h"
#include "platform/HeadlessView.h"
#include "platform/QtRconSocket.h"
#include "platform/QtTimers.h"
#include "platform/QtWebClient.h"
#include "settings/JsonFileStore.h"
#include "ui/GuiFrontEnd.h"
#include "ui/ToolIcon.h"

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

int RunHeadless(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    EndOnSignals(app);

    vk::HeadlessView view;
    vk::QtTimers timers;
    vk::QtRconSocket rcon;
    vk::QtWebClient availabilityWeb;
    vk::JsonFileStore store(vk::ConfigDirectory() / "Fenmark.json");
    vk::IniProfileFile profile(vk::LanguageProfilePath());
    vk::IniProfileFile deploymentFile(vk::ConfigDirectory() / "deployment.ini");
    vk::NoLanguageDialog dialog;
    vk::Controller controller({timers, view, rcon, availabilityWeb, store, profile, dialog},
                              vk::ReadDeployment(deploymentFile));
    controller.StartUp();
    return QCoreApplication::exec();
}

int RunGui(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the embedded web view
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    QApplication::setWindowIcon(vk::ToolIcon());
    EndOnSignals(app);
    try {
        vk::QtTimers timers;
        vk::QtRconSocket rcon;
        vk::QtWebClient availabilityWeb;
        vk::JsonFileStore store(vk::ConfigDirectory() / "Fenmark.json");
        vk::IniProfileFile profile(vk::LanguageProfilePath());
        vk::IniProfileFile deploymentFile(vk::ConfigDirectory() / "deployment.ini");
        vk::GuiFrontEnd gui({timers, rcon, availabilityWeb, store, profile},
                            vk::ReadDeployment(deploymentFile), QSystemTrayIcon::isSystemTrayAvailable());
        QObject::connect(&gui.MainWindow(), &vk::TForm1::Closed, &app, &QCoreApplication::quit);
        gui.Start();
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
