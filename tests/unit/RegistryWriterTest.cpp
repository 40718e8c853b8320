// Tests of the registry's writer thread: batches of at most 500 in order, the bounded queue that drops the
// oldest with one report, a transient fault that keeps the batch, a lasting one (or a file that does not
// open) that turns the registry off until a retry, and the stop that flushes for at most two seconds and
// reports what it left. The store is a fake that can hold or slow every write.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "registry/RegistryWriter.h"

namespace vk {
namespace {

using namespace std::chrono_literals;

// What the fake stores saw, shared with the test.
struct Seen {
    // Held for each access made from the writer's thread, in Apply and Report. The tests read some
    // fields without it, once the wait they depend on has returned or the writer has stopped.
    std::mutex mutex;
    std::condition_variable changed;
    // One entry per write that went through, in order. A write that threw adds nothing here or to
    // profiles, but it does count in attempts.
    std::vector<std::size_t> batches;
    std::vector<std::string> profiles;
    std::deque<StoreError> faults;  // thrown by the next writes, one each
    bool held = false;              // writes wait while set
    std::chrono::milliseconds delay{0};
    int attempts = 0;
    std::vector<std::string> reports;

    // Waits until pred holds (at most 10 s); true if it does.
    template <typename P>
    bool WaitFor(P pred) {
        // The predicate runs with the mutex held, so it may read the fields directly and must not
        // lock the mutex itself.
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, pred);
    }
    void Report(const std::string& text) {
        std::lock_guard<std::mutex> lock(mutex);
        reports.push_back(text);
        changed.notify_all();
    }
};

class FakeStore : public RegistryStore {
  public:
    explicit FakeStore(Seen& seen) : seen_(seen) {}
    void Apply(const std::vector<reg::Write>& writes) override {
        // A write goes through fixed steps: count the attempt, wait while held, sleep for the
        // delay, throw a queued fault, and only then record the batch.
        std::unique_lock<std::mutex> lock(seen_.mutex);
        ++seen_.attempts;
        // Signalled before the wait below, so a test can tell that the writer is inside a write
        // and has its batch in hand.
        seen_.changed.notify_all();
        // The wait releases the mutex, which lets the test fill the queue and later clear held.
        seen_.changed.wait(lock, [this] { return !seen_.held; });
        if (seen_.delay.count() > 0) {
            // The sleep runs unlocked, so a slow write does not block Report or a waiting test.
            lock.unlock();
            std::this_thread::sleep_for(seen_.delay);
            lock.lock();
        }
        if (!seen_.faults.empty()) {
            // Copied, because pop_front destroys the element that front refers to. Popping it lets
            // the next attempt succeed.
            const StoreError fault = seen_.faults.front();
            seen_.faults.pop_front();
            throw fault;
        }
        seen_.batches.push_back(writes.size());
        // Expects session openings alone, as Joined makes them; std::get throws on another kind of
        // write.
        for (const reg::Write& w : writes)
            seen_.profiles.push_back(std::get<reg::SessionOpened>(w).profile);
        seen_.changed.notify_all();
    }
    // The rest of the interface gives empty answers: these tests reach the store through Apply, or
    // just check whether a job was handed one.
    std::vector<reg::PlayerSummary> Search(std::string_view, int) override { return {}; }
    std::optional<reg::PlayerRecord> Record(std::string_view, std::optional<std::int64_t>) override {
        return {};
    }
    std::vector<reg::HistoryBucket> History(std::int64_t, std::int64_t, std::int64_t) override { return {}; }
    std::vector<reg::WatchedPlayer> Watched() override { return {}; }
    reg::Totals Totals() override { return {}; }
    std::optional<reg::Note> AddNote(std::string_view, std::string_view, std::string_view,
                                     std::int64_t) override {
        return {};
    }
    bool DeleteNote(std::string_view, std::int64_t) override { return false; }
    std::optional<reg::Flags> SetFlags(std::string_view, const reg::FlagsChange&) override { return {}; }
    bool ErasePlayer(std::string_view) override { return false; }
    std::int64_t PruneBefore(std::int64_t, int) override { return 0; }
    std::optional<reg::BanRow> AddBan(const reg::BanRow&) override { return {}; }
    reg::BanLifted LiftBan(std::int64_t, std::string_view, std::int64_t) override { return {}; }
    std::vector<reg::BanRow> ActiveBans(std::int64_t) override { return {}; }
    std::vector<reg::BanRow> BansOf(std::string_view) override { return {}; }
    std::vector<reg::BanEntry> FindBans(const reg::BanQuery&) override { return {}; }
    std::int64_t BansMark() override { return 0; }

  private:
    // Not owned: the Seen must outlive the store, so each test declares it before the writer.
    Seen& seen_;
};

// The number becomes the profile, so the order and the gaps of what was committed can be read from
// seen.profiles.
reg::Write Joined(int i) {
    return reg::SessionOpened{std::to_string(i), "p", "s", "", "", "", "", "me", i, {}};
}

// Each opening makes a new store over the same Seen, so what is committed after a retry adds to
// the same lists.
std::unique_ptr<RegistryWriter> WriterOver(Seen& seen) {
    return std::make_unique<RegistryWriter>([&seen] { return std::make_unique<FakeStore>(seen); },
                                            [&seen](const std::string& text) { seen.Report(text); });
}

TEST(RegistryWriter, CommitsInOrderInBatchesOfAtMost500) {
    Seen seen;
    auto writer = WriterOver(seen);
    for (int i = 0; i < 1200; ++i)
        writer->Enqueue(Joined(i));
    ASSERT_TRUE(seen.WaitFor([&] { return seen.profiles.size() == 1200; }));
    // Only the upper bound is checked, since how the 1200 records split depends on the threads'
    // timing; at 500 a batch it takes at least three.
    for (const std::size_t n : seen.batches)
        EXPECT_LE(n, RegistryWriter::kBatch);
    for (int i = 0; i < 1200; ++i)
        ASSERT_EQ(seen.profiles[static_cast<std::size_t>(i)], std::to_string(i));
    // Apply signals before it returns, so the writer may not have counted the last batch yet.
    // Stopping first settles the counters.
    writer->Stop();
    EXPECT_EQ(writer->Snapshot().committed, 1200);
    EXPECT_EQ(writer->Snapshot().writes, static_cast<std::int64_t>(seen.batches.size()));
    EXPECT_TRUE(seen.reports.empty());
}

TEST(RegistryWriter, AFullQueueDropsTheOldestWithOneReport) {
    Seen seen;
    seen.held = true;
    auto writer = WriterOver(seen);
    writer->Enqueue(Joined(0));
    writer->FlushSoon();
    // Record 0 must have left the queue before it is filled, or it would be among the oldest
    // dropped and the counts below would shift.
    ASSERT_TRUE(seen.WaitFor([&] { return seen.attempts == 1; }));
    // The writer is stuck on record 0: the queue fills and the oldest go.
    for (int i = 1; i <= 10250; ++i)
        writer->Enqueue(Joined(i));
    // 10250 records come in behind record 0 and the queue holds 10000, so 1 to 250 are dropped and
    // 251 is the oldest left.
    const auto stuck = writer->Snapshot();
    EXPECT_EQ(stuck.queued, RegistryWriter::kQueueLimit);
    EXPECT_EQ(stuck.dropped, 250);
    {
        std::lock_guard<std::mutex> lock(seen.mutex);
        seen.held = false;
        seen.changed.notify_all();
    }
    // Record 0, already in the writer's hands, plus the 10000 still queued.
    ASSERT_TRUE(seen.WaitFor([&] { return seen.profiles.size() == 10001; }));
    EXPECT_EQ(seen.profiles[1], "251");
    EXPECT_EQ(seen.profiles.back(), "10250");
    // The report is awaited on its own, before the stop, so it is shown to come from the running
    // writer.
    ASSERT_TRUE(seen.WaitFor([&] { return !seen.reports.empty(); }));
    writer->Stop();
    EXPECT_EQ(seen.reports,
              (std::vector<std::string>{"the write queue was full: 250 oldest records dropped"}));
}

TEST(RegistryWriter, ATransientFaultKeepsTheBatchForTheNextRound) {
    Seen seen;
    // The second argument marks the fault as transient; the next test passes false for a lasting
    // one.
    seen.faults.push_back(StoreError("database is locked", true));
    auto writer = WriterOver(seen);
    for (int i = 0; i < 3; ++i)
        writer->Enqueue(Joined(i));
    writer->FlushSoon();
    ASSERT_TRUE(seen.WaitFor([&] { return seen.profiles.size() == 3; }));
    // The attempt that threw and the one that committed. The profiles then show that the kept
    // batch lost, repeated and reordered nothing.
    EXPECT_EQ(seen.attempts, 2);
    EXPECT_EQ(seen.profiles, (std::vector<std::string>{"0", "1", "2"}));
    EXPECT_EQ(writer->CurrentState(), RegistryWriter::State::Up);
    writer->Stop();
    EXPECT_TRUE(seen.reports.empty());
}

TEST(RegistryWriter, ALastingFaultTurnsItOffUntilARetry) {
    Seen seen;
    seen.faults.push_back(StoreError("disk I/O error", false));
    auto writer = WriterOver(seen);
    for (int i = 0; i < 3; ++i)
        writer->Enqueue(Joined(i));
    writer->FlushSoon();
    // Two reports are due, the reason first and then the count of records lost with it.
    ASSERT_TRUE(seen.WaitFor([&] { return seen.reports.size() == 2; }));
    EXPECT_EQ(seen.reports,
              (std::vector<std::string>{"off: disk I/O error", "3 records not written (dropped)"}));
    EXPECT_EQ(writer->CurrentState(), RegistryWriter::State::Off);
    EXPECT_EQ(writer->Snapshot().reason, "disk I/O error");
    // While off, nothing queues and a job gets no store.
    writer->Enqueue(Joined(3));
    EXPECT_EQ(writer->Snapshot().queued, 0u);
    bool ran = false;
    // A non-null marker that is never dereferenced: given can only become null if the job was
    // really called with a null store.
    RegistryStore* given = reinterpret_cast<RegistryStore*>(1);
    writer->Run([&](RegistryStore* store) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        given = store;
        ran = true;
        seen.changed.notify_all();
    });
    ASSERT_TRUE(seen.WaitFor([&] { return ran; }));
    EXPECT_EQ(given, nullptr);
    // A retry opens it again; a job behind the retry gets the store.
    writer->Retry();
    // Reset before the second job is handed over, so the wait below cannot be satisfied by the
    // first one.
    ran = false;
    writer->Run([&](RegistryStore* store) {
        std::lock_guard<std::mutex> lock(seen.mutex);
        given = store;
        ran = true;
        seen.changed.notify_all();
    });
    ASSERT_TRUE(seen.WaitFor([&] { return ran; }));
    EXPECT_NE(given, nullptr);
    EXPECT_EQ(writer->CurrentState(), RegistryWriter::State::Up);
    writer->Enqueue(Joined(4));
    writer->FlushSoon();
    ASSERT_TRUE(seen.WaitFor([&] { return seen.profiles.size() == 1; }));
    // The first profile stored is 4: records 0 to 2 were dropped with the fault and 3 was refused
    // while off, and the retry brings none of them back.
    EXPECT_EQ(seen.profiles[0], "4");
}

TEST(RegistryWriter, AFileThatDoesNotOpenIsReportedOnce) {
    Seen seen;
    int opens = 0;
    // Built directly, as the opening itself has to throw. Nothing is enqueued: the writer opens
    // its store unprompted.
    RegistryWriter writer(
        [&]() -> std::unique_ptr<RegistryStore> {
            ++opens;
            throw StoreError("file is not a database", false);
        },
        [&seen](const std::string& text) { seen.Report(text); });
    ASSERT_TRUE(seen.WaitFor([&] { return !seen.reports.empty(); }));
    EXPECT_EQ(writer.CurrentState(), RegistryWriter::State::Off);
    writer.Retry();
    ASSERT_TRUE(seen.WaitFor([&] { return seen.reports.size() == 2; }));
    writer.Stop();
    // One opening at the start and one for the retry, so the writer did not keep trying by itself
    // while off.
    EXPECT_EQ(opens, 2);
    EXPECT_EQ(seen.reports,
              (std::vector<std::string>{"off: file is not a database", "off: file is not a database"}));
}

TEST(RegistryWriter, TheStopFlushesForAtMostTwoSecondsAndReportsWhatItLeft) {
    Seen seen;
    seen.delay = 400ms;
    auto writer = WriterOver(seen);
    for (int i = 0; i < 5000; ++i)
        writer->Enqueue(Joined(i));
    writer->Stop();
    // Ten batches would take four seconds: the flush ended at its limit and left the rest.
    const auto f = writer->Snapshot();
    // 5000 records fit in the queue of 10000, so what is dropped here was dropped by the stop and
    // not by a full queue.
    EXPECT_GT(f.dropped, 0);
    // The split varies with timing, so the sum is checked: each record is either committed or
    // counted as dropped.
    EXPECT_EQ(f.committed + f.dropped, 5000);
    // A batch still being written when the limit passes must be counted the way the store saw it,
    // as committed.
    EXPECT_EQ(seen.profiles.size(), static_cast<std::size_t>(f.committed));
    EXPECT_EQ(seen.reports, (std::vector<std::string>{std::to_string(f.dropped) +
                                                      " records not written at the stop (dropped)"}));
}

}  // namespace
}  // namespace vk
