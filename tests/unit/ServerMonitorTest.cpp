// Tests of polling and the server information: the two requests of every poll, the server-information line
// picked out of the receive buffer and parsed into the panel, the game mode and the stats state, and the
// two chat announcements.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "rcon/ServerMonitor.h"
#include "stats/RoundStats.h"
#include "support/Fakes.h"
#include "support/PartsRig.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;

const std::string kSiRequest = "\x02 bf2cc si\n";
const std::string kPlRequest = "\x02 bf2cc pl\n";

// The eleven panel lines in a fixed order, so that a mismatch prints readably.
std::vector<std::string> Lines(const PanelTexts& p) {
    return {p.title,    p.left[0],  p.left[1],  p.left[2],    p.left[3],    p.right[0],
            p.right[1], p.right[2], p.right[3], p.bottomLeft, p.bottomRight};
}

std::vector<std::string> Lines(std::string title, std::string left1, std::string left2, std::string left3,
                               std::string left4, std::string right1, std::string right2, std::string right3,
                               std::string right4, std::string bottomLeft, std::string bottomRight) {
    return {title, left1, left2, left3, left4, right1, right2, right3, right4, bottomLeft, bottomRight};
}

std::vector<std::string> Announcements(const std::vector<std::string>& written) {
    std::vector<std::string> out;
    std::copy_if(written.begin(), written.end(), std::back_inserter(out),
                 [](const std::string& w) { return w.starts_with("\x02 exec game.sayAll "); });
    return out;
}

// The server monitor alone, with the round statistics following its server state as the tool wires them.
struct MonitorAlone {
    test::PartsRig parts;
    test::MemoryFiles files;
    test::FakeLauncher launcher;
    test::FakeWeb web;
    Deployment deployment;
    ServerMonitor monitor{
        parts.receive, parts.commands, parts.texts, parts.events, {[this](std::string_view state) {
            stats.OnServerState(state);
        }}};
    RoundStats stats{parts.receive,
                     monitor.Info(),
                     parts.Handle(Task::StatsNotifyDelay),
                     {files, launcher, web},
                     deployment,
                     "veltrask-ftp",
                     parts.events,
                     [this](const std::function<void()>& handler) { parts.Run(handler); }};

    // The check of a ReplyWatch tick over the receive buffer as it is.
    void CheckBuffer() {
        parts.Run([this] { monitor.ServerInfoCheck(); });
    }
    std::vector<PanelTexts> Panels() const {
        std::vector<PanelTexts> out;
        for (const auto& applied : parts.events.EventsOf<ev::ServerInfoApplied>())
            out.push_back(applied.panel);
        return out;
    }
};

class ServerInfoTest : public ::testing::Test {
  protected:
    // One server-information reply alone in the receive buffer, then the check of a ReplyWatch tick.
    void Check(const std::string& reply) {
        alone.parts.receive.Clear();
        alone.parts.receive.AppendChunk(reply);
        alone.CheckBuffer();
    }
    void Check(const ServerInfoRow& row) { Check(row.Reply()); }

    std::vector<PanelTexts> Panels() const { return alone.Panels(); }
    std::vector<std::string> LastPanel() const {
        const std::vector<PanelTexts> panels = Panels();
        if (panels.empty()) return {};
        return Lines(panels.back());
    }
    const ServerInfo& Info() const { return alone.monitor.Info(); }
    RoundStats& Stats() { return alone.stats; }
    const std::vector<std::string>& Errors() const { return alone.parts.errors; }

    MonitorAlone alone;
};

TEST_F(ServerInfoTest, PanelShowsEveryLineOfAFullReply) {
    Check(ServerInfoRow());
    ASSERT_EQ(Panels().size(), 1u);
    EXPECT_EQ(LastPanel(), Lines("Veltrask Test Server", "L35 L42", "L36 Minsk", "L37 mods/bf2142", "L38 L48",
                                 "L39 48", "20/2/64", "L40 L53", "L41 L54", "PAC : 180", "EU : 250"));
    EXPECT_EQ(Info().serverName, "Veltrask Test Server");
    EXPECT_EQ(Info().gameMode, "gpm_cq");
    EXPECT_EQ(Info().panel, Panels().back());
    EXPECT_TRUE(Errors().empty());
    // The line stays in the receive buffer until the next poll clears it.
    EXPECT_EQ(alone.parts.receive.LineAt(0), ServerInfoRow().Text());
}

TEST_F(ServerInfoTest, ValueTextsReplaceOnlyTheListedValues) {
    struct Case {
        std::size_t field;
        std::string value;
        std::size_t panelLine;  // index into Lines()
        std::string shown;
    };
    const std::vector<Case> cases{
        {1, "2", 1, "L35 L43"},          {1, "3", 1, "L35 L44"},          {1, "4", 1, "L35 L45"},
        {1, "5", 1, "L35 L46"},          {1, "6", 1, "L35 L47"},          {1, "7", 1, "L35 7"},
        {1, "01", 1, "L35 01"},          {1, "1", 1, "L35 L42"},          {20, "gpm_ti", 4, "L38 L49"},
        {20, "gpm_coop", 4, "L38 L50"},  {20, "gpm_sl", 4, "L38 L51"},    {20, "gpm_sp", 4, "L38 L52"},
        {20, "gpm_nv", 4, "L38 gpm_nv"}, {20, "GPM_CQ", 4, "L38 GPM_CQ"}, {20, "gpm_cq", 4, "L38 L48"},
        {24, "0", 7, "L40 L54"},         {24, "2", 7, "L40 2"},           {24, "1", 7, "L40 L53"},
        {25, "1", 8, "L41 L53"},         {25, "yes", 8, "L41 yes"},       {25, "0", 8, "L41 L54"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("field " + std::to_string(c.field) + " = " + c.value);
        const std::size_t before = Panels().size();
        Check(ServerInfoRow().Field(c.field, c.value));
        ASSERT_EQ(Panels().size(), before + 1);
        EXPECT_EQ(LastPanel().at(c.panelLine), c.shown);
    }
}

// The value tests run one after the other, each on the value the earlier ones left: a language entry that
// equals a later test text is replaced again.
TEST_F(ServerInfoTest, ValueTestsRunInOrderOnTheReplacedValue) {
    std::string text;
    for (int i = 0; i < 67; ++i) {
        std::string entry = "L" + std::to_string(i);
        if (i == 42) entry = "2";       // state "1" reads "2", which the next test turns into entry 43
        if (i == 48) entry = "gpm_ti";  // mode gpm_cq reads gpm_ti, which becomes entry 49
        if (i == 53) entry = "0";       // flag "1" reads "0", which becomes entry 54
        text += entry + ";";
    }
    alone.parts.texts = LanguageTable(text);

    Check(ServerInfoRow().State("1").Mode("gpm_cq").Field(24, "1").Field(25, "0"));
    const std::vector<std::string> panel = LastPanel();
    ASSERT_EQ(panel.size(), 11u);
    EXPECT_EQ(panel[1], "L35 L43");
    EXPECT_EQ(panel[4], "L38 L49");
    EXPECT_EQ(panel[7], "L40 L54");
    EXPECT_EQ(panel[8], "L41 L54");
    EXPECT_EQ(Info().gameMode, "gpm_cq");
}

// A short map list leaves the next-map field empty: it does not count, every later field moves up, and the
// mode field then holds the mod folder, which is no known mode.
TEST_F(ServerInfoTest, AnEmptyFieldMovesEveryLaterFieldUp) {
    Check(ServerInfoRow().Field(6, ""));
    EXPECT_EQ(LastPanel(), Lines("EU", "L35 L42", "L36 Minsk", "L37 48", "L38 mods/bf2142", "L39 1800",
                                 "20/2/64", "L40 L54", "L41 32", "0 : 0", "0 : 0"));
    EXPECT_EQ(Info().serverName, "EU");
    EXPECT_EQ(Info().gameMode, "mods/bf2142");
}

TEST_F(ServerInfoTest, ATwentyFieldReplyLeavesTheLaterLinesEmpty) {
    // The line must still hold "bf2142" and "gpm_" to be taken; here the server name carries both.
    Check(ServerInfoRow().Name("bf2142 gpm_cq fans").Truncate(20));
    ASSERT_EQ(Panels().size(), 1u);
    EXPECT_EQ(LastPanel(), Lines("bf2142 gpm_cq fans", "L35 L42", "L36 Minsk", "L37 ", "L38 ", "L39 ",
                                 "20/2/64", "L40 ", "L41 ", "PAC : 180", "EU : 250"));
    EXPECT_EQ(Info().gameMode, "");
    EXPECT_TRUE(Errors().empty());
}

TEST_F(ServerInfoTest, HashesEndingTheServerNameGoToTheNextField) {
    Check(ServerInfoRow().Name("Clan##"));
    EXPECT_EQ(Info().serverName, "Clan");
    EXPECT_EQ(LastPanel(), Lines("Clan", "L35 L42", "L36 Minsk", "L37 mods/bf2142", "L38 L48", "L39 48",
                                 "20/2/64", "L40 L53", "L41 L54", "PAC : 180", "##EU : 250"));
    EXPECT_EQ(Info().gameMode, "gpm_cq");
}

TEST_F(ServerInfoTest, WhichLineIsTakenAsTheServerInformation) {
    const std::string si = ServerInfoRow().Text();
    struct Case {
        std::string what;
        std::string buffer;
        std::string serverName;  // empty: nothing applied
    };
    const std::vector<Case> cases{
        {"reply on line 0", si + "\n\x04", "Veltrask Test Server"},
        {"reply after a late player list", PlayerListReply({PlayerRow("3", "Anna")}) + si + "\n\x04",
         "Veltrask Test Server"},
        {"bf2142 without gpm_", "7.2\t1\tmods/bf2142\n", ""},
        {"gpm_ in another case counts", ServerInfoRow().Mode("GPM_ti").Text() + "\n", "Veltrask Test Server"},
        // The first line holding "bf2142" is the one checked for "gpm_".
        {"an earlier line holding bf2142 hides the reply", "player bf2142fan\n" + si + "\n", ""},
        {"line 0 holding gpm_ when no line holds bf2142", "a\t1\tc\td\te\tf\tg\tNoName\tgpm_x\n", "NoName"},
        {"empty buffer", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MonitorAlone fresh;
        fresh.parts.receive.AppendChunk(c.buffer);
        fresh.CheckBuffer();
        EXPECT_EQ(fresh.Panels().size(), c.serverName.empty() ? 0u : 1u);
        EXPECT_EQ(fresh.monitor.Info().serverName, c.serverName);
    }
}

TEST_F(ServerInfoTest, StatsStateFollowsTheServerState) {
    EXPECT_EQ(Stats().State(), "nostats");

    Check(ServerInfoRow().State("2"));
    EXPECT_EQ(Stats().State(), "stats");
    EXPECT_EQ(Stats().Buffer(), std::vector<std::string>{"Veltrask Test Server"});

    // The same line again runs nothing; a changed line in state 2 appends the name again.
    Check(ServerInfoRow().State("2"));
    EXPECT_EQ(Stats().Buffer().size(), 1u);
    Check(ServerInfoRow().State("2").Field(3, "19"));
    EXPECT_EQ(Stats().State(), "stats");
    EXPECT_EQ(Stats().Buffer(), (std::vector<std::string>{"Veltrask Test Server", "Veltrask Test Server"}));

    Check(ServerInfoRow().State("7"));
    EXPECT_EQ(Stats().State(), "nostats");
    EXPECT_TRUE(Stats().Buffer().empty());
    EXPECT_EQ(LastPanel().at(1), "L35 7");

    // Field 1 is compared exactly.
    Check(ServerInfoRow().State("02"));
    EXPECT_EQ(Stats().State(), "nostats");
    Check(ServerInfoRow().State("2").Name("Other"));
    EXPECT_EQ(Stats().Buffer(), std::vector<std::string>{"Other"});
    Check(ServerInfoRow().State("1"));
    EXPECT_EQ(Stats().State(), "nostats");
    EXPECT_TRUE(Stats().Buffer().empty());
}

class PollingTest : public ::testing::Test {
  protected:
    PollingTest() : rig(WithSite()) {}
    static Deployment WithSite() {
        Deployment d;
        d.serviceSite = "http://stats.example.test";
        return d;
    }
    void SetUp() override { rig.LoadTestLanguage(); }
    Rig rig;
};

TEST_F(PollingTest, EveryPollClearsTheReceiveBufferAndSendsTwoRequests) {
    rig.ConnectAndLogIn();  // Poller enabled at 2000 ms
    rig.TakeWritten();
    rig.rcon.Receive("left over\n");

    rig.clock.Advance(1999);
    EXPECT_TRUE(rig.TakeWritten().empty());
    rig.clock.Advance(1);
    EXPECT_EQ(rig.TakeWritten(), (std::vector<std::string>{kSiRequest, kPlRequest}));

    rig.rcon.Receive("more\n");
    rig.clock.Advance(2000);
    EXPECT_EQ(rig.TakeWritten(), (std::vector<std::string>{kSiRequest, kPlRequest}));
}

// What one poll does to the two line buffers.
TEST(Poll, ClearsTheReceiveBufferAndLeavesTheLineQueue) {
    MonitorAlone alone;
    test::PartsRig& parts = alone.parts;
    parts.receive.AppendChunk("left over\n");
    parts.queue.AppendChunk("left over\n");
    parts.Run([&] { alone.monitor.PollerTick(); });
    EXPECT_EQ(parts.commands.Take(), (std::vector<std::string>{kSiRequest, kPlRequest}));
    EXPECT_EQ(parts.receive.Count(), 0u);
    // The line queue is not the poll's to clear.
    EXPECT_EQ(parts.queue.LineAt(0), "left over");
}

TEST_F(PollingTest, AnUnchangedReplyAtTheNextPollIsAppliedOnce) {
    rig.ConnectAndLogIn();    // 2000 ms
    rig.clock.Advance(2000);  // poll at 4000 ms
    rig.rcon.Receive(ServerInfoRow().Reply());
    rig.rcon.Receive(PlayerListReply({PlayerRow("3", "Anna"), PlayerRow("4", "Bert")}));
    rig.clock.Advance(1000);  // ReplyWatch at 5000 ms
    ASSERT_EQ(rig.view.panels.size(), 1u);

    rig.clock.Advance(1000);  // poll at 6000 ms
    rig.rcon.Receive(ServerInfoRow().Reply());
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.view.panels.size(), 1u);

    rig.clock.Advance(1000);
    rig.rcon.Receive(ServerInfoRow().Field(3, "21").Reply());
    rig.clock.Advance(1000);
    ASSERT_EQ(rig.view.panels.size(), 2u);
    EXPECT_EQ(rig.view.panels.back().right[1], "21/2/64");
}

TEST_F(PollingTest, ServerInformationOutlivesTheConnection) {
    rig.ConnectAndLogIn();
    rig.clock.Advance(2000);
    rig.rcon.Receive(ServerInfoRow().State("2").Mode("gpm_ti").Reply());
    rig.clock.Advance(1000);
    ASSERT_EQ(rig.view.panels.size(), 1u);
    const PanelTexts shown = rig.view.panels.back();

    rig.controller.Disconnect();
    rig.clock.Advance(5000);
    ASSERT_TRUE(rig.live.Server());
    EXPECT_EQ(rig.live.Server()->gameMode, "gpm_ti");
    EXPECT_EQ(rig.live.Server()->serverName, "Veltrask Test Server");
    EXPECT_EQ(rig.live.Server()->panel, shown);

    // After reconnecting, a first reply equal to the last one runs nothing.
    rig.ConnectAndLogIn();
    rig.clock.Advance(2000);
    rig.rcon.Receive(ServerInfoRow().State("2").Mode("gpm_ti").Reply());
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.view.panels.size(), 1u);

    rig.clock.Advance(1000);
    rig.rcon.Receive(ServerInfoRow().State("1").Mode("gpm_cq").Reply());
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.view.panels.size(), 2u);
    EXPECT_EQ(rig.live.Server()->gameMode, "gpm_cq");
}

TEST_F(PollingTest, AnnouncerSendsTwoLinesEveryTwoMinutes) {
    rig.StartUp();
    rig.ConnectAndLogIn();  // the login enables Announcer again at 2000 ms: it is already on, its period runs
                            // on
    rig.TakeWritten();
    const std::vector<std::string> expected{
        "\x02 exec game.sayAll \"Veltrask Auto-Kick software and stats is running!\"\n",
        "\x02 exec game.sayAll \"Visit http://stats.example.test for more info...\"\n",
    };
    // The server answers every poll, as a real one does (a silent one would be dropped).
    const auto served = [&](std::int64_t ms) {
        for (; ms > 0; ms -= 1000) {
            rig.clock.Advance(std::min<std::int64_t>(ms, 1000));
            rig.rcon.Receive("\x04");
        }
    };
    served(120000 - rig.clock.Now() - 1);
    EXPECT_TRUE(Announcements(rig.TakeWritten()).empty());
    served(1);
    EXPECT_EQ(Announcements(rig.TakeWritten()), expected);
    served(119999);
    EXPECT_TRUE(Announcements(rig.TakeWritten()).empty());
    served(1);
    EXPECT_EQ(Announcements(rig.TakeWritten()), expected);
}

TEST_F(PollingTest, AnnouncementsAreDroppedWhileNotConnected) {
    rig.StartUp();
    rig.clock.Advance(240000);
    EXPECT_EQ(rig.clock.TickCount(Task::Announcer), 2);
    // Nothing was kept back for the connection: after the login only the login lines and polls go out.
    rig.ConnectAndLogIn();
    rig.clock.Advance(5000);
    EXPECT_TRUE(Announcements(rig.TakeWritten()).empty());

    rig.rcon.PeerCloses();
    const auto ticks = rig.clock.TickCount(Task::Announcer);
    rig.clock.Advance(240000);
    EXPECT_GT(rig.clock.TickCount(Task::Announcer), ticks);
    EXPECT_TRUE(rig.TakeWritten().empty());
}

}  // namespace
}  // namespace vk
