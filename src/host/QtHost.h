// The production side of one tool: Qt's adapters of every port, made from the tool's description, the
// capture of the RCON session when one is asked for, the webhook's HTTP client, and, once the tool is
// built, the status endpoint and the warnings of the start. Both programs run the tool through it.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "assembly/ToolAssembly.h"
#include "console/ConsoleConfig.h"
#include "consolebridge/ToolConsole.h"
#include "platform/Adapters.h"
#include "platform/QtConsoleServer.h"
#include "platform/QtStatusServer.h"
#include "platform/QtTimers.h"
#include "platform/QtWebhookPoster.h"
#include "replay/CapturingRconSocket.h"

namespace vk {

struct HostOptions {
    // The capture file of the RCON session; empty: none.
    std::filesystem::path capture;
    // The status endpoint's address from the command line; it wins over deployment.ini's [status] listen.
    std::optional<ListenAddress> statusListen;
    // The browser console's address from the command line (loopback or a Unix socket, checked); it wins over
    // deployment.ini's [console] listen.
    std::optional<ConsoleListen> consoleListen;
};

class QtHost {
  public:
    QtHost(const ToolDescription& description, HostOptions options);
    QtHost(const QtHost&) = delete;
    QtHost& operator=(const QtHost&) = delete;

    // The task table's clock.
    const TimerPort& Clock() const { return adapters_.timers; }
    // The ports of the tool, with the front end's own view and language dialog.
    ToolPorts Ports(OperatorView& view, LanguageFileDialog& dialog);
    // Once the tool is built: capture failures reach its reports, the status endpoint listens where the
    // command line or the deployment file says, and a deployment file that lets others read the FTP
    // password is reported; the browser console listens where the command line or the deployment file says
    // (a wrong address in the file is reported and leaves it off). Throws Failure when the status endpoint
    // or the console cannot listen.
    void Serve(Tool& tool);
    // Where the console listens, for an operator ("http://127.0.0.1:8143/", "unix:PATH (for the reverse
    // proxy of https://...)"); none without a console.
    std::optional<std::string> ConsoleAddress() const;

  private:
    void ServeConsole(Tool& tool);

    ToolDescription description_;
    HostOptions options_;
    Adapters adapters_;
    SystemWallClock wallClock_;
    std::unique_ptr<CapturingRconSocket> capture_;
    QtTimers webhookTimer_;
    QtWebhookPoster webhookPoster_;
    std::unique_ptr<QtStatusServer> status_;
    std::unique_ptr<ToolConsole> consoleBackend_;
    std::unique_ptr<ConsoleHost> console_;
    std::string consoleShown_;
};

// The problems of the tool's files, as a reload would find them: the settings store read whole, the
// deployment file's addresses. Empty when all is well.
std::vector<std::string> SettingsFileProblems(const ToolDescription& description);

}  // namespace vk
