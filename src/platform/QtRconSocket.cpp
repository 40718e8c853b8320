#include "platform/QtRconSocket.h"

#include <utility>

namespace vk {

int WinsockCode(QAbstractSocket::SocketError error) {
    switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return 10061;  // WSAECONNREFUSED
        case QAbstractSocket::RemoteHostClosedError:
            return 10054;  // WSAECONNRESET
        case QAbstractSocket::HostNotFoundError:
            return 11001;  // WSAHOST_NOT_FOUND
        case QAbstractSocket::SocketAccessError:
            return 10013;  // WSAEACCES
        case QAbstractSocket::SocketResourceError:
            return 10055;  // WSAENOBUFS
        case QAbstractSocket::SocketTimeoutError:
            return 10060;  // WSAETIMEDOUT
        case QAbstractSocket::NetworkError:
            return 10054;  // WSAECONNRESET
        case QAbstractSocket::AddressInUseError:
            return 10048;  // WSAEADDRINUSE
        case QAbstractSocket::SocketAddressNotAvailableError:
            return 10049;
        case QAbstractSocket::UnsupportedSocketOperationError:
            return 10045;
        case QAbstractSocket::TemporaryError:
            return 10035;  // WSAEWOULDBLOCK
        default:
            return 10004;  // WSAEINTR: an operation that did not complete
    }
}

QtRconSocket::QtRconSocket(QObject* parent) : QObject(parent) {
    tailTimer_.setSingleShot(true);
    tailTimer_.setInterval(ReplyAssembler::kTailWaitMs);
    connect(&tailTimer_, &QTimer::timeout, this, &QtRconSocket::FlushTail);
}

// The sockets close as they are destroyed; nobody is told any more.
QtRconSocket::~QtRconSocket() {
    if (socket_) QObject::disconnect(socket_, nullptr, this, nullptr);
}

void QtRconSocket::ReportReset() {
    if (events_) events_->OnRconError(ResetByPeer());
}

RconSocket::State QtRconSocket::GetState() const {
    if (open_) return State::Open;
    if (!socket_) return State::Closed;
    const auto s = socket_->state();
    if (s == QAbstractSocket::HostLookupState || s == QAbstractSocket::ConnectingState) return State::Opening;
    return State::Closed;
}

void QtRconSocket::Retire() {
    if (!socket_) return;
    QObject::disconnect(socket_, nullptr, this, nullptr);
    socket_->abort();
    socket_->deleteLater();
    socket_ = nullptr;
}

void QtRconSocket::Open(const std::string& host, std::uint16_t port) {
    assembler_.TakeTail();
    host_ = host;
    port_ = port;
    Retire();
    socket_ = new QTcpSocket(this);
    connect(socket_, &QTcpSocket::connected, this, &QtRconSocket::OnConnected);
    connect(socket_, &QTcpSocket::readyRead, this, &QtRconSocket::OnReadyRead);
    connect(socket_, &QTcpSocket::disconnected, this, &QtRconSocket::OnDisconnected);
    connect(socket_, &QTcpSocket::errorOccurred, this, &QtRconSocket::OnError);
    socket_->connectToHost(QString::fromLatin1(host.data(), static_cast<qsizetype>(host.size())), port);
}

void QtRconSocket::Close() {
    if (!open_) return;
    FlushTail();
    // What was written in this turn of the event loop (a warning, a kick) still goes out: the socket closes
    // once the server has taken it, or gives up after kFlushLimitMs. Nothing waits for that here.
    QTcpSocket* closing = std::exchange(socket_, nullptr);
    QObject::disconnect(closing, nullptr, this, nullptr);
    connect(closing, &QTcpSocket::disconnected, closing, &QObject::deleteLater);
    QTimer::singleShot(kFlushLimitMs, closing, [closing] {
        closing->abort();
        closing->deleteLater();
    });
    closing->disconnectFromHost();
    if (closing->state() == QAbstractSocket::UnconnectedState) closing->deleteLater();
    DeliverClosed();
}

void QtRconSocket::Write(std::string_view bytes) {
    if (!open_) return;
    socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
}

void QtRconSocket::OnConnected() {
    open_ = true;
    endWatch_.Watch(socket_->socketDescriptor());
    if (events_) events_->OnRconConnected();
}

void QtRconSocket::OnReadyRead() {
    const QByteArray bytes = socket_->readAll();
    if (bytes.isEmpty()) return;
    for (const std::string& chunk :
         assembler_.Push(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
        Deliver(chunk);
    }
    if (assembler_.HasTail()) {
        tailTimer_.start();
    } else {
        tailTimer_.stop();
    }
}

void QtRconSocket::Deliver(std::string_view chunk) {
    if (events_) events_->OnRconChunk(chunk);
}

// A tail that stays without a line end is not lost: it goes on as a chunk of its own.
void QtRconSocket::FlushTail() {
    tailTimer_.stop();
    if (assembler_.HasTail()) Deliver(assembler_.TakeTail());
}

void QtRconSocket::OnDisconnected() {
    // Bytes that came with the close are still delivered before it.
    if (socket_->bytesAvailable() > 0) OnReadyRead();
    FlushTail();
    if (open_ && endWatch_.TakeReset()) ReportReset();
    DeliverClosed();
}

void QtRconSocket::DeliverClosed() {
    endWatch_.Forget();
    if (!open_) return;
    open_ = false;
    if (events_) events_->OnRconClosed();
}

void QtRconSocket::OnError(QAbstractSocket::SocketError error) {
    // The server closing the connection is a close, not an error; a reset is an error.
    if (error == QAbstractSocket::RemoteHostClosedError) {
        if (open_ && endWatch_.TakeReset()) {
            if (socket_->bytesAvailable() > 0) OnReadyRead();
            FlushTail();
            ReportReset();
        }
        return;
    }
    SocketError e;
    e.code = WinsockCode(error);
    e.systemText = socket_->errorString().toStdString();
    if (error == QAbstractSocket::HostNotFoundError) {
        e.operation = SocketError::Operation::Lookup;
    } else if (!open_) {
        e.operation = SocketError::Operation::Connect;
    } else {
        e.operation =
            socket_->bytesToWrite() > 0 ? SocketError::Operation::Send : SocketError::Operation::Receive;
    }
    if (events_) events_->OnRconError(e);
}

}  // namespace vk
