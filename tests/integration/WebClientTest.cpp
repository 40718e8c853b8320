// The Qt web client against the real reference web service, veltrask-web, and against a scripted HTTP
// server inside the test process, all on loopback: replies, error statuses, unreachable and silent
// services, the request targets that reach the service, and answers that come from the event loop.
#include <gtest/gtest.h>
#include <signal.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <map>
#include <optional>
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

// Starts one GET and serves the event loop until its answer has come (at most 10 s).
HttpAnswer Fetch(QtWebClient& client, const std::string& url) {
    std::optional<HttpAnswer> answer;
    QEventLoop loop;
    client.Get(url, [&](const HttpAnswer& a) {
        answer = a;
        loop.quit();
    });
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    if (!answer) loop.exec();
    EXPECT_TRUE(answer) << "no answer within 10 s: " << url;
    return answer.value_or(HttpAnswer{});
}

// The reply of one GET that must reach its service.
HttpReply FetchReply(QtWebClient& client, const std::string& url) {
    const HttpAnswer answer = Fetch(client, url);
    EXPECT_TRUE(answer.reply) << answer.failure;
    return answer.reply.value_or(HttpReply{});
}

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
            FetchReply(client, service.Url("/ping.php?ip=127.0.0.1&port=" + std::to_string(c.port)));
        EXPECT_EQ(reply.status, 200) << c.body;
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(WebServicePing, FixedReplyArrivesByteForByte) {
    for (const std::string text : {"ONLINE", "OFFLINE", "ONLINE\n", "online", " OFFLINE"}) {
        WebService service({"--ping-reply", text});
        QtWebClient client;
        const HttpReply reply = FetchReply(client, service.Url("/ping.php?ip=127.0.0.1&port=1"));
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
        const HttpReply reply = FetchReply(client, service.Url("/ping.php?ip=127.0.0.1&port=1"));
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.body, c.body);
    }
}

TEST(WebService, AnswersNotificationAndAdvertAndLogsEveryRequest) {
    WebService service;
    QtWebClient client;
    const std::string stats = "/stats.php?svr=0123456789abcdef0123456789abcdef";

    const HttpReply notified = FetchReply(client, service.Url(stats));
    EXPECT_EQ(notified.status, 200);
    EXPECT_EQ(notified.body, "OK");
    const HttpReply advert = FetchReply(client, service.Url("/pub.html"));
    EXPECT_EQ(advert.status, 200);
    EXPECT_NE(advert.body.find("Veltrask BF2142"), std::string::npos);

    EXPECT_EQ(service.LogLines(), (std::vector<std::string>{"GET " + stats, "GET /pub.html"}));
}

TEST(WebService, EndsCleanlyOnStopSignals) {
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        WebService service({"--ping-reply", "ONLINE"});
        QtWebClient client;
        // The client keeps its connection open after the reply; the service must end all the same.
        EXPECT_EQ(FetchReply(client, service.Url("/ping.php?ip=a&port=1")).body, "ONLINE");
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
        const HttpReply reply = FetchReply(client, service.Url(c.sent));
        EXPECT_EQ(reply.body, "ONLINE") << c.sent;
        const std::vector<std::string> lines = service.LogLines();
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "GET " + c.logged);
    }
}

TEST(WebClientFailure, UnreachableServiceIsAFailureNamingTheUrl) {
    const std::string url = "http://127.0.0.1:" + std::to_string(ClosedPort()) + "/ping.php?ip=x&port=1";
    QtWebClient client;
    const HttpAnswer answer = Fetch(client, url);
    EXPECT_FALSE(answer.reply);
    EXPECT_NE(answer.failure.find(url), std::string::npos) << answer.failure;
    EXPECT_NE(answer.failure.find("refused"), std::string::npos) << answer.failure;
}

TEST(WebClientFailure, SilentServiceTimesOut) {
    ScriptedServer silent;  // accepts and reads, never answers
    QtWebClient client(300ms);
    const std::string url = silent.Url("/stats.php?svr=00");
    QElapsedTimer clock;
    clock.start();
    const HttpAnswer answer = Fetch(client, url);
    EXPECT_FALSE(answer.reply);
    EXPECT_NE(answer.failure.find(url), std::string::npos) << answer.failure;
    EXPECT_NE(answer.failure.find("300 ms"), std::string::npos) << answer.failure;
    EXPECT_GE(clock.elapsed(), 300);
    EXPECT_LT(clock.elapsed(), 3000);
    EXPECT_EQ(silent.RequestLines().size(), 1u);
}

TEST(WebClientReply, RedirectionIsReturnedNotFollowed) {
    ScriptedServer server;
    server.Respond(
        "HTTP/1.1 302 Found\r\nLocation: /pub.html\r\nContent-Length: 5\r\nConnection: close\r\n\r\nmoved");
    QtWebClient client;
    const HttpReply reply = FetchReply(client, server.Url("/ping.php?ip=a&port=1"));
    EXPECT_EQ(reply.status, 302);
    EXPECT_EQ(reply.body, "moved");
    EXPECT_EQ(server.RequestLines(), (std::vector<std::string>{"GET /ping.php?ip=a&port=1 HTTP/1.1"}));
}

// Get returns at once, whatever the request; its answer comes later, from the event loop: a reply once the
// service has answered, and even an address that is not valid is a failure handed over from the loop.
TEST(WebClientAnswer, GetReturnsAtOnceAndTheAnswerComesFromTheEventLoop) {
    ScriptedServer server;
    QtWebClient client;
    std::vector<std::string> answers;
    const auto record = [&answers](const HttpAnswer& a) {
        answers.push_back(a.reply ? a.reply->body : "failure: " + a.failure);
    };
    client.Get(server.Url("/stats.php?svr=00"), record);
    client.Get("http://[::1/ping.php", record);
    EXPECT_TRUE(answers.empty());

    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(10s);
    // The invalid address first; the request waits until the server is told to answer.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (answers.size() == 1 && server.RequestLines().size() == 1) server.Respond(kLateReply);
        if (answers.size() == 2) loop.quit();
    });
    poll.start(5);
    loop.exec();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_NE(answers[0].find("failure: GET http://[::1/ping.php failed: not a valid address"),
              std::string::npos)
        << answers[0];
    EXPECT_EQ(answers[1], "late");
}

// Two requests of one client under way at once: each gets its own answer, the quick one first.
TEST(WebClientAnswer, RequestsUnderWayAtOnceEachGetTheirOwnAnswer) {
    ScriptedServer slow;
    WebService service({"--ping-reply", "ONLINE"});
    QtWebClient client;
    std::vector<std::string> answers;
    client.Get(slow.Url("/stats.php?svr=00"),
               [&](const HttpAnswer& a) { answers.push_back(a.reply ? a.reply->body : a.failure); });
    const HttpReply quick = FetchReply(client, service.Url("/ping.php?ip=a&port=1"));
    EXPECT_EQ(quick.body, "ONLINE");
    EXPECT_TRUE(answers.empty());
    slow.Respond(kLateReply);
    EXPECT_EQ(FetchReply(client, service.Url("/ping.php?ip=b&port=1")).body, "ONLINE");
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!answers.empty()) loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(10s, &loop, &QEventLoop::quit);
    loop.exec();
    EXPECT_EQ(answers, std::vector<std::string>{"late"});
}

}  // namespace
}  // namespace vk
