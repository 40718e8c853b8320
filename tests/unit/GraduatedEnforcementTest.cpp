// Tests of the graduated enforcement: exemptions, strikes, the warning ladder, round grace, the player gate
// and rehearsal, driven poll by poll through the controller on the virtual clock (the replies arrive as
// socket chunks, as they do from the game server).
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "autokick/Enforcer.h"
#include "controller/Controller.h"
#include "support/EnforcementRig.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerListReply;
using test::PlayerRow;
using test::Rig;
using test::ServerInfoRow;
using Lines = std::vector<std::string>;

// The message handed to every GraduatedRig and built into the expected lines by Warning and Kick,
// so the settings and the expectations cannot drift apart.
const std::string kMessage = "No tanks";

// Builds the exact bytes of a warning line. The suffix carries its own leading space, as in "
// (1/3)", and stays empty when the ladder has a single step. The "3" stands apart from \xA7
// because a hex escape takes every hex digit that follows it: "\xA73" would be read as one escape.
std::string Warning(const std::string& id, const std::string& suffix = "") {
    return "\x02 bf2cc sendplayerchat " + id + " '\xA7" + "3" + kMessage + suffix + "'\n";
}
// The doubled spaces around the command are part of the expected line, since the tests compare
// whole strings.
std::string Kick(const std::string& id) {
    return "\x02  kick  " + id + " '" + kMessage + "'\n";
}

// Column 10 holds the profile id that an exemption of digits is compared with. The vehicle as_tank
// comes back on the events with the category "tank".
PlayerRow Tank(const std::string& id, const std::string& name, const std::string& profile = "70000") {
    return PlayerRow(id, name).Column(10, profile).Vehicle("as_tank");
}
// Sets no vehicle and no commander flag, so the row breaks no rule. The same id and name as a Tank
// row make it the same player seen on foot.
PlayerRow Foot(const std::string& id, const std::string& name, const std::string& profile = "70000") {
    return PlayerRow(id, name).Column(10, profile);
}
// No vehicle here: the commander flag alone has to be the offence, so an exemption is checked
// against a second kind of rule.
PlayerRow Commander(const std::string& id, const std::string& name, const std::string& profile = "70000") {
    return PlayerRow(id, name).Column(10, profile).Commander("1");
}

// One poll as the game server answers it; info defaults to a playing gpm_cq round on one map.
struct Poll {
    std::vector<PlayerRow> rows;
    Lines sent;  // the warning and kick lines this poll's list gives, in order
    // The default lets a case write only {rows, sent}. Such a poll always shows the same map and a
    // playing round, so a case that passes another map through Info also changes the map.
    ServerInfoRow info = ServerInfoRow();
};

// Field 5 is the map and field 3 the player count. In these cases state "1" is a playing round and
// "3" the pre-game. The 20 players are only a default, which the player gate case replaces.
ServerInfoRow Info(const std::string& state, const std::string& map, const std::string& players = "20") {
    return ServerInfoRow().State(state).Field(5, map).Field(3, players);
}

class GraduatedRig : public test::EnforcementRig {
  public:
    explicit GraduatedRig(const std::function<void(Settings&)>& options)
        : EnforcementRig(kMessage, options) {}

    // The poll's two replies, then two seconds to the next. Returns the warning and kick lines sent.
    Lines Run(const Poll& poll) { return EnforcementRig::Run(poll.rows, poll.info); }
};

// The polls of one case run in order on one rig, so strikes, ladder and grace carry over from poll
// to poll.
struct Case {
    const char* name;
    std::function<void(Settings&)> options;
    std::vector<Poll> polls;
};

// A player in a tank for n polls with nothing sent.
std::vector<Poll> Quiet(int n, const std::vector<PlayerRow>& rows, ServerInfoRow info = ServerInfoRow()) {
    // Each copy expects an empty list of sent lines, so a quiet poll is a check that nothing went
    // out and not merely a wait. At two seconds a poll, Quiet(4, ...) after a warning fills the
    // polls at 2, 4, 6 and 8 seconds, and the next one falls at 10.
    return std::vector<Poll>(static_cast<std::size_t>(n), Poll{rows, {}, std::move(info)});
}

// Flattens the parts in the order given; that order is the timeline of the case.
std::vector<Poll> Join(std::initializer_list<std::vector<Poll>> parts) {
    std::vector<Poll> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(GraduatedEnforcement, EachOptionActsPollByPoll) {
    const auto tanker = Tank("3", "Tanker0");
    const std::vector<Case> cases{
        {"exempt by profile id spares him in a tank and in the commander post",
         [](Settings& s) { s.exempt = {"555"}; },
         {{{Tank("5", "Kestrel", "555"), Tank("3", "Tanker0")}, {Warning("3"), Kick("3")}},
          {{Commander("5", "Kestrel", "555")}, {}}}},
        {"exempt by a name pattern, letters without case",
         [](Settings& s) {
             // The brackets are plain characters of the pattern, not a set of letters. "Ta?k"
             // spares TANK but not Tanker0, because a pattern has to cover the whole name; the
             // same list therefore shows one player spared and one kicked.
             s.exempt = {"[adm]*", "Ta?k"};
         },
         {{{Tank("5", "[ADM]Kestrel"), Tank("6", "TANK"), Tank("3", "Tanker0")}, {Warning("3"), Kick("3")}},
          {{Commander("5", "[ADM]Kestrel")}, {}}}},
        {"a profile-id entry is no name pattern",
         [](Settings& s) { s.exempt = {"555"}; },
         {{{Tank("4", "555", "70000")}, {Warning("4"), Kick("4")}}}},
        {"strikes met on the third list", [](Settings& s) { s.strikes = 3; },
         Join({Quiet(2, {tanker}), {{{tanker}, {Warning("3"), Kick("3")}}}})},
        {"strikes interrupted by a list that shows him on foot", [](Settings& s) { s.strikes = 3; },
         Join({Quiet(2, {tanker}),
               Quiet(1, {Foot("3", "Tanker0")}),
               Quiet(2, {tanker}),
               {{{tanker}, {Warning("3"), Kick("3")}}}})},
        {"a ladder of three ten seconds apart, the kick after the third, then only the kick again",
         [](Settings& s) { s.warnings = 3; },
         Join({{{{tanker}, {Warning("3", " (1/3)")}}},
               Quiet(4, {tanker}),
               {{{tanker}, {Warning("3", " (2/3)")}}},
               Quiet(4, {tanker}),
               {{{tanker}, {Warning("3", " (3/3)"), Kick("3")}}},
               Quiet(4, {tanker}),
               {{{tanker}, {Kick("3")}}}})},
        {"leaving the tank mid-ladder starts the ladder again", [](Settings& s) { s.warnings = 3; },
         Join({{{{tanker}, {Warning("3", " (1/3)")}}},
               Quiet(1, {Foot("3", "Tanker0")}),
               {{{tanker}, {Warning("3", " (1/3)")}}}})},
        {"leaving the list drops his state; another name under the same id starts afresh",
         [](Settings& s) { s.warnings = 2; },
         Join({{{{tanker}, {Warning("3", " (1/2)")}}},
               Quiet(1, {}),
               {{{tanker}, {Warning("3", " (1/2)")}}},
               {{{Tank("3", "Other")}, {Warning("3", " (1/2)")}}}})},
        {"without autokick the last warning repeats every interval",
         [](Settings& s) {
             s.autokick = false;
             s.warnings = 2;
             // Four seconds are two polls, so the warnings fall on polls 0, 2 and 4 with one quiet
             // poll between them. The third repeats (2/2) because the ladder has no further step
             // and no kick ends it.
             s.warn_interval = 4;
         },
         Join({{{{tanker}, {Warning("3", " (1/2)")}}},
               Quiet(1, {tanker}),
               {{{tanker}, {Warning("3", " (2/2)")}}},
               Quiet(1, {tanker}),
               {{{tanker}, {Warning("3", " (2/2)")}}}})},
        {"round grace: nothing in pre-game nor for ten seconds after the round starts",
         [](Settings& s) { s.round_grace = 10; },
         Join({Quiet(2, {tanker}, Info("3", "suez_canal")),
               Quiet(5, {tanker}, Info("1", "suez_canal")),
               {{{tanker}, {Warning("3"), Kick("3")}, Info("1", "suez_canal")}}})},
        {"round grace starts again on a new map",
         [](Settings& s) {
             // The first poll shows the default map and is warned about at once. The change to
             // verdun starts four seconds of grace: the polls at 0 and 2 seconds after it stay
             // quiet, the one at 4 warns.
             s.round_grace = 4;
             s.autokick = false;
             s.warn_interval = 2;
         },
         Join({{{{tanker}, {Warning("3")}}},
               Quiet(2, {tanker}, Info("1", "verdun")),
               {{{tanker}, {Warning("3")}, Info("1", "verdun")}}})},
        {"the player gate opens at the minimum and closes only below the minimum less two",
         [](Settings& s) {
             s.min_players = 10;
             s.autokick = false;
             // An interval of one poll lets every poll with an open gate warn, so silence can only
             // mean a closed gate. With a minimum of 10, 8 players keep an open gate open and 7
             // close it; 9 then does not open it again, 10 does.
             s.warn_interval = 2;
         },
         {{{tanker}, {}, Info("1", "m", "9")},
          {{tanker}, {Warning("3")}, Info("1", "m", "10")},
          {{tanker}, {Warning("3")}, Info("1", "m", "8")},
          {{tanker}, {}, Info("1", "m", "7")},
          {{tanker}, {}, Info("1", "m", "9")},
          {{tanker}, {Warning("3")}, Info("1", "m", "10")}}},
        {"rehearsal sends nothing, and a would-be kicked player stays so while listed",
         [](Settings& s) { s.shadow = 1; }, Join({Quiet(8, {tanker}), Quiet(1, {}), Quiet(1, {tanker})})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new rig for each case, so no player state, round or clock reaches the next one.
        GraduatedRig g(c.options);
        for (std::size_t i = 0; i < c.polls.size(); ++i) {
            // Compares the whole list, so an extra line, a missing one or a kick before its
            // warning fails the poll.
            EXPECT_EQ(g.Run(c.polls[i]), c.polls[i].sent) << "poll " << i;
        }
    }
}

TEST(GraduatedEnforcement, RehearsalRaisesWhatWouldHaveGoneOut) {
    GraduatedRig g([](Settings& s) {
        s.shadow = 1;
        s.warnings = 2;
        s.warn_interval = 2;
    });
    const auto tanker = Tank("3", "Tanker0");
    // The interval equals one poll, so the ladder is through after two polls. The other two show
    // that a player who would have been kicked is not reported again while he stays listed.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(g.Run({{tanker}, {}}).empty());
    // An empty list drops his state; without it the next poll would raise nothing.
    EXPECT_TRUE(g.Run({{}, {}}).empty());
    EXPECT_TRUE(g.Run({{tanker}, {}}).empty());
    const auto warns = g.rig.view.EventsOf<ev::WouldWarn>();
    const auto kicks = g.rig.view.EventsOf<ev::WouldKick>();
    // 1/2, 2/2 with the kick; then nothing while he stays listed; back after leaving: 1/2 again.
    ASSERT_EQ(warns.size(), 3u);
    EXPECT_EQ(warns[0].step, 1);
    EXPECT_FALSE(warns[0].kicked);
    EXPECT_EQ(warns[1].step, 2);
    EXPECT_EQ(warns[1].of, 2);
    // The last step and the kick belong to the same poll, so the warning's event already carries
    // the kick.
    EXPECT_TRUE(warns[1].kicked);
    EXPECT_EQ(warns[2].step, 1);
    ASSERT_EQ(kicks.size(), 1u);
    EXPECT_EQ(kicks[0].offence.playerId, "3");
    EXPECT_EQ(kicks[0].offence.category, "tank");
    EXPECT_EQ(kicks[0].offence.vehicle, "as_tank");
    // Rehearsal raises its own events in place of the real ones, so nothing that counts Warned or
    // Kicked sees a rehearsed action.
    EXPECT_TRUE(g.rig.view.EventsOf<ev::Warned>().empty());
    EXPECT_TRUE(g.rig.view.EventsOf<ev::Kicked>().empty());
}

TEST(GraduatedEnforcement, TheForcedRehearsalHoldsWhateverTheSettingsSay) {
    GraduatedRig g([](Settings&) {});
    // The settings leave rehearsal off, so the call alone has to hold back the warning and the
    // kick that this list would otherwise bring.
    g.rig.controller.ForceShadow(true);
    EXPECT_TRUE(g.Run({{Tank("3", "Tanker0")}, {}}).empty());
    EXPECT_EQ(g.rig.view.EventsOf<ev::WouldKick>().size(), 1u);
}

TEST(GraduatedEnforcement, AnExemptPlayerIsReportedOncePerRound) {
    GraduatedRig g([](Settings& s) { s.exempt = {"[ADM]*"}; });
    const auto admin = Tank("5", "[ADM]Kestrel");
    // Three polls of the same round give one sighting. The change to verdun makes a new round and
    // gives the second, and the poll after it adds none: two in all.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(g.Run({{admin}, {}}).empty());
    EXPECT_TRUE(g.Run({{admin}, {}, Info("1", "verdun")}).empty());
    EXPECT_TRUE(g.Run({{admin}, {}, Info("1", "verdun")}).empty());
    const auto sightings = g.rig.view.EventsOf<ev::ExemptSighted>();
    ASSERT_EQ(sightings.size(), 2u);
    EXPECT_EQ(sightings[0].offence.playerId, "5");
    EXPECT_EQ(sightings[0].offence.name, "[ADM]Kestrel");
    EXPECT_EQ(sightings[0].offence.vehicle, "as_tank");
}

TEST(GraduatedEnforcement, TheFirstInformationAfterConnectingStartsNoGrace) {
    // The rig's first server information already shows a playing round: no grace holds.
    GraduatedRig g([](Settings& s) { s.round_grace = 600; });
    // A grace started by the first information would hold for 600 seconds, far beyond this single
    // poll. The parentheses around Lines keep the comma within its braces from splitting the
    // macro's arguments.
    EXPECT_EQ(g.Run({{Tank("3", "Tanker0")}, {}}), (Lines{Warning("3"), Kick("3")}));
}

// A warning the link drops (no open connection) is no event and changes no player's state: his strikes and
// his ladder stay where they were, so the next list that an open connection carries gives the warning the
// dropped one would have been, with its step.
TEST(GraduatedEnforcement, AWarningThatCouldNotBeSentLeavesThePlayerAsHeWas) {
    GraduatedRig g([](Settings& s) {
        s.strikes = 2;
        s.warnings = 2;
    });
    const Poll tank{{Tank("3", "Anna")}, {}};
    EXPECT_EQ(g.Run(tank), Lines{});  // strike 1 of 2
    // Empties the record so that the checks below see only what the dropped warning and the later
    // one raise.
    g.rig.view.events.clear();
    // Only the connection's state changes. The rig still delivers both replies, so the list is
    // judged as usual and just the sending fails.
    g.rig.rcon.state = RconSocket::State::Closed;
    EXPECT_EQ(g.Run(tank), Lines{});  // warning 1 of 2, dropped
    EXPECT_TRUE(g.rig.view.EventsOf<ev::Warned>().empty());
    EXPECT_EQ(g.rig.view.errors, Lines{"warning for player 3 (Anna) not sent: not connected"});
    g.rig.rcon.state = RconSocket::State::Open;
    // Still step 1, and only two seconds after the dropped attempt: that attempt used up neither a
    // step nor the ten-second interval, and the two strikes still stand.
    EXPECT_EQ(g.Run(tank), Lines{Warning("3", " (1/2)")});
    ASSERT_EQ(g.rig.view.EventsOf<ev::Warned>().size(), 1u);
    EXPECT_EQ(g.rig.view.EventsOf<ev::Warned>()[0].step, 1);
}

TEST(GraduatedEnforcement, TheLadderStepShowsOnTheEvents) {
    GraduatedRig g([](Settings& s) {
        s.warnings = 2;
        s.warn_interval = 2;
    });
    // The returned lines are left unchecked, as this test is about the events. The second poll
    // comes one interval after the first and so takes step 2, which brings the kick.
    g.Run({{Tank("3", "Tanker0")}, {}});
    g.Run({{Tank("3", "Tanker0")}, {}});
    const auto warned = g.rig.view.EventsOf<ev::Warned>();
    ASSERT_EQ(warned.size(), 2u);
    EXPECT_EQ(warned[0].step, 1);
    EXPECT_EQ(warned[0].of, 2);
    EXPECT_FALSE(warned[0].kicked);
    EXPECT_EQ(warned[1].step, 2);
    EXPECT_TRUE(warned[1].kicked);
    const auto kicked = g.rig.view.EventsOf<ev::Kicked>();
    ASSERT_EQ(kicked.size(), 1u);
    // The kick carries the ladder step it followed, here the last of two.
    EXPECT_EQ(kicked[0].step, 2);
}

TEST(GraduatedEnforcement, ThePlayerListIsTheReplyRightAfterTheServerInformation) {
    Rig rig;
    rig.LoadTestLanguage();
    rig.ConnectAndLogIn();
    // A text pushed between the two replies, a reply cut in pieces, another reply between polls, and an
    // empty list.
    rig.rcon.Receive(ServerInfoRow().Reply());
    // The byte \x04 ends a reply. This text is complete and stands where the list is due, yet it
    // must not be taken for the list.
    rig.rcon.Receive("Player Kestrel joined\n\x04");
    const std::string list = PlayerListReply({PlayerRow("1", "Ann"), PlayerRow("2", "Bob")});
    // The first 30 characters come without the closing \x04, so no list may be raised until the
    // rest has arrived.
    rig.rcon.Receive(list.substr(0, 30));
    rig.rcon.Receive(list.substr(30));
    rig.rcon.Receive("Chat sent to player 1\n\x04");
    rig.rcon.Receive(ServerInfoRow().Reply());
    // A reply of nothing but its end mark is a list without players. It must still raise an event,
    // since an empty list is what makes the enforcement drop a player's state.
    rig.rcon.Receive("\x04");
    const auto lists = rig.view.EventsOf<ev::PlayerListReceived>();
    // Two lists from two server informations: neither the pushed text nor the chat reply between
    // the polls counts as one.
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[0].rows, (Lines{PlayerRow("1", "Ann").Text(), PlayerRow("2", "Bob").Text()}));
    EXPECT_TRUE(lists[1].rows.empty());
}

}  // namespace
}  // namespace vk
