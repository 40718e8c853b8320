// The webhook's Qt client against a small HTTP server on loopback in the same event loop: a post returns at
// once and its answer comes later with the status and Retry-After; a server that never answers, or no server
// at all, ends the post with status 0; the HMAC is HMAC-SHA256.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <functional>
#include <optional>
#include <string>

#include "platform/QtWebhookPoster.h"

namespace vk {
namespace {

// Runs the event loop in passes capped at 20 ms until done() holds or the time is up. The client
// and the server share this one thread, so neither gets any further unless the loop turns here.
// done() is asked once more at the end, so a condition met in the last pass still counts.
bool Turn(const std::function<bool()>& done, int ms = 8000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Reads one request and answers it with the given text; an empty answer: never answers.
class OneShotServer {
  public:
    explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
        // Port 0 lets the system pick a free port, which Url() reads back from the server.
        server_.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server_, &QTcpServer::newConnection, [this] {
            socket_ = server_.nextPendingConnection();
            QObject::connect(socket_, &QTcpSocket::readyRead, [this] {
                request_ += socket_->readAll().toStdString();
                // A request may arrive in several pieces, so each readyRead adds to request_ and
                // looks at the whole text again.
                const auto end = request_.find("\r\n\r\n");
                const auto length = request_.find("Content-Length: ");
                if (end == std::string::npos || length == std::string::npos) return;
                // 16 is the length of "Content-Length: "; stoul stops at the carriage return after
                // the digits.
                const std::size_t bodyLength = std::stoul(request_.substr(length + 16));
                // The request is whole once the header, its four-byte blank line and the body are
                // there: for {"events":[]} that is end + 4 + 13 bytes. With an empty answer the
                // connection simply stays open, so the client has to give up by itself.
                if (request_.size() < end + 4 + bodyLength || answer_.empty()) return;
                socket_->write(answer_.data(), static_cast<qint64>(answer_.size()));
                // Qt sends what is still waiting to be written before it closes the connection.
                socket_->disconnectFromHost();
            });
            QObject::connect(socket_, &QTcpSocket::disconnected, [this] { disconnected_ = true; });
        });
    }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + "/hook"; }
    const std::string& Request() const { return request_; }
    bool Disconnected() const { return disconnected_; }

  private:
    std::string answer_;
    QTcpServer server_;
    QTcpSocket* socket_ = nullptr;
    std::string request_;
    bool disconnected_ = false;
};

struct Outcome {
    bool done = false;
    // Differs from 0, which the poster reports for a post without an answer, so a callback that
    // never ran cannot pass for one.
    int status = -1;
    std::optional<int> retryAfter;
};

Outcome PostTo(QtWebhookPoster& poster, const std::string& url,
               const std::string& body = R"({"events":[]})") {
    Outcome o;
    poster.Post(url, {{"Content-Type", "application/json"}, {"X-Veltrask-Signature", "sha256=00ff"}}, body,
                [&o](int status, std::optional<int> retryAfter) {
                    o.done = true;
                    o.status = status;
                    o.retryAfter = retryAfter;
                });
    // Never answered from inside Post.
    EXPECT_FALSE(o.done);
    EXPECT_TRUE(Turn([&] { return o.done; }));
    return o;
}

TEST(WebhookPoster, TheAnswerComesLaterWithItsStatusAndRetryAfter) {
    struct Row {
        std::string answer;
        int status;
        std::optional<int> retryAfter;
    };
    // Retry-After counts only in its form as a number of seconds: 3 comes back as 3, while the
    // date form is expected to give no value, as if the header were absent.
    const std::vector<Row> rows{
        {"HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n", 204, std::nullopt},
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: 3\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
         429, 3},
        {"HTTP/1.1 429 Too Many Requests\r\nRetry-After: Wed, 21 Oct 2015 07:28:00 GMT\r\nContent-Length: "
         "0\r\nConnection: close\r\n\r\n",
         429, std::nullopt},
        {"HTTP/1.1 500 Internal Server Error\r\nContent-Length: 2\r\nConnection: close\r\n\r\nno", 500,
         std::nullopt},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.answer);
        // Each row needs its own server, because request_ keeps growing over the life of a server
        // and the checks below expect exactly one request in it.
        OneShotServer server(r.answer);
        QtWebhookPoster poster;
        const std::string body = R"({"timestamp":1,"events":[{"name":"J\u00f6rg"}]})";
        const Outcome o = PostTo(poster, server.Url(), body);
        EXPECT_EQ(o.status, r.status);
        EXPECT_EQ(o.retryAfter, r.retryAfter);
        const std::string& request = server.Request();
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        EXPECT_EQ(request.rfind("POST /hook HTTP/1.1\r\n", 0), 0u) << request;
        // The line breaks on both sides tie the match to a whole header line, so a longer value or
        // a longer header name would fail.
        EXPECT_NE(request.find("\r\nX-Veltrask-Signature: sha256=00ff\r\n"), std::string::npos) << request;
        EXPECT_NE(request.find("\r\nContent-Type: application/json\r\n"), std::string::npos) << request;
        EXPECT_EQ(request.substr(request.find("\r\n\r\n") + 4), body);
    }
}

TEST(WebhookPoster, NoAnswerWithinItsTimeOrNoServerIsStatusZero) {
    OneShotServer silent("");
    // This limit has to run out before the 8000 ms that Turn allows, or PostTo fails first.
    QtWebhookPoster poster(300);
    const Outcome o = PostTo(poster, silent.Url());
    EXPECT_EQ(o.status, 0);
    // It was the post's own timer that ended it: the request had arrived whole.
    EXPECT_NE(silent.Request().find(R"({"events":[]})"), std::string::npos) << silent.Request();
    EXPECT_TRUE(Turn([&] { return silent.Disconnected(); }));  // the request was aborted

    // The probe takes a free port and gives it up at the end of the block, which leaves a number
    // where nothing listens. The port is read while the probe still listens, since afterwards
    // serverPort() would return 0.
    quint16 closedPort = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closedPort = probe.serverPort();
    }
    // The same poster is used again, so this also covers a post that follows a timed-out one.
    const Outcome refused = PostTo(poster, "http://127.0.0.1:" + std::to_string(closedPort) + "/hook");
    EXPECT_EQ(refused.status, 0);
}

TEST(WebhookPoster, TheHmacIsHmacSha256) {
    // Test cases 1 and 2 of RFC 4231.
    EXPECT_EQ(HmacSha256Hex(std::string(20, '\x0b'), "Hi There"),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(HmacSha256Hex("Jefe", "what do ya want for nothing?"),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

}  // namespace
}  // namespace vk
