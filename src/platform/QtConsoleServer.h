// The browser console on the HTTP layer: ConsoleHost puts it together (its own timers, the hasher on
// worker threads, the pages from the Qt resources, a loopback listener with the console's limits).
#pragma once

#include <QHostAddress>
#include <QObject>
#include <memory>

#include "console/Console.h"
#include "platform/QtHttpServer.h"
#include "platform/QtPasswordHasher.h"
#include "platform/QtTimers.h"

namespace vk {

using ConsoleLimits = http::Limits;

// The console's pages from the Qt resources (:/console/).
class QtConsoleFiles : public StaticFiles {
  public:
    std::optional<StaticFile> Find(std::string_view path) const override;
};

// The whole console over a backend, as the programs run it.
class ConsoleHost {
  public:
    struct Options {
        ConsoleListen listen;
        std::optional<PublicUrl> publicUrl;
        std::filesystem::path accountFile;
        ConsoleLimits limits;
    };
    // Listens at once; throws Failure when it cannot.
    ConsoleHost(ConsoleBackend& backend, Options options);
    quint16 Port() const { return server_.Port(); }
    Console& Core() { return console_; }

  private:
    QtTimers timers_;
    QtPasswordHasher hasher_;
    QtConsoleFiles files_;
    Console console_;
    QtHttpServer server_;
};

}  // namespace vk
