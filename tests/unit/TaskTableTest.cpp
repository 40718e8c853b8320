#include <gtest/gtest.h>

#include "core/TaskTable.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

struct Table {
    test::VirtualClock clock;
    TaskTable table{clock};
    std::vector<std::pair<std::int64_t, Task>> ticks;
    Table() {
        for (const TaskSpec& s : TaskSpecs()) {
            const Task t = s.task;
            table.SetBody(t, [this, t] { ticks.emplace_back(clock.Now(), t); });
        }
    }
    int Count(Task t) const {
        int n = 0;
        for (const auto& [when, task] : ticks)
            n += task == t ? 1 : 0;
        return n;
    }
};

TEST(TaskTable, IntervalsAndStartStates) {
    struct Row {
        Task task;
        int interval;
        bool on;
    };
    const std::vector<Row> rows{
        {Task::SeedWatch, 1000, false},       {Task::ReplyWatch, 1000, false},
        {Task::Poller, 2000, false},          {Task::VehicleScan, 5, false},
        {Task::Announcer, 120000, true},      {Task::StatsNotifyDelay, 60000, false},
        {Task::ConnectDelay, 10000, false},   {Task::QueueConsumer, 1, true},
        {Task::AdvertRefresh, 3600000, true}, {Task::WatchRemoteListener, 1000, true},
    };
    Table t;
    t.table.Start();
    for (const Row& r : rows) {
        EXPECT_EQ(SpecOf(r.task).intervalMs, r.interval) << SpecOf(r.task).name;
        EXPECT_EQ(t.table.IsEnabled(r.task), r.on) << SpecOf(r.task).name;
    }
    t.clock.Advance(3600000);
    EXPECT_EQ(t.Count(Task::Announcer), 30);
    EXPECT_EQ(t.Count(Task::AdvertRefresh), 1);
    EXPECT_EQ(t.Count(Task::WatchRemoteListener), 3600);
    EXPECT_EQ(t.Count(Task::SeedWatch), 0);
}

TEST(TaskTable, EnablingAStoppedTaskStartsAFreshPeriodAndAnEnabledOneRunsOn) {
    Table t;
    t.clock.Advance(300);
    t.table.Enable(Task::SeedWatch);
    t.clock.Advance(999);
    EXPECT_EQ(t.Count(Task::SeedWatch), 0);
    t.clock.Advance(1);
    ASSERT_EQ(t.Count(Task::SeedWatch), 1);
    EXPECT_EQ(t.ticks.back().first, 1300);
    t.clock.Advance(500);
    t.table.Enable(Task::SeedWatch);  // already on: its period runs on
    t.clock.Advance(500);
    EXPECT_EQ(t.Count(Task::SeedWatch), 2);
    EXPECT_EQ(t.ticks.back().first, 2300);
    t.table.Disable(Task::SeedWatch);
    t.clock.Advance(400);
    t.table.Enable(Task::SeedWatch);  // stopped: a fresh period from now
    t.clock.Advance(999);
    EXPECT_EQ(t.Count(Task::SeedWatch), 2);
    t.clock.Advance(1);
    EXPECT_EQ(t.Count(Task::SeedWatch), 3);
}

TEST(TaskTable, DisablingInsideItsOwnTickEndsThatTickNormallyAndStopsTheNext) {
    test::VirtualClock clock;
    TaskTable table(clock);
    int runs = 0;
    bool ranToEnd = false;
    table.SetBody(Task::ConnectDelay, [&] {
        ++runs;
        table.Disable(Task::ConnectDelay);
        ranToEnd = true;
    });
    table.Enable(Task::ConnectDelay);
    clock.Advance(50000);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranToEnd);
}

TEST(TaskTable, DormantTaskStaysEnabledCostsNoTicksAndWakesWithAFreshPeriod) {
    Table t;
    t.table.Enable(Task::QueueConsumer);
    t.clock.Advance(3);
    EXPECT_EQ(t.Count(Task::QueueConsumer), 3);
    t.table.SetDormant(Task::QueueConsumer, true);
    t.clock.Advance(1000);
    EXPECT_EQ(t.Count(Task::QueueConsumer), 3);
    EXPECT_TRUE(t.table.IsEnabled(Task::QueueConsumer));
    EXPECT_FALSE(t.clock.IsRunning(Task::QueueConsumer));
    t.table.SetDormant(Task::QueueConsumer, false);
    t.clock.Advance(1);
    EXPECT_EQ(t.Count(Task::QueueConsumer), 4);
    // A disabled task that wakes stays stopped.
    t.table.Disable(Task::QueueConsumer);
    t.table.SetDormant(Task::QueueConsumer, true);
    t.table.SetDormant(Task::QueueConsumer, false);
    t.clock.Advance(10);
    EXPECT_EQ(t.Count(Task::QueueConsumer), 4);
}

TEST(TaskTable, ATickDueDuringANestedLoopIsDeliveredThereAndNotQueued) {
    test::VirtualClock clock;
    TaskTable table(clock);
    int outer = 0, inner = 0;
    table.SetBody(Task::ReplyWatch, [&] {
        ++outer;
        if (outer == 1) clock.Advance(5000);  // a modal box left open for five seconds
    });
    table.SetBody(Task::Poller, [&] { ++inner; });
    table.Enable(Task::ReplyWatch);
    table.Enable(Task::Poller);
    clock.Advance(1000);
    // Inside the box: ReplyWatch itself ticked again (at 2000..6000) and Poller twice (2000, 4000, 6000).
    EXPECT_EQ(outer, 6);
    EXPECT_EQ(inner, 3);
    EXPECT_EQ(clock.Now(), 6000);
}

}  // namespace
}  // namespace vk
