/*
 * Runs a task table on a virtual clock, so periods of up to an hour pass instantly and each tick
 * falls on an exact millisecond. Tasks are declared with a name, an interval and a start state,
 * given a body, then switched on by Start or one at a time by Enable. Advancing the clock runs the
 * bodies that fall due, and the tests compare how often and when they ran. Dormancy and ticks
 * inside a nested clock run are covered as well.
 */
#include <gtest/gtest.h>

#include <map>

#include "core/TaskTable.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

// A table of the mechanism alone, with tasks of its own.
struct Table {
    // The clock comes before the table because the table is built on it and must be destroyed
    // first.
    test::VirtualClock clock;
    TaskTable table{clock};
    // One entry per tick, in the order they ran: the virtual time and the task.
    std::vector<std::pair<std::int64_t, TaskId>> ticks;
    std::map<std::string, TaskId> ids;
    Table() {
        // The last value is the start state that Start applies; until Start or Enable is called,
        // nothing ticks.
        const std::vector<TaskSpec> specs{{"Second", 1000, false}, {"Fast", 1, true},
                                          {"Minute", 60000, true}, {"Hour", 3600000, true},
                                          {"Once", 10000, false},  {"Other", 2000, false}};
        for (const TaskSpec& s : specs) {
            const TaskId id = table.Declare(s);
            ids[s.name] = id;
            // The body captures this, so a Table must stay where it was built and not be copied.
            table.SetBody(id, [this, id] { ticks.emplace_back(clock.Now(), id); });
        }
    }
    // An unknown name throws from at() instead of quietly adding an id.
    TaskId operator[](const std::string& name) const { return ids.at(name); }
    int Count(TaskId t) const {
        int n = 0;
        for (const auto& [when, task] : ticks)
            n += task == t ? 1 : 0;
        return n;
    }
};

TEST(TaskTable, DeclaredIntervalsAndStartStates) {
    Table t;
    EXPECT_EQ(t.table.Count(), 6u);
    EXPECT_EQ(t.table.SpecOf(t["Minute"]).intervalMs, 60000);
    EXPECT_EQ(t.table.SpecOf(t["Second"]).name, "Second");
    t.table.Start();
    EXPECT_FALSE(t.table.IsEnabled(t["Second"]));
    EXPECT_TRUE(t.table.IsEnabled(t["Minute"]));
    // Otherwise the 1 ms task would tick 3.6 million times in the hour below.
    t.table.Disable(t["Fast"]);
    t.clock.Advance(3600000);
    EXPECT_EQ(t.Count(t["Minute"]), 60);
    EXPECT_EQ(t.Count(t["Hour"]), 1);
    EXPECT_EQ(t.Count(t["Second"]), 0);
}

// Start is not called, so only "Second" ticks. Enabled at 300, it ticks at 1300 and 2300; stopped
// at 2300 and enabled again at 2700, it ticks at 3700.
TEST(TaskTable, EnablingAStoppedTaskStartsAFreshPeriodAndAnEnabledOneRunsOn) {
    Table t;
    t.clock.Advance(300);
    t.table.Enable(t["Second"]);
    t.clock.Advance(999);
    EXPECT_EQ(t.Count(t["Second"]), 0);
    t.clock.Advance(1);
    ASSERT_EQ(t.Count(t["Second"]), 1);
    EXPECT_EQ(t.ticks.back().first, 1300);
    t.clock.Advance(500);
    t.table.Enable(t["Second"]);  // already on: its period runs on
    t.clock.Advance(500);
    EXPECT_EQ(t.Count(t["Second"]), 2);
    EXPECT_EQ(t.ticks.back().first, 2300);
    t.table.Disable(t["Second"]);
    t.clock.Advance(400);
    t.table.Enable(t["Second"]);  // stopped: a fresh period from now
    t.clock.Advance(999);
    EXPECT_EQ(t.Count(t["Second"]), 2);
    t.clock.Advance(1);
    EXPECT_EQ(t.Count(t["Second"]), 3);
}

TEST(TaskTable, DisablingInsideItsOwnTickEndsThatTickNormallyAndStopsTheNext) {
    test::VirtualClock clock;
    TaskTable table(clock);
    int runs = 0;
    bool ranToEnd = false;
    const TaskId once = table.Declare({"Once", 10000, false});
    table.SetBody(once, [&] {
        ++runs;
        table.Disable(once);
        ranToEnd = true;
    });
    table.Enable(once);
    // Five periods long, so a task that kept running would have run five times.
    clock.Advance(50000);
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(ranToEnd);
}

TEST(TaskTable, DormantTaskStaysEnabledCostsNoTicksAndWakesWithAFreshPeriod) {
    Table t;
    t.table.Enable(t["Fast"]);
    t.clock.Advance(3);
    EXPECT_EQ(t.Count(t["Fast"]), 3);
    t.table.SetDormant(t["Fast"], true);
    t.clock.Advance(1000);
    EXPECT_EQ(t.Count(t["Fast"]), 3);
    EXPECT_TRUE(t.table.IsEnabled(t["Fast"]));
    // Enabled and running differ here: the table remembers that the task is on while the clock has
    // no timer going for it.
    EXPECT_FALSE(t.clock.IsRunning(t["Fast"]));
    t.table.SetDormant(t["Fast"], false);
    t.clock.Advance(1);
    EXPECT_EQ(t.Count(t["Fast"]), 4);
    // A disabled task that wakes stays stopped.
    t.table.Disable(t["Fast"]);
    t.table.SetDormant(t["Fast"], true);
    t.table.SetDormant(t["Fast"], false);
    t.clock.Advance(10);
    EXPECT_EQ(t.Count(t["Fast"]), 4);
}

TEST(TaskTable, ATickDueDuringANestedLoopIsDeliveredThereAndNotQueued) {
    test::VirtualClock clock;
    TaskTable table(clock);
    int outer = 0, inner = 0;
    const TaskId second = table.Declare({"Second", 1000, false});
    const TaskId other = table.Declare({"Other", 2000, false});
    table.SetBody(second, [&] {
        ++outer;
        // Only the first run advances the clock; without that condition each nested tick would
        // nest again without end.
        if (outer == 1) clock.Advance(5000);  // a modal box left open for five seconds
    });
    table.SetBody(other, [&] { ++inner; });
    table.Enable(second);
    table.Enable(other);
    clock.Advance(1000);
    // Inside the box: the first task itself ticked again (at 2000..6000) and the other at 2000, 4000, 6000.
    EXPECT_EQ(outer, 6);
    EXPECT_EQ(inner, 3);
    // The outer advance aimed at 1000 only, but the clock keeps the time reached inside the nested
    // run.
    EXPECT_EQ(clock.Now(), 6000);
}

}  // namespace
}  // namespace vk
