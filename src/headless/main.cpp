// veltrask-headless: the tool without windows, for a machine with no desktop. The same controller, tasks,
// sockets, remote administration and web requests as the windowed tool; every status change, message box,
// general error report, change of the connection and warning becomes one line on standard output, and
// every action goes to the enforcement journal. It links Qt Core, Network and the HTTP server module only.
// SIGINT and SIGTERM end it cleanly. With --replay it plays a captured session instead, offline (see
// replay/Replay.h).
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "controller/Controller.h"
#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "headless/HeadlessView.h"
#include "journal/Journal.h"
#include "localisation/IniProfileFile.h"
#include "platform/Adapters.h"
#include "platform/QtStatusServer.h"
#include "replay/CapturingRconSocket.h"
#include "replay/Replay.h"
#include "settings/JsonFileStore.h"
#include "web/Deployment.h"

namespace {

struct Options {
    std::string journal;   // empty: the default journal file (or standard output for a replay)
    std::string capture;   // empty: no capture
    std::string replay;    // empty: a live run
    std::string settings;  // the replay's settings store; empty: the tool's own
    // --status-listen ADDR:PORT: the health and metrics endpoint.
    std::optional<vk::ListenAddress> statusListen;
    // --shadow: rehearsal for the whole run, no warning and no kick reaches the game server.
    bool shadow = false;
    std::optional<std::string> error;
};

constexpr const char* kUsage =
    "--journal FILE, --capture FILE, --status-listen ADDR:PORT, --shadow, --replay CAPTURE [--settings "
    "STORE]";

// The command line, one option and its value at a time.
Options ParseOptions(int argc, char** argv) {
    Options o;
    try {
        o.statusListen = vk::StatusListenOption(argc, argv);
    } catch (const std::invalid_argument& e) {
        o.error = e.what();
        return o;
    }
    for (int i = 1; i < argc && !o.error; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shadow") {
            o.shadow = true;
            continue;
        }
        if (arg.starts_with("--status-listen=")) continue;
        if (arg == "--status-listen") {
            ++i;  // its value was read above
            continue;
        }
        std::string* value = arg == "--journal"    ? &o.journal
                             : arg == "--capture"  ? &o.capture
                             : arg == "--replay"   ? &o.replay
                             : arg == "--settings" ? &o.settings
                                                   : nullptr;
        if (!value) {
            o.error = "unknown option " + arg;
        } else if (i + 1 >= argc) {
            o.error = arg + " wants a value";
        } else {
            *value = argv[++i];
        }
    }
    if (!o.error && !o.settings.empty() && o.replay.empty()) o.error = "--settings goes with --replay";
    // A replay plays a capture offline: what only a live run does would be silently left out.
    if (!o.error && !o.replay.empty() && (!o.capture.empty() || o.statusListen || o.shadow))
        o.error = "--replay takes only --settings and --journal";
    return o;
}

// The replay: the journal's lines on standard output (or in the journal file given), then the summary.
// A replay that cannot do its job says why on standard error, prints no summary and ends with 1.
int Replay(const Options& options) {
    vk::ReplayResult result;
    try {
        const auto capture = vk::ReadCapture(options.replay);
        vk::JsonFileStore store(options.settings.empty() ? vk::ConfigDirectory() / "Fenmark.json"
                                                         : std::filesystem::path(options.settings));
        vk::IniProfileFile deploymentFile(vk::ConfigDirectory() / "deployment.ini");
        vk::ReplayInput input{capture, store, vk::LanguageFolder(), vk::ReadDeployment(deploymentFile)};
        vk::StreamJournalOutput toStdout(stdout);
        std::unique_ptr<vk::JournalFile> toFile;
        if (!options.journal.empty()) toFile = std::make_unique<vk::JournalFile>(options.journal);
        vk::JournalOutput& out = toFile ? static_cast<vk::JournalOutput&>(*toFile) : toStdout;
        result = vk::RunReplay(input, out);
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "veltrask-headless: the replay cannot run: %s\n",
                     vk::ShowControls(vk::Cp1252ToUtf8(e.what())).c_str());
        return 1;
    }
    std::printf("%s\n", result.summary.c_str());
    std::fflush(stdout);
    return 0;
}

int Run(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    if (options.error) {
        std::printf("error: %s (options: %s)\n", vk::ShowControls(*options.error).c_str(), kUsage);
        std::fflush(stdout);
        return 2;
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    if (!options.replay.empty()) return Replay(options);
    vk::EndOnSignals(app);

    vk::Adapters a;
    vk::HeadlessView view([&a] { return a.timers.NowMs(); });
    // Repeated error lines are counted and written once their minute has ended.
    QTimer flush;
    QObject::connect(&flush, &QTimer::timeout, [&view] { view.Flush(); });
    flush.start(1000);
    vk::NoLanguageDialog dialog;
    vk::SystemWallClock wallClock;
    std::unique_ptr<vk::CapturingRconSocket> capture;
    if (!options.capture.empty())
        capture = std::make_unique<vk::CapturingRconSocket>(a.rcon, options.capture, a.timers, wallClock);
    vk::RconSocket& rcon = capture ? static_cast<vk::RconSocket&>(*capture) : a.rcon;
    vk::Controller controller({{a.timers, rcon, a.availabilityWeb, a.store, a.profile, a.files, a.launcher,
                                a.statsWeb, a.remoteServer},
                               view,
                               dialog},
                              a.deployment, {vk::FtpHelperPath(), true, vk::LanguageFolder()});
    vk::StatusEndpoint status(a.timers);
    controller.AddObserver(status.Board());
    if (options.statusListen) status.Listen(*options.statusListen);
    controller.Enforcement().ForceShadow(options.shadow);
    const auto report = [&controller](const std::string& text) { controller.ReportError(text); };
    // The webhook posts the journal's records of what it tells.
    vk::QtWebhook webhook(status.Board(), report, vk::JournalLineOf);
    controller.AddObserver(webhook.Hook());
    if (capture) capture->SetReporter(report);
    vk::JournalFile journalFile(options.journal.empty() ? vk::DefaultJournalPath()
                                                        : std::filesystem::path(options.journal));
    vk::Journal journal(journalFile, wallClock, report);
    controller.AddObserver(journal);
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
        std::printf("error: %s\n", vk::ShowControls(vk::Cp1252ToUtf8(e.what())).c_str());
        std::fflush(stdout);
        return 1;
    }
}
