// The browser console's HTTP/1.1 server on QTcpServer: loopback only, each request read with the console's
// parser and limits (64 KiB with its body, complete within 10 s of the connection or of the last answer),
// handed to the Console, and answered when it answers. An event stream keeps its connection open, free of
// the time limit. ConsoleHost puts the console together: its own timers, the hasher on worker threads, the
// pages from the Qt resources, the server.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <memory>

#include "console/Console.h"
#include "platform/QtPasswordHasher.h"
#include "platform/QtTimers.h"

namespace vk {

struct ConsoleLimits {
    std::size_t maxRequestBytes = http::RequestParser::kMaxBytes;
    int maxRequestMs = 10000;
};

class QtConsoleServer : public QObject {
    Q_OBJECT
  public:
    using Limits = ConsoleLimits;

    explicit QtConsoleServer(Console& console, ConsoleLimits limits = {}, QObject* parent = nullptr);
    // Starts listening; throws Failure naming the address when that fails.
    void Listen(const ConsoleListen& at);
    quint16 Port() const { return tcp_.serverPort(); }

  private:
    void Accept();
    Console& console_;
    Limits limits_;
    QTcpServer tcp_;
};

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
    QtConsoleServer server_;
};

}  // namespace vk
