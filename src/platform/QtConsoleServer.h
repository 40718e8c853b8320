// The browser console on the HTTP layer: ConsoleHost puts it together (its own timers, the hasher on
// worker threads, the pages from the Qt resources, a loopback listener with the console's limits).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <memory>

#include "console/BackendRelay.h"
#include "console/Console.h"
#include "platform/QtHttpServer.h"
#include "platform/QtPasswordHasher.h"
#include "platform/QtTimers.h"
#include "platform/QtWorkerThread.h"

namespace vk {

using ConsoleLimits = http::Limits;

// The console's pages from the Qt resources (:/console/).
class QtConsoleFiles : public StaticFiles {
  public:
    std::optional<StaticFile> Find(std::string_view path) const override;
};

// The whole console over a backend, as the programs run it: on a thread of its own (its timers, its
// HTTP layer, its handlers), while the backend stays on the thread that made the host, the controller's,
// and is reached through a BackendRelay. The controller's thread never waits on the console.
class ConsoleHost {
  public:
    struct Options {
        ConsoleListen listen;
        std::optional<PublicUrl> publicUrl;
        std::filesystem::path accountFile;
        ConsoleLimits limits;
        std::optional<Role> require2fa;
    };
    // Listens at once; throws Failure when it cannot.
    ConsoleHost(ConsoleBackend& backend, Options options);
    ~ConsoleHost();
    ConsoleHost(const ConsoleHost&) = delete;
    ConsoleHost& operator=(const ConsoleHost&) = delete;
    quint16 Port() const { return port_; }

  private:
    struct Parts;
    QObject toolSide_;
    std::unique_ptr<BackendRelay> relay_;
    QtWorkerThread thread_;
    std::unique_ptr<Parts> parts_;  // made and destroyed on thread_
    quint16 port_ = 0;
};

}  // namespace vk
