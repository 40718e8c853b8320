// veltrask-headless: the tool without windows, for a machine with no desktop. The same controller, tasks,
// sockets, remote administration and web requests as the windowed tool; every status change, message box,
// general error report, change of the connection and warning becomes one line on standard output, and
// every action goes to the enforcement journal. It links Qt Core, Network and the HTTP server module only.
// SIGINT and SIGTERM end it cleanly; SIGHUP reads the settings files again. Its one-shot commands (accounts,
// instances, the settings check, a replay) are the rows of the table at the end of this file; --help lists
// them.
#include <pwd.h>
#include <unistd.h>
#include <QCoreApplication>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "assembly/ToolAssembly.h"
#include "console/AccountCommand.h"
#include "console/ConsoleConfig.h"
#include "core/AtomicFile.h"
#include "core/Cp1252.h"
#include "core/SecretInput.h"
#include "headless/CommandTable.h"
#include "headless/HeadlessView.h"
#include "host/QtHost.h"
#include "instances/InstanceCommand.h"
#include "localisation/IniProfileFile.h"
#include "platform/Adapters.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtStatusServer.h"
#include "platform/QtTimers.h"
#include "registry/BanCommands.h"
#include "registry/RegistryCommands.h"
#include "registry/RegistryConfig.h"
#include "registry/RegistryCopy.h"
#include "replay/Replay.h"
#include "settings/JsonFileStore.h"

namespace {

struct Options {
    std::string journal;    // empty: the default journal file (or standard output for a replay)
    std::string capture;    // empty: no capture
    std::string replay;     // empty: a live run
    std::string settings;   // the replay's settings store; empty: the tool's own
    std::string kickDelay;  // the replay's kick delay in seconds; empty: the game server's usual 5 s
    std::string registry;   // the player registry's file; empty: deployment.ini's, or the default
    // --status-listen ADDR:PORT: the health and metrics endpoint.
    std::optional<vk::ListenAddress> statusListen;
    // --console-listen ADDR:PORT|unix:PATH: the browser console (loopback or a Unix socket only).
    std::optional<vk::ConsoleListen> consoleListen;
    // --shadow: rehearsal for the whole run, no warning and no kick reaches the game server.
    bool shadow = false;
    // --check-settings: read the settings files, say what is wrong, start nothing.
    bool checkSettings = false;
    std::optional<std::string> error;
};

// The options of a run.
constexpr std::string_view kRunOptions =
    "--journal FILE, --capture FILE, --registry FILE, --status-listen ADDR:PORT, --console-listen "
    "ADDR:PORT|unix:PATH, "
    "--shadow";
// What a wrong command line is told.
const std::string kUsage =
    std::string(kRunOptions) +
    ", --replay CAPTURE [--settings STORE] [--kick-delay SECONDS], --check-settings; "
    "--console-user NAME --role "
    "viewer|moderator|admin, --console-user NAME --remove, --console-user NAME --reset-2fa";

// The replay's --kick-delay: whole seconds, 0 to 600; none for anything else.
std::optional<std::int64_t> KickDelayMs(const std::string& seconds) {
    std::int64_t n = 0;
    const char* end = seconds.data() + seconds.size();
    const auto [at, error] = std::from_chars(seconds.data(), end, n);
    if (seconds.empty() || error != std::errc() || at != end || n < 0 || n > 600) return std::nullopt;
    return n * 1000;
}

// The command line, one option and its value at a time.
Options ParseOptions(const vk::CommandLine& line) {
    const int argc = line.argc;
    char** const argv = line.argv;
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
        std::string* value = arg == "--journal"      ? &o.journal
                             : arg == "--capture"    ? &o.capture
                             : arg == "--replay"     ? &o.replay
                             : arg == "--settings"   ? &o.settings
                             : arg == "--kick-delay" ? &o.kickDelay
                             : arg == "--registry"   ? &o.registry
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
    if (!o.error && !o.kickDelay.empty() && o.replay.empty()) o.error = "--kick-delay goes with --replay";
    if (!o.error && !o.kickDelay.empty() && !KickDelayMs(o.kickDelay))
        o.error = "--kick-delay wants a whole number of seconds from 0 to 600";
    // A replay plays a capture offline: what only a live run does would be silently left out.
    if (!o.error && !o.replay.empty() &&
        (!o.capture.empty() || o.statusListen || o.consoleListen || o.shadow || !o.registry.empty()))
        o.error = "--replay takes only --settings, --kick-delay and --journal";
    return o;
}

// The replay: the journal's lines on standard output (or in the journal file given), then the summary.
// A replay that cannot do its job says why on standard error, prints no summary and ends with 1.
int Replay(const vk::CommandLine& line) {
    const Options options = ParseOptions(line);
    int argc = line.argc;
    QCoreApplication app(argc, line.argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");
    vk::ReplayResult result;
    try {
        const auto capture = vk::ReadCapture(options.replay);
        vk::JsonFileStore store(options.settings.empty() ? vk::ConfigDirectory() / "Fenmark.json"
                                                         : std::filesystem::path(options.settings));
        vk::IniProfileFile deploymentFile(vk::ConfigDirectory() / "deployment.ini");
        vk::ReplayInput input{capture, store, vk::LanguageFolder(), &deploymentFile};
        if (!options.kickDelay.empty()) input.kickDelayMs = *KickDelayMs(options.kickDelay);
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
int CheckSettings(const vk::CommandLine&) {
    const auto problems = vk::SettingsFileProblems(vk::DescribeFromEnvironment());
    for (const std::string& problem : problems)
        std::printf("%s\n", vk::Cp1252ToUtf8(problem).c_str());
    if (problems.empty()) std::printf("settings ok\n");
    std::fflush(stdout);
    return problems.empty() ? 0 : 1;
}

// The console's accounts, managed without starting the tool.
int AccountCommand(const vk::CommandLine& line) {
    return vk::RunAccountCommand(line.argc, line.argv, vk::AccountFile(vk::DefaultAccountFilePath()), stdin,
                                 stdout, stdout);
}

// The instances under systemd. Its rows ask for it only when --new-instance or --list-instances is given,
// which it always answers.
int InstanceCommand(const vk::CommandLine& line) {
    const auto readPassword = [](const std::string& prompt) {
        return vk::ReadSecretLine(stdin, stderr, prompt);
    };
    return vk::RunInstanceCommand(line.argc, line.argv, readPassword, std::cout, std::cerr).value_or(2);
}

// A command of a run's own options (--check-settings, --replay): asked for when the options are right and
// name it; a wrong command line is the run's to report.
std::function<bool(const vk::CommandLine&)> RunOptionAsks(bool (*names)(const Options&)) {
    return [names](const vk::CommandLine& line) {
        const Options options = ParseOptions(line);
        return !options.error && names(options);
    };
}

// The registry a one-shot command works on: the command line's --registry, else the tool's own.
vk::RegistryEndParse CommandRegistry(const vk::ToolDescription& description, const std::string& flag) {
    vk::IniProfileFile deployment(description.DeploymentPath());
    return vk::CommandRegistryOf(deployment, description.DefaultRegistryPath(), flag);
}

// The player registry's commands: a player looked up, journal files imported, an online backup. They work
// while the tool runs on the same file.
int RegistryCommand(const vk::CommandLine& line) {
    const vk::ToolDescription description = vk::DescribeFromEnvironment();
    vk::RegistryCommandPorts ports{
        [&description](const std::string& flag) { return CommandRegistry(description, flag); },
        ::isatty(STDOUT_FILENO) != 0,
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }};
    return vk::RunRegistryCommand(std::vector<std::string>(line.argv + 1, line.argv + line.argc), ports,
                                  std::cout, std::cerr);
}

// The bans' commands: a ban issued, a profile's ban lifted, the active ones listed. They work while the tool
// runs on the same file and write their change to its journal.
int BanCommand(const vk::CommandLine& line) {
    const vk::ToolDescription description = vk::DescribeFromEnvironment();
    const passwd* account = ::getpwuid(::getuid());
    vk::BanCommandPorts ports{
        [&description](const std::string& flag) { return CommandRegistry(description, flag); },
        account && account->pw_name ? account->pw_name : std::to_string(::getuid()),
        [] {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        },
        description.JournalPath()};
    return vk::RunBanCommand(std::vector<std::string>(line.argv + 1, line.argv + line.argc), ports, std::cout,
                             std::cerr);
}

// A registry copied from one engine to the other; a URL's password from deployment.ini's [registry]
// password_file, else libpq's PGPASSFILE.
int RegistryCopyCommand(const vk::CommandLine& line) {
    const vk::ToolDescription description = vk::DescribeFromEnvironment();
    vk::IniProfileFile deployment(description.DeploymentPath());
    const std::filesystem::path passwordFile = deployment.ReadString("registry", "password_file", "");
    return vk::RunRegistryCopy(std::vector<std::string>(line.argv + 1, line.argv + line.argc), passwordFile,
                               std::cout, std::cerr);
}

int Help(const vk::CommandLine& line);

// The one-shot commands, in the order they are tried: the first one the command line asks for runs alone.
const std::vector<vk::OneShotCommand>& Commands() {
    static const std::vector<vk::OneShotCommand> table = {
        {.name = "--help",
         .usage = "--help",
         .does = "Prints this text.",
         .exits = {{0, "printed"}},
         .run = Help},
        {.name = "--new-instance",
         .usage = vk::kNewInstanceUsage,
         .does = "Makes the instance veltrask@NAME for systemd: its state folder, settings store and "
                 "deployment.ini, with a status address of its own on 127.0.0.1.",
         .exits = {{0, "made"}, {1, "not made"}, {2, "a wrong command line, address or password"}},
         .run = InstanceCommand},
        {.name = "--list-instances",
         .usage = vk::kListInstancesUsage,
         .does = "Lists the instances with their state folder and status address.",
         .exits = {{0, "listed"}, {1, "a configuration could not be read"}, {2, "a wrong command line"}},
         .run = InstanceCommand},
        {.name = "--console-user",
         .usage = vk::kAccountCommandUsage,
         .does = "Adds or changes a browser console account (the password asked twice on a terminal, or one "
                 "line of standard input), removes one, or clears its second factor (its sessions end).",
         .exits = {{0, "done"}, {1, "failed"}, {2, "a wrong command line"}},
         .run = AccountCommand},
        {.name = "--check-settings",
         .usage = "--check-settings",
         .does = "Reads the settings files as a reload reads them and says what is wrong; starts nothing.",
         .exits = {{0, "settings ok"}, {1, "a problem found"}, {2, "a wrong command line"}},
         .run = CheckSettings,
         .asked = RunOptionAsks([](const Options& o) { return o.checkSettings; })},
        {.name = "--replay",
         .usage = "--replay CAPTURE [--settings STORE] [--kick-delay SECONDS] [--journal FILE]",
         .does = "Plays a captured session offline: the journal's lines, then a summary.",
         .exits = {{0, "played"}, {1, "the replay cannot run"}, {2, "a wrong command line"}},
         .run = Replay,
         .asked = RunOptionAsks([](const Options& o) { return !o.replay.empty(); })},
        {.name = "--player",
         .usage = vk::kPlayerCommandUsage,
         .does = "Prints the players of the registry whose name holds TEXT or whose profile id it is, or one "
                 "player's record.",
         .exits = {{0, "printed"}, {1, "no player matches, or no registry"}, {2, "a wrong command line"}},
         .run = RegistryCommand},
        {.name = "--import-journal",
         .usage = vk::kImportJournalUsage,
         .does =
             "Reads journal files (rotated ones too) into the registry: the offences with their times; the "
             "same file twice adds nothing.",
         .exits = {{0, "imported"},
                   {1, "a file or the registry could not be used"},
                   {2, "a wrong command line"}},
         .run = RegistryCommand},
        {.name = "--registry-backup",
         .usage = vk::kRegistryBackupUsage,
         .does = "Copies the registry into a new file through SQLite's online backup, while the tool runs.",
         .exits = {{0, "copied"}, {1, "not copied"}, {2, "a wrong command line"}},
         .run = RegistryCommand},
        {.name = "--ban",
         .usage = vk::kBanCommandUsage,
         .does =
             "Bans a profile for N minutes or for ever, with its reason, by cli:USER (with --key-hash also "
             "whoever shows that key hash, column 42); the running tools send the player away at their next "
             "player list.",
         .exits = {{0, "banned"},
                   {1, "refused (nothing stored) or no registry"},
                   {2, "a wrong command line"}},
         .run = BanCommand},
        {.name = "--unban",
         .usage = vk::kUnbanCommandUsage,
         .does = "Lifts the active ban of a profile.",
         .exits = {{0, "lifted"}, {1, "no active ban, or no registry"}, {2, "a wrong command line"}},
         .run = BanCommand},
        {.name = "--bans",
         .usage = vk::kBansCommandUsage,
         .does = "Lists the active bans.",
         .exits = {{0, "listed"}, {1, "no registry"}, {2, "a wrong command line"}},
         .run = BanCommand},
        {.name = "--registry-copy",
         .usage = vk::kRegistryCopyUsage,
         .does =
             "Copies a registry from one engine to the other, each an SQLite file or a postgresql:// URL "
             "(the password from [registry] password_file or PGPASSFILE), the bans with the rest; TO must "
             "hold no player and no ban.",
         .exits = {{0, "copied"}, {1, "refused or failed, nothing copied"}, {2, "a wrong command line"}},
         .run = RegistryCopyCommand},
    };
    return table;
}

int Help(const vk::CommandLine&) {
    std::fputs(vk::HelpText("veltrask-headless", kRunOptions, Commands()).c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

// The tool itself, until a signal ends it.
int Run(const vk::CommandLine& line) {
    const Options options = ParseOptions(line);
    if (options.error) {
        std::printf("error: %s (options: %s)\n", vk::ShowControls(*options.error).c_str(), kUsage.c_str());
        std::fflush(stdout);
        return 2;
    }
    int argc = line.argc;
    QCoreApplication app(argc, line.argv);
    QCoreApplication::setApplicationName("BF2142 Veltrask");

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
    // SIGHUP reads the settings files again, as a handler: a file at fault is reported; a registry that is
    // off tries its file again.
    vk::EndOnSignals(app, [&tool] { tool.Reload(); });
    tool.Start();
    host.Serve(tool);
    if (const auto console = host.ConsoleAddress()) view.Tell("console", "listening on " + *console);
    return QCoreApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const vk::CommandLine line{argc, argv};
        if (const vk::OneShotCommand* command = vk::CommandAsked(Commands(), line)) return command->run(line);
        return Run(line);
    } catch (const std::exception& e) {
        // An error outside any handler is reported and ends the program.
        std::printf("error: %s\n", vk::ShowControls(vk::Cp1252ToUtf8(e.what())).c_str());
        std::fflush(stdout);
        return 1;
    }
}
