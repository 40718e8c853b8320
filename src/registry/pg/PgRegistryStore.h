// The registry on a PostgreSQL database that several instances, on several machines, share: the same port
// as the SQLite file's, its schema in PostgreSQL's dialect brought up to date under an advisory lock, every
// value bound. The database away is no fault of the store: it is reported once when it goes and once when
// it is back, the attempts to reach it follow the reconnection schedule, and meanwhile every call throws a
// transient StoreError (the writer keeps its batch queued; the console answers that the registry is away).
// A newer schema or a failed migration is a lasting fault. Used from one thread (the registry's writer).
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "pgclient/PgConfig.h"
#include "pgclient/PgConnection.h"
#include "pgclient/PgLink.h"
#include "registry/RegistryStore.h"

namespace vk {

class PgRegistryStore : public RegistryStore {
  public:
    // The schema version this program writes; a database of a newer one is refused.
    static int SchemaVersion();

    struct Options {
        int connectTimeoutMs = 5000;
        int statementTimeoutMs = 10000;
        // The database away and back (reports that name host, port and database, never a password).
        std::function<void(const std::string&)> report;
        // How many records wait in the writer's queue, and how many it has dropped since it started, for
        // the report when the database is back.
        std::function<std::size_t()> waiting;
        std::function<std::int64_t()> droppedTotal;
        // Told when the database goes away (false) and when it is back (true).
        std::function<void(bool)> available;
        // The clock of the reconnection schedule; the steady clock when not set.
        pg::ClockMs clock;
    };

    // Connects and migrates at once when the database is there. Throws StoreError (lasting) for a newer
    // schema or a migration that fails; a database that cannot be reached now throws nothing.
    PgRegistryStore(pg::ConnectionSpec spec, Options options);
    ~PgRegistryStore() override;

    void Apply(const std::vector<reg::Write>& writes) override;
    std::vector<reg::PlayerSummary> Search(std::string_view q, int limit) override;
    std::optional<reg::PlayerRecord> Record(std::string_view profile,
                                            std::optional<std::int64_t> sessionsBeforeMs) override;
    std::vector<reg::HistoryBucket> History(std::int64_t fromMs, std::int64_t toMs,
                                            std::int64_t bucketMs) override;
    std::vector<reg::WatchedPlayer> Watched() override;
    reg::Totals Totals() override;
    std::optional<reg::Note> AddNote(std::string_view profile, std::string_view text, std::string_view by,
                                     std::int64_t atMs) override;
    bool DeleteNote(std::string_view profile, std::int64_t id) override;
    std::optional<reg::Flags> SetFlags(std::string_view profile, const reg::FlagsChange& change) override;
    bool ErasePlayer(std::string_view profile) override;
    std::int64_t PruneBefore(std::int64_t beforeMs, int batch) override;
    std::optional<reg::BanRow> AddBan(const reg::BanRow& ban) override;
    reg::BanLifted LiftBan(std::int64_t id, std::string_view by, std::int64_t atMs) override;
    std::vector<reg::BanRow> ActiveBans(std::int64_t nowMs) override;
    std::vector<reg::BanRow> BansOf(std::string_view profile) override;
    std::vector<reg::BanEntry> FindBans(const reg::BanQuery& query) override;
    std::int64_t BansMark() override;

    // The schema version the database holds (0 for an empty one).
    int DatabaseVersion();
    // Whether the database is away now (reported).
    bool Away() const { return link_.IsAway(); }

  private:
    std::optional<std::string> SetUp(pg::Connection& connection);
    pg::Connection& Ready();
    pg::Result Exec(std::string_view sql, const pg::Values& values);
    // Runs body inside BEGIN ... COMMIT (a read-only repeatable read when readOnly); any fault rolls back.
    template <typename F>
    auto InTransaction(bool readOnly, F&& body) -> decltype(body());
    [[noreturn]] void Fail(const pg::Result& result);
    bool Known(std::string_view profile);
    reg::Flags FlagsOf(std::string_view profile);

    Options options_;
    std::string where_;
    pg::Link link_;
    void Lost(const std::string& reason);
    void NoteAvailability();

    std::optional<std::string> lasting_;  // a lasting fault met when the connection was set up
    std::size_t inFlight_ = 0;            // the records of the batch being applied
    std::int64_t droppedSeen_ = 0;
    bool away_ = false;
};

}  // namespace vk
