// Connection handling of the simulated game server on Qt's event loop.
#include "SimServer.h"

#include <QTcpSocket>
#include <QTimer>
#include <deque>

#include "Session.h"

namespace vk::sim {

namespace {

// Pause between the greeting's pieces, so that each arrives in a TCP read of its own.
constexpr int kGreetingGapMs = 15;

}  // namespace

// Adds the line end itself. Received bytes go through VisibleBytes first, so a request's own line
// end cannot split a log entry.
void Log::Line(const std::string& text) {
    std::fputs(text.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

// The state of one client. The map in SimServer holds the lasting reference, and callbacks hold
// weak ones, so erasing the map entry retires the connection even if a timer is still due.
struct SimServer::Connection {
    struct Item {
        std::string bytes;
        // The pause before this item is written, not after it.
        int gapMs = 0;
        bool close = false;
    };

    int number = 0;
    QTcpSocket* socket = nullptr;
    std::unique_ptr<Session> session;
    std::deque<Item> queue;
    bool waiting = false;  // a paced write is scheduled
    QTimer* monitorTimer = nullptr;

    std::string Prefix() const { return std::string("[").append(std::to_string(number)).append("] "); }
};

// game_ is built from scenario_, which works because scenario_ is declared before it. The log is
// held by reference and has to outlive the server.
SimServer::SimServer(Scenario scenario, Log& log)
    : scenario_(std::move(scenario)), game_(scenario_), log_(log) {
    QObject::connect(&server_, &QTcpServer::newConnection, &server_, [this] { Accept(); });
}

SimServer::~SimServer() {
    Stop();
}

bool SimServer::Listen(const QHostAddress& host, quint16 port) {
    return server_.listen(host, port);
}

void SimServer::Stop() {
    server_.close();
    // Emptying the member first makes a second call harmless, as when the destructor follows an
    // explicit Stop.
    auto connections = std::move(connections_);
    connections_.clear();
    for (auto& [number, c] : connections) {
        // Cuts the signals before abort, which would otherwise run the `disconnected` handler and
        // log the same connection a second time.
        c->socket->disconnect();
        c->socket->abort();
        c->socket->deleteLater();
        log_.Line(c->Prefix() + "closed: simulator stopping");
    }
}

void SimServer::Accept() {
    // Takes every connection that is waiting, since several may have arrived by the time this
    // runs.
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        auto c = std::make_shared<Connection>();
        c->number = nextNumber_++;
        c->socket = socket;
        // A seed in the scenario is used for every connection, which makes the login digest
        // repeatable; without one each connection gets its own.
        c->session =
            std::make_unique<Session>(game_, scenario_, scenario_.seed ? *scenario_.seed : RandomSeed());
        // Turns off the joining of small writes in the TCP stack, which could merge pieces meant
        // to arrive apart.
        socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        connections_[c->number] = c;
        log_.Line(c->Prefix() + "connected from " + socket->peerAddress().toString().toStdString() + ":" +
                  std::to_string(socket->peerPort()) + ", seed " + c->session->Seed());

        const std::weak_ptr<Connection> weak = c;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, weak] {
            if (auto live = weak.lock()) OnReadyRead(live);
        });
        QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, weak] {
            // This strong reference keeps the connection alive past the erase, so its socket can
            // still be reached. The socket is emitting the signal at this moment and so must be
            // deleted later, not here.
            auto live = weak.lock();
            if (!live) return;
            log_.Line(live->Prefix() + "disconnected");
            connections_.erase(live->number);
            live->socket->deleteLater();
        });

        if (scenario_.monitorPush.enabled && scenario_.monitorPush.intervalMs > 0) {
            // As a child of the socket, the timer goes away with it. It runs from the moment of
            // connecting, but its ticks do nothing until the login has succeeded.
            c->monitorTimer = new QTimer(socket);
            c->monitorTimer->setInterval(scenario_.monitorPush.intervalMs);
            QObject::connect(c->monitorTimer, &QTimer::timeout, socket, [this, weak] {
                auto live = weak.lock();
                if (!live || !live->session->LoggedIn() || live->session->Closing()) return;
                Enqueue(live, live->session->MonitorPush(), 0);
                Pump(live);
            });
            c->monitorTimer->start();
        }

        const auto greeting = c->session->Greeting();
        // The pieces leave at about 0, 15 and 30 ms. A reply to an early request joins the same
        // queue and so cannot overtake the greeting.
        for (std::size_t i = 0; i < greeting.size(); ++i)
            Enqueue(c, greeting[i], i == 0 ? 0 : kGreetingGapMs);
        Pump(c);
    }
}

void SimServer::OnReadyRead(const std::shared_ptr<Connection>& c) {
    // The game server takes what arrived in reads of kReadBytes bytes each.
    while (c->socket->bytesAvailable() > 0 && !c->session->Closing()) {
        const QByteArray data = c->socket->read(static_cast<qint64>(kReadBytes));
        if (data.isEmpty()) break;
        Carry(c,
              c->session->Receive(std::string_view(data.constData(), static_cast<std::size_t>(data.size()))));
    }
    // Carry only fills the queue; this call starts the writing once all reads are handled.
    Pump(c);
}

void SimServer::Carry(const std::shared_ptr<Connection>& c, const std::vector<Action>& actions) {
    for (const auto& action : actions) {
        switch (action.kind) {
            case Action::Kind::Received:
                log_.Line(c->Prefix() + "recv " + VisibleBytes(action.bytes));
                break;
            case Action::Kind::Note:
                log_.Line(c->Prefix() + action.bytes);
                break;
            case Action::Kind::Reply: {
                const ReplySplit& split = scenario_.replySplit;
                // With the default 256 bytes and 20 ms, a 600-byte reply goes out as 256, 256 and
                // 88 bytes with a pause before the second and third. A reply of exactly 256 bytes
                // stays whole.
                if (split.enabled && action.bytes.size() > split.chunkBytes) {
                    for (std::size_t at = 0; at < action.bytes.size(); at += split.chunkBytes) {
                        Enqueue(c, action.bytes.substr(at, split.chunkBytes), at == 0 ? 0 : split.gapMs);
                    }
                } else {
                    Enqueue(c, action.bytes, 0);
                }
                break;
            }
            case Action::Kind::Push:
                Enqueue(c, action.bytes, 0);
                break;
            case Action::Kind::Close:
                log_.Line(c->Prefix() + "closing: " + action.bytes);
                // The close takes its place in the queue, so a split reply ahead of it is still
                // sent in full.
                EnqueueClose(c);
                break;
        }
    }
}

void SimServer::Enqueue(const std::shared_ptr<Connection>& c, std::string bytes, int gapMs) {
    c->queue.push_back({std::move(bytes), gapMs, false});
}

void SimServer::EnqueueClose(const std::shared_ptr<Connection>& c) {
    c->queue.push_back({{}, 0, true});
}

// Writes queued items in order until one needs a pause. Reads, the monitor timer and the pause
// timer all call it; while `waiting` is set it returns at once, so at most one pause runs per
// connection and nothing jumps the queue.
void SimServer::Pump(const std::shared_ptr<Connection>& c) {
    while (!c->waiting && !c->queue.empty()) {
        Connection::Item& front = c->queue.front();
        if (front.gapMs > 0) {
            // Wait, then write this piece; the pieces after it follow from the timer.
            const int gap = front.gapMs;
            // Cleared so that the next Pump writes this piece instead of waiting for it again.
            front.gapMs = 0;
            c->waiting = true;
            const std::weak_ptr<Connection> weak = c;
            QTimer::singleShot(gap, c->socket, [this, weak] {
                auto live = weak.lock();
                if (!live) return;
                live->waiting = false;
                Pump(live);
            });
            return;
        }
        const Connection::Item item = std::move(front);
        c->queue.pop_front();
        if (item.close) {
            // Anything queued behind the close is dropped.
            c->queue.clear();
            // Sends what is still buffered, then closes; `disconnected` cleans up.
            c->socket->disconnectFromHost();
            return;
        }
        c->socket->write(item.bytes.data(), static_cast<qint64>(item.bytes.size()));
        // Hands the piece to the system now; left in Qt's buffer it could go out together with the
        // next one.
        c->socket->flush();
    }
}

}  // namespace vk::sim
