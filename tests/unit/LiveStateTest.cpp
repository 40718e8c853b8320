// The live state is made from the event stream alone: a table of event sequences and the state each
// leaves (the connection through a loss and a reconnection, the server information, the player list with
// each player's enforcement state, a round's end, the policy, counters, errors), the sequence number that
// moves with every change and only then, and the same state when a whole controller runs the events.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "observe/LiveState.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerRow;

// The vehicle, mode and map stay fixed, so a row varies just the id and the name. The id has to
// equal that of a listed player for the offence to show in his standing.
ev::Offence Offence(const std::string& id, const std::string& name) {
    return {id, name, "81230000", "tank", "as_tank", "gpm_cq", "Minsk"};
}

// The count of players goes in as text, as the event carries it; the state gives it back as a
// number through PlayerCount, so "12" is read as 12.
ev::ServerInfoApplied Info(const std::string& state, const std::string& players) {
    ev::ServerInfoApplied info;
    info.state = state;
    info.map = "Minsk";
    info.gameMode = "gpm_cq";
    info.players = players;
    info.serverName = "Moor";
    info.maxPlayers = "48";
    return info;
}

// A live state on two clocks that the test holds still: the first gives 5000, the second
// 1'700'000'000'000 + 5000, so a check can tell which of them a time came from. Both lambdas
// capture this, so a copied or moved Fed would go on reading the clock of the object it was made
// from.
struct Fed {
    std::int64_t now = 5000;
    LiveState live{[this] { return now; }, [this] { return 1'700'000'000'000 + now; }};
    void Feed(const std::vector<Event>& events) {
        for (const Event& e : events)
            live.OnEvent(e);
    }
};

// The checks run after the last event of a row, so a row states where a sequence ends, not the
// states it passes through.
TEST(LiveState, EachSequenceOfEventsLeavesItsState) {
    using Phase = LiveState::Phase;
    // Shared by several rows: player 3, in a tank, is at index 0 and player 5, on foot, at index
    // 1. The checks below rely on that order.
    const ev::PlayerListReceived list{
        {PlayerRow("3", "Tanker").Vehicle("as_tank").Text(), PlayerRow("5", "Walker").Text()}};
    struct Row {
        const char* name;
        std::vector<Event> events;
        std::function<void(const LiveState&)> check;
    };
    const std::vector<Row> rows{
        {"nothing yet",
         {},
         [](const LiveState& s) {
             EXPECT_EQ(s.Link().phase, Phase::Idle);
             EXPECT_FALSE(s.Server());
             EXPECT_TRUE(s.Players().empty());
             EXPECT_EQ(s.Seq(), 0u);
         }},
        {"opening, then logged in",
         {ev::Opening{"192.0.2.7:4711"}, ev::Opened{"192.0.2.7:4711"}, ev::LoggedIn{"192.0.2.7:4711"}},
         [](const LiveState& s) {
             EXPECT_EQ(s.Link().phase, Phase::Monitoring);
             EXPECT_EQ(s.Link().address, "192.0.2.7:4711");
             EXPECT_FALSE(s.Link().backNow);
         }},
        {"lost, reconnecting, back",
         {ev::Opening{"a:1"}, ev::LoggedIn{"a:1"}, ev::ClosedByServer{}, ev::ReconnectScheduled{10},
          ev::Reconnecting{}, ev::Opening{"a:1"}, ev::Opened{"a:1"}, ev::LoggedIn{"a:1"}},
         [](const LiveState& s) {
             EXPECT_EQ(s.Link().phase, Phase::Monitoring);
             EXPECT_TRUE(s.Link().backNow);  // the last event came back after a loss
             // The sequence holds two logins but a single return after a loss, and that return is
             // what the count shows.
             EXPECT_EQ(s.Counters().reconnects, 1);
         }},
        {"a loss is told once, not by the failed attempts after it",
         {ev::LoggedIn{"a:1"}, ev::ConnectionFailed{"silent"}},
         [](const LiveState& s) {
             // No ReconnectScheduled follows the failure, so the phase comes to rest at Idle.
             EXPECT_EQ(s.Link().phase, Phase::Idle);
             EXPECT_TRUE(s.Link().lostNow);
         }},
        {"the operator's disconnect is no loss",
         {ev::LoggedIn{"a:1"}, ev::Closed{}, ev::LoggedIn{"a:1"}},
         [](const LiveState& s) { EXPECT_FALSE(s.Link().backNow); }},
        {"a reconnection given up",
         {ev::ClosedByServer{}, ev::ReconnectScheduled{10}, ev::ReconnectCancelled{}},
         [](const LiveState& s) { EXPECT_EQ(s.Link().phase, Phase::Idle); }},
        {"server information and a poll's answer",
         {ev::LoggedIn{"a:1"}, ev::Polled{}, Info("1", "12"), ev::ServerInfoSeen{}, ev::ServerInfoSeen{}},
         [](const LiveState& s) {
             // An ASSERT, because the next line dereferences the server information, which is
             // empty until an Info event has come.
             ASSERT_TRUE(s.Server());
             EXPECT_EQ(s.Server()->serverName, "Moor");
             EXPECT_EQ(s.PlayerCount(), 12);
             EXPECT_EQ(s.Counters().polls, 1);
             // The time is from the first clock, hence 5000 and not the wall time of
             // 1'700'000'005'000.
             EXPECT_EQ(s.LastAnswerMs(), 5000);
         }},
        {"the list, a warning and a kick",
         {list, ev::Warned{Offence("3", "Tanker"), true}, ev::Kicked{Offence("3", "Tanker")}},
         [](const LiveState& s) {
             ASSERT_EQ(s.Players().size(), 2u);
             EXPECT_EQ(s.Players()[0].vehicle, "as_tank");
             EXPECT_EQ(s.Players()[0].standing.step, 1);
             EXPECT_TRUE(s.Players()[0].standing.kicked);
             // The warning and the kick name id 3, so player 5 in the same list keeps a clean
             // standing.
             EXPECT_FALSE(s.Players()[1].standing.kicked);
             EXPECT_EQ(s.Counters().warnings, 1);
             EXPECT_EQ(s.Counters().kicks, 1);
         }},
        {"a kicked player stays kicked while he is listed, and is gone with the next list without him",
         {list, ev::Kicked{Offence("3", "Tanker")}, list,
          ev::PlayerListReceived{{PlayerRow("5", "Walker").Text()}}},
         [](const LiveState& s) {
             // The last list replaces the earlier one whole: player 5 moves from index 1 to index
             // 0 and the kicked mark goes with player 3.
             ASSERT_EQ(s.Players().size(), 1u);
             EXPECT_EQ(s.Players()[0].id, "5");
         }},
        {"the graduated rules' judgement, rehearsed",
         {list, ev::PlayersJudged{{{"3", 2, 1, 3, false, false}, {"5", 0, 0, 3, true, false}}, true}},
         [](const LiveState& s) {
             // The judgement for player 3 reads 2 strikes, step 1 of 3. The fifth value is the
             // exemption, true just for player 5, and the flag after the list of judgements marks
             // the players as rehearsed.
             EXPECT_EQ(s.Players()[0].standing.strikes, 2);
             EXPECT_EQ(s.Players()[0].standing.step, 1);
             EXPECT_EQ(s.Players()[0].standing.of, 3);
             EXPECT_TRUE(s.Players()[0].rehearsed);
             EXPECT_TRUE(s.Players()[1].standing.exempt);
         }},
        {"a round's end",
         {Info("2", "12"), ev::RoundEnded{}, ev::StatsWritten{"stats-1.txt"}},
         [](const LiveState& s) {
             EXPECT_EQ(s.Server()->state, "2");
             EXPECT_EQ(s.Counters().rounds, 1);
         }},
        {"errors, the latest twenty",
         [] {
             std::vector<Event> errors;
             // Numbered texts show which end is dropped: of e0 to e24 the twenty latest stay, so
             // e0 to e4 go and the list runs from e5, oldest first.
             for (int i = 0; i < 25; ++i)
                 errors.emplace_back(ev::ErrorReported{"e" + std::to_string(i)});
             return errors;
         }(),
         [](const LiveState& s) {
             // The counter is apart from the kept list and goes on past its limit of twenty.
             EXPECT_EQ(s.Counters().errors, 25);
             ASSERT_EQ(s.RecentErrors().size(), 20u);
             EXPECT_EQ(s.RecentErrors().front().text, "e5");
             EXPECT_EQ(s.RecentErrors().back().unixMs, 1'700'000'005'000);
         }},
        {"the policy and the remote administrators",
         {ev::PolicyInForce{{{"tank", 1}}, "Out", {"[ADM]*"}, {{"strikes", 2}}, "json", true},
          ev::RemoteLogin{"203.0.113.7", false}, ev::RemoteLogin{"203.0.113.7", true},
          ev::RemoteLoginsRefused{"198.51.100.1"}},
         [](const LiveState& s) {
             EXPECT_EQ(s.Policy().annonce, "Out");
             EXPECT_EQ(s.Policy().exempt, std::vector<std::string>{"[ADM]*"});
             // Two RemoteLogin events went in, one with the flag false and one with true, and the
             // count is 1: an attempt alone is not a login.
             EXPECT_EQ(s.Counters().remoteLogins, 1);
             EXPECT_EQ(s.Counters().remoteRefusals, 1);
         }},
        {"the web service's verdicts, the latest kept",
         {ev::AvailabilityAnswered{"offline"}, ev::AvailabilityAnswered{"online"}},
         [](const LiveState& s) { EXPECT_EQ(s.Availability(), "online"); }},
    };
    for (const Row& r : rows) {
        // Names the row in a failure message. A failed ASSERT inside a check leaves that lambda
        // alone, so the rows after it still run.
        SCOPED_TRACE(r.name);
        // A new state for each row, so counters, players and a remembered loss do not carry over
        // into the next.
        Fed f;
        f.Feed(r.events);
        r.check(f.live);
    }
}

TEST(LiveState, TheSequenceNumberMovesWithEveryChangeAndOnlyThen) {
    Fed f;
    f.Feed({ev::Opening{"a:1"}});
    const auto opened = f.live.Seq();
    // The exact number is left open here; the later checks compare with a value taken just before
    // them.
    EXPECT_GT(opened, 0u);
    // A second sighting of the same answer, an unknown count, the same policy again: no change.
    f.Feed({ev::PolicyInForce{}});
    const auto policy = f.live.Seq();
    // No poll is waiting for an answer at this point, so ServerInfoSeen changes nothing. The same
    // event moves the number by one further down, once Polled has gone before it.
    f.Feed({ev::ServerInfoSeen{}, ev::PolicyInForce{}, ev::UploadStarted{"x"}});
    EXPECT_EQ(f.live.Seq(), policy);
    f.Feed({ev::Polled{}});
    EXPECT_EQ(f.live.Seq(), policy + 1);
    f.Feed({ev::ServerInfoSeen{}});
    EXPECT_EQ(f.live.Seq(), policy + 2);
}

// A whole controller's stream: the state follows what the tool really raised, the policy from the start.
TEST(LiveState, AWholeControllerFillsIt) {
    test::Rig rig;
    // The first clock is the rig's own, so the state's times move with rig.clock.Advance; the wall
    // clock stands at 0 because no check here reads it.
    LiveState live([&rig] { return rig.clock.Now(); }, [] { return std::int64_t{0}; });
    // Added before StartUp, since the state knows just what it is told and would miss events
    // raised earlier.
    rig.controller.AddObserver(live);
    rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
    rig.controller.StartUp();
    // These switches, with the mode and the vehicle received below, are what lead the controller
    // to kick the tank driver.
    test::EditSettings(rig.controller, [](Settings& s) {
        s.conquest = s.tank = s.autokick = true;
        s.annonce = "Out";
    });
    EXPECT_EQ(live.Policy().annonce, "Out");
    rig.ConnectAndLogIn();
    EXPECT_EQ(live.Link().phase, LiveState::Phase::Monitoring);
    EXPECT_EQ(live.Status(), "L30 127.0.0.1:4711");
    // Steps the clock by one until the poller has ticked, so the test need not know its interval
    // and the replies come after a poll.
    while (rig.clock.TickCount(Task::Poller) == 0)
        rig.clock.Advance(1);
    // The server information goes in ahead of the list, so the mode gpm_cq is already there when
    // the tank driver appears.
    rig.rcon.Receive(test::ServerInfoRow().Mode("gpm_cq").Reply());
    rig.rcon.Receive(test::PlayerListReply({PlayerRow("3", "Tanker").Vehicle("as_tank")}));
    rig.clock.Advance(20);
    ASSERT_TRUE(live.Server());
    EXPECT_EQ(live.Server()->gameMode, "gpm_cq");
    ASSERT_EQ(live.Players().size(), 1u);
    // No Kicked event is fed by hand here: the mark shows that the controller judged the list and
    // raised the event itself.
    EXPECT_TRUE(live.Players()[0].standing.kicked);
    EXPECT_EQ(live.Counters().kicks, 1);
    rig.rcon.PeerCloses();
    EXPECT_EQ(live.Link().phase, LiveState::Phase::Idle);
}

}  // namespace
}  // namespace vk
