// The database away and back, on a hand-moved clock: the attempts to reach it again 1, 2 and 4 s after
// each failure, then every 5 s; one report when it goes and one when it is back, with the records that
// waited and those dropped.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pgclient/Outage.h"

namespace vk::pg {
namespace {

struct Clock {
    std::int64_t now = 0;
    ClockMs Port() {
        return [this] { return now; };
    }
};

// Runs the schedule from a loss at time 0 for `attempts` attempts, each failing `attemptMs` after it
// started; the times the attempts started.
std::vector<std::int64_t> AttemptTimes(int attempts, std::int64_t attemptMs) {
    Clock clock;
    ReconnectSchedule schedule(clock.Port());
    schedule.Lost();
    std::vector<std::int64_t> times;
    for (int step = 0; step < 100000 && static_cast<int>(times.size()) < attempts; ++step) {
        if (schedule.Due()) {
            times.push_back(clock.now);
            clock.now += attemptMs;
            schedule.AttemptFailed();
        } else {
            clock.now += 100;
        }
    }
    return times;
}

TEST(PgReconnect, OneTwoFourThenEveryFiveSecondsAfterEachFailure) {
    struct Case {
        std::int64_t attemptMs;
        std::vector<std::int64_t> times;
    };
    const std::vector<Case> cases = {
        {0, {1000, 3000, 7000, 12000, 17000, 22000}},
        // The delay counts from the attempt's failure: a slow refusal moves the next attempt with it.
        {300, {1000, 3300, 7600, 12900, 18200, 23500}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attemptMs);
        EXPECT_EQ(AttemptTimes(static_cast<int>(c.times.size()), c.attemptMs), c.times);
    }
}

TEST(PgReconnect, ALossWhileAwayChangesNothingAndConnectingStartsAfresh) {
    Clock clock;
    ReconnectSchedule schedule(clock.Port());
    EXPECT_FALSE(schedule.Running());
    EXPECT_FALSE(schedule.WaitMs());
    schedule.Lost();
    clock.now = 600;
    schedule.Lost();  // the writer notices the loss a second time: the first attempt stays at 1 s
    EXPECT_EQ(schedule.WaitMs(), 400);
    EXPECT_FALSE(schedule.Due());
    clock.now = 1000;
    EXPECT_TRUE(schedule.Due());
    for (int i = 0; i < 5; ++i)
        schedule.AttemptFailed();
    EXPECT_EQ(schedule.WaitMs(), 5000);
    schedule.Connected();
    EXPECT_FALSE(schedule.Running());
    EXPECT_FALSE(schedule.Due());
    clock.now = 50000;
    schedule.Lost();
    EXPECT_EQ(schedule.WaitMs(), 1000);
    schedule.AttemptFailed();
    EXPECT_EQ(schedule.WaitMs(), 2000);
}

TEST(PgOutageReports, OneReportWhenItGoesAndOneWhenItIsBack) {
    Clock clock;
    OutageReports reports("db.example.org:5432/registry", clock.Port());
    EXPECT_FALSE(reports.Back(3)) << "nothing to report while it was never away";
    reports.Dropped(7);  // dropped while up are the queue's own report, not the outage's
    clock.now = 1000;
    const auto away = reports.Away("connection refused");
    ASSERT_TRUE(away);
    EXPECT_EQ(*away,
              "registry database db.example.org:5432/registry away: connection refused; writes wait in the "
              "queue, the bans last read stay enforced");
    clock.now = 5000;
    EXPECT_FALSE(reports.Away("connection refused"));
    EXPECT_FALSE(reports.Away("password authentication failed"));
    EXPECT_TRUE(reports.IsAway());
    clock.now = 21500;
    EXPECT_EQ(reports.Back(120),
              "registry database db.example.org:5432/registry back after 20 s: 120 records waited");
    EXPECT_FALSE(reports.IsAway());
    EXPECT_FALSE(reports.Back(120));

    // A second outage counts its own drops.
    ASSERT_TRUE(reports.Away("server closed the connection unexpectedly"));
    reports.Dropped(1);
    reports.Dropped(14);
    clock.now = 24000;
    EXPECT_EQ(
        reports.Back(1),
        "registry database db.example.org:5432/registry back after 2 s: 1 record waited, 15 records dropped");
    ASSERT_TRUE(reports.Away("timeout"));
    clock.now = 30000;
    EXPECT_EQ(reports.Back(0),
              "registry database db.example.org:5432/registry back after 6 s: 0 records waited");
}

}  // namespace
}  // namespace vk::pg
