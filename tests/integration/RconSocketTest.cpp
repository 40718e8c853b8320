// The Qt adapter of the RCON connection against a plain server socket on loopback: an orderly close by the
// server is a close, a reset is the error 10054 before the close, and a close asked for by the tool returns
// at once and still sends what was written just before it.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/QtRconSocket.h"

namespace vk {
namespace {

class Recorder : public RconEvents {
  public:
    void OnRconConnected() override { events.push_back("connected"); }
    void OnRconChunk(std::string_view chunk) override { events.push_back("chunk " + std::string(chunk)); }
    void OnRconClosed() override { events.push_back("closed"); }
    void OnRconError(const SocketError& e) override { events.push_back("error " + std::to_string(e.code)); }
    std::vector<std::string> events;
};

bool Pump(const std::function<bool()>& done, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// One listening socket on a free loopback port; Accept hands out the server side of a connection.
class Server {
  public:
    Server() {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(listen_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(listen_, 4), 0);
        EXPECT_EQ(::getsockname(listen_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
    }
    ~Server() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
    }
    std::uint16_t Port() const { return port_; }
    bool Accept() {
        Pump([&] {
            pollfd p{listen_, POLLIN, 0};
            return ::poll(&p, 1, 0) > 0;
        });
        peer_ = ::accept(listen_, nullptr, nullptr);
        return peer_ >= 0;
    }
    void Send(const std::string& bytes) {
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    }
    void CloseOrderly() {
        ::close(peer_);
        peer_ = -1;
    }
    void Reset() {
        linger l{1, 0};
        ::setsockopt(peer_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
        ::close(peer_);
        peer_ = -1;
    }
    // True when the client's end of the connection closes within ms, after whatever it still sends.
    bool SeesTheEndWithin(int ms) {
        char buffer[65536];
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < ms) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(ms - waited.elapsed())) <= 0) return false;
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n == 0) return true;
            if (n < 0) return false;
        }
        return false;
    }
    // Everything the client sends until it closes.
    std::string ReadToEnd() {
        std::string all;
        char buffer[65536];
        for (;;) {
            pollfd p{peer_, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0) break;
            const ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            all.append(buffer, static_cast<std::size_t>(n));
        }
        return all;
    }

  private:
    int listen_ = -1;
    int peer_ = -1;
    std::uint16_t port_ = 0;
};

struct Connected {
    Server server;
    Recorder recorder;
    QtRconSocket socket;
    Connected() {
        socket.SetEvents(&recorder);
        socket.Open("127.0.0.1", server.Port());
        EXPECT_TRUE(server.Accept());
        EXPECT_TRUE(Pump([&] { return socket.GetState() == RconSocket::State::Open; }));
    }
    ~Connected() { socket.SetEvents(nullptr); }
};

TEST(QtRconSocket, AnOrderlyCloseIsACloseAfterTheLastBytes) {
    Connected c;
    c.server.Send("last words\n");
    c.server.CloseOrderly();
    ASSERT_TRUE(Pump([&] { return !c.recorder.events.empty() && c.recorder.events.back() == "closed"; }));
    EXPECT_EQ(c.recorder.events, (std::vector<std::string>{"connected", "chunk last words\n", "closed"}));
}

TEST(QtRconSocket, AResetIsTheErrorItIsBeforeTheClose) {
    Connected c;
    c.server.Send("half a reply\n");
    ASSERT_TRUE(Pump([&] { return c.recorder.events.size() >= 2; }));
    c.server.Reset();
    ASSERT_TRUE(Pump([&] {
        return std::find(c.recorder.events.begin(), c.recorder.events.end(), "error 10054") !=
               c.recorder.events.end();
    })) << ::testing::PrintToString(c.recorder.events);
    // The core answers an error by closing; without it the adapter reports the close itself.
    ASSERT_TRUE(Pump([&] { return c.recorder.events.back() == "closed"; }));
    EXPECT_EQ(std::count(c.recorder.events.begin(), c.recorder.events.end(), "closed"), 1);
}

// A helper program started while the connection is open (the stats upload, for one) inherits none of its
// descriptors: when the tool closes the connection, the server sees it closed while the helper still runs.
TEST(QtRconSocket, AHelperProgramStartedMeanwhileDoesNotKeepTheConnectionOpen) {
    Connected c;
    QProcess helper;
    helper.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(helper.waitForStarted());
    c.socket.Close();
    EXPECT_TRUE(c.server.SeesTheEndWithin(10000));
    EXPECT_EQ(helper.state(), QProcess::Running);
    helper.kill();
    helper.waitForFinished();
}

// A close asked for by the tool returns at once, while the server has not read a byte of what was written
// just before it (more than the kernel takes at once); the socket hands it all over from the event loop,
// then closes.
TEST(QtRconSocket, ACloseReturnsAtOnceAndStillSendsWhatWasWrittenJustBefore) {
    Connected c;
    std::string lines;
    while (lines.size() < 16 * 1024 * 1024)
        lines += "\x02  kick  7 'Leave the tank'\n";
    c.socket.Write(lines);
    c.socket.Close();
    EXPECT_EQ(c.recorder.events.back(), "closed");
    EXPECT_EQ(c.socket.GetState(), RconSocket::State::Closed);
    // Only now does the server read.
    std::atomic<bool> done{false};
    std::string received;
    std::thread reader([&] {
        received = c.server.ReadToEnd();
        done = true;
    });
    EXPECT_TRUE(Pump([&] { return done.load(); }, 30000));
    reader.join();
    EXPECT_EQ(received.size(), lines.size());
    EXPECT_TRUE(received == lines);
    EXPECT_EQ(std::count(c.recorder.events.begin(), c.recorder.events.end(), "closed"), 1);
}

}  // namespace
}  // namespace vk
