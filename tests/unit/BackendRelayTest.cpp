// The relay between the console's thread and the controller's: word of what is new crosses only while the
// console watches, with the state's changes worked out on the controller's side; a new count of changes
// drops what was worked out before; a call that waits on the controller's thread fails once the relay is
// closed, so the console's thread is never stuck at shutdown.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "console/BackendRelay.h"
#include "core/Errors.h"
#include "support/FakeConsoleBackend.h"

namespace vk {
namespace {

// The posts to one side, run when the test says.
struct Queue {
    std::mutex mutex;
    std::condition_variable posted;
    std::deque<std::function<void()>> work;
    BackendRelay::Post Post() {
        return [this](std::function<void()> f) {
            {
                std::lock_guard lock(mutex);
                work.push_back(std::move(f));
            }
            posted.notify_all();
        };
    }
    std::size_t Size() {
        std::lock_guard lock(mutex);
        return work.size();
    }
    void RunAll() {
        for (;;) {
            std::function<void()> next;
            {
                std::lock_guard lock(mutex);
                if (work.empty()) return;
                next = std::move(work.front());
                work.pop_front();
            }
            next();
        }
    }
};

// Counts what the console's side is told.
class Told : public ConsoleBackendObserver {
  public:
    void OnJournalEntry(const JournalEntry&) override { ++journal; }
    void OnStateChanged() override { ++state; }
    int journal = 0;
    int state = 0;
};

// The controller's side runs at once, on the caller's thread.
BackendRelay::Post AtOnce() {
    return [](std::function<void()> f) { f(); };
}

TEST(BackendRelay, WordCrossesOnlyWhileTheConsoleWatchesWithTheChangesWorkedOutWhereTheStateIs) {
    test::FakeConsoleBackend backend;
    Queue console;
    BackendRelay relay(backend, AtOnce(), console.Post());
    Told told;
    relay.SetObserver(&told);

    backend.SetConnected(true);
    backend.Record({{"event", "warn"}});
    EXPECT_EQ(console.Size(), 0u) << "nothing is posted while nobody watches";

    relay.WatchState(true);
    relay.StateChanges();  // the count starts here
    backend.SetPlayers({{{"id", "7"}, {"name", "Sabre"}}});
    backend.Record({{"event", "kick"}});
    backend.Moved();  // a move of nothing shown: no word
    EXPECT_EQ(console.Size(), 2u);
    console.RunAll();
    EXPECT_EQ(told.state, 1);
    EXPECT_EQ(told.journal, 1);
    const auto delta = relay.NextChanges();
    ASSERT_TRUE(delta.changes.contains("players")) << delta.changes.dump();
    EXPECT_EQ(delta.changes["players"]["changed"][0]["name"], "Sabre");
    EXPECT_EQ(delta.seq, backend.StateSeq() - 1) << "the seq of the state the changes bring";
    EXPECT_TRUE(relay.NextChanges().changes.empty());

    // A new count drops the changes worked out before it.
    backend.SetConnected(false);
    relay.StateChanges();
    EXPECT_TRUE(relay.NextChanges().changes.empty());

    relay.WatchState(false);
    console.RunAll();
    backend.SetConnected(true);
    EXPECT_EQ(console.Size(), 0u);
}

TEST(BackendRelay, ACallWaitingOnTheControllersThreadFailsOnceTheRelayIsClosed) {
    test::FakeConsoleBackend backend;
    Queue tool;
    Queue console;
    BackendRelay relay(backend, tool.Post(), console.Post());
    // Answered when the controller's thread runs it.
    std::thread caller([&] { EXPECT_EQ(relay.StateSeq(), backend.StateSeq()); });
    {
        std::unique_lock lock(tool.mutex);
        tool.posted.wait(lock, [&] { return !tool.work.empty(); });
    }
    tool.RunAll();
    caller.join();

    // Not answered: closing frees it.
    bool failed = false;
    std::thread stuck([&] {
        try {
            relay.State();
        } catch (const Failure&) {
            failed = true;
        }
    });
    {
        std::unique_lock lock(tool.mutex);
        tool.posted.wait(lock, [&] { return !tool.work.empty(); });
    }
    relay.Close();
    stuck.join();
    EXPECT_TRUE(failed);
    const auto calls = backend.calls.size();
    tool.RunAll();  // what was posted before the close does nothing now
    relay.Connect("ada");
    tool.RunAll();
    EXPECT_EQ(backend.calls.size(), calls);
}

}  // namespace
}  // namespace vk
