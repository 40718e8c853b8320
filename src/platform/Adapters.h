// The production adapters of the controller's service ports, shared by both front ends, with the deployment
// settings read at start-up, and the few things every program of the tool does around its event loop.
#pragma once

#include <QCoreApplication>
#include <filesystem>
#include <optional>
#include <string>

#include "localisation/IniProfileFile.h"
#include "platform/QtProcessLauncher.h"
#include "platform/QtRconSocket.h"
#include "platform/QtRemoteAdminServer.h"
#include "platform/QtTimers.h"
#include "platform/QtWebClient.h"
#include "platform/QtWebhookPoster.h"
#include "settings/JsonFileStore.h"
#include "stats/AtomicFileWriter.h"
#include "web/Deployment.h"

namespace vk {

struct Adapters {
    QtTimers timers;
    QtRconSocket rcon;
    QtWebClient availabilityWeb;
    JsonFileStore store;
    IniProfileFile profile;
    AtomicFileWriter files;
    QtProcessLauncher launcher;
    QtWebClient statsWeb;
    QtRemoteAdminServer remoteServer;
    std::filesystem::path deploymentPath;
    Deployment deployment;

    Adapters();
    // Said once at start-up: a deployment file that lets others read the FTP password.
    std::optional<std::string> ExposureWarning() const;
};

// SIGINT and SIGTERM end the event loop cleanly: the handler only writes to a pipe that the loop watches.
void EndOnSignals(QCoreApplication& app);

// The language files: lang/ in the working directory when it is there, else the folder installed beside the
// program (PROGRAM_DIR/../share/veltrask/lang, which the build tree has too), else the one under the prefix
// the program was built for.
std::filesystem::path LanguageFolder();

}  // namespace vk
