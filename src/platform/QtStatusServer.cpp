#include "platform/QtStatusServer.h"

#include <QDateTime>
#include <QHttpServerResponse>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <charconv>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "core/Errors.h"

namespace vk {

void LimitedTcpServer::incomingConnection(qintptr descriptor) {
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    // The HTTP server reads all that has arrived at each readyRead and keeps an unfinished request in the
    // socket's buffer: with the buffer held to the limit, no request beyond it ever completes.
    socket->setReadBufferSize(limits_.maxRequestBytes + 1);
    auto* deadline = new QTimer(socket);
    deadline->setSingleShot(true);
    deadline->start(limits_.maxRequestMs);
    const auto abort = [this, socket](const QString& why) {
        // Nothing more of this connection reaches the HTTP server, not even the rest of this signal.
        QObject::disconnect(socket, &QTcpSocket::readyRead, nullptr, nullptr);
        emit connectionAborted(why);
        socket->abort();
    };
    connect(deadline, &QTimer::timeout, socket, [abort] { abort("no complete request in time"); });
    // Bytes of the request being received: connected before the HTTP server's own slot, this one sees
    // only what arrived since the last readyRead.
    auto received = std::make_shared<std::int64_t>(0);
    connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received, abort] {
        *received += socket->bytesAvailable();
        if (*received > limits_.maxRequestBytes) abort("request too large");
    });
    // An answer went out: the next request starts afresh.
    connect(socket, &QTcpSocket::bytesWritten, socket, [this, received, deadline] {
        *received = 0;
        deadline->start(limits_.maxRequestMs);
    });
    addPendingConnection(socket);
}

std::optional<ListenAddress> ParseListenAddress(const std::string& text) {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return std::nullopt;
    std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return std::nullopt;
        host = host.substr(1, host.size() - 2);
        if (host.find(':') == std::string::npos) return std::nullopt;
    } else if (host.find(':') != std::string::npos) {
        return std::nullopt;  // an IPv6 address goes in brackets
    }
    unsigned port = 0;
    const auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    if (portText.empty() || error != std::errc() || end != portText.data() + portText.size() || port == 0 ||
        port > 65535)
        return std::nullopt;
    QHostAddress address;
    if (!address.setAddress(QString::fromStdString(host))) return std::nullopt;
    return ListenAddress{address, static_cast<quint16>(port)};
}

std::optional<ListenAddress> StatusListenOption(int argc, char** argv) {
    constexpr std::string_view kOption = "--status-listen";
    std::optional<ListenAddress> result;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        std::string value;
        if (arg == kOption) {
            if (i + 1 >= argc) throw std::invalid_argument("--status-listen wants ADDR:PORT");
            value = argv[++i];
        } else if (arg.starts_with(std::string(kOption) + "=")) {
            value = arg.substr(kOption.size() + 1);
        } else {
            continue;
        }
        result = ParseListenAddress(value);
        if (!result)
            throw std::invalid_argument("--status-listen wants an IP address and a port, ADDR:PORT, not \"" +
                                        value + "\"");
    }
    return result;
}

namespace {

QHttpServerResponse ResponseOf(const StatusAnswer& answer) {
    return QHttpServerResponse(QByteArray::fromStdString(answer.contentType),
                               QByteArray::fromStdString(answer.body),
                               static_cast<QHttpServerResponse::StatusCode>(answer.status));
}

}  // namespace

QtStatusServer::QtStatusServer(const StatusBoard& board, RequestLimits limits)
    : board_(board), limits_(limits) {
    http_.route("/healthz", QHttpServerRequest::Method::Get, [this] { return ResponseOf(board_.Health()); });
    http_.route("/metrics", QHttpServerRequest::Method::Get, [this] { return ResponseOf(board_.Metrics()); });
}

void QtStatusServer::Listen(const ListenAddress& at) {
    auto tcp = std::make_unique<LimitedTcpServer>(limits_);
    if (!tcp->listen(at.address, at.port)) {
        throw Failure("cannot listen for status requests on " + at.address.toString().toStdString() + ":" +
                      std::to_string(at.port) + ": " + tcp->errorString().toStdString());
    }
    tcp_ = tcp.release();
    http_.bind(tcp_);  // takes ownership
}

quint16 QtStatusServer::Port() const {
    return tcp_ ? tcp_->serverPort() : 0;
}

}  // namespace vk
