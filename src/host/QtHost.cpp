/*
 * Builds the Qt adapters for one tool, lends them out as ports, and then starts the listeners that
 * serve the finished tool. The order is fixed: the constructor sets up the sockets, Ports supplies
 * what the tool is built from, and Serve needs that tool for its error reports and its board.
 * Serve settles the status endpoint first and then the console. A malformed status address, or
 * limits refused with std::invalid_argument, are reported through the controller and leave that
 * listener off. SettingsFileProblems runs the status address and limit checks without starting
 * anything.
 */
#include "host/QtHost.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "core/Errors.h"
#include "localisation/IniProfileFile.h"
#include "settings/JsonFileStore.h"
#include "web/Deployment.h"
#include "web/DeploymentAccess.h"

namespace vk {
namespace {

// The deployment file's status address: nullopt when it names none; throws Failure when it is malformed.
std::optional<ListenAddress> DeployedStatusAddress(const std::filesystem::path& file, const Deployment& d) {
    if (d.statusListen.empty()) return std::nullopt;
    auto address = ParseListenAddress(d.statusListen);
    if (!address)
        throw Failure(file.string() +
                      ": [status] listen is not an address ADDR:PORT (an IP address, [v6] in "
                      "brackets, and a port from 1 to 65535)");
    return address;
}

Deployment ReadDeploymentFile(const std::filesystem::path& file) {
    IniProfileFile profile(file);
    return ReadDeployment(profile);
}

}  // namespace

QtHost::QtHost(const ToolDescription& description, HostOptions options)
    : description_(description), options_(std::move(options)), adapters_(description.configFolder) {
    // Reads options_, not the parameter, which has been moved from by now. The capture wraps
    // adapters_.rcon and uses the timers and wallClock_, so those members must stay declared
    // before capture_ in the class: they are built earlier and destroyed later.
    if (!options_.capture.empty())
        capture_ = std::make_unique<CapturingRconSocket>(adapters_.rcon, options_.capture, adapters_.timers,
                                                         wallClock_);
}

ToolPorts QtHost::Ports(OperatorView& view, LanguageFileDialog& dialog) {
    Adapters& a = adapters_;
    RconSocket& rcon = capture_ ? static_cast<RconSocket&>(*capture_) : a.rcon;
    // webhookTimer_ and webhookPoster_ go out by address, so this host must outlive the use of the
    // returned ports.
    return ToolPorts{.controller = {.services = {.timers = a.timers,
                                                 .rcon = rcon,
                                                 .availabilityWeb = a.availabilityWeb,
                                                 .store = a.store,
                                                 .profile = a.profile,
                                                 .files = a.files,
                                                 .launcher = a.launcher,
                                                 .statsWeb = a.statsWeb,
                                                 .remoteServer = a.remoteServer,
                                                 .deployment = a.deploymentFile},
                                    .view = view,
                                    .languageDialog = dialog},
                     .wallClock = wallClock_,
                     .journal = nullptr,
                     .webhookTimer = &webhookTimer_,
                     .webhookPoster = &webhookPoster_,
                     .hmacSha256Hex = HmacSha256Hex,
                     .post = [](std::function<void()> work) {
                         // Queued, so the work does not run inside the call that posts it: the
                         // event loop runs it later, on the application object's thread. A
                         // QCoreApplication must exist by the time something is posted.
                         QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(work),
                                                   Qt::QueuedConnection);
                     }};
}

void QtHost::Serve(Tool& tool) {
    Controller& controller = tool.Core();
    // The reporter holds a reference to the controller, so the capture must not report once the
    // tool is gone.
    if (capture_)
        capture_->SetReporter([&controller](const std::string& text) { controller.ReportError(text); });
    const std::filesystem::path deploymentPath = description_.DeploymentPath();
    const Deployment deployment = ReadDeploymentFile(deploymentPath);
    if (const auto warning = DeploymentExposureWarning(deploymentPath, deployment))
        controller.ReportError(*warning);
    // The command line's address wins over the deployment file's.
    std::optional<ListenAddress> at = options_.statusListen;
    // The file's address is parsed only when the command line gave none, so a malformed one goes
    // unreported here if it is overridden.
    if (!at) {
        try {
            at = DeployedStatusAddress(deploymentPath, deployment);
        } catch (const Failure& malformed) {
            controller.ReportError(std::string(malformed.what()) + "; the status endpoint is off");
        }
    }
    if (at) {
        // Its limits from [status] (the console's defaults but 8 KiB a request); a wrong one leaves it off.
        RequestLimits limits;
        try {
            IniProfileFile profile(deploymentPath);
            http::Limits read = ReadListenerLimits(profile, "status", {}, false);
            limits.maxRequestMs = static_cast<int>(read.requestMs);
            limits.maxConnections = read.maxConnections;
        } catch (const std::invalid_argument& e) {
            controller.ReportError("deployment.ini: " + std::string(e.what()) +
                                   "; the status endpoint is off");
            at.reset();
        }
        if (at) {
            status_ = std::make_unique<QtStatusServer>(tool.Board(), limits);
            status_->Listen(*at);
        }
    }
    ServeConsole(tool);
}

void QtHost::ServeConsole(Tool& tool) {
    // The command line's address wins; a wrong [console] in the deployment file is reported and leaves the
    // console off.
    std::optional<ConsoleListen> listen = options_.consoleListen;
    std::optional<PublicUrl> publicUrl;
    std::optional<Role> require2fa;
    ConsoleLimits limits;
    try {
        // The file is read even when the command line names the address, because the public URL,
        // the require2fa role and the limits come from nowhere else.
        IniProfileFile deploymentFile(description_.DeploymentPath());
        const ConsoleConfig config = ReadConsoleConfig(deploymentFile);
        if (!listen) listen = config.listen;
        publicUrl = config.publicUrl;
        require2fa = config.require2fa;
        limits = config.limits;
    } catch (const std::invalid_argument& e) {
        tool.Core().ReportError("deployment.ini: " + std::string(e.what()) + "; the console is off");
        return;
    }
    if (!listen) return;
    // The console works through this backend by reference, so the backend is made first; its place
    // before console_ in the class also makes it the later of the two to be destroyed.
    consoleBackend_ = std::make_unique<ToolConsole>(tool, [this] { return adapters_.timers.NowMs(); });
    console_ = std::make_unique<ConsoleHost>(
        *consoleBackend_,
        ConsoleHost::Options{*listen, publicUrl, description_.configFolder / "console-users.json", limits,
                             require2fa});
    consoleHost_ = ConsoleListen{listen->host, console_->Port()}.HostHeader();
}

std::optional<std::string> QtHost::ConsoleAddress() const {
    if (!console_) return std::nullopt;
    return consoleHost_;
}

std::vector<std::string> SettingsFileProblems(const ToolDescription& description) {
    JsonFileStore store(description.StorePath());
    Settings fresh;
    std::vector<std::string> problems = ReadWholeStore(store, fresh);
    const std::filesystem::path deploymentPath = description.DeploymentPath();
    try {
        // Called for its exception alone; the parsed address is not used.
        DeployedStatusAddress(deploymentPath, ReadDeploymentFile(deploymentPath));
    } catch (const Failure& malformed) {
        problems.emplace_back(malformed.what());
    }
    // The listeners' limits, as a start would read them.
    IniProfileFile profile(deploymentPath);
    // Each section has its own try, so a bad limit in [console] does not hide one in [status].
    for (const char* section : {"console", "status"}) {
        try {
            ReadListenerLimits(profile, section, {}, std::string_view(section) == "console");
        } catch (const std::invalid_argument& e) {
            problems.emplace_back(deploymentPath.string() + ": " + e.what());
        }
    }
    return problems;
}

}  // namespace vk
