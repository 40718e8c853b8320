// Tests of the stats capture: the state word moved by the server's state code, the player lines of a
// finished round taken from the receive buffer one per tick, the stats file written when none is left,
// and a failing write that is retried and reported once per round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/PlayerRows.h"
#include "support/StatsRig.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::ServerInfoRow;
using test::StatsRig;
using Lines = std::vector<std::string>;

const std::string kAbcFile = "stats-900150983cd24fb0d6963f7d28e17f72.txt";  // MD5 of "abc"

// A player line of a finished round: the player watches through the free camera.
PlayerRow Spectator(const std::string& id, const std::string& name) {
    return PlayerRow(id, name).Vehicle("MultiPlayerFreeCamera");
}

// The line a player row becomes in the stats file: "****", then its columns joined by "####".
std::string Captured(const PlayerRow& row) {
    std::string line = "****" + row.At(0);
    for (std::size_t i = 1; i < PlayerRow::kColumns; ++i)
        line += "####" + row.At(i);
    return line;
}

std::string WithCrLf(const Lines& lines) {
    std::string bytes;
    for (const std::string& l : lines)
        bytes += l + "\r\n";
    return bytes;
}

TEST(StatsCapture, ThreePlayersTakeThreeTicksAndTheFourthWritesTheFile) {
    StatsRig rig;
    const std::vector<PlayerRow> rows{Spectator("1", "Al\xE9x"), Spectator("2", "Bo"), Spectator("3", "Cy")};
    rig.receive.AppendChunk(ServerInfoRow().State("2").Reply());
    rig.receive.AppendChunk(PlayerListReply(rows));
    const std::size_t linesBefore = rig.receive.Count();
    rig.ServerState("Round \xE9 Server", "2");

    Lines expected{"Round \xE9 Server"};
    for (const PlayerRow& row : rows) {
        rig.Step();
        expected.push_back(Captured(row));
        EXPECT_EQ(rig.stats.Buffer(), expected);
        EXPECT_EQ(rig.stats.State(), "stats");
        EXPECT_EQ(rig.files.attempts, 0);
    }
    // Each captured line has left the receive buffer, so the vehicle search of its tick cannot see it.
    EXPECT_EQ(rig.receive.Count(), linesBefore - rows.size());
    EXPECT_EQ(rig.receive.FindLine("MultiPlayerFreeCamera"), 0u);
    EXPECT_EQ(rig.receive.LineAt(0), ServerInfoRow().State("2").Text());

    rig.Step();
    EXPECT_EQ(rig.stats.State(), "finstats");
    const std::string file = "stats-4f41322bdb4bdea85bedf2096396710d.txt";  // MD5 of the name's bytes
    EXPECT_EQ(rig.folder.Read(file), WithCrLf(expected));
    // The file stays as the capture left it; the buffer still holds what was written.
    EXPECT_EQ(rig.stats.Buffer(), expected);
    EXPECT_EQ(rig.launcher.starts.size(), 1u);
    EXPECT_TRUE(rig.reports.empty());
}

TEST(StatsCapture, WithoutPlayerLinesTheFileHoldsTheServerNameAlone) {
    StatsRig rig;
    rig.receive.AppendChunk(ServerInfoRow().State("2").Reply());
    rig.ServerState("abc", "2");
    rig.Step();
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.folder.Read(kAbcFile), "abc\r\n");
}

TEST(StatsCapture, AMatchOnLineZeroEndsTheCaptureAtOnce) {
    StatsRig rig;
    rig.receive.AppendChunk(Spectator("1", "First").Text());
    rig.receive.AppendChunk(Spectator("2", "Second").Text());
    rig.ServerState("abc", "2");
    rig.Step();
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.folder.Read(kAbcFile), "abc\r\n");
    EXPECT_EQ(rig.receive.Count(), 2u);
}

// Where the capture stands before the server's state code arrives.
enum class From { NoStats, Stats, FinStats };

// Brings the rig to a state: "stats" has the name "S" and one captured line, "finstats" the name "S".
void Reach(StatsRig& rig, From from) {
    if (from == From::NoStats) return;
    rig.receive.AppendChunk("head");
    if (from == From::Stats) rig.receive.AppendChunk("p\tMultiPlayerFreeCamera");
    rig.ServerState("S", "2");
    rig.Step();
    rig.receive.Clear();
}

TEST(StatsCapture, ServerStateCodesMoveTheStateWord) {
    struct Case {
        From from;
        std::string code;
        std::string state;
        Lines buffer;
    };
    const std::vector<Case> cases{
        {From::NoStats, "2", "stats", {"N"}},
        {From::Stats, "2", "stats", {"S", "****p####MultiPlayerFreeCamera", "N"}},
        {From::FinStats, "2", "finstats", {"S"}},
        {From::NoStats, "1", "nostats", {}},
        {From::Stats, "3", "nostats", {}},
        {From::FinStats, "6", "nostats", {}},
        {From::Stats, "7", "nostats", {}},
        {From::Stats, "", "nostats", {}},
        {From::Stats, "02", "nostats", {}},
        {From::Stats, "2 ", "nostats", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("from " + std::to_string(static_cast<int>(c.from)) + ", code '" + c.code + "'");
        StatsRig rig;
        Reach(rig, c.from);
        rig.ServerState("N", c.code);
        EXPECT_EQ(rig.stats.State(), c.state);
        EXPECT_EQ(rig.stats.Buffer(), c.buffer);
    }
}

TEST(StatsCapture, FinstatsHoldsUntilTheServerLeavesStateTwoAndTheNextRoundReplacesTheFile) {
    StatsRig rig;
    const PlayerRow first = Spectator("1", "First"), second = Spectator("2", "Second");
    rig.receive.AppendChunk(ServerInfoRow().State("2").Reply());
    rig.receive.AppendChunk(PlayerListReply({first}));
    rig.ServerState("abc", "2");
    rig.Step();
    rig.Step();
    ASSERT_EQ(rig.stats.State(), "finstats");
    ASSERT_EQ(rig.folder.Read(kAbcFile), WithCrLf({"abc", Captured(first)}));
    const int attempts = rig.files.attempts;

    // More updates in state "2" and more ticks change nothing, though a round-end line is waiting.
    rig.receive.AppendChunk(PlayerListReply({second}));
    const std::size_t waiting = rig.receive.Count();
    for (int i = 0; i < 3; ++i) {
        rig.ServerState("abc", "2");
        rig.Step();
    }
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.stats.Buffer(), Lines({"abc", Captured(first)}));
    EXPECT_EQ(rig.receive.Count(), waiting);
    EXPECT_EQ(rig.files.attempts, attempts);

    // Another state empties the buffer; the capture stays idle until the next round end.
    rig.ServerState("abc", "1");
    rig.Step();
    EXPECT_EQ(rig.stats.State(), "nostats");
    EXPECT_TRUE(rig.stats.Buffer().empty());
    EXPECT_EQ(rig.receive.Count(), waiting);
    EXPECT_EQ(rig.files.attempts, attempts);

    rig.ServerState("abc", "2");
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.folder.Read(kAbcFile), WithCrLf({"abc", Captured(second)}));
    EXPECT_EQ(rig.launcher.starts.size(), 2u);
}

TEST(StatsCapture, TheFileIsNamedAfterTheServerNameAtTheMomentOfWriting) {
    StatsRig rig;
    rig.receive.AppendChunk("head");
    rig.receive.AppendChunk("p\tMultiPlayerFreeCamera");
    rig.ServerState("abc", "2");
    rig.Step();
    // Another server's information arrives while the capture runs: its name joins the buffer there.
    rig.ServerState("", "2");
    rig.Step();
    EXPECT_EQ(rig.folder.Read("stats-d41d8cd98f00b204e9800998ecf8427e.txt"),
              "abc\r\n****p####MultiPlayerFreeCamera\r\n\r\n");
    EXPECT_EQ(rig.folder.Read(kAbcFile), "");
}

TEST(StatsCapture, AFailingWriteIsRetriedAtEveryTickAndReportedOncePerRound) {
    StatsRig rig;
    rig.files.failing = true;
    rig.ServerState("abc", "2");
    rig.Step();
    ASSERT_EQ(rig.reports.size(), 1u);
    EXPECT_NE(rig.reports[0].find(kAbcFile), std::string::npos);
    EXPECT_EQ(rig.stats.State(), "stats");

    for (int i = 0; i < 3; ++i)
        rig.Step();
    EXPECT_EQ(rig.files.attempts, 4);
    EXPECT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.stats.State(), "stats");
    EXPECT_TRUE(rig.launcher.starts.empty());
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());

    rig.files.failing = false;
    rig.Step();
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.folder.Read(kAbcFile), "abc\r\n");
    EXPECT_EQ(rig.launcher.starts.size(), 1u);
    EXPECT_EQ(rig.reports.size(), 1u);

    // The next round's first failure is reported again.
    rig.files.failing = true;
    rig.ServerState("abc", "1");
    rig.ServerState("abc", "2");
    rig.Step();
    rig.Step();
    EXPECT_EQ(rig.reports.size(), 2u);
}

TEST(StatsCapture, AFailedUploadIsReportedOnceAndNotRepeated) {
    StatsRig rig;
    rig.files.failing = true;
    rig.files.failingName = "ftp.txt";
    rig.ServerState("abc", "2");
    for (int i = 0; i < 3; ++i)
        rig.Step();
    EXPECT_EQ(rig.reports.size(), 1u);
    EXPECT_EQ(rig.stats.State(), "finstats");
    EXPECT_EQ(rig.log, Lines({"write " + kAbcFile, "write " + kAbcFile, "write ftp.txt failed"}));
    EXPECT_FALSE(rig.notifyDelay.IsEnabled());
}

}  // namespace
}  // namespace vk
