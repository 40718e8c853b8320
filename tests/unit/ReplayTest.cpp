// Tests of the capture of an RCON session (lossless bytes, no secret, the file's mode) and of its replay
// through the tool's own controller on a small hand-made capture: the same server for another policy, a
// player the replay kicked gone from the later lists, and one who left coming back as someone new.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "journal/JournalReader.h"
#include "rcon/Wire.h"
#include "replay/CapturingRconSocket.h"
#include "replay/Replay.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using Kind = CaptureRecord::Kind;

TEST(CaptureBytes, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int b = 0; b < 256; ++b)
        all += static_cast<char>(b);
    const CaptureRecord read = MakeRecord(Kind::Read, 1234, all);
    const std::string line = ToCaptureLine(read);
    EXPECT_EQ(line.find('\n'), std::string::npos);
    EXPECT_EQ(ParseCaptureLine(line), read);
    EXPECT_FALSE(TextToBytes("\xE2\x82\xAC"));  // a code point above 0xFF stands for no byte
}

TEST(CaptureMask, SeedAndDigestBecomeStars) {
    struct Case {
        std::vector<std::string> reads;
        std::string expected;  // the reads joined after masking
    };
    const std::vector<Case> cases{
        {{"### Battlefield 2142 ModManager Rcon v8.5.\n", "### Digest seed: AbCdEfGhIjKlMnOp\n", "\n"},
         "### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: ****************\n\n"},
        // Cut inside the marker and inside the seed.
        {{"#### Dig", "est seed: AbCdE", "fGhIjKlMnOp\r\nmore"},
         "#### Digest seed: ****************\r\nmore"},
        {{"### Digest seed: ", "AbCdEfGhIjKlMnOp", "\n"}, "### Digest seed: ****************\n"},
        {{"no seed here: AbCdEfGhIjKlMnOp\n"}, "no seed here: AbCdEfGhIjKlMnOp\n"},
    };
    for (const Case& c : cases) {
        SecretMask mask;
        std::string joined;
        for (const std::string& r : c.reads)
            joined += mask.Read(r);
        EXPECT_EQ(joined, c.expected);
    }
    SecretMask mask;
    EXPECT_EQ(mask.Sent("\x02login 0123456789abcdef0123456789abcdef\n"),
              "\x02login ********************************\n");
    EXPECT_EQ(mask.Sent("\x02 bf2cc pl\n"), "\x02 bf2cc pl\n");
}

class FixedWall : public WallClock {
  public:
    std::int64_t UnixMs() const override { return 1714594500000; }
};

class Recorder : public RconEvents {
  public:
    void OnRconConnected() override { seen.push_back("connected"); }
    void OnRconChunk(std::string_view chunk) override { seen.emplace_back(chunk); }
    void OnRconClosed() override { seen.push_back("closed"); }
    void OnRconError(const SocketError&) override { seen.push_back("error"); }
    std::vector<std::string> seen;
};

TEST(CaptureFile, RecordsTheSessionOwnerOnlyWithoutSecrets) {
    test::TempFolder folder("capture");
    folder.Write("old.jsonl", "an earlier capture, readable by all\n");
    std::filesystem::permissions(folder.Path() / "old.jsonl", std::filesystem::perms(0644));
    test::VirtualClock clock;
    clock.Advance(5000);
    test::FakeRcon inner;
    Recorder events;
    FixedWall wall;
    CapturingRconSocket capture(inner, folder.Path() / "old.jsonl", clock, wall);
    capture.SetEvents(&events);
    capture.Open("10.0.0.5", 4711);
    clock.Advance(20);
    inner.Accept();
    inner.Receive("### Digest seed: SeCrEtSeEdAbCdEf\n");
    clock.Advance(980);
    capture.Write("\x02login 0123456789abcdef0123456789abcdef\n");
    inner.Receive("Authentication successful, rcon ready.\n\x04");
    inner.PeerCloses();
    // The tool sees the session unchanged.
    EXPECT_EQ(events.seen,
              (std::vector<std::string>{"connected", "### Digest seed: SeCrEtSeEdAbCdEf\n",
                                        "Authentication successful, rcon ready.\n\x04", "closed"}));
    ASSERT_EQ(inner.written.size(), 1u);
    EXPECT_EQ(inner.written[0], "\x02login 0123456789abcdef0123456789abcdef\n");

    EXPECT_EQ(folder.Mode("old.jsonl"), 0600u);
    const std::string text = folder.Read("old.jsonl");
    EXPECT_EQ(text.find("earlier"), std::string::npos);
    EXPECT_EQ(text.find("SeCrEt"), std::string::npos);
    EXPECT_EQ(text.find("0123456789abcdef"), std::string::npos);
    const auto records = ReadCapture(folder.Path() / "old.jsonl");
    ASSERT_EQ(records.size(), 6u);
    EXPECT_EQ(records[0], (CaptureRecord{Kind::Open, 0, "", "10.0.0.5", 4711, 1714594500000}));
    EXPECT_EQ(records[1], (MakeRecord(Kind::Connected, 20)));
    EXPECT_EQ(records[2], (MakeRecord(Kind::Read, 20, "### Digest seed: ****************\n")));
    EXPECT_EQ(records[3], (MakeRecord(Kind::Write, 1000, "\x02login ********************************\n")));
    EXPECT_EQ(records[5], (MakeRecord(Kind::Closed, 1000)));
}

// A hand-made capture: greeting and login, then a poll every 2 s whose player lists are given; the
// server closes the connection a second after the last poll.
// insideRow: the second read starts in the middle of the second row instead. From the poll roundOverAt
// on, the server information says the round is over.
// kicks: the players the live run warned and kicked right after a poll's list, by poll.
std::vector<CaptureRecord> MakeCapture(const std::vector<std::vector<test::PlayerRow>>& polls,
                                       bool insideRow = false, std::size_t roundOverAt = SIZE_MAX,
                                       const std::map<std::size_t, std::string>& kicks = {}) {
    std::vector<CaptureRecord> c{
        {Kind::Open, 0, "", "10.0.0.5", 4711, 1714594500000},
        MakeRecord(Kind::Connected, 10),
        MakeRecord(Kind::Read, 12, "### Battlefield 2142 ModManager Rcon v8.5.\n"),
        MakeRecord(Kind::Read, 12, "### Digest seed: ****************\n"),
        MakeRecord(Kind::Read, 13, "\n"),
        MakeRecord(Kind::Write, 1010, "\x02login ********************************\n"),
        MakeRecord(Kind::Write, 1010, "\x02 bf2cc setadminname Veltrask\n"),
        MakeRecord(Kind::Read, 1015, "Authentication successful, rcon ready.\n\x04"),
        MakeRecord(Kind::Read, 1016, "Admin name set to Veltrask\n\x04"),
    };
    std::int64_t t = 4010;
    for (std::size_t poll = 0; poll < polls.size(); ++poll) {
        const auto& rows = polls[poll];
        c.push_back(MakeRecord(Kind::Write, t, "\x02 bf2cc si\n"));
        c.push_back(MakeRecord(Kind::Write, t, "\x02 bf2cc pl\n"));
        c.push_back(
            MakeRecord(Kind::Read, t + 3,
                       test::ServerInfoRow().Mode("gpm_cq").State(poll >= roundOverAt ? "2" : "1").Reply()));
        // The list arrives in two reads, cut after the first row.
        const std::string list = test::PlayerListReply(rows);
        const std::size_t cut = list.find('\r') + (insideRow ? 12 : 1);
        c.push_back(MakeRecord(Kind::Read, t + 5, list.substr(0, cut)));
        c.push_back(MakeRecord(Kind::Read, t + 6, list.substr(cut)));
        if (const auto kick = kicks.find(poll); kick != kicks.end()) {
            const std::string& id = kick->second;
            c.push_back(
                MakeRecord(Kind::Write, t + 7, wire::FrameCommand(wire::PlayerChatCommand(id, "No tanks"))));
            c.push_back(
                MakeRecord(Kind::Write, t + 7, wire::FrameCommand(wire::KickCommand(id, "No tanks"))));
            c.push_back(MakeRecord(Kind::Read, t + 9, "Chat sent to player " + id + "\n\x04"));
            c.push_back(MakeRecord(Kind::Read, t + 9, "Player " + id + " kicked\n\x04"));
        }
        t += 2000;
    }
    c.push_back(MakeRecord(Kind::Closed, t - 1000));
    return c;
}

test::PlayerRow Row(const std::string& id, const std::string& vehicle, int poll) {
    // The score changes from poll to poll, so each poll's row is a new line for the kick action.
    return test::PlayerRow(id, "P" + id).Vehicle(vehicle).Column(37, std::to_string(poll));
}

struct Replayed {
    std::vector<JournalRecord> lines;
    ReplayResult result;
};

Replayed Replay(const std::vector<CaptureRecord>& capture, bool forbidTanks, bool autokick,
                bool shadow = false, int warnInterval = 10,
                std::int64_t kickDelayMs = ReplayServer::kDefaultKickDelayMs) {
    test::MemoryStore store;
    Settings s;
    s.server = "10.0.0.5";
    s.port = "4711";
    s.annonce = "No tanks";
    s.conquest = 1;
    s.tank = forbidTanks;
    s.autokick = autokick;
    s.shadow = shadow;
    s.warn_interval = warnInterval;
    EXPECT_FALSE(SaveSettings(s, store));
    ReplayInput input{capture, store, std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang", {}, kickDelayMs};
    struct Lines : JournalOutput {
        bool Append(std::string_view line, std::string&) override {
            text += std::string(line) + "\n";
            return true;
        }
        std::string text;
    } out;
    Replayed r;
    r.result = RunReplay(input, out);
    r.lines = ParseJournalText(out.text);
    return r;
}

std::vector<std::string> Events(const Replayed& r) {
    std::vector<std::string> out;
    for (const JournalRecord& l : r.lines)
        out.push_back(l.event + (l.player.empty() ? "" : " " + l.player));
    return out;
}

// The events of a replay where player 3 was warned and kicked at so many polls in a row (each poll's row
// of his is a new line for the enforcement).
std::vector<std::string> Offences(int polls) {
    std::vector<std::string> events{"connect", "login"};
    for (int i = 0; i < polls; ++i)
        events.insert(events.end(), {"warn 3", "kick 3"});
    events.push_back("disconnect");
    return events;
}

TEST(Replay, AStricterAndALooserPolicyOnTheSameServer) {
    // Player 3 sits in a tank in every poll; player 5 is on foot.
    std::vector<std::vector<test::PlayerRow>> polls;
    for (int i = 0; i < 4; ++i)
        polls.push_back({Row("5", "none", i), Row("3", "as_tank", i)});
    const auto capture = MakeCapture(polls);

    const Replayed strict = Replay(capture, true, true);
    // The capture never kicked him: the game server lets him go 5 s after the replay's kick, so the lists of
    // the two polls in between still hold him (each a new line of his, warned and kicked again), the
    // fourth does not.
    EXPECT_EQ(Events(strict), Offences(3));
    EXPECT_EQ(strict.result.summary, "summary: warnings 3 (tank 3); kicks 3 (tank 3)");
    ASSERT_GE(strict.lines.size(), 3u);
    EXPECT_EQ(strict.lines[0].time, "2024-05-01T20:15:00.010Z");  // the captured time of the connect
    EXPECT_EQ(strict.lines[0].server, "10.0.0.5:4711");
    EXPECT_EQ(strict.lines[2].category, "tank");
    EXPECT_EQ(strict.lines[2].mode, "gpm_cq");

    // Warned without a kick, he stays and is warned at each new line of his.
    const Replayed warnOnly = Replay(capture, true, false);
    EXPECT_EQ(warnOnly.result.warnings, 4);
    EXPECT_EQ(warnOnly.result.kicks, 0);

    const Replayed loose = Replay(capture, false, true);
    EXPECT_EQ(Events(loose), (std::vector<std::string>{"connect", "login", "disconnect"}));
    EXPECT_EQ(loose.result.summary, "summary: warnings 0; kicks 0");

    // Rehearsal: what would have gone out, once, and counted in the summary as well.
    const Replayed rehearsed = Replay(capture, true, true, true);
    EXPECT_EQ(Events(rehearsed),
              (std::vector<std::string>{"connect", "login", "would_warn 3", "would_kick 3", "disconnect"}));
    EXPECT_EQ(rehearsed.result.summary, "summary: warnings 1 (tank 1); kicks 1 (tank 1)");
}

// The game server lets a kicked player go a few seconds after the kick. A player the replay kicked and the
// live run did not stays in the lists for the kick delay after the replay's first kick, and is acted on
// again at each poll meanwhile; with the live run's own kicks at the same moments the capture's lists say
// how long he stayed, so the replay repeats exactly the live run's actions.
TEST(Replay, AKickedPlayerLeavesAsTheGameServerLetsHimGo) {
    // Player 3 in a tank in all six polls, two seconds apart.
    std::vector<std::vector<test::PlayerRow>> polls;
    for (int i = 0; i < 6; ++i)
        polls.push_back({Row("5", "none", i), Row("3", "as_tank", i)});
    const struct {
        const char* name;
        std::map<std::size_t, std::string> liveKicks;
        std::int64_t kickDelayMs;
        int offences;
    } cases[] = {
        // Never kicked live: he is gone from the lists 5 s (3 s) after the replay's first kick.
        {"the default delay", {}, 5000, 3},
        {"a delay of 3 s", {}, 3000, 2},
        {"no delay", {}, 0, 1},
        // The live run kicked him at every poll and the server kept him listed: so does the replay, whatever
        // its delay says.
        {"kicked live at the same moments",
         {{0, "3"}, {1, "3"}, {2, "3"}, {3, "3"}, {4, "3"}, {5, "3"}},
         3000,
         6},
        // Kicked live four seconds after the replay's first kick (another policy, another moment): the
        // replay's own kick decides when he leaves.
        {"kicked live later", {{2, "3"}}, 3000, 2},
    };
    for (const auto& c : cases) {
        const Replayed r =
            Replay(MakeCapture(polls, false, SIZE_MAX, c.liveKicks), true, true, false, 2, c.kickDelayMs);
        EXPECT_EQ(Events(r), Offences(c.offences)) << c.name;
    }
}

TEST(Replay, ARowCutBetweenTwoReadsIsJoinedAsTheLiveSocketJoinsIt) {
    std::vector<std::vector<test::PlayerRow>> polls;
    for (int i = 0; i < 3; ++i)
        polls.push_back({Row("5", "none", i), Row("3", "as_tank", i)});
    // A server that lets a kicked player go at once: the later lists do not hold him.
    const Replayed r = Replay(MakeCapture(polls, true), true, true, false, 10, 0);
    EXPECT_EQ(Events(r), Offences(1));
    ASSERT_GE(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[2].name, "P3");
}

TEST(Replay, APlayerWhoLeftAndCameBackIsSomeoneNew) {
    const auto capture = MakeCapture({{Row("3", "as_tank", 0)},
                                      {Row("3", "as_tank", 1)},
                                      {},  // he left (in the capture)
                                      {Row("3", "as_tank", 3)}});
    EXPECT_EQ(Events(Replay(capture, true, true, false, 10, 0)), Offences(2));
}

// The replay writes no file: a round that ends in the capture is journalled as its end, and nothing says
// that a stats file was written, kept, uploaded or announced.
TEST(Replay, ARoundEndWritesNoStatsFileAndSaysNone) {
    const auto camera = [](const std::string& id, int poll) {
        return Row(id, "MultiPlayerFreeCamera", poll);
    };
    const auto capture = MakeCapture({{Row("5", "none", 0)}, {camera("5", 1)}, {camera("5", 2)}}, false, 1);
    const Replayed r = Replay(capture, true, true);
    EXPECT_EQ(Events(r), (std::vector<std::string>{"connect", "login", "round_end", "disconnect"}));
}

}  // namespace
}  // namespace vk
