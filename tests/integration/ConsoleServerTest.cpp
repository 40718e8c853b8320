// The console's Qt server over real TCP on loopback, with the real hasher and pages and a fake backend:
// login and the cookie's flags, 401/403/429, the CSRF token, a foreign Origin on a POST and on the event
// stream, a foreign Host, the request limits, the sixteen streams, a stream past the time limit, a stream
// kept while its client reads, and a non-loopback address refused.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QTcpSocket>
#include <functional>
#include <memory>
#include <string>

#include "console/SecondFactor.h"
#include "core/Errors.h"
#include "platform/QtConsoleServer.h"
#include "support/FakeConsoleBackend.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// Handles pending Qt events, up to 20 ms at a time, until done() holds or ms have passed, and
// returns what done() says at the end. The sockets here deliver their data only while the event
// loop turns, so a test must wait through this function and not by sleeping.
bool Turn(const std::function<bool()>& done, int ms = 10000) {
    QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// A raw client: sends bytes, collects what comes back.
struct Client {
    QTcpSocket socket;
    std::string received;
    explicit Client(quint16 port, const QString& from = {}) {
        QObject::connect(&socket, &QTcpSocket::readyRead,
                         [this] { received += socket.readAll().toStdString(); });
        // Another loopback address as its own, as any local process may take.
        if (!from.isEmpty()) {
            EXPECT_TRUE(socket.bind(QHostAddress(from), 0));
        }
        socket.connectToHost(QHostAddress::LocalHost, port);
        EXPECT_TRUE(Turn([this] { return socket.state() == QAbstractSocket::ConnectedState; }));
    }
    void Send(const std::string& bytes) { socket.write(bytes.data(), static_cast<qint64>(bytes.size())); }
    bool Closed() const { return socket.state() == QAbstractSocket::UnconnectedState; }
    // True once a whole answer with its Content-Length body is in.
    bool Answered() const {
        const auto end = received.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        const auto at = received.find("Content-Length: ");
        if (at == std::string::npos || at > end) return true;
        return received.size() >= end + 4 + std::stoul(received.substr(at + 16));
    }
    int Status() const { return received.size() > 12 ? std::stoi(received.substr(9, 3)) : 0; }
    std::string Header(const std::string& name) const {
        const auto at = received.find("\r\n" + name + ": ");
        if (at == std::string::npos) return {};
        const auto from = at + name.size() + 4;
        return received.substr(from, received.find("\r\n", from) - from);
    }
    std::string Body() const { return received.substr(received.find("\r\n\r\n") + 4); }
};

struct Server {
    test::TempFolder folder{"console"};
    test::FakeConsoleBackend backend;
    std::unique_ptr<ConsoleHost> host;

    explicit Server(ConsoleLimits limits = {}, std::optional<PublicUrl> publicUrl = std::nullopt) {
        AccountFile accounts(folder.Path() / "console-users.json");
        accounts.Write({{"ada", {Role::Admin, *HashPassword("correct horse battery")}},
                        {"vi", {Role::Viewer, *HashPassword("viewer password 1")}}});
        host = std::make_unique<ConsoleHost>(
            backend,
            ConsoleHost::Options{{"127.0.0.1", 0}, publicUrl, accounts.Path(), limits, std::nullopt});
    }
    std::string HostHeader() const { return "127.0.0.1:" + std::to_string(host->Port()); }

    // One request on a fresh connection, its whole answer.
    std::unique_ptr<Client> Ask(const std::string& method, const std::string& target,
                                const std::string& headers = "", const std::string& body = "",
                                const std::string& hostHeader = "") {
        auto c = std::make_unique<Client>(host->Port());
        // The headers text is put straight before Content-Length, so each header in it must end
        // with "\r\n". An empty hostHeader stands for the server's own address.
        c->Send(method + " " + target +
                " HTTP/1.1\r\nHost: " + (hostHeader.empty() ? HostHeader() : hostHeader) + "\r\n" + headers +
                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
        EXPECT_TRUE(Turn([&c] { return c->Answered(); })) << method << " " << target << ": " << c->received;
        return c;
    }
    struct Login {
        std::string cookie, csrf;
    };
    // Fails the test unless the login gives 200. The cookie is cut at its first ";": "a=b;
    // HttpOnly" leaves "a=b", the part a client sends back in its Cookie header.
    Login LogIn(const std::string& user, const std::string& password) {
        auto c = Ask("POST", "/api/login", "Content-Type: application/json\r\n",
                     nlohmann::json{{"user", user}, {"password", password}}.dump());
        EXPECT_EQ(c->Status(), 200) << c->received;
        const std::string cookie = c->Header("Set-Cookie");
        return {cookie.substr(0, cookie.find(';')), nlohmann::json::parse(c->Body())["csrf"]};
    }
};

TEST(ConsoleServer, LoginCookieCsrfAndRolesOverTcp) {
    Server s;
    auto wrong = s.Ask("POST", "/api/login", "", R"({"user":"ada","password":"not the password"})");
    EXPECT_EQ(wrong->Status(), 401);
    auto page = s.Ask("GET", "/");
    EXPECT_EQ(page->Status(), 200);
    EXPECT_EQ(page->Header("Content-Security-Policy"),
              "default-src 'self'; frame-ancestors 'none'; base-uri 'none'; form-action 'self'");
    EXPECT_NE(page->Body().find("<script src=\"console.js\""), std::string::npos);
    EXPECT_EQ(s.Ask("GET", "/console.js")->Header("Content-Type"), "text/javascript; charset=utf-8");

    auto login = s.Ask("POST", "/api/login", "", R"({"user":"ada","password":"correct horse battery"})");
    ASSERT_EQ(login->Status(), 200) << login->received;
    const std::string cookie = login->Header("Set-Cookie");
    EXPECT_NE(cookie.find("; HttpOnly; SameSite=Strict; Path=/"), std::string::npos) << cookie;
    EXPECT_EQ(cookie.find("Secure"), std::string::npos) << "plain http on loopback: no Secure";
    const Server::Login admin{cookie.substr(0, cookie.find(';')),
                              nlohmann::json::parse(login->Body())["csrf"]};

    EXPECT_EQ(s.Ask("GET", "/api/state")->Status(), 401);
    auto state = s.Ask("GET", "/api/state", "Cookie: " + admin.cookie + "\r\n");
    EXPECT_EQ(state->Status(), 200);
    EXPECT_EQ(state->Header("Cache-Control"), "no-store");
    EXPECT_EQ(nlohmann::json::parse(state->Body())["server"]["name"], "Fake <b>server</b>");

    const std::string connect = R"({"action":"connect"})";
    EXPECT_EQ(s.Ask("POST", "/api/connection", "Cookie: " + admin.cookie + "\r\n", connect)->Status(), 403);
    EXPECT_EQ(s.Ask("POST", "/api/connection",
                    "Cookie: " + admin.cookie + "\r\nX-Veltrask-CSRF: " + admin.csrf +
                        "\r\nOrigin: http://evil.example.com\r\n",
                    connect)
                  ->Status(),
              403);
    EXPECT_TRUE(s.backend.calls.empty());
    EXPECT_EQ(s.Ask("POST", "/api/connection",
                    "Cookie: " + admin.cookie + "\r\nX-Veltrask-CSRF: " + admin.csrf + "\r\nOrigin: http://" +
                        s.HostHeader() + "\r\n",
                    connect)
                  ->Status(),
              200);
    ASSERT_EQ(s.backend.calls.size(), 1u);
    EXPECT_EQ(s.backend.calls[0].by, "ada");

    const auto viewer = s.LogIn("vi", "viewer password 1");
    EXPECT_EQ(s.Ask("POST", "/api/connection",
                    "Cookie: " + viewer.cookie + "\r\nX-Veltrask-CSRF: " + viewer.csrf + "\r\n", connect)
                  ->Status(),
              403);
    // A page reached under a name of the attacker's (DNS rebinding) is refused.
    EXPECT_EQ(
        s.Ask("GET", "/api/state", "Cookie: " + admin.cookie + "\r\n", "", "evil.example.com")->Status(),
        403);
}

// Five wrong passwords each get a 401. The sixth try has the right password and still gets 429, so
// the throttle overrules a correct login. The backend receives a single report, which names the
// client's address.
TEST(ConsoleServer, FailedLoginsAreThrottledTo429) {
    Server s;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(s.Ask("POST", "/api/login", "", R"({"user":"ada","password":"wrong"})")->Status(), 401);
    EXPECT_EQ(
        s.Ask("POST", "/api/login", "", R"({"user":"ada","password":"correct horse battery"})")->Status(),
        429);
    ASSERT_EQ(s.backend.reports.size(), 1u);
    EXPECT_NE(s.backend.reports[0].find("127.0.0.1"), std::string::npos);
}

TEST(ConsoleServer, RequestLimits) {
    // A size limit of 65536 bytes, which the 70000 used below exceeds, and a time limit short
    // enough for the closings to come well within Turn's ten seconds.
    Server s({64 * 1024, 400});
    // Too large, with the body: answered and closed.
    Client large(s.host->Port());
    // Only the head is sent: the announced length is enough for the 413, and the server does not
    // wait for the body.
    large.Send("POST /api/login HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\nContent-Length: 70000\r\n\r\n");
    EXPECT_TRUE(Turn([&] { return large.Closed(); }));
    EXPECT_EQ(large.Status(), 413) << large.received;
    Client longHead(s.host->Port());
    // No blank line follows, so the head never ends and is refused for its size alone.
    longHead.Send("GET / HTTP/1.1\r\nX-Pad: " + std::string(70000, 'x'));
    EXPECT_TRUE(Turn([&] { return longHead.Closed(); }));
    EXPECT_EQ(longHead.Status(), 431);
    // Not complete in time: closed without an answer.
    Client slow(s.host->Port());
    // The blank line that would end the head is left out, so the request stays incomplete.
    slow.Send("GET / HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\n");
    EXPECT_TRUE(Turn([&] { return slow.Closed(); }));
    EXPECT_TRUE(slow.received.empty());
    // A kept-alive connection has the time afresh after each answer, and is closed when idle too long.
    Client kept(s.host->Port());
    kept.Send("GET / HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\n\r\n");
    EXPECT_TRUE(Turn([&] { return kept.Answered(); }));
    EXPECT_EQ(kept.Status(), 200);
    EXPECT_TRUE(Turn([&] { return kept.Closed(); }));
}

TEST(ConsoleServer, SixteenStreamsOutliveTheTimeLimitAndForeignOriginsGetNone) {
    Server s({64 * 1024, 400});
    // Four sessions of four streams each.
    std::vector<std::string> opens;
    for (int i = 0; i < 4; ++i)
        opens.push_back("GET /api/events HTTP/1.1\r\nHost: " + s.HostHeader() +
                        "\r\nCookie: " + s.LogIn("vi", "viewer password 1").cookie + "\r\n");
    const std::string& open = opens[0];
    Client foreign(s.host->Port());
    foreign.Send(open + "Origin: http://evil.example.com\r\n\r\n");
    EXPECT_TRUE(Turn([&] { return foreign.Answered(); }));
    EXPECT_EQ(foreign.Status(), 403);
    Client anonymous(s.host->Port());
    anonymous.Send("GET /api/events HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\n\r\n");
    EXPECT_TRUE(Turn([&] { return anonymous.Answered(); }));
    EXPECT_EQ(anonymous.Status(), 401);

    std::vector<std::unique_ptr<Client>> streams;
    for (int i = 0; i < 16; ++i) {
        streams.push_back(std::make_unique<Client>(s.host->Port()));
        streams.back()->Send(opens[static_cast<std::size_t>(i / 4)] + "\r\n");
        ASSERT_TRUE(Turn([&] { return streams.back()->received.find("event: state") != std::string::npos; }))
            << i;
        EXPECT_EQ(streams.back()->Header("Content-Type"), "text/event-stream");
    }
    Client extra(s.host->Port());
    extra.Send(opens[3] + "\r\n");
    EXPECT_TRUE(Turn([&] { return extra.Answered(); }));
    EXPECT_EQ(extra.Status(), 503);
    // Well past the request time limit, a journal record still reaches every stream.
    QDeadlineTimer wait(1000);
    Turn([&] { return wait.hasExpired(); }, 2000);
    s.backend.Record({{"event", "warn"}, {"name", "Sabre"}});
    for (auto& c : streams) {
        EXPECT_TRUE(Turn([&] { return c->received.find("\"name\":\"Sabre\"") != std::string::npos; }));
        EXPECT_FALSE(c->Closed());
    }
    // A closed stream frees its place.
    streams[0]->socket.abort();
    Client another(s.host->Port());
    another.Send(open + "\r\n");
    EXPECT_TRUE(Turn([&] { return another.received.find("event: state") != std::string::npos; }));
}

// A client that reads keeps its stream however much goes out to it: what was sent is counted as gone once
// written, so only a client that does not read falls a thousand pieces behind.
TEST(ConsoleServer, AStreamThatIsReadIsKeptPastAThousandEvents) {
    Server s;
    const auto viewer = s.LogIn("vi", "viewer password 1");
    Client c(s.host->Port());
    c.Send("GET /api/events HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\nCookie: " + viewer.cookie +
           "\r\n\r\n");
    ASSERT_TRUE(Turn([&] { return c.received.find("event: state") != std::string::npos; }));
    // 30 batches of 50 make 1500 events, past the thousand in all, while no more than 50 are sent
    // before the client reads again.
    for (int batch = 0; batch < 30; ++batch) {
        for (int i = 0; i < 50; ++i)
            s.backend.Record({{"event", "warn"}, {"n", batch * 50 + i}});
        // The batch's last number: 49 for the first batch, 1499 for the last. The comma ends the
        // number, so that 49 is not found in 490; it counts on another key following n in the
        // event.
        const std::string last = "\"n\":" + std::to_string(batch * 50 + 49) + ",";
        ASSERT_TRUE(Turn([&] { return c.received.find(last) != std::string::npos; })) << "batch " << batch;
    }
    EXPECT_FALSE(c.Closed());
}

// A full listener makes room for a new connection by closing the one that has waited longest without a
// complete request, so idle strangers never keep a logged-in admin out.
TEST(ConsoleServer, AFullListenerClosesTheConnectionThatWaitedLongest) {
    ConsoleLimits limits;
    limits.maxConnections = 4;
    Server s(limits);
    const auto admin = s.LogIn("ada", "correct horse battery");
    std::vector<std::unique_ptr<Client>> idle;
    for (int i = 0; i < 4; ++i) {
        // Each answered in turn, so that each waits for its next request from a later time.
        idle.push_back(std::make_unique<Client>(s.host->Port()));
        idle.back()->Send("GET / HTTP/1.1\r\nHost: " + s.HostHeader() + "\r\n\r\n");
        ASSERT_TRUE(Turn([&] { return idle.back()->Answered(); })) << i;
    }
    EXPECT_EQ(s.Ask("GET", "/api/state", "Cookie: " + admin.cookie + "\r\n")->Status(), 200);
    EXPECT_TRUE(Turn([&] { return idle[0]->Closed(); }));
    for (std::size_t i = 1; i < idle.size(); ++i)
        EXPECT_FALSE(idle[i]->Closed()) << i;
}

// Headers of a logged-in request: its session cookie and CSRF token.
std::string As(const Server::Login& who) {
    return "Cookie: " + who.cookie + "\r\nX-Veltrask-CSRF: " + who.csrf + "\r\n";
}

TEST(ConsoleServer, EnrolThenLogInWithACodeComputedFromTheSecretAndEndASession) {
    Server s;
    const auto ada = s.LogIn("ada", "correct horse battery");
    auto begun = s.Ask("POST", "/api/account/2fa", As(ada));
    ASSERT_EQ(begun->Status(), 200) << begun->received;
    const auto enrolment = nlohmann::json::parse(begun->Body());
    const auto secret = Base32Decode(enrolment["secret"].get<std::string>()).value();
    const std::string code = TotpCode(secret, TotpStep(QDateTime::currentSecsSinceEpoch()));
    auto confirmed =
        s.Ask("POST", "/api/account/2fa/confirm", As(ada), nlohmann::json{{"code", code}}.dump());
    ASSERT_EQ(confirmed->Status(), 200) << confirmed->received;
    const auto recovery =
        nlohmann::json::parse(confirmed->Body())["recovery_codes"].get<std::vector<std::string>>();
    ASSERT_EQ(recovery.size(), kRecoveryCodeCount);

    const auto login = [&](const nlohmann::json& body) {
        return s.Ask("POST", "/api/login", "", body.dump());
    };
    auto asked = login({{"user", "ada"}, {"password", "correct horse battery"}});
    EXPECT_EQ(asked->Status(), 401);
    EXPECT_EQ(nlohmann::json::parse(asked->Body()), (nlohmann::json{{"second_factor", "totp"}}));
    EXPECT_EQ(login({{"user", "ada"}, {"password", "correct horse battery"}, {"code", code}})->Status(), 401)
        << "the confirming code, again in its step";
    // Later logins take recovery codes rather than wait for the next step.
    auto in = login({{"user", "ada"}, {"password", "correct horse battery"}, {"code", recovery[0]}});
    ASSERT_EQ(in->Status(), 200) << in->received;
    EXPECT_EQ(
        login({{"user", "ada"}, {"password", "correct horse battery"}, {"code", recovery[0]}})->Status(),
        401);
    const std::string other = in->Header("Set-Cookie");
    const Server::Login second{other.substr(0, other.find(';')), nlohmann::json::parse(in->Body())["csrf"]};
    EXPECT_EQ(s.Ask("GET", "/api/state", As(second))->Status(), 200);

    // The first session ends the second; the next request of the second is refused.
    auto list = nlohmann::json::parse(s.Ask("GET", "/api/sessions", As(ada))->Body())["sessions"];
    ASSERT_EQ(list.size(), 2u);
    const std::string secondId = list[0]["current"] == true ? list[1]["id"] : list[0]["id"];
    EXPECT_EQ(s.Ask("DELETE", "/api/sessions/" + secondId, As(ada))->Status(), 200);
    EXPECT_EQ(s.Ask("GET", "/api/state", As(second))->Status(), 401);
    // A password set anew from the terminal (the account command raises the account's epoch) ends the rest.
    AccountFile(s.folder.Path() / "console-users.json").Update([](auto& accounts) {
        ++accounts.at("ada").sessionEpoch;
        return true;
    });
    EXPECT_EQ(s.Ask("GET", "/api/state", As(ada))->Status(), 401);
}

TEST(ConsoleServer, TwoHundredStrangersFailingFromTwoHundredAddressesLeaveTheAdminsBrowserItsWayIn) {
    Server s;
    const auto ada = s.LogIn("ada", "correct horse battery");
    auto session = s.Ask("GET", "/api/session", As(ada));
    const std::string device = session->Header("Set-Cookie");
    ASSERT_TRUE(device.starts_with("veltrask_device_ada=")) << session->received;
    EXPECT_NE(device.find("HttpOnly"), std::string::npos);

    // 200 wrong passwords for ada at once, each from its own loopback address.
    std::vector<std::unique_ptr<Client>> flood;
    const std::string wrong = R"({"user":"ada","password":"not the password"})";
    for (int i = 0; i < 200; ++i) {
        flood.push_back(std::make_unique<Client>(s.host->Port(),
                                                 QString("127.0.%1.%2").arg(1 + i / 250).arg(1 + i % 250)));
        flood.back()->Send("POST /api/login HTTP/1.1\r\nHost: " + s.HostHeader() +
                           "\r\nContent-Length: " + std::to_string(wrong.size()) + "\r\n\r\n" + wrong);
    }
    const auto answered = [&] {
        return std::count_if(flood.begin(), flood.end(), [](const auto& c) { return c->Answered(); });
    };
    // Most are refused at once (the account's queue holds a minute of turns); the rest wait their turn.
    ASSERT_TRUE(Turn([&] { return answered() >= 180; }, 20000)) << answered();
    EXPECT_GE(std::count_if(flood.begin(), flood.end(), [](const auto& c) { return c->Status() == 429; }),
              180);
    // A stranger with the right password but no cookie waits behind them, or is told to come back.
    auto stranger = std::make_unique<Client>(s.host->Port(), "127.0.3.1");
    const std::string right = R"({"user":"ada","password":"correct horse battery"})";
    stranger->Send("POST /api/login HTTP/1.1\r\nHost: " + s.HostHeader() +
                   "\r\nContent-Length: " + std::to_string(right.size()) + "\r\n\r\n" + right);
    ASSERT_TRUE(Turn([&] { return stranger->Answered(); }, 5000));
    EXPECT_EQ(stranger->Status(), 429);

    // The admin's browser, from 127.0.0.1 as the strangers' first ones: in at once.
    const qint64 start = QDateTime::currentMSecsSinceEpoch();
    auto admin = s.Ask("POST", "/api/login", "Cookie: " + device.substr(0, device.find(';')) + "\r\n", right);
    EXPECT_EQ(admin->Status(), 200) << admin->received;
    EXPECT_LT(QDateTime::currentMSecsSinceEpoch() - start, 5000) << "not held up by the strangers' turns";
}

TEST(ConsoleServer, ANonLoopbackAddressIsRefused) {
    test::FakeConsoleBackend backend;
    test::TempFolder folder("console");
    for (const char* address : {"0.0.0.0", "192.0.2.7"}) {
        try {
            ConsoleHost host(
                backend,
                {{address, 0}, std::nullopt, folder.Path() / "console-users.json", {}, std::nullopt});
            ADD_FAILURE() << address << " was accepted";
        } catch (const Failure& e) {
            EXPECT_NE(std::string(e.what()).find("loopback"), std::string::npos) << e.what();
        }
    }
}

}  // namespace
}  // namespace vk
