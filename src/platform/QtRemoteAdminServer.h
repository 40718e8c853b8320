// The remote-administration listener over a QTcpServer on every local address, one QTcpSocket per
// accepted connection. Each read is one message. Events reach the core from the event loop as events of
// their own, never from inside a socket's signal, so a handler that runs a nested event loop can close any
// connection, or the whole server, safely. A connection that the peer closes ends quietly; one that the
// peer resets, or that fails otherwise, ends as a failure with its socket error. One that the core closes
// is aborted and forgotten at once: what it sent and has not been delivered yet is dropped.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <map>

#include "platform/ConnectionEndWatch.h"
#include "remote/RemoteAdminServer.h"

namespace vk {

class QtRemoteAdminServer : public QObject, public RemoteAdminServer {
    Q_OBJECT
  public:
    explicit QtRemoteAdminServer(QObject* parent = nullptr);
    ~QtRemoteAdminServer() override;

    void SetEvents(RemoteAdminEvents* events) override { events_ = events; }
    // Port 0 opens on a port the system picks; ListeningPort names it.
    void Open(std::uint16_t port) override;
    void Close() override;
    bool IsOpen() const override { return server_.isListening(); }
    std::uint16_t ListeningPort() const override { return server_.serverPort(); }
    void CloseConnection(RemoteConnectionId id) override;
    void Send(RemoteConnectionId id, std::string_view bytes) override;

  signals:
    // An accept failed; the listener accepts again a second later.
    void acceptingPaused();

  private:
    void OnNewConnection();
    void OnReadyRead(RemoteConnectionId id);
    void OnDisconnected(RemoteConnectionId id);
    void OnError(RemoteConnectionId id, QAbstractSocket::SocketError error);
    void DeliverMessage(RemoteConnectionId id, const QByteArray& bytes);
    // Forgets the connection and reports its end (reason empty: closed by the peer).
    void DeliverEnd(RemoteConnectionId id, const std::string& reason);
    void Drop(QTcpSocket* socket);
    // True when the peer reset the connection; forgets its watch either way.
    bool EndedByReset(RemoteConnectionId id);

    QTcpServer server_;
    // A connection stays here until its end has been delivered; its socket may be gone before that.
    std::map<RemoteConnectionId, QPointer<QTcpSocket>> sockets_;
    std::map<RemoteConnectionId, ConnectionEndWatch> endWatches_;
    RemoteConnectionId nextId_ = 1;
    RemoteAdminEvents* events_ = nullptr;
};

}  // namespace vk
