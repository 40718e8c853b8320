// What the tests of the registry's PostgreSQL engine share: the skip where no server can be started, the
// test role's connection spec, bounded waits.
#pragma once

#include <gtest/gtest.h>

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
