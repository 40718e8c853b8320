// The status endpoint (--status-listen ADDR:PORT): GET /healthz and GET /metrics from the status board,
// 404 for anything else, on the same HTTP layer as the console with limits of its own: a connection whose
// request grows beyond maxRequestBytes is closed unanswered, and one that has not completed a request
// within maxRequestMs (counted from the connection or from the last answer on it, so an idle kept-alive
// connection ends too) is closed.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "console/StatusEndpoints.h"
#include "core/TaskTable.h"
#include "observe/StatusBoard.h"
#include "platform/QtHttpServer.h"
#include "platform/QtWorkerThread.h"

namespace vk {

struct RequestLimits {
    std::int64_t maxRequestBytes = 8 * 1024;
    int maxRequestMs = 10000;
    std::size_t maxConnections = 256;
};

struct ListenAddress {
    QHostAddress address;
    quint16 port = 0;
};
// "ADDR:PORT" with ADDR an IP address ("[v6]:PORT" for IPv6) and PORT 1..65535; nullopt when malformed.
std::optional<ListenAddress> ParseListenAddress(const std::string& text);
// The option "--status-listen ADDR:PORT" (or "--status-listen=ADDR:PORT") among a program's arguments;
// throws std::invalid_argument for a malformed or missing value.
std::optional<ListenAddress> StatusListenOption(int argc, char** argv);

// The listener and its handler run on a thread of their own; the board is read on the thread that made the
// server (the controller's), which only ever computes an answer and posts it back.
class QtStatusServer {
  public:
    explicit QtStatusServer(const StatusBoard& board, RequestLimits limits = {});
    ~QtStatusServer();
    QtStatusServer(const QtStatusServer&) = delete;
    QtStatusServer& operator=(const QtStatusServer&) = delete;
    // Starts listening; throws Failure naming the address when that fails.
    void Listen(const ListenAddress& at);
    quint16 Port() const { return port_; }

  private:
    struct Parts;
    const StatusBoard& board_;
    RequestLimits limits_;
    QObject boardSide_;  // on the board's thread
    QtWorkerThread thread_;
    std::unique_ptr<Parts> parts_;  // made and destroyed on thread_
    quint16 port_ = 0;
};

}  // namespace vk
