// The remote listener's watch sleeps (its 1 s timer stops) while remote administration is off and the
// listener closed, and every settings change wakes it: setting activate opens the listener within a
// millisecond; clearing it closes the listener at the watch's next tick, within a second, and the watch
// sleeps again.
#include <gtest/gtest.h>

#include "support/Fakes.h"

namespace vk {
namespace {

using test::Rig;

TEST(RemoteWatchSleep, SleepsWhileActivateIsClearAndWakesWithEverySettingsChange) {
    Rig rig;
    rig.StartUp();
    rig.clock.Advance(1000);
    // Asleep: its timer stopped, while it stays enabled (a settings change below wakes it).
    EXPECT_FALSE(rig.clock.IsRunning(Task::WatchRemoteListener));
    const auto ticks = rig.clock.TickCount(Task::WatchRemoteListener);
    rig.clock.Advance(60000);
    EXPECT_EQ(rig.clock.TickCount(Task::WatchRemoteListener), ticks);

    // A change of any member wakes it for one tick, which finds nothing to do.
    test::EditSettings(rig.controller, [](Settings& s) { s.annonce = "No tanks"; });
    rig.clock.Advance(1);
    EXPECT_EQ(rig.clock.TickCount(Task::WatchRemoteListener), ticks + 1);
    EXPECT_FALSE(rig.clock.IsRunning(Task::WatchRemoteListener));
    EXPECT_TRUE(rig.remoteServer.opens.empty());

    test::EditSettings(rig.controller, [](Settings& s) {
        s.activate = true;
        s.port_distant = "4712";
    });
    rig.clock.Advance(1);
    EXPECT_EQ(rig.remoteServer.opens, std::vector<std::uint16_t>{4712});
    EXPECT_TRUE(rig.remoteServer.IsOpen());
    // While the listener is open the watch ticks every second (it closes latecomers).
    rig.clock.Advance(5000);
    EXPECT_EQ(rig.clock.TickCount(Task::WatchRemoteListener), ticks + 7);
    EXPECT_TRUE(rig.clock.IsRunning(Task::WatchRemoteListener));

    test::EditSettings(rig.controller, [](Settings& s) { s.activate = false; });
    rig.clock.Advance(1000);
    EXPECT_FALSE(rig.remoteServer.IsOpen());
    EXPECT_EQ(rig.remoteServer.closes, 1);
    EXPECT_FALSE(rig.clock.IsRunning(Task::WatchRemoteListener));
    EXPECT_TRUE(rig.view.errors.empty());
}

}  // namespace
}  // namespace vk
