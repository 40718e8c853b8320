// veltrask-headless: the tool without windows, for a machine with no desktop. The same controller, tasks,
// sockets, remote administration and web requests as the windowed tool; every status change, message box,
// general error report, change of the connection and warning becomes one line on standard output, and
// every action goes to the enforcement journal. It links Qt Core, Network and the HTTP server module only.
// SIGINT and SIGTERM end it cleanly; SIGHUP reads the settings files again. With --replay it plays a
// captured session instead, offline (see replay/Replay.h); --check-settings reads the settings files and
// says what is wrong, without starting; --new-instance and --list-instances make and list its systemd
// instances (see headless/Instances.h).
#include <QCoreApplication>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "assembly/ToolAssembly.h"
#include "console/AccountCommand.h"
#include "console/ConsoleConfig.h"
#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "headless/HeadlessView.h"
#include "headless/Instances.h"
#include "host/QtHost.h"
#include "localisation/IniProfileFile.h"
#include "platform/Adapters.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtStatusServer.h"
#include "platform/QtTimers.h"
#include "replay/Replay.h"
#include "settings/JsonFileStore.h"

namespace {

struct Options {
    std::string journal;   // empty: the default journal file (or standard output for a replay)
    std::string capture;   // empty: no capture
    std::string replay;    // empty: a live run
    std::string settings;  // the replay's settings store; empty: the tool's own
    std::string registry;  // the player registry's file; empty: deployment.ini's, or the default
    // --status-listen ADDR:PORT: the health and metrics endpoint.
    std::optional<vk::ListenAddress> statusListen;
    // --console-listen ADDR:PORT: the browser console (loopback only).
    std::optional<vk::ConsoleListen> consoleListen;
    // --shadow: rehearsal for the whole run, no warning and no kick reaches the game server.
    bool shadow = false;
    // --check-settings: read the settings files, say what is wrong, start nothing.
    bool checkSettings = false;
    std::optional<std::string> error;
};

constexpr const char* kUsage =
    "--journal FILE, --capture FILE, --registry FILE, --status-listen ADDR:PORT, --console-listen ADDR:PORT, "
    "--shadow, "
    "--replay CAPTURE [--settings STORE], --check-settings; --console-user NAME --role "
    "viewer|moderator|admin, --console-user NAME --remove";

// The command line, one option and its value at a time.
Options ParseOptions(int argc, char** argv) {
    Options o;
    try {
        o.statusListen = vk::StatusListenOption(argc, argv);
        o.consoleListen = vk::ConsoleListenOption(argc, argv);
    } catch (const std::invalid_argument& e) {
        o.error = e.what();
        return o;
    }
    for (int i = 1; i < argc && !o.error; ++i) {
        const std::string arg = argv[i];
        if (arg == "--shadow" || arg == "--check-settings") {
            (arg == "--shadow" ? o.shadow : o.checkSettings) = true;
            continue;
        }
        if (arg.starts_with("--status-listen=") || arg.starts_with("--console-listen=")) continue;
        if (arg == "--status-listen" || arg == "--console-listen") {
            ++i;  // its value was read above
            continue;
        }
        std::string* value = arg == "--journal"    ? &o.journal
                             : arg == "--capture"  ? &o.capture
                             : arg == "--replay"   ? &o.replay
                             : arg == "--settings" ? &o.settings
                             : arg == "--registry" ? &o.registry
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
    if (!o.error && !o.replay.empty() &&
        (!o.capture.empty() || o.statusListen || o.consoleListen || o.shadow || !o.registry.empty()))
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
        vk::ReplayInput input{capture, store, vk::LanguageFolder(), &deploymentFile};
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

// --check-settings: the files read as a reload reads them; nothing starts.
int CheckSettings() {
    const auto problems = vk::SettingsFileProblems(vk::DescribeFromEnvironment());
    for (const std::string& problem : problems)
        std::printf("%s\n", vk::Cp1252ToUtf8(problem).c_str());
    if (problems.empty()) std::printf("settings ok\n");
    std::fflush(stdout);
    return problems.empty() ? 0 : 1;
}

int Run(int argc, char** argv) {
    // The console's accounts are managed without starting the tool.
    if (vk::IsAccountCommand(argc, argv))
        return vk::RunAccountCommand(argc, argv, vk::AccountFile(vk::DefaultAccountFilePath()), stdin, stdout,
                                     stdout);
    const Options options = ParseOptions(argc, argv);
    if (options.error) {
        std::printf("error: %s (options: %s)\n", vk::ShowControls(*options.error).c_str(), kUsage);
        std::fflush(stdout);
        return 2;
    }
    if (options.checkSettings) return CheckSettings();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    if (!options.replay.empty()) return Replay(options);

    vk::ToolDescription description = vk::DescribeFromEnvironment();
    description.journal = options.journal;
    description.shadow = options.shadow;
    description.registry = options.registry;
    description.controller = {vk::FtpHelperPath(), true, vk::LanguageFolder()};
    vk::QtHost host(description, {options.capture, options.statusListen, options.consoleListen});
    // Repeated error lines are counted and written once their minute has ended: the view's own timer runs
    // only while a count waits.
    vk::QtTimers flushTimer;
    vk::HeadlessView view(flushTimer);
    vk::NoLanguageDialog dialog;
    vk::Tool tool(description, host.Ports(view, dialog));
    vk::Controller& controller = tool.Core();
    // SIGHUP reads the settings files again, as a handler: a file at fault is reported; a registry that is
    // off tries its file again.
    vk::EndOnSignals(app, [&controller, &tool] { controller.RunHandler([&tool] { tool.Reload(); }); });
    tool.Start();
    host.Serve(tool);
    if (const auto console = host.ConsoleAddress())
        view.Tell("console", "listening on http://" + *console + "/");
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // --new-instance and --list-instances: the instances under systemd, without starting the tool.
        if (const auto status = vk::RunInstanceCommand(argc, argv, vk::ReadSecretLine, std::cout, std::cerr))
            return *status;
        return Run(argc, argv);
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        std::printf("error: %s\n", vk::ShowControls(vk::Cp1252ToUtf8(e.what())).c_str());
        std::fflush(stdout);
        return 1;
    }
}
