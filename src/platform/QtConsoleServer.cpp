/*
 * Serves the console over HTTP on a loopback address. QtConsoleServer gives each accepted socket a
 * ConsoleConnection, which feeds the bytes to a parser and hands complete requests, one at a time,
 * to Console::Handle with a ConnectionResponder. Through that the console answers at once or
 * later, with a single response or by turning the connection into a stream; waiting_ and
 * streaming_ record which of these is under way and hold back further parsing. QtConsoleFiles
 * finds the static files among the program's resources, and ConsoleHost joins the parts and starts
 * listening.
 */
#include "platform/QtConsoleServer.h"

#include <QFile>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <deque>

#include "core/Errors.h"

namespace vk {
namespace {

// One accepted connection: its requests in turn, one answered before the next is read.
class ConsoleConnection : public QObject {
  public:
    // The socket is the parent, so deleting it after the disconnect deletes this object too;
    // nobody else owns it.
    ConsoleConnection(QTcpSocket* socket, Console& console, QtConsoleServer::Limits limits)
        : QObject(socket),
          socket_(socket),
          console_(console),
          limits_(limits),
          parser_(limits.maxRequestBytes) {
        deadline_.setSingleShot(true);
        QObject::connect(&deadline_, &QTimer::timeout, socket_, [this] { socket_->abort(); });
        // The time runs from the accept to a complete request and arriving bytes do not extend it,
        // so a client that sends slowly or nothing is cut off.
        deadline_.start(limits_.maxRequestMs);
        QObject::connect(socket_, &QTcpSocket::readyRead, this, [this] { Read(); });
        QObject::connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) { Written(n); });
        QObject::connect(socket_, &QTcpSocket::disconnected, socket_, &QObject::deleteLater);
        peer_ = socket_->peerAddress().toString().toStdString();
        if (peer_.starts_with("::ffff:")) peer_ = peer_.substr(7);
    }

    bool Open() const { return socket_->state() == QAbstractSocket::ConnectedState; }

    void Respond(const http::Response& response) {
        // waiting_ admits one answer per request: a second one, or one after the connection ended,
        // does nothing.
        if (!waiting_ || !Open()) return;
        waiting_ = false;
        http::Response r = response;
        if (!keepAlive_) r.With("Connection", "close");
        Write(http::Serialize(r));
        if (!keepAlive_) {
            socket_->disconnectFromHost();
            return;
        }
        // The next request gets a fresh time limit. Process is queued rather than called because
        // Respond may run inside Handle, itself called from the loop in Process, and a direct call
        // would nest.
        deadline_.start(limits_.maxRequestMs);
        // Requests that came while this one was being answered.
        QMetaObject::invokeMethod(
            this, [this] { Process(); }, Qt::QueuedConnection);
    }

    void OpenStream(const http::Response& head) {
        if (!waiting_ || !Open()) return;
        waiting_ = false;
        streaming_ = true;
        // A stream may stay open indefinitely, so the request limit no longer applies.
        deadline_.stop();
        Write(http::Serialize(head, true));
    }

    void Send(const std::string& bytes) {
        if (!streaming_ || !Open()) return;
        // Counted before it is written, so that the report of it written finds it, however soon it comes.
        pieceEnds_.push_back(queued_ + static_cast<std::int64_t>(bytes.size()));
        Write(bytes);
        // Handed to the network now, while the loop is awake anyway, rather than at a wake-up of its own.
        socket_->flush();
    }

    // Counts the pieces passed to Send that are not yet wholly written, not bytes; a caller can
    // tell from it that a client reads too slowly.
    std::size_t Backlog() const { return pieceEnds_.size(); }

    void Close() {
        streaming_ = false;
        // What was sent goes out first, unless the client is not reading it.
        if (pieceEnds_.empty()) {
            socket_->disconnectFromHost();
        } else {
            socket_->abort();
        }
    }

  private:
    void Write(const std::string& bytes) {
        // Every byte is counted, heads included, so that positions match the totals of
        // bytesWritten. After a head of 200 bytes, a piece of 50 ends at 250 and leaves pieceEnds_
        // once written_ reaches 250.
        queued_ += static_cast<std::int64_t>(bytes.size());
        socket_->write(bytes.data(), static_cast<qint64>(bytes.size()));
    }

    void Written(qint64 n) {
        written_ += n;
        while (!pieceEnds_.empty() && pieceEnds_.front() <= written_)
            pieceEnds_.pop_front();
    }

    void Read() {
        const QByteArray bytes = socket_->readAll();
        if (streaming_) {
            // A stream's client has nothing more to say; whoever keeps talking is cut off.
            streamInput_ += static_cast<std::size_t>(bytes.size());
            if (streamInput_ > limits_.maxRequestBytes) socket_->abort();
            return;
        }
        // Bytes that come while an answer is pending are still fed to the parser; Process then
        // returns at once and Respond takes them up later.
        parser_.Feed(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        Process();
    }

    void Process() {
        // If Handle answers within the call, waiting_ is false again and the loop goes on with the
        // next request already buffered; otherwise it ends here.
        while (!waiting_ && !streaming_ && Open()) {
            http::Request request;
            const auto result = parser_.Next(request);
            if (result == http::RequestParser::Result::NeedMore) return;
            if (result == http::RequestParser::Result::Error) {
                http::Response r;
                r.status = parser_.ErrorStatus();
                r.body = "{\"error\":\"" + std::string(http::ReasonOf(r.status)) + "\"}";
                r.With("Content-Type", "application/json").With("Connection", "close");
                Write(http::Serialize(r));
                // After a malformed request the start of the next one cannot be known, so the
                // connection ends once the error is sent.
                socket_->disconnectFromHost();
                return;
            }
            // Set before Handle, which may answer immediately: Respond ignores an answer while
            // waiting_ is false and reads keepAlive_. The deadline stops because the time is now
            // the console's, not the client's.
            waiting_ = true;
            keepAlive_ = request.keepAlive;
            deadline_.stop();
            console_.Handle(request, peer_, MakeResponder());
        }
    }

    std::shared_ptr<ConsoleResponder> MakeResponder();

    QTcpSocket* socket_;
    Console& console_;
    QtConsoleServer::Limits limits_;
    http::RequestParser parser_;
    QTimer deadline_;
    std::string peer_;
    bool waiting_ = false;
    bool keepAlive_ = true;
    bool streaming_ = false;
    std::size_t streamInput_ = 0;
    std::int64_t queued_ = 0;
    std::int64_t written_ = 0;
    std::deque<std::int64_t> pieceEnds_;
};

// The console's handle on a connection; harmless once the connection is gone.
class ConnectionResponder : public ConsoleResponder {
  public:
    explicit ConnectionResponder(ConsoleConnection* connection) : connection_(connection) {}
    void Respond(const http::Response& response) override {
        if (connection_) connection_->Respond(response);
    }
    void OpenStream(const http::Response& head) override {
        if (connection_) connection_->OpenStream(head);
    }
    void Send(const std::string& bytes) override {
        if (connection_) connection_->Send(bytes);
    }
    // Zero also when the connection is gone; IsOpen tells the two apart.
    std::size_t Backlog() const override { return connection_ ? connection_->Backlog() : 0; }
    bool IsOpen() const override { return connection_ && connection_->Open(); }
    void Close() override {
        if (connection_) connection_->Close();
    }

  private:
    // The console may keep the responder longer than the socket lives. QPointer turns null when
    // the connection is destroyed, hence the test in each method.
    QPointer<ConsoleConnection> connection_;
};

std::shared_ptr<ConsoleResponder> ConsoleConnection::MakeResponder() {
    return std::make_shared<ConnectionResponder>(this);
}

}  // namespace

QtConsoleServer::QtConsoleServer(Console& console, Limits limits, QObject* parent)
    : QObject(parent), console_(console), limits_(limits) {
    connect(&tcp_, &QTcpServer::newConnection, this, [this] { Accept(); });
}

void QtConsoleServer::Listen(const ConsoleListen& at) {
    // The address was checked to be loopback when it was read; the check is repeated where it matters.
    QHostAddress address;
    // setAddress only parses an address and looks up no names, so a host name ends in the Failure
    // as well.
    if (!IsLoopbackAddress(at.host) || !address.setAddress(QString::fromStdString(at.host)) ||
        !address.isLoopback())
        throw Failure("the console listens on a loopback address only, not " + at.host);
    if (!tcp_.listen(address, at.port))
        throw Failure("cannot listen for the console on " + at.HostHeader() + ": " +
                      tcp_.errorString().toStdString());
}

void QtConsoleServer::Accept() {
    // One newConnection signal can stand for several connections, so all pending ones are taken.
    while (QTcpSocket* socket = tcp_.nextPendingConnection()) {
        // Zero means Qt's buffer has no limit; the size limit is given to the parser instead.
        socket->setReadBufferSize(0);
        new ConsoleConnection(socket, console_, limits_);
    }
}

std::optional<StaticFile> QtConsoleFiles::Find(std::string_view path) const {
    if (path.size() < 2 || path.front() != '/') return std::nullopt;
    const std::string_view name = path.substr(1);
    // A slash is not among the allowed characters, so only names directly in the folder match:
    // "/app.js" opens ":/console/app.js", while "/a/b.js" and "/App.js" find nothing.
    for (unsigned char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return std::nullopt;
    }
    QFile file(":/console/" + QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    std::string type = "application/octet-stream";
    if (name.ends_with(".html")) type = "text/html; charset=utf-8";
    if (name.ends_with(".js")) type = "text/javascript; charset=utf-8";
    if (name.ends_with(".css")) type = "text/css; charset=utf-8";
    if (name.ends_with(".svg")) type = "image/svg+xml";
    return StaticFile{type, bytes.toStdString()};
}

ConsoleHost::ConsoleHost(ConsoleBackend& backend, Options options)
    : console_(backend, hasher_, timers_, files_,
               Console::Setup{options.listen, options.publicUrl, options.accountFile}),
      server_(console_, options.limits) {
    // Listening comes first because port 0 lets the system choose, and the real port is known only
    // afterwards. A Failure thrown here leaves the constructor, so no host exists that does not
    // listen.
    server_.Listen(options.listen);
    console_.SetListeningPort(server_.Port());
}

}  // namespace vk
