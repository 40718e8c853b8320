// The RCON connection over a QTcpSocket. Received bytes go to the core reply by reply (see ReplyAssembler):
// a tail without a line end or 0x04 waits for the rest, at most a quarter of a second. A close is reported
// exactly once per opened connection, after every byte received before it; socket errors carry Windows
// socket error codes. Qt reports a connection reset by the server like an orderly close; the adapter tells
// them apart by the state the kernel gives the connection, and reports a reset as the error it is. Closing
// never waits: each connection has a socket of its own, and a closed one hands what was written before the
// close to the server in the background (at most kFlushLimitMs) while the tool goes on.
#pragma once

#include <QObject>
#include <QTcpSocket>
#include <QTimer>

#include "platform/ConnectionEndWatch.h"
#include "rcon/RconSocket.h"
#include "rcon/ReplyAssembler.h"

namespace vk {

class QtRconSocket : public QObject, public RconSocket {
    Q_OBJECT
  public:
    static constexpr int kFlushLimitMs = 10000;

    explicit QtRconSocket(QObject* parent = nullptr);
    ~QtRconSocket() override;
    void SetEvents(RconEvents* events) override { events_ = events; }
    State GetState() const override;
    void Open(const std::string& host, std::uint16_t port) override;
    void Close() override;
    void Write(std::string_view bytes) override;
    std::string Host() const override { return host_; }
    std::uint16_t Port() const override { return port_; }

  private:
    void OnConnected();
    void OnReadyRead();
    void OnDisconnected();
    void OnError(QAbstractSocket::SocketError error);
    void DeliverClosed();
    void Deliver(std::string_view chunk);
    void FlushTail();
    void ReportReset();
    // Lets go of the socket of an earlier attempt that never opened, or of a connection the server closed.
    void Retire();

    // The socket of the current connection or attempt; none before the first.
    QTcpSocket* socket_ = nullptr;
    ReplyAssembler assembler_;
    QTimer tailTimer_;
    RconEvents* events_ = nullptr;
    std::string host_;
    std::uint16_t port_ = 0;
    bool open_ = false;
    ConnectionEndWatch endWatch_;
};

// The Windows socket error code that stands for a Qt socket error.
int WinsockCode(QAbstractSocket::SocketError error);

}  // namespace vk
