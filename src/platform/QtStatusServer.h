// The status endpoint (--status-listen ADDR:PORT): Qt's HTTP server answering GET /healthz and GET /metrics
// from the status board, 404 for anything else. Qt's HTTP server sets no limits of its own, so the
// listening socket handed to it does: a connection whose request grows beyond maxRequestBytes, or that has
// not been answered within maxRequestMs (counted from the connection or from the last answer on it, so an
// idle kept-alive connection ends too), is aborted.
#pragma once

#include <QHostAddress>
#include <QHttpServer>
#include <QTcpServer>
#include <cstdint>
#include <optional>
#include <string>

#include "core/TaskTable.h"
#include "observe/StatusBoard.h"

namespace vk {

struct RequestLimits {
    std::int64_t maxRequestBytes = 8 * 1024;
    int maxRequestMs = 10000;
};

// A QTcpServer whose accepted connections keep to the limits.
class LimitedTcpServer : public QTcpServer {
    Q_OBJECT
  public:
    explicit LimitedTcpServer(RequestLimits limits, QObject* parent = nullptr)
        : QTcpServer(parent), limits_(limits) {}

  signals:
    // A connection was aborted for going beyond a limit.
    void connectionAborted(const QString& why);

  protected:
    void incomingConnection(qintptr descriptor) override;

  private:
    RequestLimits limits_;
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

class QtStatusServer {
  public:
    explicit QtStatusServer(const StatusBoard& board, RequestLimits limits = {});
    // Starts listening; throws Failure naming the address when that fails.
    void Listen(const ListenAddress& at);
    quint16 Port() const;

  private:
    const StatusBoard& board_;
    RequestLimits limits_;
    QHttpServer http_;
    LimitedTcpServer* tcp_ = nullptr;  // owned by http_
};

}  // namespace vk
