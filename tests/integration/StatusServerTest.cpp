// The status endpoint's listener on loopback with short limits: an unfinished request is closed when its
// time is up, a request that grows beyond the size limit in pieces is closed unanswered, a kept-alive
// connection counts each request afresh, and the address option takes IP addresses only.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <functional>
#include <string>

#include "observe/StatusBoard.h"
#include "platform/QtStatusServer.h"

namespace vk {
namespace {

class StillClock : public TimerPort {
  public:
    void SetTickHandler(std::function<void(TaskId)>) override {}
    void Start(TaskId, int) override {}
    void Stop(TaskId) override {}
    std::int64_t NowMs() const override { return 0; }
};

bool Turn(const std::function<bool()>& done, int ms = 5000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A listener with the given limits, and a client connected to it.
struct Endpoint {
    StillClock clock;
    LiveState live{[] { return std::int64_t{0}; }, [] { return std::int64_t{0}; }};
    StatusBoard board{live, clock};
    QtStatusServer server;
    QTcpSocket client;
    QByteArray received;
    explicit Endpoint(RequestLimits limits) : server(board, limits) {
        server.Listen({QHostAddress::LocalHost, 0});
        QObject::connect(&client, &QTcpSocket::readyRead, [this] { received += client.readAll(); });
        client.connectToHost(QHostAddress::LocalHost, server.Port());
        EXPECT_TRUE(client.waitForConnected(5000));
    }
    bool Closed() const { return client.state() == QAbstractSocket::UnconnectedState; }
    void Send(const std::string& bytes) {
        client.write(bytes.data(), static_cast<qint64>(bytes.size()));
        client.flush();
    }
    static std::string Get(std::size_t padding) {
        return "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Padding: " + std::string(padding, 'p') + "\r\n\r\n";
    }
};

TEST(StatusServer, AnUnfinishedRequestIsClosedWhenItsTimeIsUp) {
    Endpoint e({1000, 300});
    e.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
    EXPECT_TRUE(Turn([&] { return e.Closed(); }));
    EXPECT_TRUE(e.received.isEmpty()) << e.received.toStdString();
}

TEST(StatusServer, ARequestGrowingBeyondTheLimitInPiecesIsClosedUnanswered) {
    Endpoint e({1000, 60000});
    e.Send("GET /metrics HTTP/1.1\r\nHost: x\r\n");
    for (int i = 0; i < 4 && !e.Closed(); ++i) {
        e.Send("X-Piece: " + std::string(300, 'p') + "\r\n");
        Turn([] { return false; }, 30);
    }
    e.Send("\r\n");
    EXPECT_TRUE(Turn([&] { return e.Closed(); }, 2000));  // long before the time limit
    EXPECT_TRUE(e.received.isEmpty()) << e.received.toStdString();
}

TEST(StatusServer, AKeptAliveConnectionCountsEachRequestAfresh) {
    Endpoint e({1000, 60000});
    // Two requests of 700 bytes each: together beyond the limit, each within it.
    for (int i = 1; i <= 2; ++i) {
        e.Send(Endpoint::Get(650));
        ASSERT_TRUE(Turn([&] { return e.received.count("HTTP/1.1 200") == i && e.received.endsWith("0\n"); }))
            << i << e.received.toStdString();
    }
    EXPECT_FALSE(e.Closed());
}

TEST(StatusServer, TheAddressOptionTakesAnIpAddressAndAPort) {
    struct Case {
        std::string text;
        bool valid;
    };
    for (const Case& c :
         {Case{"127.0.0.1:9142", true}, Case{"[::1]:9142", true}, Case{"10.1.2.3:65535", true},
          Case{"localhost:9142", false}, Case{"127.0.0.1", false}, Case{"127.0.0.1:0", false},
          Case{"127.0.0.1:65536", false}, Case{"127.0.0.1:9142x", false}, Case{"::1:9142", false},
          Case{"[127.0.0.1]:9142", false}, Case{":9142", false}}) {
        EXPECT_EQ(ParseListenAddress(c.text).has_value(), c.valid) << c.text;
    }
    EXPECT_EQ(ParseListenAddress("[::1]:9142")->address, QHostAddress::LocalHostIPv6);
}

}  // namespace
}  // namespace vk
