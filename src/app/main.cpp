// The tool's entry point: builds the controller, wires the adapters of its ports and runs the event loop.
// "--headless" runs the same controller with no window; every event the operator would see becomes one
// line on standard output.
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>

#include "controller/Controller.h"
#include "core/AtomicFile.h"
#include "localisation/IniProfileFile.h"
#include "platform/HeadlessView.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtRconSocket.h"
#include "platform/QtRemoteAdminServer.h"
#include "platform/QtTimers.h"
#include "platform/QtWebClient.h"
#include "settings/JsonFileStore.h"
#include "stats/AtomicFileWriter.h"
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
    vk::AtomicFileWriter files;
    vk::QtProcessLauncher launcher;
    vk::QtWebClient statsWeb;
    vk::QtRemoteAdminServer remoteServer;
    const std::filesystem::path deploymentPath = vk::ConfigDirectory() / "deployment.ini";
    const vk::Deployment deployment = vk::ReadDeployment(deploymentFile);
    vk::Controller controller({timers, view, rcon, availabilityWeb, store, profile, dialog, files, launcher,
                               statsWeb, remoteServer},
                              deployment, {vk::FtpHelperPath(), true});
    controller.StartUp();
    if (const auto warning = vk::DeploymentExposureWarning(deploymentPath, deployment)) {
        view.ShowErrorReport(*warning);
    }
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    bool headless = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--headless") == 0) headless = true;
    }
    if (!headless) {
        std::fprintf(stderr, "This build has no windows yet: start it with --headless.\n");
        return 2;
    }
    try {
        return RunHeadless(argc, argv);
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        std::printf("error: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
