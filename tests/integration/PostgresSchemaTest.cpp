// The schema's migrations and the writer's hold on the database, against a real PostgreSQL of the test's
// own: migrations applied once and in order under the advisory lock (two instances at once included), a
// newer schema refused untouched, a failed migration rolled back whole; the database stopped and started
// under a Link on a hand-moved clock: the attempts by the schedule, the two reports, the LISTEN renewed.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "harness/PgTesting.h"
#include "pgclient/PgLink.h"
#include "pgclient/PgSchema.h"

namespace vk::pg {
namespace {

using Outcome = MigrationRun::Outcome;
constexpr std::int64_t kLock = 0x76656c7472;

const std::vector<Migration> kTwo = {
    {1, {"CREATE TABLE players (profile bigint PRIMARY KEY, name text NOT NULL)"}},
    {2, {"ALTER TABLE players ADD COLUMN server text", "CREATE INDEX players_server ON players (server)"}},
};

std::string Versions(const PostgresServer& server, const std::string& database) {
    return server.Sql(
        "SELECT coalesce(string_agg(version::text, ',' ORDER BY version), '') FROM schema_versions",
        database);
}

TEST(PgSchema, MigratesInOrderOnceAndRefusesANewerSchemaUntouched) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);

    MigrationRun run = Migrate(*connection, {kTwo[0]}, kLock, kWaitMs);
    EXPECT_EQ(run.outcome, Outcome::Migrated) << run.fault;
    EXPECT_EQ(run.found, 0);
    EXPECT_EQ(run.version, 1);
    run = Migrate(*connection, kTwo, kLock, kWaitMs);
    EXPECT_EQ(run.outcome, Outcome::Migrated) << run.fault;
    EXPECT_EQ(run.found, 1);
    EXPECT_EQ(run.version, 2);
    run = Migrate(*connection, kTwo, kLock, kWaitMs);
    EXPECT_EQ(run.outcome, Outcome::UpToDate) << run.fault;
    EXPECT_EQ(run.version, 2);
    EXPECT_EQ(Versions(server, "veltrask"), "1,2");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM information_schema.columns WHERE table_name = 'players'",
                         "veltrask"),
              "3");

    // A later program migrated the database further: this one refuses it and changes nothing.
    server.Sql("INSERT INTO schema_versions (version) VALUES (3)", "veltrask");
    const std::vector<Migration> program = {kTwo[0], kTwo[1]};
    run = Migrate(*connection, program, kLock, kWaitMs);
    EXPECT_EQ(run.outcome, Outcome::Newer);
    EXPECT_EQ(run.found, 3);
    EXPECT_EQ(run.fault, "the database's schema is version 3, newer than this program knows (2)");
    EXPECT_EQ(Versions(server, "veltrask"), "1,2,3");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM players", "veltrask"), "0");
    EXPECT_EQ(connection->CurrentPhase(), Phase::Ready);
    EXPECT_EQ(server.Sql("SELECT count(*) FROM pg_locks WHERE locktype = 'advisory'"), "0")
        << "the lock ends with the transaction";
}

TEST(PgSchema, AFailedMigrationLeavesTheDatabaseAsItWas) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);
    const std::vector<Migration> broken = {kTwo[0],
                                           {2, {"ALTER TABLE players ADD COLUMN server text", "NOT SQL"}}};
    const MigrationRun run = Migrate(*connection, broken, kLock, kWaitMs);
    EXPECT_EQ(run.outcome, Outcome::Failed);
    EXPECT_EQ(run.fault.rfind("migration to version 2 failed: ", 0), 0u) << run.fault;
    EXPECT_FALSE(run.transient) << "a statement's fault is lasting";
    EXPECT_EQ(server.Sql("SELECT count(*) FROM pg_tables WHERE tablename IN ('players', 'schema_versions')",
                         "veltrask"),
              "0");
    EXPECT_EQ(connection->CurrentPhase(), Phase::Ready);
    EXPECT_EQ(Migrate(*connection, kTwo, kLock, kWaitMs).outcome, Outcome::Migrated);
}

TEST(PgSchema, InstancesStartingTogetherWaitForEachOther) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    // The first migration takes its time, so that the second instance arrives while it runs.
    const std::vector<Migration> slow = {
        {1, {"CREATE TABLE players (profile bigint PRIMARY KEY)", "SELECT pg_sleep(0.4)"}},
        {2, {"CREATE TABLE sessions (profile bigint REFERENCES players)"}},
    };
    constexpr int kInstances = 3;
    std::vector<MigrationRun> runs(kInstances);
    std::vector<std::thread> threads;
    for (int i = 0; i < kInstances; ++i) {
        threads.emplace_back([&, i] {
            Connection connection;
            if (!ConnectWithin(connection, SpecOf(server), kWaitMs)) return;
            runs[static_cast<std::size_t>(i)] = Migrate(connection, slow, kLock, kWaitMs);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    int migrated = 0, upToDate = 0;
    for (const MigrationRun& run : runs) {
        EXPECT_NE(run.outcome, Outcome::Failed) << run.fault;
        migrated += run.outcome == Outcome::Migrated;
        upToDate += run.outcome == Outcome::UpToDate;
    }
    EXPECT_EQ(migrated, 1);
    EXPECT_EQ(upToDate, kInstances - 1);
    EXPECT_EQ(Versions(server, "veltrask"), "1,2");
}

TEST(PgSchema, TransientFaultsAreTheConnectionsAndTheServersState) {
    struct Case {
        std::string sqlState;
        bool transient;
    };
    // Failures made on the client's side have no SQLSTATE: a lost connection, a time-out.
    EXPECT_TRUE(IsTransient(Result::Failure("server closed the connection unexpectedly")));
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto connection = Connected(server);
    const std::vector<Case> cases = {
        {"08006", true}, {"40001", true},  {"40P01", true},  {"53100", true},  {"57P01", true},
        {"55P03", true}, {"23505", false}, {"42601", false}, {"22P02", false}, {"42P01", false},
    };
    Exec(*connection,
         "CREATE FUNCTION raise_state(state text) RETURNS void LANGUAGE plpgsql AS "
         "$$ BEGIN RAISE EXCEPTION 'raised' USING ERRCODE = state; END $$");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sqlState);
        const Result result = RunWithin(*connection, "SELECT raise_state($1)", {c.sqlState}, kWaitMs);
        ASSERT_FALSE(result.Ok());
        EXPECT_EQ(result.SqlState(), c.sqlState);
        EXPECT_EQ(IsTransient(result), c.transient);
    }
}

struct ManualClock {
    std::int64_t now = 0;
    ClockMs Port() {
        return [this] { return now; };
    }
};

TEST(PgLink, AwayAndBackByTheScheduleWithTwoReportsAndTheListenRenewed) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    ManualClock clock;
    std::vector<std::string> reports;
    Link link(
        SpecOf(server), clock.Port(), [&](const std::string& line) { reports.push_back(line); }, kWaitMs);
    int setUps = 0;
    link.SetSetUp([&](Connection& connection) -> std::optional<std::string> {
        ++setUps;
        const Result listened =
            RunWithin(connection, *Connection::ListenStatement("veltrask_bans"), {}, kWaitMs);
        if (!listened.Ok()) return listened.Error();
        return std::nullopt;
    });
    ASSERT_TRUE(link.Usable(0));
    EXPECT_EQ(link.Attempts(), 1);
    EXPECT_EQ(setUps, 1);
    EXPECT_TRUE(reports.empty());

    server.Stop();
    const Result lost = RunWithin(link.Current(), "SELECT 1", {}, kWaitMs);
    ASSERT_FALSE(lost.Ok());
    ASSERT_TRUE(IsTransient(lost));
    link.Lost(lost.Error());
    ASSERT_EQ(reports.size(), 1u);
    const std::string where = "registry database 127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    EXPECT_EQ(reports[0].rfind(where + " away: ", 0), 0u) << reports[0];
    EXPECT_EQ(reports[0].find(server.Password()), std::string::npos);

    // The attempts come 1, 2 and 4 s after each failure, then every 5 s; none in between.
    const std::vector<std::int64_t> due = {1000, 3000, 7000, 12000, 17000};
    for (std::int64_t t = 0; t <= 17000; t += 250) {
        clock.now = t;
        const int before = link.Attempts();
        EXPECT_FALSE(link.Usable(10));
        const bool attempted = link.Attempts() > before;
        const bool expected = std::find(due.begin(), due.end(), t) != due.end();
        EXPECT_EQ(attempted, expected) << "at " << t << " ms";
    }
    EXPECT_EQ(reports.size(), 1u) << "one report while it stays away";
    link.Dropped(3);

    server.Start();
    clock.now = 21999;
    EXPECT_FALSE(link.Usable(42)) << "the next attempt is due at 22 s";
    clock.now = 22000;
    ASSERT_TRUE(link.Usable(42));
    EXPECT_EQ(setUps, 2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1], where + " back after 22 s: 42 records waited, 3 records dropped");

    // The renewed LISTEN hears a notification sent after the return.
    auto sender = Connected(server);
    Exec(*sender, "SELECT pg_notify($1, $2)", {std::string("veltrask_bans"), std::string("after")});
    std::vector<Notification> heard;
    EXPECT_TRUE(WaitUntil(
        [&] {
            WaitForSocket(link.Current(), 100);
            link.Current().Advance();
            heard = link.Current().TakeNotifications();
            return !heard.empty();
        },
        kWaitMs));
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].payload, "after");
}

TEST(PgLink, ADatabaseAwayAtTheStartIsReportedOnceAndASetUpFaultCountsAsAway) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    server.Stop();
    ManualClock clock;
    std::vector<std::string> reports;
    Link link(
        SpecOf(server), clock.Port(), [&](const std::string& line) { reports.push_back(line); }, kWaitMs);
    bool setUpFails = true;
    link.SetSetUp([&](Connection&) -> std::optional<std::string> {
        if (setUpFails) return std::string("the schema's lock was not granted");
        return std::nullopt;
    });
    EXPECT_FALSE(link.Usable(0));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(" away: "), std::string::npos);
    EXPECT_EQ(link.WaitMs(), 1000);

    server.Start();
    clock.now = 1000;
    EXPECT_FALSE(link.Usable(0)) << "connected, but not set up";
    EXPECT_EQ(link.Current().CurrentPhase(), Phase::Idle);
    EXPECT_EQ(link.WaitMs(), 2000);
    EXPECT_EQ(reports.size(), 1u);
    setUpFails = false;
    clock.now = 3000;
    EXPECT_TRUE(link.Usable(0));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_NE(reports[1].find(" back after 3 s: 0 records waited"), std::string::npos) << reports[1];
}

}  // namespace
}  // namespace vk::pg
