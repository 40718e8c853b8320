// The player registry as the tool runs it: the observer that keeps the sessions (PlayerRegistry), the writer
// thread that commits its records, a reader thread for the console's reads, the set of watched players held
// in memory, the daily retention, and the registry's metrics. A file it cannot use is reported once (naming
// the file and the reason) and leaves the registry off for the run, the file as it was and the enforcement
// as it is; Retry (a SIGHUP) tries again. Reports reach the event loop through the poster.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/Events.h"
#include "core/QuietAnswer.h"
#include "pgclient/PgConfig.h"
#include "registry/PlayerRegistry.h"
#include "registry/RegistryStore.h"
#include "registry/RegistryWriter.h"

namespace vk {

namespace pg {
class Listener;
}

class Registry : public EventObserver {
  public:
    static constexpr std::int64_t kDayMs = 24LL * 3600 * 1000;
    static constexpr int kPruneBatch = 1000;

    using Opener = RegistryWriter::Opener;
    struct Ports {
        // The wall clock: milliseconds since 1970, UTC.
        std::function<std::int64_t()> unixMs;
        // Runs a function on the event loop's thread, soon.
        std::function<void(std::function<void()>)> post;
        // A general error report (called on the event loop's thread).
        std::function<void(const std::string&)> report;
        // Raises an event on the stream (on the event loop's thread).
        std::function<void(Event)> raise;
    };
    struct Options {
        std::filesystem::path file;
        int keepDays = 365;
        // The writer's store and the reader's; by default the SQLite file, each its own connection. A test
        // gives one in memory (and no reader: the reads then run on the writer's thread).
        Opener openStore;
        Opener openReader;
        // The registry on a PostgreSQL database instead of the file (each thread its own connection).
        std::optional<pg::ConnectionSpec> postgres;
        // The registry is refused from the start (a url it may not use), for that reason.
        std::string refused;
        // The name the sessions and offences are recorded with as their server (empty: its address).
        std::string label;
    };

    Registry(Ports ports, Options options);
    ~Registry() override;
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    void OnEvent(const Event& event) override;
    // The tool stops: the open sessions end, the queue is flushed for at most 2 s, and what is left is
    // reported as dropped. Idempotent.
    void Stop();
    // A SIGHUP: a registry that is off opens its file again.
    void Retry();

    // What a read or an edit gives back to the event loop: run there afterwards (empty: nothing).
    using Answer = std::function<void()>;
    using Query = std::function<Answer(RegistryStore*)>;
    // A read for the console, off the event loop: query runs on the reader's thread with its store (nullptr
    // while the registry is off); the answer it returns then runs on the event loop, through the poster. A
    // lasting fault the query meets turns the registry off (reported once, retried by a SIGHUP) even when the
    // query catches it to answer with it; a transient one (busy) leaves it on.
    void Read(Query query);
    // An edit (a note, the flags, an erasure), on the writer's thread behind the records queued before it;
    // its answer as a read's.
    void Edit(Query query);
    // An edit of the bans: as Edit, and the active bans read again on the same turn, handed to the event
    // loop before the edit's answer, so that the set in force holds the change when the answer runs.
    void EditBans(Query query);

    bool Up() const;
    // Why it is off, why its database is away, or that the first connection to it is being made ("" while
    // none of these, or while its file is being opened).
    std::string OffReason() const;
    RegistryWriter::Figures Figures() const { return writer_->Snapshot(); }
    // The registry's metric families in the text format.
    std::string Metrics() const;
    // The watch on a profile, from the set held in memory.
    std::optional<reg::Watch> WatchOf(const std::string& profile) const;
    // The console changed a watch: the set held in memory follows.
    void SetWatch(const std::string& profile, std::optional<reg::Watch> watch);
    const std::filesystem::path& File() const { return options_.file; }
    // How reports name the registry: its file, or its database (host, port and name).
    std::string Name() const;
    PlayerRegistry& Sessions() { return sessions_; }
    // The active bans as read from the store, handed to the event loop: once the store is open, when another
    // process changed them (asked by CheckBans, through a cheap mark on the writer's connection), and when
    // ReadBans asks. On PostgreSQL they are also read at once when another instance notifies a change, and
    // whenever the listening connection is made again (a notification may have been missed meanwhile). A
    // store that cannot be read hands nothing, so the set last read stays in force.
    using BansReceiver = std::function<void(std::vector<reg::BanRow>)>;
    void OnBans(BansReceiver receiver);
    // Reads the active bans again at once (after a change this process made).
    void ReadBans();
    // Asks the mark whether another process changed the bans, on the writer's thread behind the records
    // queued; answered then runs on the event loop, after the bans read (when they were), or at once when
    // the store could not say. Asked at each poll.
    void CheckBans(std::shared_ptr<QuietAnswer> quiet, std::function<void()> answered);

    // Commits what is queued without waiting for the batch interval (the command line, the tests).
    void FlushSoon() { writer_->FlushSoon(); }

  private:
    Opener Watching(Opener open);
    RegistryWriter::Job Answering(Query query);
    // A read or an edit met a lasting fault: the registry turns off for that reason.
    void Failed(const std::string& reason);
    void Told(const std::string& text, bool named = true);
    Opener PostgresOpener(bool writer);
    void Drain();
    void Prune(std::int64_t beforeMs);
    // On the writer's thread: the active bans read when forced or when the mark moved.
    // Whether they were read (and handed over).
    bool FetchBans(RegistryStore& store, bool force);
    void DeliverBans();

    Ports ports_;
    Options options_;
    mutable std::mutex mutex_;
    std::map<std::string, reg::Watch> watched_;
    std::atomic<bool> away_{false};  // the database of the registry is away
    std::atomic<const RegistryWriter*> writerReady_{nullptr};
    std::vector<std::string> told_;                     // reports of the threads, for the event loop
    std::optional<std::vector<reg::BanRow>> bansRead_;  // read on the writer's thread, not yet handed over
    BansReceiver bansReceiver_;
    std::optional<std::int64_t> bansMark_;  // the writer's thread's alone
    bool stopped_ = false;
    std::optional<std::int64_t> lastPruneMs_;
    std::unique_ptr<RegistryWriter> writer_;
    std::unique_ptr<RegistryWriter> reader_;
    // On PostgreSQL: the connection that hears of the bans other instances store or lift.
    std::unique_ptr<pg::Listener> listener_;
    PlayerRegistry sessions_;
};

// A new owner id: unique among the processes sharing a registry (the process, the time, random bits).
std::string NewOwnerId();

}  // namespace vk
