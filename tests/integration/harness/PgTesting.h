// What the tests of the registry's PostgreSQL engine share: the skip where no server can be started, the
// test role's connection spec, bounded waits.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "pgclient/PgConfig.h"
#include "pgclient/PgConnection.h"
#include "support/PostgresServer.h"

namespace vk::pg {

using test::PostgresServer;
using Phase = Connection::Phase;

constexpr int kWaitMs = 10000;

#define SKIP_WITHOUT_POSTGRES()                                                         \
    do {                                                                                \
        if (const auto reason = PostgresServer::Unavailable()) GTEST_SKIP() << *reason; \
    } while (false)

// Polls a condition every 20 ms until it holds or the time is over.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// A socket on loopback that takes connections (into its backlog, or by Accept) and never says a word: a
// database that never answers. Closed by Close or with the object; Port() is 0 when it could not be made.
class SilentServer {
  public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
            ::listen(fd_, 8) == 0 && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            port_ = ntohs(address.sin_port);
    }
    ~SilentServer() { Close(); }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;

    int Port() const { return port_; }
    // Waits at most timeoutMs for a connection and takes it; -1 when none came.
    int Accept(int timeoutMs) const {
        pollfd incoming{fd_, POLLIN, 0};
        if (::poll(&incoming, 1, timeoutMs) != 1) return -1;
        return ::accept(fd_, nullptr, nullptr);
    }
    // Stops listening: what waits in the backlog is refused.
    void Close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// The connection settings of the test's role with its password, as a password file gives it.
inline ConnectionSpec SpecOf(const PostgresServer& server, const std::string& database = {}) {
    UrlCheck check = CheckUrl(server.Url(database));
    EXPECT_TRUE(check.spec) << check.fault;
    check.spec->password = server.Password();
    return *check.spec;
}

inline std::unique_ptr<Connection> Connected(const PostgresServer& server, const std::string& database = {}) {
    auto connection = std::make_unique<Connection>();
    EXPECT_TRUE(ConnectWithin(*connection, SpecOf(server, database), kWaitMs)) << connection->Error();
    return connection;
}

inline void Exec(Connection& connection, const std::string& sql, const Values& values = {}) {
    const Result result = RunWithin(connection, sql, values, kWaitMs);
    ASSERT_TRUE(result.Ok()) << sql << ": " << result.Error();
}

}  // namespace vk::pg
