// The registry on an SQLite file: WAL journal, synchronous=NORMAL, a busy timeout, foreign keys on, and the
// schema's version in PRAGMA user_version, brought up to date by the migrations in the code. Several
// processes may share one file: opening and migrating run inside BEGIN IMMEDIATE and read the version again
// there. A file it cannot use is left exactly as it was. Names are searched through an FTS5 trigram index;
// a query too short for it scans the names.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "registry/RegistryStore.h"

namespace vk {

namespace sqlite {
class Database;
class Statement;
}  // namespace sqlite

class SqliteRegistryStore : public RegistryStore {
  public:
    // The schema version this program writes; a file of a newer one is refused.
    static int SchemaVersion();
    static constexpr int kBusyTimeoutMs = 5000;

    struct Options {
        int busyTimeoutMs = kBusyTimeoutMs;
        // Runs before every Apply: a stalled disk, for the tests and the benchmarks.
        std::function<void()> beforeApply;
    };

    // Opens the file (":memory:": a database in memory), creating it with mode 0600, and its folder with
    // 0700 when missing, and migrates its schema. Throws StoreError naming the fault.
    explicit SqliteRegistryStore(const std::filesystem::path& file);
    SqliteRegistryStore(const std::filesystem::path& file, Options options);
    ~SqliteRegistryStore() override;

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

    // PRAGMA integrity_check's first line ("ok" for a sound file).
    std::string IntegrityCheck();
    // SQLite's online backup of the whole database into another file (created or replaced).
    void BackupTo(const std::filesystem::path& target);
    // The schema version the file holds.
    int FileVersion();

  private:
    sqlite::Statement& Prepared(const char* sql);
    template <typename F>
    auto Guarded(F&& f) -> decltype(f());
    void Migrate();
    // The file put in WAL mode, tried again while another connection holds it, within the busy timeout.
    void SwitchToWal();
    bool Known(std::string_view profile);
    reg::Flags FlagsOf(std::string_view profile);
    std::vector<reg::BanRow> BanRows(const char* sql, const std::function<void(sqlite::Statement&)>& bind);

    Options options_;
    std::unique_ptr<sqlite::Database> db_;
    std::map<const char*, std::unique_ptr<sqlite::Statement>> statements_;
};

}  // namespace vk
