// The RCON connection over a QTcpSocket: every read delivers all available bytes as one chunk, a close
// is reported exactly once per opened connection, and socket errors carry Windows socket error codes.
#pragma once

#include <QObject>
#include <QTcpSocket>

#include "rcon/RconSocket.h"

namespace vk {

class QtRconSocket : public QObject, public RconSocket {
    Q_OBJECT
  public:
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

    QTcpSocket socket_;
    RconEvents* events_ = nullptr;
    std::string host_;
    std::uint16_t port_ = 0;
    bool open_ = false;
};

// The Windows socket error code that stands for a Qt socket error.
int WinsockCode(QAbstractSocket::SocketError error);

}  // namespace vk
