// The HTTP layer without sockets, on a virtual clock: the header rules, a large pipelined chunk, and one
// connection's limits (back-pressure on waiting answers and unsent bytes, the request and idle times, the
// oversized request answered or closed, the security headers on the parser's own errors).
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "console/HttpConnection.h"

namespace vk {
namespace {

using http::RequestParser;

TEST(HttpParser, HeaderRules) {
    struct Case {
        std::string head;
        int status;  // 0: accepted
    };
    const std::vector<Case> cases{
        {"Host: a\r\n", 0},
        {"Host: a\r\nHost: a\r\n", 400},  // two Hosts, even alike
        {"Host: a\r\nhOST: b\r\n", 400},
        {"Host: a\r\nContent-Length: 0\r\nContent-Length: 0\r\n", 0},
        {"Host: a\r\nContent-Length: 0\r\nContent-Length: 1\r\n", 400},
        {"Host: a\r\nContent-Length: -1\r\n", 400},
        {"Host: a\r\nTransfer-Encoding: chunked\r\n", 501},
        {"Host: a\r\nTransfer-Encoding: identity\r\nContent-Length: 0\r\n", 501},
    };
    for (const auto& c : cases) {
        RequestParser parser;
        parser.Feed("GET / HTTP/1.1\r\n" + c.head + "\r\n");
        http::Request r;
        const auto result = parser.Next(r);
        if (c.status == 0) {
            EXPECT_EQ(result, RequestParser::Result::Complete) << c.head;
        } else {
            ASSERT_EQ(result, RequestParser::Result::Error) << c.head;
            EXPECT_EQ(parser.ErrorStatus(), c.status) << c.head;
        }
    }
}

// A megabyte of pipelined requests in one piece, and the same dribbled in small pieces: every request
// comes out whole and in order, and nothing is left over. (Its time is bench_http_parse's.)
TEST(HttpParser, AMegabyteOfPipelinedRequestsComesOutWholeInOrder) {
    std::string chunk;
    int sent = 0;
    while (chunk.size() < 1024 * 1024) {
        const std::string body = std::to_string(sent);
        chunk += "POST /r/" + std::to_string(sent) +
                 " HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
        ++sent;
    }
    for (const std::size_t piece : {chunk.size(), std::size_t{1000}, std::size_t{7}}) {
        RequestParser parser;
        int taken = 0;
        for (std::size_t at = 0; at < chunk.size(); at += piece) {
            parser.Feed(std::string_view(chunk).substr(at, piece));
            http::Request r;
            RequestParser::Result result;
            while ((result = parser.Next(r)) == RequestParser::Result::Complete) {
                ASSERT_EQ(r.path, "/r/" + std::to_string(taken)) << piece;
                ASSERT_EQ(r.body, std::to_string(taken)) << piece;
                ++taken;
            }
            ASSERT_EQ(result, RequestParser::Result::NeedMore) << piece;
        }
        EXPECT_EQ(taken, sent) << piece;
        EXPECT_EQ(parser.Pending(), 0u) << piece;
    }
}

// A socket that records what the connection does with it.
class FakeTransport : public http::Transport {
  public:
    void Write(const std::string& bytes) override { written += bytes; }
    void Close(bool discard) override {
        closed = true;
        discarded = discard;
    }
    void WantRead() override { ++wakes; }
    std::int64_t NowMs() const override { return now; }

    std::string written;
    bool closed = false;
    bool discarded = false;
    int wakes = 0;
    std::int64_t now = 0;
};

// Answers each request at once (with bodyBytes of body), or keeps it for later.
class FakeHandler : public http::Handler {
  public:
    void Handle(const http::Request& request, const http::Client&,
                std::shared_ptr<http::Responder> responder) override {
        paths.push_back(request.path);
        if (!answerAtOnce) {
            waiting.push_back(responder);
            return;
        }
        Answer(*responder);
    }
    void Answer(http::Responder& responder) const {
        http::Response r;
        r.body = std::string(bodyBytes, 'b');
        r.authenticated = authenticated;
        responder.Respond(r);
    }
    std::vector<std::string> paths;
    std::deque<std::shared_ptr<http::Responder>> waiting;
    bool answerAtOnce = true;
    bool authenticated = false;
    std::size_t bodyBytes = 10;
};

struct Line {
    FakeTransport transport;
    FakeHandler handler;
    http::Limits limits;
    std::shared_ptr<http::Connection> connection;
    explicit Line(http::Limits l = {}) : limits(l) {
        connection =
            std::make_shared<http::Connection>(handler, limits, http::Client{"127.0.0.1"}, transport, 0);
    }
    void Receive(const std::string& bytes) { connection->Received(bytes, transport.now); }
    void At(std::int64_t ms) {
        transport.now = ms;
        connection->Tick(ms);
    }
    // The network takes everything written so far.
    void Drain() { connection->Written(connection->Unsent(), transport.now); }
};

std::string Gets(int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: h\r\n\r\n";
    return out;
}

TEST(HttpConnection, IsNotReadWhileFourAnswersWaitToGoOut) {
    Line line;
    line.Receive(Gets(10));
    EXPECT_EQ(line.handler.paths.size(), 4u) << "four answers wait; the rest is not taken";
    EXPECT_EQ(line.connection->AnswersWaiting(), 4u);
    EXPECT_EQ(line.connection->Room(), 0u);
    // The network takes one answer: one more request is taken, and the connection is full again.
    line.connection->Written(line.connection->Unsent() / 4, 0);
    EXPECT_EQ(line.handler.paths.size(), 5u);
    EXPECT_EQ(line.connection->Room(), 0u);
    line.Drain();
    line.Drain();
    EXPECT_EQ(line.handler.paths.size(), 10u);
    EXPECT_GT(line.connection->Room(), 0u);
    EXPECT_GE(line.transport.wakes, 1) << "the socket is told to read again";
}

TEST(HttpConnection, IsNotReadWhileAQuarterMegabyteIsUnsent) {
    Line line;
    line.handler.bodyBytes = 300 * 1024;
    line.Receive(Gets(3));
    EXPECT_EQ(line.handler.paths.size(), 1u);
    EXPECT_EQ(line.connection->Room(), 0u);
    line.Drain();
    EXPECT_EQ(line.handler.paths.size(), 2u);
}

TEST(HttpConnection, NothingIsReadWhileTheHandlerMakesItsAnswer) {
    Line line;
    line.handler.answerAtOnce = false;
    line.Receive(Gets(2));
    EXPECT_EQ(line.handler.paths.size(), 1u);
    EXPECT_EQ(line.connection->Room(), 0u);
    EXPECT_FALSE(line.connection->Deadline()) << "no time limit while the handler works";
    EXPECT_FALSE(line.connection->WaitingSince()) << "not one to close to make room";
    line.handler.Answer(*line.handler.waiting.front());
    EXPECT_EQ(line.handler.paths.size(), 2u) << "the next one, already read, goes to the handler";
}

// A stranger has 10 s from the connection or the last answer to complete a request; a connection that
// carried a logged-in request may idle 30 s, and a request begun on it must still complete in 10 s.
TEST(HttpConnection, RequestAndIdleTimes) {
    struct Case {
        bool authenticated;
        std::string partial;  // sent at 5 s after the answer
        std::int64_t closedAt;
    };
    for (const Case& c : {Case{false, "", 10000}, Case{true, "", 30000}, Case{true, "GET / HT", 15000},
                          Case{false, "GET / HT", 10000}}) {
        Line line;
        line.handler.authenticated = c.authenticated;
        line.At(9000);
        line.Receive(Gets(1));
        line.Drain();
        line.At(9000 + 5000);
        if (!c.partial.empty()) line.Receive(c.partial);
        line.At(9000 + c.closedAt - 1);
        EXPECT_FALSE(line.transport.closed) << c.authenticated << " " << c.partial;
        line.At(9000 + c.closedAt);
        EXPECT_TRUE(line.transport.closed) << c.authenticated << " " << c.partial;
        EXPECT_TRUE(line.transport.discarded);
    }
    Line fresh;
    fresh.At(9999);
    EXPECT_FALSE(fresh.transport.closed);
    fresh.At(10000);
    EXPECT_TRUE(fresh.transport.closed) << "nothing complete within 10 s of the connection";
}

TEST(HttpConnection, TheParsersOwnErrorsCarryTheSecurityHeadersAndATooLargeRequestMayGoUnanswered) {
    Line line;
    line.Receive("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n");
    EXPECT_TRUE(line.handler.paths.empty());
    EXPECT_TRUE(line.transport.written.starts_with("HTTP/1.1 400 Bad Request\r\n")) << line.transport.written;
    for (const char* header :
         {"Content-Security-Policy: default-src 'self'; frame-ancestors 'none'; base-uri 'none'; "
          "form-action 'self'\r\n",
          "X-Content-Type-Options: nosniff\r\n", "X-Frame-Options: DENY\r\n",
          "Referrer-Policy: no-referrer\r\n", "Cache-Control: no-store\r\n", "Connection: close\r\n"})
        EXPECT_NE(line.transport.written.find(header), std::string::npos) << header;
    EXPECT_TRUE(line.transport.closed);
    EXPECT_FALSE(line.transport.discarded) << "the answer goes out first";

    http::Limits silent;
    silent.maxRequestBytes = 1000;
    silent.answerTooLarge = false;
    Line status(silent);
    status.Receive("GET / HTTP/1.1\r\nX: " + std::string(1200, 'x'));
    EXPECT_TRUE(status.transport.closed);
    EXPECT_TRUE(status.transport.written.empty());
    Line console({1000});
    console.Receive("GET / HTTP/1.1\r\nX: " + std::string(1200, 'x'));
    EXPECT_TRUE(console.transport.written.starts_with("HTTP/1.1 431 ")) << console.transport.written;
}

TEST(HttpConnection, NeverHoldsMoreThanTheRequestLimit) {
    Line line({1000});
    line.handler.answerAtOnce = false;
    line.Receive(Gets(1));
    // While the handler works, nothing is taken; what the socket would bring stays with the system.
    EXPECT_EQ(line.connection->Room(), 0u);
    line.handler.Answer(*line.handler.waiting.front());
    line.Drain();
    EXPECT_EQ(line.connection->Room(), 1001u) << "the limit and one byte, to see a request beyond it";
}

}  // namespace
}  // namespace vk
