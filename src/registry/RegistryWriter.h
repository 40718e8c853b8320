// One thread that owns a registry store: the records the tool writes wait in a bounded queue and are
// committed in batches (when kBatch are waiting, else at most once every kInterval), so that nothing on the
// event loop ever waits on the disk; jobs (the console's reads and edits) run on the same thread between
// batches. A transient fault keeps the batch queued for the next round; a lasting one turns the registry
// off until Retry. At the stop the queue is flushed for at most kStopFlush; what is left is reported as
// dropped. Reports are made on the thread; the caller carries them to the event loop.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "registry/RegistryStore.h"

namespace vk {

class RegistryWriter {
  public:
    static constexpr std::size_t kQueueLimit = 10000;
    static constexpr std::size_t kBatch = 500;
    static constexpr std::chrono::milliseconds kInterval{1000};
    static constexpr std::chrono::milliseconds kStopFlush{2000};
    // The upper bounds of the write-time histogram's buckets, in seconds.
    static constexpr std::array<double, 8> kBuckets{0.001, 0.005, 0.01, 0.05, 0.1, 0.5, 1, 5};

    enum class State { Opening, Up, Off };
    using Opener = std::function<std::unique_ptr<RegistryStore>()>;
    using Reporter = std::function<void(const std::string&)>;
    // A job gets the store, or nullptr while the registry is off.
    using Job = std::function<void(RegistryStore*)>;

    struct Figures {
        State state = State::Opening;
        std::string reason;  // why it is off
        std::size_t queued = 0;
        std::array<std::int64_t, kBuckets.size()> buckets{};  // cumulative, as Prometheus counts them
        std::int64_t writes = 0;
        double writeSeconds = 0;
        std::int64_t committed = 0;  // records
        std::int64_t dropped = 0;
    };

    // open: makes the store on the thread (it throws StoreError when the file cannot be used); report: told
    // once of a registry turned off, of dropped records, of a stop that left records behind. openNow false:
    // the store waits, off, for the first Retry (a reader opens a file only once its writer has migrated it).
    RegistryWriter(Opener open, Reporter report, bool openNow = true);
    ~RegistryWriter();
    RegistryWriter(const RegistryWriter&) = delete;
    RegistryWriter& operator=(const RegistryWriter&) = delete;

    // Never waits on the disk. Ignored while the registry is off.
    void Enqueue(reg::Write write);
    void Enqueue(std::vector<reg::Write> writes);
    void Run(Job job);
    // Opens the store again when it is off (a SIGHUP); asked while it is still opening, it opens again if
    // that fails.
    void Retry();
    // Commits what is queued now, at once (without waiting for the batch interval).
    void FlushSoon();
    // Another user of the store met a lasting fault (the reason): the store is closed and the registry turned
    // off, as for a failed write, on the thread and behind the job it runs. Ignored unless it is up.
    void Fail(std::string reason);
    // Flushes for at most kStopFlush and ends the thread; idempotent.
    void Stop();

    Figures Snapshot() const;
    State CurrentState() const;

  private:
    void Loop();
    bool OpenStore();
    void TurnOff(const std::string& reason);
    void WriteBatch(std::unique_lock<std::mutex>& lock);
    void ReportDropped(std::unique_lock<std::mutex>& lock);

    Opener open_;
    Reporter report_;
    bool openNow_;
    std::unique_ptr<RegistryStore> store_;  // the thread's alone

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<reg::Write> queue_;
    std::deque<Job> jobs_;
    bool stopping_ = false;
    bool retry_ = false;
    bool flushSoon_ = false;
    std::optional<std::string> failed_;  // the reason of a Fail not yet acted on
    // The last batch met a transient fault: the next waits for the interval.
    bool backoff_ = false;
    std::int64_t droppedUnreported_ = 0;
    Figures figures_;
    std::thread thread_;
};

}  // namespace vk
