#include "registry/Registry.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>

#include "pgclient/PgListener.h"
#include "registry/SqliteRegistryStore.h"
#include "registry/pg/PgRegistryStore.h"

namespace vk {
namespace {

// The store as a read or an edit of the console uses it: each call as the store makes it, and a lasting
// fault met there told before it goes on to the caller (who answers with it).
class FaultNotingStore final : public RegistryStore {
  public:
    FaultNotingStore(RegistryStore& store, std::function<void(const StoreError&)> lasting)
        : store_(store), lasting_(std::move(lasting)) {}

    void Apply(const std::vector<reg::Write>& writes) override {
        Noted([&] { store_.Apply(writes); });
    }
    std::vector<reg::PlayerSummary> Search(std::string_view q, int limit) override {
        return Noted([&] { return store_.Search(q, limit); });
    }
    std::optional<reg::PlayerRecord> Record(std::string_view profile,
                                            std::optional<std::int64_t> sessionsBeforeMs) override {
        return Noted([&] { return store_.Record(profile, sessionsBeforeMs); });
    }
    std::vector<reg::HistoryBucket> History(std::int64_t fromMs, std::int64_t toMs,
                                            std::int64_t bucketMs) override {
        return Noted([&] { return store_.History(fromMs, toMs, bucketMs); });
    }
    std::vector<reg::WatchedPlayer> Watched() override {
        return Noted([&] { return store_.Watched(); });
    }
    reg::Totals Totals() override {
        return Noted([&] { return store_.Totals(); });
    }
    std::optional<reg::Note> AddNote(std::string_view profile, std::string_view text, std::string_view by,
                                     std::int64_t atMs) override {
        return Noted([&] { return store_.AddNote(profile, text, by, atMs); });
    }
    bool DeleteNote(std::string_view profile, std::int64_t id) override {
        return Noted([&] { return store_.DeleteNote(profile, id); });
    }
    std::optional<reg::Flags> SetFlags(std::string_view profile, const reg::FlagsChange& change) override {
        return Noted([&] { return store_.SetFlags(profile, change); });
    }
    bool ErasePlayer(std::string_view profile) override {
        return Noted([&] { return store_.ErasePlayer(profile); });
    }
    std::optional<reg::BanRow> AddBan(const reg::BanRow& ban) override {
        return Noted([&] { return store_.AddBan(ban); });
    }
    reg::BanLifted LiftBan(std::int64_t id, std::string_view by, std::int64_t atMs) override {
        return Noted([&] { return store_.LiftBan(id, by, atMs); });
    }
    std::vector<reg::BanRow> ActiveBans(std::int64_t nowMs) override {
        return Noted([&] { return store_.ActiveBans(nowMs); });
    }
    std::vector<reg::BanRow> BansOf(std::string_view profile) override {
        return Noted([&] { return store_.BansOf(profile); });
    }
    std::vector<reg::BanEntry> FindBans(const reg::BanQuery& query) override {
        return Noted([&] { return store_.FindBans(query); });
    }
    std::int64_t BansMark() override {
        return Noted([&] { return store_.BansMark(); });
    }
    std::int64_t PruneBefore(std::int64_t beforeMs, int batch) override {
        return Noted([&] { return store_.PruneBefore(beforeMs, batch); });
    }

  private:
    template <typename F>
    auto Noted(F&& call) -> decltype(call()) {
        try {
            return call();
        } catch (const StoreError& e) {
            if (!e.Transient()) lasting_(e);
            throw;
        }
    }

    RegistryStore& store_;
    std::function<void(const StoreError&)> lasting_;
};

}  // namespace

std::string NewOwnerId() {
    std::random_device random;
    const auto now = std::chrono::system_clock::now().time_since_epoch().count();
    char text[64];
    std::snprintf(text, sizeof text, "%ld-%llx-%08x", static_cast<long>(::getpid()),
                  static_cast<unsigned long long>(now), random());
    return text;
}

Registry::Opener Registry::Watching(Opener open) {
    // The watched players are read once the store is open; the set is then kept in memory.
    return [this, open = std::move(open)] {
        auto store = open();
        std::vector<reg::WatchedPlayer> watched;
        try {
            watched = store->Watched();
        } catch (const StoreError& e) {
            // A database away at the start: the store is open all the same, the watches read when it is back.
            if (!e.Transient()) throw;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            watched_.clear();
            for (auto& w : watched)
                watched_[w.profile] = std::move(w.watch);
        }
        try {
            FetchBans(*store, true);
        } catch (const StoreError& e) {
            if (!e.Transient()) throw;
        }
        // The file is there and migrated: the reader may open it now.
        if (reader_) reader_->Retry();
        return store;
    };
}

Registry::Registry(Ports ports, Options options)
    : ports_(std::move(ports)),
      options_(std::move(options)),
      sessions_(PlayerRegistry::Ports{ports_.unixMs, [this](reg::Write w) { writer_->Enqueue(std::move(w)); },
                                      [this](const std::string& profile) { return WatchOf(profile); },
                                      ports_.raise},
                NewOwnerId(), options_.label) {
    const std::filesystem::path file = options_.file;
    if (!options_.refused.empty()) {
        options_.openStore = [reason = options_.refused]() -> std::unique_ptr<RegistryStore> {
            throw StoreError(reason, false);
        };
        options_.openReader = nullptr;
    } else if (options_.postgres) {
        if (!options_.openStore) options_.openStore = PostgresOpener(true);
        if (!options_.openReader) options_.openReader = PostgresOpener(false);
    }
    if (!options_.openStore)
        options_.openStore = [file] { return std::make_unique<SqliteRegistryStore>(file); };
    if (!options_.openReader && options_.file != ":memory:")
        options_.openReader = [file] { return std::make_unique<SqliteRegistryStore>(file); };
    // The reader first, waiting: the writer opens (and migrates) the file, then lets the reader open it.
    if (options_.openReader)
        reader_ = std::make_unique<RegistryWriter>(
            options_.openReader, [](const std::string&) {}, false);
    writer_ = std::make_unique<RegistryWriter>(Watching(options_.openStore),
                                               [this](const std::string& text) { Told(text); });
    writerReady_ = writer_.get();
    if (options_.postgres && options_.refused.empty()) {
        // Every change is read behind the records queued before it, on the writer's thread.
        const auto reread = [this] { ReadBans(); };
        listener_ = std::make_unique<pg::Listener>(
            *options_.postgres, PgRegistryStore::kBansChannel,
            pg::Listener::Callbacks{reread, [reread](std::vector<pg::Notification>) { reread(); }});
    }
}

Registry::~Registry() {
    Stop();
}

Registry::Opener Registry::PostgresOpener(bool writer) {
    return [this, writer, spec = *options_.postgres]() -> std::unique_ptr<RegistryStore> {
        PgRegistryStore::Options options;
        // The writer's connection reports the database away and back, and the metrics follow it; the
        // reader's goes by the same schedule, silent.
        if (writer) {
            options.report = [this](const std::string& line) { Told(line, false); };
            // The writer's thread opens the store before the writer is handed to this object.
            options.waiting = [this]() -> std::size_t {
                const RegistryWriter* w = writerReady_.load();
                return w ? w->Snapshot().queued : 0;
            };
            options.droppedTotal = [this]() -> std::int64_t {
                const RegistryWriter* w = writerReady_.load();
                return w ? w->Snapshot().dropped : 0;
            };
            options.available = [this](bool up) { away_ = !up; };
        }
        return std::make_unique<PgRegistryStore>(spec, options);
    };
}

std::string Registry::Name() const {
    return options_.postgres ? "PostgreSQL " + options_.postgres->target.Describe() : options_.file.string();
}

void Registry::Told(const std::string& text, bool named) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        told_.push_back(named ? "registry " + Name() + ": " + text : text);
        if (stopped_) return;
    }
    if (ports_.post) ports_.post([this] { Drain(); });
}

void Registry::Drain() {
    std::vector<std::string> told;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        told.swap(told_);
    }
    for (const std::string& text : told)
        if (ports_.report) ports_.report(text);
}

void Registry::Stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopped_) return;
    }
    sessions_.Stop();
    if (listener_) listener_->Stop();
    // The writer's last reports are made while the loop may no longer run: told here.
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    writer_->Stop();
    if (reader_) reader_->Stop();
    Drain();
}

void Registry::Retry() {
    // The reader follows once the writer has the file again (at once when the writer has it).
    writer_->Retry();
    if (reader_ && Up()) reader_->Retry();
}

void Registry::OnEvent(const Event& event) {
    sessions_.OnEvent(event);
    // Retention, once a day: a batch at a time, each its own transaction, behind the queued records.
    if (options_.keepDays <= 0) return;
    const std::int64_t now = ports_.unixMs();
    if (lastPruneMs_ && now - *lastPruneMs_ < kDayMs) return;
    lastPruneMs_ = now;
    Prune(now - options_.keepDays * kDayMs);
}

bool Registry::FetchBans(RegistryStore& store, bool force) {
    // The mark first: a change made while the bans are read moves it again for the next check.
    const std::int64_t mark = store.BansMark();
    if (!force && bansMark_ == mark) return false;
    std::vector<reg::BanRow> bans = store.ActiveBans(ports_.unixMs());
    bansMark_ = mark;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bansRead_ = std::move(bans);
        if (stopped_) return true;
    }
    if (ports_.post) ports_.post([this] { DeliverBans(); });
    return true;
}

void Registry::DeliverBans() {
    std::optional<std::vector<reg::BanRow>> bans;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!bansReceiver_) return;
        bans.swap(bansRead_);
    }
    if (bans) bansReceiver_(std::move(*bans));
}

void Registry::OnBans(BansReceiver receiver) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        bansReceiver_ = std::move(receiver);
    }
    DeliverBans();
}

void Registry::ReadBans() {
    writer_->Run([this](RegistryStore* store) {
        if (store) FetchBans(*store, true);
    });
}

void Registry::CheckBans(std::shared_ptr<QuietAnswer> quiet, std::function<void()> answered) {
    writer_->Run([this, quiet = std::move(quiet), answered = std::move(answered)](RegistryStore* store) {
        // The answer follows the bans' own post, so the set in force is up to date when it runs; a store
        // that failed answers all the same, and the set last read stays. A set unchanged is answered
        // quietly: the event loop is woken only if its list already waits.
        const auto answer = [&] {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopped_) return;
            }
            if (ports_.post) ports_.post(answered);
        };
        bool read = false;
        try {
            if (store) read = FetchBans(*store, false);
        } catch (...) {
            answer();
            throw;
        }
        if (read || !quiet || quiet->Done()) answer();
    });
}

void Registry::Prune(std::int64_t beforeMs) {
    writer_->Run([this, beforeMs](RegistryStore* store) {
        if (!store) return;
        if (store->PruneBefore(beforeMs, kPruneBatch) > 0) Prune(beforeMs);
    });
}

RegistryWriter::Job Registry::Answering(Query query) {
    return [this, query = std::move(query)](RegistryStore* store) {
        // A lasting fault met by a read turns the registry off as a failed write does (the reader's store
        // and the writer's both closed, one report, a SIGHUP retries); a transient one changes nothing.
        Answer answer;
        if (store) {
            FaultNotingStore noting(*store, [this](const StoreError& e) { Failed(e.what()); });
            answer = query(&noting);
        } else {
            answer = query(nullptr);
        }
        if (answer && ports_.post) ports_.post(std::move(answer));
    };
}

void Registry::Failed(const std::string& reason) {
    writer_->Fail(reason);
    if (reader_) reader_->Fail(reason);
}

void Registry::Read(Query query) {
    (reader_ ? *reader_ : *writer_).Run(Answering(std::move(query)));
}

void Registry::Edit(Query query) {
    writer_->Run(Answering(std::move(query)));
}

void Registry::EditBans(Query query) {
    writer_->Run([this, query = std::move(query)](RegistryStore* store) {
        Answer answer = query(store);
        if (store) {
            try {
                FetchBans(*store, true);
            } catch (const StoreError&) {
                // Read again at the next player list; the set last read stays in force till then.
                bansMark_.reset();
            }
        }
        if (answer && ports_.post) ports_.post(std::move(answer));
    });
}

bool Registry::Up() const {
    return writer_->CurrentState() == RegistryWriter::State::Up && !away_;
}

std::string Registry::OffReason() const {
    const auto f = writer_->Snapshot();
    if (f.state == RegistryWriter::State::Off) return f.reason;
    // The database named by its host, port and name only.
    if (f.state == RegistryWriter::State::Opening && options_.postgres)
        return "the connection to " + Name() + " is being made";
    if (away_) return Name() + " is away";
    return {};
}

std::optional<reg::Watch> Registry::WatchOf(const std::string& profile) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto it = watched_.find(profile);
    if (it == watched_.end()) return std::nullopt;
    return it->second;
}

void Registry::SetWatch(const std::string& profile, std::optional<reg::Watch> watch) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (watch) {
        watched_[profile] = std::move(*watch);
    } else {
        watched_.erase(profile);
    }
}

std::string Registry::Metrics() const {
    const RegistryWriter::Figures f = writer_->Snapshot();
    std::string t;
    t += "# HELP veltrask_registry_up 1 while the player registry is open and writing, else 0.\n"
         "# TYPE veltrask_registry_up gauge\n";
    t += "veltrask_registry_up " + std::string(f.state == RegistryWriter::State::Up && !away_ ? "1" : "0") +
         "\n";
    t += "# HELP veltrask_registry_queue Records waiting for the player registry's writer.\n"
         "# TYPE veltrask_registry_queue gauge\n";
    t += "veltrask_registry_queue " + std::to_string(f.queued) + "\n";
    t += "# HELP veltrask_registry_write_seconds Time taken by each batch written to the player registry.\n"
         "# TYPE veltrask_registry_write_seconds histogram\n";
    for (std::size_t b = 0; b < RegistryWriter::kBuckets.size(); ++b) {
        char le[32];
        std::snprintf(le, sizeof le, "%g", RegistryWriter::kBuckets[b]);
        t += "veltrask_registry_write_seconds_bucket{le=\"" + std::string(le) + "\"} " +
             std::to_string(f.buckets[b]) + "\n";
    }
    t += "veltrask_registry_write_seconds_bucket{le=\"+Inf\"} " + std::to_string(f.writes) + "\n";
    char sum[64];
    std::snprintf(sum, sizeof sum, "%.6f", f.writeSeconds);
    t += "veltrask_registry_write_seconds_sum " + std::string(sum) + "\n";
    t += "veltrask_registry_write_seconds_count " + std::to_string(f.writes) + "\n";
    return t;
}

}  // namespace vk
