// Tests of the enforcement of the vehicle policy: the vehicle scan over the receive buffer, the kick action
// with the exact bytes of its warning and kick lines, and the commander rule fed from the line queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/Controller.h"
#include "core/Text.h"
#include "support/Fakes.h"
#include "support/PartsRig.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;

const std::string kMessage = "No vehicles here!";

std::string Warning(const std::string& id, const std::string& message = kMessage) {
    return "\x02 bf2cc sendplayerchat " + id +
           " '\xA7"
           "3" +
           message + "'\n";
}

std::string Kick(const std::string& id, const std::string& message = kMessage) {
    return "\x02  kick  " + id + " '" + message + "'\n";
}

using Lines = std::vector<std::string>;

// The enforcement alone, on the run's shared state: the receive buffer as a poll leaves it, the game mode
// of the latest server information, and the command lines it hands to the connection.
class EnforcementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        S().annonce = kMessage;
        SetMode("gpm_cq");
    }

    Settings& S() { return parts.settings; }
    LineBuffer& Received() { return parts.receive; }
    std::vector<std::string> TakeWritten() { return parts.commands.Take(); }
    std::vector<std::string>& Errors() { return parts.errors; }

    // The game mode of an applied server information.
    void SetMode(const std::string& mode) { parts.info.gameMode = mode; }

    // The receive buffer as one poll leaves it: the server information on line 0, then the player list.
    void Poll(const std::vector<PlayerRow>& rows) {
        Received().Clear();
        Received().AppendChunk(ServerInfoRow().Mode(parts.info.gameMode).Reply());
        Received().AppendChunk(PlayerListReply(rows));
    }

    void Scan() {
        parts.Run([this] { enforcer.VehicleScan(); });
    }

    // Queue consumer ticks until the queue is empty and the empty text has been handed over.
    void Drain() {
        for (int guard = 0; guard < 10000 && !parts.queue.Empty(); ++guard)
            ConsumeOne();
        ConsumeOne();
    }
    void ConsumeOne() {
        parts.Run([this] { enforcer.QueueConsumerTick(); });
    }

    test::PartsRig parts;
    Enforcer enforcer{
        parts.settings, parts.info,    parts.receive, parts.queue, parts.Handle(Task::QueueConsumer),
        parts.commands, parts.notices, parts.events};
};

// The enforcement inside the whole tool: the connection, the tasks and their timing.
class WholeToolEnforcementTest : public ::testing::Test {
  protected:
    void SetUp() override {
        rig.LoadTestLanguage();
        rig.Edit([](Settings& s) { s.annonce = kMessage; });
        rig.ConnectAndLogIn();
        rig.TakeWritten();
    }

    Rig rig;
};

// ---------------------------------------------------------------------------------------------------------
// Vehicle scan

TEST_F(EnforcementTest, ANameWhoseFirstOccurrenceIsOnLineZeroIsNeverFound) {
    S().conquest = true;
    S().tank = true;
    // A late player list ahead of everything else: its first row stands on line 0.
    Received().Clear();
    Received().AppendChunk(
        PlayerListReply({PlayerRow("4", "Anna").Vehicle("as_tank"), PlayerRow("5", "Bert").Vehicle("as_tank"),
                         PlayerRow("6", "Carl").Vehicle("eu_tank")}));
    for (int i = 0; i < 5; ++i)
        Scan();
    // Line 0 hides the later line with the same name; another name on a later line is found.
    EXPECT_EQ(TakeWritten(), Lines{Warning("6")});
    EXPECT_EQ(Received().LineAt(0), PlayerRow("4", "Anna").Vehicle("as_tank").Text());
    EXPECT_EQ(Received().LineAt(1), PlayerRow("5", "Bert").Vehicle("as_tank").Text());
}

TEST_F(EnforcementTest, OneLinePerVehicleNamePerTickInTheOrderOfTheTable) {
    S().conquest = true;
    for (const char* flag : {"jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca",
                             "transporteur", "commandant", "titan"}) {
        S().Flag(flag) = true;
    }
    Poll({PlayerRow("21", "Ada").Vehicle("us_apc"), PlayerRow("22", "Bo").Vehicle("as_fav"),
          PlayerRow("23", "Cy").Vehicle("eu_titan_playtest"),
          PlayerRow("24", "Di").Vehicle("as_titan_playtest"), PlayerRow("25", "Ed").Vehicle("static_aa"),
          PlayerRow("26", "Flo").Vehicle("static_av"), PlayerRow("27", "Gus").Vehicle("eu_fav"),
          PlayerRow("28", "Hal").Vehicle("as_fav"), PlayerRow("29", "Ivy").Vehicle("us_heavy_mech"),
          PlayerRow("30", "Jo").Vehicle("eu_pod_drop"), PlayerRow("31", "Kai").Vehicle("as_ag"),
          PlayerRow("32", "Lu").Vehicle("us_at"), PlayerRow("33", "Mo").Vehicle("us_tank")});
    Scan();
    EXPECT_EQ(TakeWritten(), (Lines{Warning("22"), Warning("27"), Warning("26"), Warning("25"), Warning("30"),
                                    Warning("33"), Warning("31"), Warning("32"), Warning("29"), Warning("21"),
                                    Warning("23"), Warning("24")}));
    // The second player in an as_fav comes on the next tick; then nothing is left.
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("28")});
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(Received().FindLine("_"), 0u);  // every player line handed over has left the buffer
}

TEST_F(WholeToolEnforcementTest, ThreePlayersInTanksOfOneNameAreHandedOverOnePerTick) {
    rig.Edit([](Settings& s) {
        s.conquest = true;
        s.tank = true;
        s.autokick = true;
    });
    rig.clock.Advance(2000 -
                      rig.clock.Now() % 2000);  // the poll clears the buffer; the scan ticks every 5 ms
    EXPECT_EQ(rig.TakeWritten(), (Lines{"\x02 bf2cc si\n", "\x02 bf2cc pl\n"}));
    rig.rcon.Receive(ServerInfoRow().Reply());
    rig.rcon.Receive(PlayerListReply({PlayerRow("7", "Anna").Vehicle("us_tank"), PlayerRow("3", "Walker"),
                                      PlayerRow("8", "Bert").Vehicle("us_tank"),
                                      PlayerRow("9", "Carl").Vehicle("us_tank")}));
    rig.clock.Advance(5);
    EXPECT_EQ(rig.TakeWritten(), (Lines{Warning("7"), Kick("7")}));
    rig.clock.Advance(5);
    EXPECT_EQ(rig.TakeWritten(), (Lines{Warning("8"), Kick("8")}));
    rig.clock.Advance(5);
    EXPECT_EQ(rig.TakeWritten(), (Lines{Warning("9"), Kick("9")}));
    rig.clock.Advance(5);
    EXPECT_TRUE(rig.TakeWritten().empty());
}

TEST_F(EnforcementTest, ALineWithTwoForbiddenNamesIsHandedOverOnce) {
    S().conquest = true;
    S().jeep = true;
    S().tank = true;
    // The name holds a jeep name, the vehicle is a tank: found under the jeep, the first in scan order.
    Poll({PlayerRow("31", "as_fav_fan").Vehicle("eu_tank")});
    Scan();
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("31")});
    EXPECT_EQ(Received().FindLine("eu_tank"), 0u);
}

TEST_F(EnforcementTest, AVehicleNameInsideAPlayersNameIsFoundOnFoot) {
    S().conquest = true;
    S().tank = true;
    Poll({PlayerRow("12", "xXas_tankXx")});
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("12")});
}

TEST_F(EnforcementTest, AFlagChangedWithoutSavingCountsFromTheNextTick) {
    S().conquest = true;
    Poll({PlayerRow("12", "Anna").Vehicle("as_apc")});
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_GT(Received().FindLine("as_apc"), 0u);  // left in place

    S().transporteur = true;
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("12")});

    S().transporteur = false;
    Poll({PlayerRow("13", "Bert").Vehicle("as_apc")});
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(EnforcementTest, NothingIsSearchedWhenNoRuleApplies) {
    // Every conquest flag set.
    for (const char* flag : {"jeep", "tourelle", "nacelle", "tank", "hcombat", "htransport", "Meca",
                             "transporteur", "commandant", "titan"}) {
        S().Flag(flag) = true;
    }
    struct Case {
        std::string what;
        std::string mode;
        bool conquest;
        bool ti;
    };
    const std::vector<Case> cases{
        {"conquest switch clear", "gpm_cq", false, false},
        {"unknown mode", "gpm_nv", true, true},
        {"mode text in capitals", "GPM_CQ", true, true},
        {"another mode whose own flags are clear", "gpm_ti", true, true},
        {"before any server information", "", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S().conquest = c.conquest;
        S().ti = c.ti;
        if (c.mode.empty()) {
            SetMode("");  // no server information yet
            Received().Clear();
            Received().AppendChunk(
                PlayerListReply({PlayerRow("3", "Anna"), PlayerRow("4", "Bert").Vehicle("as_tank")}));
            Scan();
            EXPECT_TRUE(TakeWritten().empty());
            continue;
        }
        SetMode(c.mode);
        Poll(
            {PlayerRow("4", "Bert").Vehicle("as_tank"), PlayerRow("5", "Cleo").Vehicle("eu_titan_playtest")});
        const std::size_t lines = Received().Count();
        Scan();
        EXPECT_TRUE(TakeWritten().empty());
        EXPECT_EQ(Received().Count(), lines);
    }
}

TEST_F(EnforcementTest, TheCommanderFlagMakesTheScanSearchNothing) {
    S().conquest = true;
    S().commandant = true;
    Poll({PlayerRow("4", "Bert").Vehicle("as_tank").Commander("1")});
    const std::size_t lines = Received().Count();
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(Received().Count(), lines);
}

// The rule set that acts is chosen when a policy comes into force: a graduated option hands the decisions to
// the player lists, and back at the defaults the scan searches the same buffer again.
TEST_F(EnforcementTest, TheRuleSetInForceIsChosenWhenAPolicyComesIntoForce) {
    S().conquest = true;
    S().tank = true;
    S().strikes = 2;
    enforcer.OnPolicyInForce();
    Poll({PlayerRow("4", "Anna").Vehicle("as_tank")});
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_GT(Received().FindLine("as_tank"), 0u);  // left to the stats step

    // The settings alone change nothing until their policy comes into force.
    S().strikes = 1;
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    enforcer.OnPolicyInForce();
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("4")});
}

// ---------------------------------------------------------------------------------------------------------
// Kick action

TEST_F(EnforcementTest, WarningAndKickLinesByteForByte) {
    S().conquest = true;
    S().tank = true;
    S().annonce = "Keep out \xE9!";
    S().autokick = true;
    Poll({PlayerRow("12", "Anna").Vehicle("as_tank")});
    Scan();
    const Lines written = TakeWritten();
    ASSERT_EQ(written.size(), 2u);
    EXPECT_EQ(written[0], std::string("\x02"
                                      " bf2cc sendplayerchat "
                                      "12"
                                      " '"
                                      "\xA7"
                                      "3"
                                      "Keep out \xE9!"
                                      "'"
                                      "\n"));
    EXPECT_EQ(written[1], std::string("\x02"
                                      "  kick  "
                                      "12"
                                      " '"
                                      "Keep out \xE9!"
                                      "'"
                                      "\n"));

    S().autokick = false;
    Poll({PlayerRow("13", "Bert").Vehicle("as_tank")});
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{std::string("\x02 bf2cc sendplayerchat 13 '\xA7"
                                               "3Keep out \xE9!'\n")});
}

// The game server closed the connection right after its player list, and the scans that follow find the
// offenders (the commander rule's ticks are run by hand, as in the tests below). The connection takes
// nothing any more: nobody is reported as warned or
// kicked (no event, so no journal line, metric or webhook post), and each scan that met dropped commands
// ends with one error report naming them.
TEST_F(EnforcementTest, WhatTheClosedConnectionDropsIsNoWarningButOneReportPerScan) {
    S().conquest = true;
    S().tank = true;
    S().commandant = true;
    S().autokick = true;
    parts.commands.result = SendResult::NotConnected;
    Received().Clear();
    const std::string chunk =
        ServerInfoRow().Reply() +
        PlayerListReply({PlayerRow("7", "Walker"), PlayerRow("9", "Sabre").Vehicle("as_tank"),
                         PlayerRow("4", "J\xF6rg").Vehicle("eu_tank"),
                         PlayerRow("0", "Kestrel").Commander("1")});
    Received().AppendChunk(chunk);
    parts.queue.AppendChunk(chunk);
    for (int tick = 0; tick < 10; ++tick)
        Scan();
    Drain();  // the commander rule, line by line
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(parts.commands.attempts.size(), 6u);  // each offender's warning and kick was asked for
    EXPECT_TRUE(parts.events.EventsOf<ev::Warned>().empty());
    EXPECT_TRUE(parts.events.EventsOf<ev::Kicked>().empty());
    Lines errors = Errors();
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors,
              (Lines{"warning and kick for player 0 (Kestrel) not sent: not connected",
                     "warning and kick for player 9 (Sabre), warning and kick for player 4 (J\xF6rg) not "
                     "sent: not connected"}));
    EXPECT_EQ(Received().FindLine("_tank"), 0u);  // the scan went on as ever: the lines are taken out
}

TEST_F(EnforcementTest, AnEmptyMessageLeavesTheQuotesInPlace) {
    S().conquest = true;
    S().tank = true;
    S().autokick = true;
    S().annonce = "";
    Poll({PlayerRow("12", "Anna").Vehicle("as_tank")});
    Scan();
    EXPECT_EQ(TakeWritten(), (Lines{std::string("\x02 bf2cc sendplayerchat 12 '\xA7"
                                                "3'\n"),
                                    std::string("\x02  kick  12 ''\n")}));
}

TEST_F(EnforcementTest, ARepeatedRequestIsIgnoredEvenAcrossAReconnect) {
    S().conquest = true;
    S().tank = true;
    const PlayerRow a = PlayerRow("4", "Anna").Vehicle("as_tank");
    const PlayerRow b = PlayerRow("5", "Bert").Vehicle("as_tank");

    Poll({a});
    Scan();
    Poll({a});
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("4")});

    Poll({b});
    Scan();
    Poll({a});
    Scan();
    EXPECT_EQ(TakeWritten(), (Lines{Warning("5"), Warning("4")}));

    enforcer.OnConnectionOpened();  // a new connection
    Poll({a});
    Scan();
    EXPECT_TRUE(TakeWritten().empty());
    EXPECT_EQ(Received().FindLine("as_tank"), 0u);  // still taken out of the buffer
    Poll({b});
    Scan();
    EXPECT_EQ(TakeWritten(), Lines{Warning("5")});
}

TEST_F(EnforcementTest, ThePlayerIdDecidesWhetherAnythingIsSent) {
    S().conquest = true;
    S().tank = true;
    S().autokick = true;
    struct Case {
        std::string what;
        std::string line;  // a buffer line holding a tank name
        std::string id;    // empty: nothing is sent
    };
    const std::string rest =
        PlayerRow("0", "Anna").Vehicle("as_tank").Text().substr(1);  // from the first tab
    const std::vector<Case> cases{
        {"leading zero kept", "07" + rest, "07"},
        {"a leading tab adds no column", "\t5" + rest, "5"},
        {"quotes removed from the id", "1'2" + rest, "12"},
        {"id beginning with a blank", " 5" + rest, ""},
        {"id beginning with #", "#5" + rest, ""},
        {"id with a letter", "5a" + rest, ""},
        {"id with a blank inside", "5 6" + rest, ""},
        {"a non-player line", "Server notice: as_tank respawns in 30 s", ""},
        {"an id that tries to add a command", "5' ; kick 6 '" + rest, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Received().Clear();
        Received().AppendChunk(ServerInfoRow().Reply() + "\n" + c.line + "\r\x04");
        ASSERT_GT(Received().FindLine("as_tank"), 0u);
        Scan();
        EXPECT_EQ(TakeWritten(), (c.id.empty() ? Lines{} : Lines{Warning(c.id), Kick(c.id)}));
        EXPECT_EQ(Received().FindLine("as_tank"), 0u);  // handed over and deleted either way
    }
}

TEST_F(EnforcementTest, WarnAndKickSendsOnlyForAnIdOfDigitsAfterCleaning) {
    struct Case {
        std::string id;
        std::string sent;  // empty: nothing is sent
    };
    const std::vector<Case> cases{
        {"4", "4"},  {"4\r\n", "4"}, {"'4'", "4"},        {"0", "0"},  {"00012", "00012"},
        {"", ""},    {"'", ""},      {"\r\n", ""},        {"4 2", ""}, {"+4", ""},
        {"-1", ""},  {"4x", ""},     {"x4", ""},          {"4;5", ""}, {std::string("4\0", 2), ""},
        {"4\t", ""}, {"\xB9", ""},   {"4' kick 5 '", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("id [" + c.id + "]");
        enforcer.WarnAndKick(c.id);
        EXPECT_EQ(TakeWritten(), (c.sent.empty() ? Lines{} : Lines{Warning(c.sent)}));
    }
}

TEST_F(EnforcementTest, AChangedMessageIsUsedByTheNextWarning) {
    S().conquest = true;
    S().tank = true;
    S().autokick = true;
    S().annonce = "first";
    Poll({PlayerRow("4", "Anna").Vehicle("as_tank")});
    Scan();
    EXPECT_EQ(TakeWritten(), (Lines{Warning("4", "first"), Kick("4", "first")}));
    S().annonce = "second";
    Poll({PlayerRow("5", "Bert").Vehicle("as_tank")});
    Scan();
    EXPECT_EQ(TakeWritten(), (Lines{Warning("5", "second"), Kick("5", "second")}));
}

// ---------------------------------------------------------------------------------------------------------
// Commander rule

class CommanderTest : public EnforcementTest {
  protected:
    void SetUp() override {
        EnforcementTest::SetUp();
        S().conquest = true;
        S().commandant = true;
    }
    // A chunk as the connection hands it on: to the receive buffer and to the line queue.
    void Arrive(const std::string& chunk) {
        Received().AppendChunk(chunk);
        parts.queue.AppendChunk(chunk);
    }
};

// The commander rule inside the whole tool: the queue consumer's ticks.
class WholeToolCommanderTest : public WholeToolEnforcementTest {
  protected:
    void SetUp() override {
        rig.StartUp();
        WholeToolEnforcementTest::SetUp();
        rig.Edit([](Settings& s) {
            s.conquest = true;
            s.commandant = true;
        });
        // A first poll's replies: the game mode is known from here on.
        rig.clock.Advance(2000 - rig.clock.Now() % 2000);
        rig.rcon.Receive(ServerInfoRow().Reply());
        rig.rcon.Receive(PlayerListReply({}));
        rig.clock.Advance(10);
        rig.TakeWritten();
    }
    void Arrive(const std::string& chunk) { rig.rcon.Receive(chunk); }
};

// A commander row whose tab-converted form is exactly the given length.
std::string CommanderRowOfConvertedLength(std::size_t length) {
    PlayerRow row = PlayerRow("5", "").Minimal().Commander("1");
    const std::string bare = row.Text();
    const std::size_t tabs = static_cast<std::size_t>(std::count(bare.begin(), bare.end(), '\t'));
    const std::size_t withoutName = bare.size() + tabs * 10;
    row.Column(PlayerRow::kName, std::string(length - withoutName, 'n'));
    const std::string text = row.Text();
    EXPECT_EQ(text.size() + tabs * 10, length);
    return text;
}

TEST_F(CommanderTest, OnlyAConvertedLineLongerThan600BytesCounts) {
    Arrive(CommanderRowOfConvertedLength(600) + "\r");
    Drain();
    EXPECT_TRUE(TakeWritten().empty());
    Arrive(CommanderRowOfConvertedLength(601) + "\r");
    Drain();
    EXPECT_EQ(TakeWritten(), Lines{Warning("5")});
}

TEST_F(CommanderTest, CommanderColumnDecides) {
    struct Case {
        std::string column16;
        bool autokick;
        Lines sent;
    };
    const std::vector<Case> cases{
        {"1", false, {Warning("5")}},
        {"01", false, {Warning("5")}},
        {"1", true, {Warning("5"), Kick("5")}},
        {"0", true, {}},
        {"2", true, {}},
        {"-1", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("commander column [" + c.column16 + "]");
        S().autokick = c.autokick;
        Arrive(PlayerListReply({PlayerRow("5", "Anna").Commander(c.column16)}));
        Drain();
        EXPECT_EQ(TakeWritten(), c.sent);
        EXPECT_TRUE(Errors().empty());
    }
}

TEST_F(CommanderTest, ACommanderColumnThatIsNoWholeDecimalNumberIsAConversionFailure) {
    for (const std::string column16 : {"$1", "0x1", " 1", "1.0"}) {
        SCOPED_TRACE("commander column [" + column16 + "]");
        Errors().clear();
        Arrive(PlayerListReply({PlayerRow("5", "Anna").Commander(column16)}));
        Drain();
        EXPECT_TRUE(TakeWritten().empty());
        ASSERT_EQ(Errors().size(), 1u);
        EXPECT_NE(Errors()[0].find(column16), std::string::npos);
    }
}

TEST_F(CommanderTest, ANonIntegerCommanderColumnIsReportedOnceAndTheQueueGoesOn) {
    Arrive(PlayerListReply({PlayerRow("5", "Anna").Commander("x1"), PlayerRow("6", "Bert").Commander("1")}));
    Drain();
    ASSERT_EQ(Errors().size(), 1u);
    EXPECT_NE(Errors()[0].find("x1"), std::string::npos) << Errors()[0];
    EXPECT_EQ(TakeWritten(), Lines{Warning("6")});

    // A long line with fewer than 17 fields: the missing field is no integer either.
    Arrive("9\t" + std::string(700, 'a') + "\tb\tc\r" + PlayerRow("7", "Carl").Commander("1").Text() + "\r");
    Drain();
    EXPECT_EQ(Errors().size(), 2u);
    EXPECT_EQ(TakeWritten(), Lines{Warning("7")});
}

TEST_F(CommanderTest, AMalformedCommanderColumnRaisesNothingWhileTheRuleIsOff) {
    const std::string bad = PlayerListReply({PlayerRow("5", "Anna").Commander("x1")});
    struct Case {
        std::string what;
        std::function<void()> arrange;
    };
    const std::vector<Case> cases{
        {"commander flag clear", [this] { S().commandant = false; }},
        {"mode switch clear", [this] { S().conquest = false; }},
        {"unknown mode", [this] { SetMode("gpm_nv"); }},
        {"flag of another mode",
         [this] {
             SetMode("gpm_ti");
             S().ti = true;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        S().conquest = true;
        S().commandant = true;
        SetMode("gpm_cq");
        c.arrange();
        Arrive(bad);
        Drain();
        EXPECT_TRUE(Errors().empty());
        EXPECT_TRUE(TakeWritten().empty());
    }
}

TEST_F(CommanderTest, LinesThatAreNoPlayerLinesAreLeftAlone) {
    const std::vector<std::string> lines{
        PlayerRow("5a", "Anna").Commander("x1").Text(),  // a letter in field 0: field 16 is not looked at
        PlayerRow("x", "Anna").Commander("1").Text(),    // not digits
        std::string(700, '\t'),                          // no field at all
        ServerInfoRow().Text(),                          // the server information is too short
    };
    for (const std::string& line : lines)
        Arrive(line + "\r");
    Drain();
    EXPECT_TRUE(Errors().empty());
    EXPECT_TRUE(TakeWritten().empty());
}

TEST_F(CommanderTest, TwoIdenticalLinesInARowRunOnce) {
    const PlayerRow commander = PlayerRow("5", "Anna").Commander("1");
    Arrive(PlayerListReply({commander, commander}));
    Drain();
    EXPECT_EQ(TakeWritten(), Lines{Warning("5")});
    // Once another text has passed, the same line counts again.
    Arrive(PlayerListReply({commander}));
    Drain();
    EXPECT_EQ(TakeWritten(), Lines{Warning("5")});
}

TEST_F(WholeToolCommanderTest, TheSameCommanderIsWarnedAtEveryPoll) {
    for (int poll = 0; poll < 3; ++poll) {
        SCOPED_TRACE("poll " + std::to_string(poll));
        rig.clock.Advance(2000 - rig.clock.Now() % 2000);  // the next poll
        EXPECT_EQ(rig.TakeWritten(), (Lines{"\x02 bf2cc si\n", "\x02 bf2cc pl\n"}));
        rig.rcon.Receive(ServerInfoRow().Reply());
        rig.rcon.Receive(PlayerListReply({PlayerRow("3", "Walker"), PlayerRow("5", "Anna").Commander("1")}));
        rig.clock.Advance(100);
        EXPECT_EQ(rig.TakeWritten(), Lines{Warning("5")});
    }
}

// One consumer tick hands every waiting line to the rule, in the order received, and the consumer sleeps
// again: the same commands in the same order as one line per tick, only sooner.
TEST_F(WholeToolCommanderTest, EveryWaitingLineGoesThroughTheRuleInOneTickInOrder) {
    rig.Edit([](Settings& s) { s.autokick = true; });
    rig.clock.Advance(3);
    ASSERT_FALSE(rig.clock.IsRunning(Task::QueueConsumer));
    const auto ticks = rig.clock.TickCount(Task::QueueConsumer);
    Arrive(ServerInfoRow().Reply());
    Arrive(PlayerListReply({PlayerRow("9", "Ada").Commander("1"), PlayerRow("3", "Walker"),
                            PlayerRow("5", "Bo").Commander("1"), PlayerRow("2", "Cy").Commander("1")}));
    rig.clock.Advance(1);
    EXPECT_EQ(rig.TakeWritten(),
              (Lines{Warning("9"), Kick("9"), Warning("5"), Kick("5"), Warning("2"), Kick("2")}));
    EXPECT_EQ(rig.clock.TickCount(Task::QueueConsumer), ticks + 1);
    EXPECT_FALSE(rig.clock.IsRunning(Task::QueueConsumer));
}

TEST_F(WholeToolCommanderTest, AnEmptyQueueSleepsUntilAChunkArrives) {
    rig.clock.Advance(3);
    ASSERT_FALSE(rig.clock.IsRunning(Task::QueueConsumer));
    const auto ticks = rig.clock.TickCount(Task::QueueConsumer);
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.clock.TickCount(Task::QueueConsumer), ticks);

    // A row without a line end: after it, the queue is empty and the empty text is handed over once more.
    const std::string commander = PlayerRow("5", "Anna").Commander("1").Text();
    rig.rcon.Receive(commander);
    EXPECT_TRUE(rig.clock.IsRunning(Task::QueueConsumer));
    rig.clock.Advance(1);
    EXPECT_EQ(rig.TakeWritten(), Lines{Warning("5")});
    rig.clock.Advance(1);
    EXPECT_FALSE(rig.clock.IsRunning(Task::QueueConsumer));

    // The same row again is a new text for the rule: warned again, as with a consumer that never sleeps.
    rig.clock.Advance(500);
    rig.rcon.Receive(commander);
    rig.clock.Advance(1);
    EXPECT_EQ(rig.TakeWritten(), Lines{Warning("5")});
}

}  // namespace
}  // namespace vk
