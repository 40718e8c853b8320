// The production adapters of the controller's service ports, shared by both front ends, and the few things
// every program of the tool does around its event loop.
#pragma once

#include <QCoreApplication>
#include <filesystem>
#include <functional>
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
    IniProfileFile deploymentFile;

    // The files are those of configFolder: Fenmark.json, Moorwatch.ini, deployment.ini.
    explicit Adapters(const std::filesystem::path& configFolder);
};

// SIGINT and SIGTERM end the event loop cleanly; SIGHUP, when hangup is given, runs it from the event loop
// (otherwise SIGHUP keeps its default action). The handler only writes to a pipe that the loop watches.
void EndOnSignals(QCoreApplication& app, std::function<void()> hangup = nullptr);

// The language files: lang/ in the working directory when it is there, else the folder installed beside the
// program (PROGRAM_DIR/../share/veltrask/lang, which the build tree has too), else the one under the prefix
// the program was built for.
std::filesystem::path LanguageFolder();

}  // namespace vk
