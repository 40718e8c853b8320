// The Qt web client against the real reference web service, veltrask-web, and against a scripted HTTP
// server inside the test process, all on loopback: replies, error statuses, unreachable and silent
// services, the request targets that reach the service, and the nested event loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>
#include <string>
#include <vector>

#include "core/Errors.h"
#include "harness/Services.h"
#include "platform/QtWebClient.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds kWait{5000};  // the bound of every wait on a service process

// One reference web service, started by the harness on a free loopback port, logging its requests to a
// file in a folder of its own.
class WebService {
  public:
    explicit WebService(const std::vector<std::string>& extraArgs = {}) : service_(folder_, extraArgs) {}

    int Port() const { return service_.Port(); }
    std::string Url(const std::string& pathAndQuery) const { return service_.Url(pathAndQuery); }
    std::vector<std::string> LogLines() const { return service_.LogLines(); }
    // Sends the signal and waits for the end; true when the process ended by itself with exit code 0.
    bool StopWith(int signalNumber) { return service_.Stop(signalNumber) == 0; }

  private:
    test::TempFolder folder_{"web-test"};
    itest::WebService service_;
};

// A loopback port where nothing listens (it was free a moment ago).
quint16 ClosedPort() {
    QTcpServer probe;
    EXPECT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

// An HTTP server in the test process that answers every complete request with a fixed response, but only
// once the test has given one: until then requests wait unanswered. It keeps each request line it saw.
class ScriptedServer {
  public:
    ScriptedServer() {
        EXPECT_TRUE(server_.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                socket->setParent(&server_);
                QObject::connect(socket, &QTcpSocket::readyRead, [this, socket] { Receive(socket); });
            }
        });
    }

    std::string Url(const std::string& pathAndQuery) const {
        return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + pathAndQuery;
    }

    void Respond(const QByteArray& response) {
        response_ = response;
        for (QTcpSocket* socket : waiting_)
            Answer(socket);
        waiting_.clear();
    }

    const std::vector<std::string>& RequestLines() const { return requestLines_; }

  private:
    void Receive(QTcpSocket* socket) {
        QByteArray& received = pending_[socket];
        received += socket->readAll();
        const qsizetype end = received.indexOf("\r\n\r\n");
        if (end < 0) return;
        requestLines_.push_back(received.left(received.indexOf("\r\n")).toStdString());
        received.remove(0, end + 4);
        if (response_.isEmpty()) {
            waiting_.push_back(socket);
        } else {
            Answer(socket);
        }
    }

    void Answer(QTcpSocket* socket) {
        socket->write(response_);
        socket->disconnectFromHost();
    }

    QTcpServer server_;
    QByteArray response_;
    std::map<QTcpSocket*, QByteArray> pending_;
    std::vector<QTcpSocket*> waiting_;
    std::vector<std::string> requestLines_;
};

const QByteArray kLateReply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\nlate";

TEST(WebServicePing, ProbesTheGameServerByTcpConnect) {
    QTcpServer gameServer;
    ASSERT_TRUE(gameServer.listen(QHostAddress::LocalHost, 0));
    const quint16 closedPort = ClosedPort();
    WebService service;
    QtWebClient client;

    const struct {
        quint16 port;
        const char* body;
    } cases[] = {{gameServer.serverPort(), "ONLINE"}, {closedPort, "OFFLINE"}};
    for (const auto& c : cases) {
        const HttpReply reply =
            client.Get(service.Url("/ping.php?ip=127.0.0.1&port=" + std::to_string(c.port)));
        EXPECT_EQ(reply.status, 200) << c.body;
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(WebServicePing, FixedReplyArrivesByteForByte) {
    for (const std::string text : {"ONLINE", "OFFLINE", "ONLINE\n", "online", " OFFLINE"}) {
        WebService service({"--ping-reply", text});
        QtWebClient client;
        const HttpReply reply = client.Get(service.Url("/ping.php?ip=127.0.0.1&port=1"));
        EXPECT_EQ(reply.status, 200);
        EXPECT_EQ(reply.body, text);
    }
}

TEST(WebServicePing, ErrorStatusIsAReplyNotAFailure) {
    const struct {
        std::vector<std::string> args;
        int status;
        const char* body;
    } cases[] = {{{"--ping-status", "404"}, 404, ""},
                 {{"--ping-status", "503", "--ping-reply", "busy"}, 503, "busy"}};
    for (const auto& c : cases) {
        WebService service(c.args);
        QtWebClient client;
        HttpReply reply;
        EXPECT_NO_THROW(reply = client.Get(service.Url("/ping.php?ip=127.0.0.1&port=1")));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(WebService, AnswersNotificationAndAdvertAndLogsEveryRequest) {
    WebService service;
    QtWebClient client;
    const std::string stats = "/stats.php?svr=0123456789abcdef0123456789abcdef";

    const HttpReply notified = client.Get(service.Url(stats));
    EXPECT_EQ(notified.status, 200);
    EXPECT_EQ(notified.body, "OK");
    const HttpReply advert = client.Get(service.Url("/pub.html"));
    EXPECT_EQ(advert.status, 200);
    EXPECT_NE(advert.body.find("Veltrask BF2142"), std::string::npos);

    EXPECT_EQ(service.LogLines(), (std::vector<std::string>{"GET " + stats, "GET /pub.html"}));
}

TEST(WebService, EndsCleanlyOnStopSignals) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        WebService service({"--ping-reply", "ONLINE"});
        QtWebClient client;
        // The client keeps its connection open after the reply; the service must end all the same.
        EXPECT_EQ(client.Get(service.Url("/ping.php?ip=a&port=1")).body, "ONLINE");
        EXPECT_TRUE(service.StopWith(signalNumber)) << "signal " << signalNumber;
    }
}

TEST(WebService, RefusesAPortThatAnotherServiceHolds) {
    WebService first;
    test::TempFolder folder("web-second");
    const auto second = itest::StartWebProgram({"--port", std::to_string(first.Port())}, folder.Path(),
                                               folder.Path() / "err");
    const int status = second->Wait(kWait);
    ASSERT_NE(status, -1) << "the second service did not end";
    EXPECT_EQ(status, 1);
    EXPECT_NE(folder.Read("err").find("cannot listen"), std::string::npos) << folder.Read("err");
    ASSERT_TRUE(second->ReadToEnd(kWait));
    EXPECT_TRUE(second->Lines().empty());
}

// Values are appended to the address unencoded; what HTTP allows in a request target travels unchanged,
// and only what it forbids arrives as %XX of the original byte.
TEST(WebClientAddress, ValuesReachTheServiceUnchangedAsFarAsHttpAllows) {
    const struct {
        std::string sent;
        std::string logged;
    } cases[] = {
        {"/ping.php?ip=my host&x&port=4 2", "/ping.php?ip=my%20host&x&port=4%202"},
        {"/ping.php?ip=a&b=c;d,e+f:g@h/i&port=(1)!$*'~", "/ping.php?ip=a&b=c;d,e+f:g@h/i&port=(1)!$*'~"},
        {"/ping.php?ip=what?&port=1?", "/ping.php?ip=what%3F&port=1%3F"},
        {"/ping.php?ip=caf\xE9\x80&port=1", "/ping.php?ip=caf%E9%80&port=1"},
        {"/ping.php?ip=a#b&port=1", "/ping.php?ip=a%23b&port=1"},
        {"/ping.php?ip=<\"|\\^`{}[]>&port=1", "/ping.php?ip=%3C%22%7C%5C%5E%60%7B%7D%5B%5D%3E&port=1"},
        {"/ping.php?ip=50%&port=%zz%2F", "/ping.php?ip=50%25&port=%25zz%2F"},
        {"/ping.php?ip=tab\there&port=1", "/ping.php?ip=tab%09here&port=1"},
    };
    WebService service({"--ping-reply", "ONLINE"});
    QtWebClient client;
    for (const auto& c : cases) {
        const HttpReply reply = client.Get(service.Url(c.sent));
        EXPECT_EQ(reply.body, "ONLINE") << c.sent;
        const std::vector<std::string> lines = service.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "GET " + c.logged);
    }
}

TEST(WebClientFailure, UnreachableServiceThrowsNamingTheUrl) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ping.php?ip=x&port=1";
    QtWebClient client;
    try {
        client.Get(url);
        ADD_FAILURE() << "no Failure thrown";
    } catch (const Failure& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find(url), std::string::npos) << text;
        EXPECT_NE(text.find("refused"), std::string::npos) << text;
    }
}

TEST(WebClientFailure, SilentServiceTimesOut) {
    ScriptedServer silent;  // accepts and reads, never answers
    QtWebClient client(300ms);
    const std::string url = silent.Url("/stats.php?svr=00");
    QElapsedTimer clock;
    clock.start();
    try {
        client.Get(url);
        ADD_FAILURE() << "no Failure thrown";
    } catch (const Failure& failure) {
        const std::string text = failure.what();
        EXPECT_NE(text.find(url), std::string::npos) << text;
        EXPECT_NE(text.find("300 ms"), std::string::npos) << text;
    }
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(silent.RequestLines().size(), 1u);
}

TEST(WebClientReply, RedirectionIsReturnedNotFollowed) {
    ScriptedServer server;
    server.Respond(
        "HTTP/1.1 302 Found\r\nLocation: /pub.html\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    QtWebClient client;
    const HttpReply reply = client.Get(server.Url("/ping.php?ip=a&port=1"));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.body, "moved");
    EXPECT_EQ(server.RequestLines(), (std::vector<std::string>{"GET /ping.php?ip=a&port=1 HTTP/1.1"}));
}

// The scripted server answers only from a timer tick, so Get can return only if timers and sockets are
// served while it waits.
TEST(WebClientEventLoop, TimersAndSocketsAreServedWhileGetWaits) {
    ScriptedServer server;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (++ticks == 3) server.Respond(kLateReply);
    });
    timer.start();
    QtWebClient client;
    const HttpReply reply = client.Get(server.Url("/stats.php?svr=00"));
    EXPECT_EQ(reply.body, "late");
    EXPECT_GE(ticks, 3);
}

// A handler that runs while one Get waits makes a second Get on the same client; both complete.
TEST(WebClientEventLoop, SecondGetWhileTheFirstWaits) {
    ScriptedServer slow;
    WebService service({"--ping-reply", "ONLINE"});
    QtWebClient client;
    HttpReply inner;
    std::string innerError;
    QTimer::singleShot(0, [&] {
        try {
            inner = client.Get(service.Url("/ping.php?ip=a&port=1"));
        } catch (const Failure& failure) {
            innerError = failure.what();
        }
        slow.Respond(kLateReply);
    });
    const HttpReply outer = client.Get(slow.Url("/stats.php?svr=00"));
    EXPECT_EQ(innerError, "");
    EXPECT_EQ(inner.body, "ONLINE");
    EXPECT_EQ(outer.body, "late");
}

}  // namespace
}  // namespace vk
