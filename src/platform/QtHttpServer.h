// The HTTP transport on QTcpServer: each accepted socket is an http::Connection of the toolkit-free layer,
// which parses, hands requests to one handler and keeps the limits; this adapter only moves bytes, reads
// no more than the connection has room for, runs its deadline and makes room when the listener is full
// (closing the connection that has waited longest without a complete request). The console and the
// status endpoint each run one.
#pragma once

#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <cstdint>
#include <list>
#include <string>

#include "console/HttpConnection.h"

namespace vk {

class QtHttpConnection;

class QtHttpServer : public QObject {
    Q_OBJECT
  public:
    QtHttpServer(http::Handler& handler, http::Limits limits, QObject* parent = nullptr);
    ~QtHttpServer() override;
    QtHttpServer(const QtHttpServer&) = delete;
    QtHttpServer& operator=(const QtHttpServer&) = delete;

    // Starts listening; throws Failure naming what listens (what: "the console") and the address.
    void Listen(const QHostAddress& address, quint16 port, const std::string& what);
    quint16 Port() const { return tcp_.serverPort(); }
    std::size_t ConnectionCount() const { return connections_.size(); }

  private:
    friend class QtHttpConnection;
    void Accept();
    void Forget(std::list<QtHttpConnection*>::iterator at);

    http::Handler& handler_;
    http::Limits limits_;
    QTcpServer tcp_;
    std::list<QtHttpConnection*> connections_;
};

}  // namespace vk
