// A schema kept by the program in a PostgreSQL database: the migrations in order, one table of the
// versions applied (schema_versions), and the run that brings a database up to date. The run holds a
// transaction-level advisory lock, so that instances starting together wait for each other and each
// migration is applied once; a database of a newer schema than the program knows is refused untouched.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pgclient/PgConnection.h"

namespace vk::pg {

struct Migration {
    int version = 0;                      // 1, 2, 3... in order, none left out
    std::vector<std::string> statements;  // SQL without values: the schema's own text
};

struct MigrationRun {
    enum class Outcome { UpToDate, Migrated, Newer, Failed };
    Outcome outcome = Outcome::Failed;
    int found = 0;           // the version the database had (0: a fresh one)
    int version = 0;         // the version it has now
    std::string fault;       // Newer and Failed: why, for a report (no value of the database in it)
    bool transient = false;  // Failed: the connection or the server's state, worth another try later
};

// Brings the database up to the last migration's version in one transaction: takes
// pg_advisory_xact_lock(lockKey), creates schema_versions if missing, reads the version inside the lock,
// applies the migrations after it and records each. Any failure rolls all of it back. Waits for each
// statement at most timeoutMs (the lock included): for the thread that owns the connection.
MigrationRun Migrate(Connection& connection, const std::vector<Migration>& migrations, std::int64_t lockKey,
                     int timeoutMs);

// Whether a failed statement may succeed when tried again later: the connection lost or refused, the
// server starting or stopping, a serialization failure or deadlock, the server short of resources.
// A fault of the statement or of the data is lasting.
bool IsTransient(const Result& result);

}  // namespace vk::pg
