// veltrask-headless: the tool without windows, for a machine with no desktop. The same controller, tasks,
// sockets, remote administration and web requests as the windowed tool; every status change, message box,
// general error report, change of the connection and warning becomes one line on standard output. It links
// Qt Core, Network and the HTTP server module only. SIGINT and SIGTERM end it cleanly.
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "controller/Controller.h"
#include "headless/HeadlessView.h"
#include "platform/Adapters.h"
#include "platform/QtStatusServer.h"

namespace {

struct Options {
    // --status-listen ADDR:PORT: the health and metrics endpoint.
    std::optional<vk::ListenAddress> statusListen;
    // --shadow: rehearsal for the whole run, no warning and no kick reaches the game server.
    bool shadow = false;
};

// The program's own options; any other argument is left alone. Throws on a malformed value.
Options ParseOptions(int argc, char** argv) {
    Options options;
    options.statusListen = vk::StatusListenOption(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--shadow") == 0) options.shadow = true;
    }
    return options;
}

int Run(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    vk::EndOnSignals(app);

    vk::Adapters a;
    vk::HeadlessView view([&a] { return a.timers.NowMs(); });
    // Repeated error lines are counted and written once their minute has ended.
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&view] { view.Flush(); });
    flush.start(1000);
    vk::NoLanguageDialog dialog;
    vk::Controller controller({{a.timers, a.rcon, a.availabilityWeb, a.store, a.profile, a.files, a.launcher,
                                a.statsWeb, a.remoteServer},
                               view,
                               dialog},
                              a.deployment, {vk::FtpHelperPath(), true, vk::LanguageFolder()});
    vk::StatusEndpoint status(a.timers);
    controller.AddObserver(status.Board());
    if (options.statusListen) status.Listen(*options.statusListen);
    vk::QtWebhook webhook(status.Board(),
                          [&controller](const std::string& text) { controller.ReportError(text); });
    controller.AddObserver(webhook.Hook());
    controller.Enforcement().ForceShadow(options.shadow);
    controller.StartUp();
    webhook.Configure(controller.LiveSettings());
    if (const auto warning = a.ExposureWarning()) controller.ReportError(*warning);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        std::printf("error: %s\n", e.what());
        std::fflush(stdout);
        return 1;
    }
}
