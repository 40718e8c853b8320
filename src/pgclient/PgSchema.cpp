#include "pgclient/PgSchema.h"

namespace vk::pg {

namespace {

constexpr const char* kVersionsTable =
    "CREATE TABLE IF NOT EXISTS schema_versions (version integer PRIMARY KEY, "
    "applied timestamptz NOT NULL DEFAULT now())";

MigrationRun Failed(Connection& connection, const Result& result, const std::string& what, int timeoutMs) {
    MigrationRun run;
    run.outcome = MigrationRun::Outcome::Failed;
    run.fault = what + ": " + result.Error();
    run.transient = IsTransient(result);
    if (connection.CurrentPhase() == Connection::Phase::Ready)
        RunWithin(connection, "ROLLBACK", {}, timeoutMs);
    return run;
}

}  // namespace

MigrationRun Migrate(Connection& connection, const std::vector<Migration>& migrations, std::int64_t lockKey,
                     int timeoutMs) {
    const int latest = migrations.empty() ? 0 : migrations.back().version;
    Result result = RunWithin(connection, "BEGIN", {}, timeoutMs);
    if (!result.Ok()) return Failed(connection, result, "the schema's transaction did not begin", timeoutMs);
    result = RunWithin(connection, "SELECT pg_advisory_xact_lock($1::bigint)", {std::to_string(lockKey)},
                       timeoutMs);
    if (!result.Ok()) return Failed(connection, result, "the schema's lock was not granted", timeoutMs);
    result = RunWithin(connection, kVersionsTable, {}, timeoutMs);
    if (!result.Ok())
        return Failed(connection, result, "the table of schema versions cannot be made", timeoutMs);
    result = RunWithin(connection, "SELECT coalesce(max(version), 0) FROM schema_versions", {}, timeoutMs);
    if (!result.Ok()) return Failed(connection, result, "the schema's version cannot be read", timeoutMs);
    MigrationRun run;
    run.found = static_cast<int>(result.Int(0, 0));
    run.version = run.found;
    if (run.found > latest) {
        RunWithin(connection, "ROLLBACK", {}, timeoutMs);
        run.outcome = MigrationRun::Outcome::Newer;
        run.fault = "the database's schema is version " + std::to_string(run.found) +
                    ", newer than this program knows (" + std::to_string(latest) + ")";
        return run;
    }
    for (const Migration& migration : migrations) {
        if (migration.version <= run.found) continue;
        const std::string step = "migration to version " + std::to_string(migration.version);
        for (const std::string& statement : migration.statements) {
            result = RunWithin(connection, statement, {}, timeoutMs);
            if (!result.Ok()) return Failed(connection, result, step + " failed", timeoutMs);
        }
        result = RunWithin(connection, "INSERT INTO schema_versions (version) VALUES ($1::integer)",
                           {std::to_string(migration.version)}, timeoutMs);
        if (!result.Ok()) return Failed(connection, result, step + " was not recorded", timeoutMs);
        run.version = migration.version;
    }
    result = RunWithin(connection, "COMMIT", {}, timeoutMs);
    if (!result.Ok()) return Failed(connection, result, "the schema's transaction did not commit", timeoutMs);
    run.outcome =
        run.version == run.found ? MigrationRun::Outcome::UpToDate : MigrationRun::Outcome::Migrated;
    return run;
}

bool IsTransient(const Result& result) {
    if (result.Ok()) return false;
    const std::string& state = result.SqlState();
    // No SQLSTATE: the client's side failed, a lost connection or a time-out.
    if (state.empty()) return true;
    const std::string_view group = std::string_view(state).substr(0, 2);
    return group == "08"         // connection exception
           || group == "40"      // serialization failure, deadlock
           || group == "53"      // insufficient resources (disk full, too many connections)
           || group == "57"      // operator intervention: shutdown, cannot connect now
           || group == "28"      // credentials refused: the operator may mend them
           || state == "55P03";  // lock not available
}

}  // namespace vk::pg
