#include "platform/QtHttpServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "core/Errors.h"

namespace vk {
namespace {

// Bytes Qt holds for a socket before it stops reading from the system: what waits beyond stays in the
// system's buffers, so a client that is not read from is held back by TCP itself.
constexpr qint64 kSocketBufferBytes = 16 * 1024;

std::int64_t MonotonicMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed();
}

}  // namespace

class QtHttpConnection : public QObject, public http::Transport {
  public:
    QtHttpConnection(QtHttpServer& server, QTcpSocket* socket)
        : QObject(&server), server_(server), socket_(socket) {
        socket_->setParent(this);
        socket_->setReadBufferSize(kSocketBufferBytes);
        deadline_.setSingleShot(true);
        connect(&deadline_, &QTimer::timeout, this, [this] {
            core_->Tick(MonotonicMs());
            Arm();
        });
        connect(socket_, &QTcpSocket::readyRead, this, [this] { Pump(); });
        connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
            core_->Written(static_cast<std::size_t>(n), MonotonicMs());
            Arm();
        });
        connect(socket_, &QTcpSocket::disconnected, this, [this] { Gone(); });
        core_ = std::make_shared<http::Connection>(
            server.handler_, server.limits_,
            http::Client{http::PlainAddress(socket_->peerAddress().toString().toStdString())}, *this,
            MonotonicMs());
        Arm();
    }

    void SetPlace(std::list<QtHttpConnection*>::iterator at) { place_ = at; }
    http::Connection& Core() { return *core_; }

    void Write(const std::string& bytes) override {
        if (socket_->state() != QAbstractSocket::ConnectedState) return;
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
        // Handed to the network now, while the loop is awake anyway, rather than at a wake-up of its own.
        socket_->flush();
    }
    void Close(bool discard) override {
        Leave();
        if (discard) {
            socket_->abort();
        } else {
            socket_->disconnectFromHost();
        }
        if (socket_->state() == QAbstractSocket::UnconnectedState) deleteLater();
    }
    void WantRead() override {
        if (pumpQueued_) return;
        pumpQueued_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                pumpQueued_ = false;
                Pump();
            },
            Qt::QueuedConnection);
    }
    std::int64_t NowMs() const override { return MonotonicMs(); }

  private:
    void Pump() {
        char chunk[kSocketBufferBytes];
        while (!core_->Closed()) {
            const std::size_t room = std::min<std::size_t>(core_->Room(), sizeof chunk);
            if (room == 0) break;
            const qint64 n = socket_->read(chunk, static_cast<qint64>(room));
            if (n <= 0) break;
            core_->Received(std::string_view(chunk, static_cast<std::size_t>(n)), MonotonicMs());
        }
        Arm();
    }
    void Arm() {
        const auto at = core_->Deadline();
        if (!at || core_->Closed()) {
            deadline_.stop();
            return;
        }
        deadline_.start(static_cast<int>(std::max<std::int64_t>(0, *at - MonotonicMs())));
    }
    void Gone() {
        Leave();
        core_->Close(true);
        deleteLater();
    }
    void Leave() {
        if (left_) return;
        left_ = true;
        deadline_.stop();
        server_.Forget(place_);
    }

    QtHttpServer& server_;
    QTcpSocket* socket_;
    QTimer deadline_;
    std::shared_ptr<http::Connection> core_;
    std::list<QtHttpConnection*>::iterator place_;
    bool left_ = false;
    bool pumpQueued_ = false;
};

QtHttpServer::QtHttpServer(http::Handler& handler, http::Limits limits, QObject* parent)
    : QObject(parent), handler_(handler), limits_(limits) {
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

QtHttpServer::~QtHttpServer() {
    tcp_.close();
    // The connections are children of this object; none may reach back into the list once it is gone.
    for (QtHttpConnection* c : connections_)
        c->SetPlace(connections_.end());
    connections_.clear();
}

void QtHttpServer::Listen(const QHostAddress& address, quint16 port, const std::string& what) {
    // A burst of connections waits in the system's queue rather than being refused, up to the listener's
    // own room.
    tcp_.setListenBacklogSize(static_cast<int>(std::min<std::size_t>(limits_.maxConnections, 1024)));
    if (!tcp_.listen(address, port)) {
        const QString shown = address.protocol() == QAbstractSocket::IPv6Protocol
                                  ? "[" + address.toString() + "]"
                                  : address.toString();
        throw Failure("cannot listen for " + what + " on " + shown.toStdString() + ":" +
                      std::to_string(port) + ": " + tcp_.errorString().toStdString());
    }
}

void QtHttpServer::Forget(std::list<QtHttpConnection*>::iterator at) {
    if (at != connections_.end()) connections_.erase(at);
}

void QtHttpServer::Accept() {
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        if (connections_.size() >= limits_.maxConnections) {
            // Room is made by the one that has waited longest without a complete request; when every
            // connection is busy, the new one is turned away.
            QtHttpConnection* oldest = nullptr;
            std::int64_t since = 0;
            for (QtHttpConnection* c : connections_) {
                const auto waiting = c->Core().WaitingSince();
                if (waiting && (!oldest || *waiting < since)) {
                    oldest = c;
                    since = *waiting;
                }
            }
            if (!oldest) {
                socket->abort();
                socket->deleteLater();
                continue;
            }
            oldest->Core().Close(true);
        }
        auto* connection = new QtHttpConnection(*this, socket);
        connection->SetPlace(connections_.insert(connections_.end(), connection));
    }
}

}  // namespace vk
