// What the registry's PostgreSQL store does beyond the store contract both engines pass: a beat's
// sightings bound as arrays whatever the names hold, two instances writing one player at the same moment,
// the database away (transient faults, one report when it goes and one when it is back, the batch written
// after) and at the start, a newer schema refused as a lasting fault. Against a PostgreSQL of the test's own.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "harness/PgRegistryWrites.h"
#include "harness/PgTesting.h"
#include "registry/pg/PgRegistryStore.h"

namespace vk {
namespace {

using pg::PostgresServer;
// Each test starts its own PostgresServer, writes through one or more stores and reads the outcome
// back through the store or through server.Sql, which goes around it. Times are built from kT0 and
// kS, so expected values can be given to the millisecond. Reports plays the program around a
// store: it keeps what the store tells and supplies the counts and the clock the store asks for.
// The outage tests depend on their order: the server stops, a write fails, the server starts, the
// clock moves, and only then does a write succeed.
constexpr std::int64_t kT0 = 1714594503000;
constexpr std::int64_t kS = 1000;

using pg::Join;

// The callbacks capture this, so a Reports must outlive the store it serves and must not be moved;
// the tests declare it before the store. Nothing is locked, so it fits only callbacks that run on
// the test's own thread.
struct Reports {
    std::vector<std::string> lines;
    std::vector<bool> availability;
    std::size_t waiting = 0;
    std::int64_t dropped = 0;
    // The clock stands still until a test moves it, so the wait before a new attempt ends when the
    // test says so and not with real time.
    std::int64_t now = 0;
    PgRegistryStore::Options Options() {
        PgRegistryStore::Options options;
        options.connectTimeoutMs = pg::kWaitMs;
        options.report = [this](const std::string& line) { lines.push_back(line); };
        // Read when the store calls, not when the options are made: a test may change waiting and
        // dropped after opening.
        options.waiting = [this] { return waiting; };
        options.droppedTotal = [this] { return dropped; };
        options.available = [this](bool up) { availability.push_back(up); };
        options.clock = [this] { return now; };
        return options;
    }
};

// Opening can throw: a newer schema is refused here with a StoreError, while a server that is away
// lets the store be made and fails its writes instead.
std::unique_ptr<PgRegistryStore> Open(const PostgresServer& server, PgRegistryStore::Options options = {},
                                      const std::string& database = {}) {
    return std::make_unique<PgRegistryStore>(pg::SpecOf(server, database), std::move(options));
}

TEST(PgRegistryStore, SightingsReachTheirRowsWhateverTheNamesHold) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto store = Open(server);
    // Each name would upset an array written out as text in its own way: a quote, a backslash,
    // braces with a comma, the bare word NULL, bytes beyond ASCII, an SQL quote, and nothing at
    // all.
    const std::vector<std::string> names = {"a\"b",        "c\\d",        "{x,y}", "NULL",
                                            "J\xc3\xb6rg", "' OR 1=1 --", ""};
    std::vector<reg::Write> joins;
    for (std::size_t i = 0; i < names.size(); ++i)
        joins.push_back(Join(std::to_string(100 + i), names[i], kT0));
    // The bystander belongs to another owner and is not in the beat, so its last-seen time has to
    // stay at kT0.
    joins.push_back(Join("999", "Bystander", kT0, "someone else"));
    store->Apply(joins);
    reg::OwnerBeat beat{"me", "10.0.0.5:4711", kT0 + 60 * kS, {}};
    for (std::size_t i = 0; i < names.size(); ++i)
        beat.sightings.push_back({std::to_string(100 + i), names[i], kT0 + 60 * kS});
    // Player 100 now stands twice in one beat, at 60 s and then at 30 s. The later time must win
    // whatever the order, so neither the last-seen time nor the name's last use may fall back to
    // 30 s.
    beat.sightings.push_back({"100", names[0], kT0 + 30 * kS});  // an earlier sighting of the same player
    store->Apply({beat, reg::SessionClosed{"100", "10.0.0.5:4711", "me", kT0 + 90 * kS}});
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto record = store->Record(std::to_string(100 + i), std::nullopt);
        ASSERT_TRUE(record);
        // The close at 90 s moves player 100 on from the 60 s of the beat; the others were only
        // sighted. The name's last use below stays at 60 s for player 100 too, since a close
        // carries no name.
        EXPECT_EQ(record->summary.lastSeenMs, i == 0 ? kT0 + 90 * kS : kT0 + 60 * kS);
        if (!names[i].empty()) {
            ASSERT_EQ(record->names.size(), 1u);
            EXPECT_EQ(record->names[0], (reg::NameUse{names[i], kT0, kT0 + 60 * kS}));
        }
    }
    // Time played counts from the join to the leave; the bystander of another owner is untouched.
    EXPECT_EQ(store->Record("100", std::nullopt)->summary.secondsPlayed, 90);
    EXPECT_EQ(store->Record("999", std::nullopt)->summary.lastSeenMs, kT0);
    // Seven names and the bystander make eight rows; a sighting must update a player's row and not
    // add another.
    EXPECT_EQ(server.Sql("SELECT count(*) FROM players", server.Database()),
              std::to_string(names.size() + 1));
}

TEST(PgRegistryStore, BytesPostgresqlCannotHoldFailNoWriteAndNoRead) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto store = Open(server);
    // The replacement character in UTF-8. Each byte that cannot be stored turns into one of these,
    // so the two bad bytes after "Bad" give two.
    const std::string r = "\xEF\xBF\xBD";
    // The length is given because a plain literal would end at the zero byte and the test would
    // store just "Sa".
    store->Apply({Join("100", std::string("Sa\0bre", 6), kT0), Join("200", "Bad\xFF\xC0", kT0 + kS)});
    ASSERT_TRUE(store->AddNote("200", std::string("note\0\xFE", 6), "alice", kT0 + 2 * kS));
    const auto first = store->Record("100", std::nullopt);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->summary.name, "Sa" + r + "bre");
    const auto second = store->Record("200", std::nullopt);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->summary.name, "Bad" + r + r);
    ASSERT_EQ(second->notes.size(), 1u);
    EXPECT_EQ(second->notes[0].text, "note" + r + r);
    // Only the absence of an exception is checked here, as a search text may match nothing.
    for (const std::string& q :
         std::vector<std::string>{std::string("a\0", 2), std::string("\xFF"), std::string("\xC0\xAF\xE2")})
        EXPECT_NO_THROW(store->Search(q, 50)) << testing::PrintToString(q);
    EXPECT_EQ(store->Search("Sa", 50).size(), 1u);
    // The zero byte must not cut the id short, or this would find player 100.
    EXPECT_FALSE(store->Record(std::string("100\0", 4), std::nullopt));
}

TEST(PgRegistryStore, TwoInstancesWritingOnePlayerAtTheSameMomentLoseNothing) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Open(server);  // the schema, once
    constexpr int kBatches = 40;
    std::atomic<int> retries{0};
    // Runs on a thread of its own with a store of its own; only the retry count is shared, hence
    // atomic. An exception that leaves it ends the whole test program, as it would for any
    // std::thread.
    const auto instance = [&](int n) {
        auto store = Open(server);
        const std::string owner = "instance-" + std::to_string(n);
        const std::string address = "10.0.0." + std::to_string(n) + ":4711";
        for (int i = 0; i < kBatches; ++i) {
            // Instance 1 writes at 1, 3, 5 s and instance 2 at 2, 4, 6 s after kT0, so their times
            // interleave and never coincide.
            const std::int64_t at = kT0 + (i * 2 + n) * kS;
            const std::vector<reg::Write> batch = {
                Join("81234", "Sabre-" + std::to_string(n), at, owner, address),
                reg::OffenceAdded{"81234",
                                  "Sabre-" + std::to_string(n),
                                  "warn",
                                  address,
                                  "tank",
                                  "as_tank",
                                  "gpm_cq",
                                  "suez_canal",
                                  "auto",
                                  at,
                                  {}},
                reg::OwnerBeat{owner, address, at, {{"81234", "Sabre-" + std::to_string(n), at}}},
                reg::SessionClosed{"81234", address, owner, at + 500},
            };
            // As the writer does: a transient fault (a deadlock between the two) keeps the batch for later.
            for (int attempt = 0;; ++attempt) {
                // Repeating the whole batch relies on a failed Apply leaving nothing behind; a
                // batch half kept could push the counts below past 80.
                try {
                    store->Apply(batch);
                    break;
                } catch (const StoreError& e) {
                    // A lasting fault is passed on at once, a transient one after 21 tries
                    // (attempts 0 to 20).
                    if (!e.Transient() || attempt == 20) throw;
                    ++retries;
                }
            }
        }
    };
    std::thread first(instance, 1), second(instance, 2);
    first.join();
    second.join();
    auto store = Open(server);
    const auto record = store->Record("81234", std::nullopt);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->summary.sessions, 2 * kBatches);
    EXPECT_EQ(record->summary.warnings, 2 * kBatches);
    ASSERT_EQ(record->names.size(), 2u);
    // count("left") skips nulls, so the third number shows that every session was closed: "80 2
    // 80" for 40 batches from each of two instances.
    EXPECT_EQ(
        server.Sql("SELECT count(*) || ' ' || count(DISTINCT server) || ' ' || count(\"left\") FROM sessions",
                   server.Database()),
        std::to_string(2 * kBatches) + " 2 " + std::to_string(2 * kBatches));
    // Each session's 500 ms count as 0 whole seconds; adding up the milliseconds first would give
    // 40 s for the 80 sessions.
    EXPECT_EQ(record->summary.secondsPlayed, 0) << "each session lasted half a second";
}

TEST(PgRegistryStore, TheDatabaseAwayIsTransientReportedOnceAndItsReturnTakesTheBatch) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Reports reports;
    reports.dropped = 5;  // dropped before the outage: not the outage's
    auto store = Open(server, reports.Options());
    // A store that finds its database at once reports nothing, not even that it is available.
    store->Apply({Join("100", "Sabre", kT0)});
    EXPECT_TRUE(reports.lines.empty());
    EXPECT_TRUE(reports.availability.empty());

    server.Stop();
    const std::vector<reg::Write> batch = {Join("200", "Blackbird", kT0 + kS)};
    // Three failed writes, and the search after them, belong to one outage and give one line. The
    // clock stays at 0 throughout.
    for (int i = 0; i < 3; ++i) {
        try {
            store->Apply(batch);
            ADD_FAILURE() << "written to a stopped server";
        } catch (const StoreError& e) {
            EXPECT_TRUE(e.Transient()) << e.what();
            // The store was given the password to connect with; the fault's text must not repeat
            // it.
            EXPECT_EQ(std::string(e.what()).find(server.Password()), std::string::npos);
        }
    }
    EXPECT_THROW(store->Search("Sab", 50), StoreError);
    ASSERT_EQ(reports.lines.size(), 1u);
    const std::string where = "registry database 127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    EXPECT_EQ(reports.lines[0].rfind(where + " away: ", 0), 0u) << reports.lines[0];
    EXPECT_TRUE(store->Away());
    EXPECT_EQ(reports.availability, std::vector<bool>{false});

    server.Start();
    reports.waiting = 17;
    reports.dropped = 7;
    // The server runs again, but the clock still shows 0, so the store refuses without having
    // recovered.
    try {
        store->Apply(batch);
        ADD_FAILURE() << "the next attempt is due 1 s after the loss";
    } catch (const StoreError& e) {
        EXPECT_TRUE(e.Transient());
    }
    reports.now = 1000;
    store->Apply(batch);
    // The numbers are read on return: 17 waiting and the batch in hand make 18, and 7 dropped less
    // the 5 from before the outage make 2.
    ASSERT_EQ(reports.lines.size(), 2u);
    // The batch being written waited too.
    EXPECT_EQ(reports.lines[1], where + " back after 1 s: 18 records waited, 2 records dropped");
    EXPECT_FALSE(store->Away());
    EXPECT_EQ(reports.availability, (std::vector<bool>{false, true}));
    EXPECT_EQ(store->Search("", 50).size(), 2u);
}

TEST(PgRegistryStore, ADatabaseAwayAtTheStartIsNoFaultAndANewerSchemaIsALastingOne) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    server.Stop();
    Reports reports;
    std::unique_ptr<PgRegistryStore> store;
    ASSERT_NO_THROW(store = Open(server, reports.Options()));
    EXPECT_EQ(reports.lines.size(), 1u);
    // The clock has not moved since the failed opening, so the next attempt is not yet due.
    EXPECT_THROW(store->Apply({Join("100", "Sabre", kT0)}), StoreError);
    server.Start();
    reports.now = 1000;
    store->Apply({Join("100", "Sabre", kT0)});
    // The schema could not be made at the opening, so the first write after the return has to
    // bring it up to date.
    EXPECT_EQ(store->DatabaseVersion(), PgRegistryStore::SchemaVersion());

    // A later program's schema: refused, the database as it was.
    server.CreateDatabase("later");
    // Both tables are handed to veltrask, so the refusal comes from the version and not from
    // missing rights.
    server.Sql(
        "CREATE TABLE schema_versions (version integer PRIMARY KEY, applied timestamptz NOT NULL DEFAULT "
        "now()); "
        "INSERT INTO schema_versions (version) VALUES (99); CREATE TABLE players (profile text); "
        "ALTER TABLE schema_versions OWNER TO veltrask; ALTER TABLE players OWNER TO veltrask",
        "later");
    try {
        Open(server, {}, "later");
        ADD_FAILURE() << "a newer schema was taken";
    } catch (const StoreError& e) {
        EXPECT_FALSE(e.Transient());
        EXPECT_NE(std::string(e.what()).find("schema is version 99, newer than this program knows"),
                  std::string::npos)
            << e.what();
    }
    // Still just the two tables made above: the version is checked before anything is created.
    EXPECT_EQ(
        server.Sql(
            "SELECT string_agg(tablename, ',' ORDER BY tablename) FROM pg_tables WHERE schemaname = 'public'",
            "later"),
        "players,schema_versions");
}

}  // namespace
}  // namespace vk
