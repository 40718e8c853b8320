// veltrask-headless: the tool without windows, for a machine with no desktop. The same controller, tasks,
// sockets, remote administration and web requests as the windowed tool; every status change, message box,
// general error report, change of the connection and warning becomes one line on standard output. It links
// Qt Core and Network only. SIGINT and SIGTERM end it cleanly.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>
#include <exception>

#include "controller/Controller.h"
#include "headless/HeadlessView.h"
#include "platform/Adapters.h"

namespace {

// The options of the command line.
struct Options {
    // Rehearsal for the whole run: no warning and no kick reaches the game server.
    bool shadow = false;
};

// Arguments it does not know are left alone, as they always were.
Options ParseOptions(const QStringList& arguments) {
    Options options;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--shadow")) options.shadow = true;
    }
    return options;
}

int Run(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    vk::EndOnSignals(app);
    const Options options = ParseOptions(QCoreApplication::arguments());

    vk::Adapters a;
    vk::HeadlessView view;
    vk::NoLanguageDialog dialog;
    vk::Controller controller({{a.timers, a.rcon, a.availabilityWeb, a.store, a.profile, a.files, a.launcher,
                                a.statsWeb, a.remoteServer},
                               view,
                               dialog},
                              a.deployment, {vk::FtpHelperPath(), true, vk::LanguageFolder()});
    controller.Enforcement().ForceShadow(options.shadow);
    controller.StartUp();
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
