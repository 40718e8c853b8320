#include "platform/QtRemoteAdminServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTimer>
#include <string>
#include <utility>

#include "core/Errors.h"
#include "platform/QtRconSocket.h"
#include "rcon/RconSocket.h"

namespace vk {

namespace {

// Runs work as an event of its own on the receiver's event loop, after the events posted before it.
template <typename Work>
void Post(QObject* receiver, Work work) {
    QMetaObject::invokeMethod(receiver, std::move(work), Qt::QueuedConnection);
}

// The peer's address as text; an IPv4 peer on the dual-stack listener is named by its IPv4 address, so
// that it counts as the same address however it came.
std::string PeerAddressOf(const QTcpSocket& socket) {
    QHostAddress address = socket.peerAddress();
    bool isIpv4 = false;
    const quint32 ipv4 = address.toIPv4Address(&isIpv4);
    if (isIpv4) address = QHostAddress(ipv4);
    address.setScopeId(QString());
    return address.toString().toStdString();
}

}  // namespace

QtRemoteAdminServer::QtRemoteAdminServer(QObject* parent) : QObject(parent) {
    // Room for a burst of administrators connecting at once, rather than the default of 50 pending.
    server_.setListenBacklogSize(1024);
    connect(&server_, &QTcpServer::newConnection, this, &QtRemoteAdminServer::OnNewConnection);
    // Qt stops accepting when an accept fails (out of file descriptors, for instance); a second later the
    // listener tries again, so that a flood of connections cannot switch it off for good.
    connect(&server_, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(1000, this, [this] {
            if (server_.isListening()) server_.resumeAccepting();
        });
        emit acceptingPaused();
    });
}

// The server and its sockets close as they are destroyed; nobody is told any more.
QtRemoteAdminServer::~QtRemoteAdminServer() {
    events_ = nullptr;
    QObject::disconnect(&server_, nullptr, this, nullptr);
    Close();
}

void QtRemoteAdminServer::Open(std::uint16_t port) {
    if (server_.listen(QHostAddress::Any, port)) return;
    const std::string reason = server_.errorString().toStdString();
    throw Failure("Socket error " + std::to_string(WinsockCode(server_.serverError())) + " (" + reason +
                  ") on listen at port " + std::to_string(port));
}

void QtRemoteAdminServer::Close() {
    server_.close();
    for (auto& [id, socket] : sockets_) {
        if (socket) Drop(socket);
    }
    sockets_.clear();
    endWatches_.clear();
}

void QtRemoteAdminServer::CloseConnection(RemoteConnectionId id) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end()) return;
    if (it->second) Drop(it->second);
    sockets_.erase(it);
    endWatches_.erase(id);
}

void QtRemoteAdminServer::Send(RemoteConnectionId id, std::string_view bytes) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end() || !it->second) return;
    QTcpSocket* socket = it->second;
    if (socket->state() != QAbstractSocket::ConnectedState) return;
    socket->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void QtRemoteAdminServer::OnNewConnection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        const RemoteConnectionId id = nextId_++;
        sockets_[id] = socket;
        endWatches_[id].Watch(socket->socketDescriptor());
        // Replies are short and awaited: send each at once.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connect(socket, &QTcpSocket::readyRead, this, [this, id] { OnReadyRead(id); });
        connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnDisconnected(id); });
        connect(socket, &QTcpSocket::errorOccurred, this,
                [this, id](QAbstractSocket::SocketError error) { OnError(id, error); });
        Post(this, [this, id, address = PeerAddressOf(*socket)] {
            if (events_ && sockets_.contains(id)) events_->OnRemoteAccepted(id, address);
        });
    }
}

void QtRemoteAdminServer::OnReadyRead(RemoteConnectionId id) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end() || !it->second) return;
    QByteArray bytes = it->second->readAll();
    if (bytes.isEmpty()) return;
    Post(this, [this, id, bytes = std::move(bytes)] { DeliverMessage(id, bytes); });
}

void QtRemoteAdminServer::OnDisconnected(RemoteConnectionId id) {
    const auto it = sockets_.find(id);
    if (it == sockets_.end() || !it->second) return;
    // Bytes that came with the close are still a message before it.
    if (it->second->bytesAvailable() > 0) OnReadyRead(id);
    const std::string reason = EndedByReset(id) ? DescribeSocketError(ResetByPeer()) : "";
    Drop(it->second);
    Post(this, [this, id, reason] { DeliverEnd(id, reason); });
}

void QtRemoteAdminServer::OnError(RemoteConnectionId id, QAbstractSocket::SocketError error) {
    // The peer closing or resetting the connection is told apart and reported by OnDisconnected.
    if (error == QAbstractSocket::RemoteHostClosedError) return;
    const auto it = sockets_.find(id);
    if (it == sockets_.end() || !it->second) return;
    QTcpSocket* socket = it->second;
    SocketError e;
    e.code = WinsockCode(error);
    e.operation = socket->bytesToWrite() > 0 ? SocketError::Operation::Send : SocketError::Operation::Receive;
    e.systemText = socket->errorString().toStdString();
    endWatches_.erase(id);
    Drop(socket);
    Post(this, [this, id, reason = DescribeSocketError(e)] { DeliverEnd(id, reason); });
}

void QtRemoteAdminServer::DeliverMessage(RemoteConnectionId id, const QByteArray& bytes) {
    if (!events_ || !sockets_.contains(id)) return;
    events_->OnRemoteMessage(id, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

void QtRemoteAdminServer::DeliverEnd(RemoteConnectionId id, const std::string& reason) {
    if (sockets_.erase(id) == 0 || !events_) return;
    if (reason.empty()) {
        events_->OnRemoteClosed(id);
    } else {
        events_->OnRemoteFailed(id, reason);
    }
}

bool QtRemoteAdminServer::EndedByReset(RemoteConnectionId id) {
    const auto it = endWatches_.find(id);
    if (it == endWatches_.end()) return false;
    const bool reset = it->second.TakeReset();
    endWatches_.erase(it);
    return reset;
}

// The socket says nothing more and goes away once the event loop is back at its level.
void QtRemoteAdminServer::Drop(QTcpSocket* socket) {
    QObject::disconnect(socket, nullptr, this, nullptr);
    socket->abort();
    socket->deleteLater();
}

}  // namespace vk
