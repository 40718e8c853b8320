// The vehicle scan sleeps (its 5 ms timer stops) once a search has found nothing, and every input of a
// search wakes it: a received chunk, a new server-information line (the game mode), a setting changed in
// the settings window or by a remote save, and a running stats capture keeps it awake. What the tool
// sends is the same as with a scan that never sleeps.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "stats/StatsFile.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;

struct Sleeper {
    Rig rig;
    Sleeper() {
        rig.LoadTestLanguage();
        rig.Edit([&](Settings& s) {
            s.conquest = s.ti = true;
            s.annonce = "No tanks";
        });
        rig.ConnectAndLogIn();
        rig.TakeWritten();
    }
    // One poll's replies as the server sends them, right after the poll's requests, then enough time for
    // every task to see them before the next poll.
    void Poll(const std::string& mode, const std::vector<PlayerRow>& rows, const std::string& state = "1") {
        const auto polls = rig.clock.TickCount(Task::Poller);
        while (rig.clock.TickCount(Task::Poller) == polls)
            rig.clock.Advance(1);
        rig.TakeWritten();
        rig.rcon.Receive(ServerInfoRow().Mode(mode).State(state).Reply());
        rig.rcon.Receive(PlayerListReply(rows));
        // The ReplyWatch tick that takes the server information falls due with the next poll's requests.
        rig.clock.Advance(1010);
    }
    bool Sleeping() const { return !rig.clock.IsRunning(Task::VehicleScan); }
    std::vector<std::string> Warnings() {
        std::vector<std::string> out;
        for (const std::string& w : rig.TakeWritten()) {
            if (w.find("sendplayerchat") != std::string::npos) out.push_back(w);
        }
        return out;
    }
};

const std::vector<PlayerRow> kTanker{PlayerRow("3", "Tanker").Vehicle("as_tank"), PlayerRow("5", "Walker")};

TEST(ScanSleep, ASettingChangedInTheWindowWakesIt) {
    Sleeper s;
    s.Poll("gpm_cq", kTanker);
    ASSERT_TRUE(s.rig.live.Server());
    EXPECT_EQ(s.rig.live.Server()->gameMode, "gpm_cq");
    // Asleep, yet still enabled: the change below wakes it.
    EXPECT_TRUE(s.Sleeping());
    EXPECT_TRUE(s.Warnings().empty());
    test::EditSettings(s.rig.controller, [](Settings& settings) { settings.tank = true; });
    EXPECT_FALSE(s.Sleeping());
    s.rig.clock.Advance(5);
    EXPECT_EQ(s.Warnings().size(), 1u);
    s.rig.clock.Advance(5);
    EXPECT_TRUE(s.Sleeping());
}

TEST(ScanSleep, ARemoteSaveWakesIt) {
    Sleeper s;
    s.rig.Edit([&](Settings& settings) {
        settings.activate = true;
        settings.port_distant = "4712";
        settings.pwd_distant = "pw";
    });
    s.rig.clock.Advance(1000);  // the listener opens
    s.Poll("gpm_cq", kTanker);
    ASSERT_TRUE(s.Sleeping());
    s.rig.remoteServer.Accept(1);
    s.rig.remoteServer.Receive(1, "#PASS:pw");
    s.rig.remoteServer.Receive(1, "#CONFIGSAV:0#0#0#1#0#0#0#0#0#0#0#1#1#0#0#0#0#No tanks");
    s.rig.clock.Advance(5);
    EXPECT_EQ(s.Warnings().size(), 1u);
}

TEST(ScanSleep, ANewGameModeWakesItAfterTheChunkThatBroughtIt) {
    Sleeper s;
    s.rig.Edit([&](Settings& x) {
        x.tank = true;  // forbidden in conquest only
    });
    s.Poll("gpm_ti", kTanker);
    EXPECT_TRUE(s.Sleeping());
    EXPECT_TRUE(s.Warnings().empty());
    // The chunk wakes the scan at once; the mode changes only at the next ReplyWatch tick, which wakes it
    // again.
    s.Poll("gpm_cq", kTanker);
    EXPECT_EQ(s.Warnings().size(), 1u);
    EXPECT_TRUE(s.Sleeping());
}

TEST(ScanSleep, AChunkWakesItAndAStatsCaptureKeepsItAwake) {
    Sleeper s;
    s.rig.Edit([&](Settings& x) { x.tank = true; });
    s.Poll("gpm_cq", {PlayerRow("5", "Walker")});
    EXPECT_TRUE(s.Sleeping());
    s.rig.rcon.Receive(PlayerListReply(kTanker));
    EXPECT_FALSE(s.Sleeping());
    s.rig.clock.Advance(5);
    EXPECT_EQ(s.Warnings().size(), 1u);
    // The round ends: the capture takes one line per tick, then writes the file.
    s.Poll("gpm_cq",
           {PlayerRow("5", "Walker").Vehicle("MultiPlayerFreeCamera"),
            PlayerRow("6", "Other").Vehicle("MultiPlayerFreeCamera")},
           "2");
    s.rig.clock.Advance(20);
    // The round's file: the server name and the two players' lines.
    const auto file = s.rig.files.files.find(StatsFileName("Veltrask Test Server"));
    ASSERT_NE(file, s.rig.files.files.end());
    EXPECT_EQ(file->second.rfind("Veltrask Test Server\r\n", 0), 0u);
    EXPECT_NE(file->second.find("Walker"), std::string::npos);
    EXPECT_NE(file->second.find("Other"), std::string::npos);
    EXPECT_EQ(std::count(file->second.begin(), file->second.end(), '\n'), 3);
    EXPECT_TRUE(s.Sleeping());
}

}  // namespace
}  // namespace vk
