// Tests of the bans enforced through the controller on the virtual clock: each poll's list checked against
// the bans in force before the vehicle rules, under either rule set and whatever their options say; the
// banned player's row the ban's alone that poll; the re-kick after 10 s; expiry and lifting; rehearsal; and
// what the journal, the headless tool and the metrics make of it. The replies arrive as socket chunks.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "controller/Controller.h"
#include "headless/HeadlessView.h"
#include "journal/JournalRecord.h"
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

// 2027-01-01 20:00:00 UTC when the virtual clock reads 0.
constexpr std::int64_t kEpoch = 1798833600;
const std::string kMessage = "No tanks";
const std::string kBanText = "Banned until 2027-01-01 21:00 UTC: it's #1 cheater";
const std::string kSafeText = "Banned until 2027-01-01 21:00 UTC: its 1 cheater";

std::string Warning(const std::string& id, const std::string& text = kMessage) {
    return "\x02 bf2cc sendplayerchat " + id + " '\xA7" + "3" + text + "'\n";
}
std::string Kick(const std::string& id, const std::string& text = kMessage) {
    return "\x02  kick  " + id + " '" + text + "'\n";
}

PlayerRow Tank(const std::string& id, const std::string& name, const std::string& profile) {
    return PlayerRow(id, name).Column(10, profile).Column(42, "hash-" + profile).Vehicle("as_tank");
}
PlayerRow Commander(const std::string& id, const std::string& name, const std::string& profile) {
    return PlayerRow(id, name).Column(10, profile).Column(42, "hash-" + profile).Commander("1");
}

Ban OneHourBan(std::string profile = "70000001") {
    Ban ban;
    ban.id = 1;
    ban.profile = std::move(profile);
    ban.reason = "it's #1\x1b cheater";
    ban.by = "alice";
    ban.since = kEpoch;
    ban.until = kEpoch + 3600;
    return ban;
}

Lines Enforcement(const Lines& written) {
    return test::EnforcementLines(written);
}

class BanRig : public test::EnforcementRig {
  public:
    explicit BanRig(const std::function<void(Settings&)>& options = [](Settings&) {})
        : EnforcementRig(kMessage, options, [](Rig& r) {
              r.controller.SetBanClock([&r] { return kEpoch + r.clock.Now() / 1000; });
          }) {}
};

TEST(BanEnforcement, TheBanAloneJudgesABannedPlayerUnderEitherRuleSetAndAnyOption) {
    const Lines banKick{Warning("3", kSafeText), Kick("3", kSafeText)};
    struct Row {
        const char* what;
        std::function<void(Settings&)> options;
        ServerInfoRow info;
        Lines sent;  // for the banned tank driver 3, the banned commander 5 and the tank driver 4
    };
    const Lines all{Warning("3", kSafeText), Kick("3", kSafeText), Warning("5", kSafeText),
                    Kick("5", kSafeText)};
    const auto with = [&all](Lines more) {
        Lines lines = all;
        lines.insert(lines.end(), more.begin(), more.end());
        return lines;
    };
    const std::vector<Row> rows{
        {"the trigger-holder rules", [](Settings&) {}, ServerInfoRow(), with({Warning("4"), Kick("4")})},
        {"the ladder", [](Settings& s) { s.warnings = 2; }, ServerInfoRow(),
         with({Warning("4", kMessage + " (1/2)")})},
        {"strikes not met yet", [](Settings& s) { s.strikes = 3; }, ServerInfoRow(), all},
        {"warn only", [](Settings& s) { s.autokick = false; }, ServerInfoRow(), with({Warning("4")})},
        {"round grace before the round", [](Settings& s) { s.round_grace = 600; }, ServerInfoRow().State("3"),
         all},
        {"too few players", [](Settings& s) { s.min_players = 64; }, ServerInfoRow(), all},
        {"the mode switched off", [](Settings& s) { s.conquest = false; }, ServerInfoRow(), all},
        // An unknown mode is judged as the tool always judged it; the banned players by their bans alone.
        {"an unknown mode", [](Settings&) {}, ServerInfoRow().Mode("gpm_nv"),
         with({Warning("4"), Kick("4")})},
        {"an exempt player and an operator's ban", [](Settings& s) { s.exempt = {"70000001"}; },
         ServerInfoRow(), with({Warning("4"), Kick("4")})},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BanRig b(r.options);
        b.rig.controller.Bans().Add(OneHourBan("70000001"));
        Ban commander = OneHourBan("70000005");
        commander.id = 2;
        b.rig.controller.Bans().Add(commander);
        // The first row is line 0 of the buffer, which the trigger-holder rules never act on: the banned
        // players come after it.
        const Lines sent = b.Run({Tank("4", "Rook", "70000004"), Tank("3", "Vex", "70000001"),
                                  Commander("5", "Kestrel", "70000005")},
                                 r.info);
        EXPECT_EQ(sent, r.sent);
    }
}

TEST(BanEnforcement, APollsListWaitsForTheBansCheckThePollAskedAndNoLongerThan200ms) {
    BanRig b;
    std::vector<std::function<void()>> asked;
    b.rig.controller.CheckBansAtEachPoll(
        [&asked](std::shared_ptr<QuietAnswer>, std::function<void()> answered) {
            asked.push_back(std::move(answered));
        });
    // The poll under way asked nothing: its list is judged as it comes. The next poll asks.
    EXPECT_TRUE(b.Run({}).empty());
    ASSERT_EQ(asked.size(), 1u);
    const auto reply = [&b](const std::vector<PlayerRow>& rows) {
        b.rig.rcon.Receive(ServerInfoRow().Reply());
        b.rig.rcon.Receive(PlayerListReply(rows));
        b.rig.clock.Advance(100);
        return Enforcement(b.rig.TakeWritten());
    };
    // A ban stored before the poll, which its check brings: the list waits for the answer, then the ban
    // acts on it (and the vehicle scan, which waited too, leaves his tank alone).
    const std::vector<PlayerRow> banned{Tank("4", "Rook", "70000004"), Tank("3", "Vex", "70000001")};
    EXPECT_TRUE(reply(banned).empty());
    b.rig.controller.Bans().Add(OneHourBan());
    asked[0]();
    b.rig.clock.Advance(300);
    EXPECT_EQ(Enforcement(b.rig.TakeWritten()),
              (Lines{Warning("3", kSafeText), Kick("3", kSafeText), Warning("4"), Kick("4")}));
    EXPECT_EQ(b.rig.view.EventsOf<ev::BanKicked>().size(), 1u);
    // A check that does not answer holds the list 200 ms at most; then it is judged with the set held.
    b.rig.clock.Advance(2000 - 400);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(reply({Tank("6", "Wren", "70000006"), Tank("3", "Vex", "70000001")}).empty());
    b.rig.clock.Advance(50);
    EXPECT_TRUE(Enforcement(b.rig.TakeWritten()).empty());
    b.rig.clock.Advance(100);
    EXPECT_EQ(Enforcement(b.rig.TakeWritten()), (Lines{Warning("6"), Kick("6")}));
    ASSERT_EQ(asked.size(), 2u);
    // Its late answer judges nothing twice.
    asked[1]();
    b.rig.clock.Advance(100);
    EXPECT_TRUE(Enforcement(b.rig.TakeWritten()).empty());
}

TEST(BanEnforcement, ACheckThatFoundTheBansUnchangedLetsTheListBeJudgedWithoutWakingTheLoop) {
    BanRig b;
    std::vector<std::pair<std::shared_ptr<QuietAnswer>, std::function<void()>>> asked;
    b.rig.controller.CheckBansAtEachPoll(
        [&asked](std::shared_ptr<QuietAnswer> quiet, std::function<void()> answered) {
            asked.emplace_back(std::move(quiet), std::move(answered));
        });
    EXPECT_TRUE(b.Run({}).empty());
    ASSERT_EQ(asked.size(), 1u);
    const auto reply = [&b](const std::vector<PlayerRow>& rows) {
        b.rig.rcon.Receive(ServerInfoRow().Reply());
        b.rig.rcon.Receive(PlayerListReply(rows));
        b.rig.clock.Advance(100);
        return Enforcement(b.rig.TakeWritten());
    };
    // Done before the list came, unchanged: nothing to tell the loop, and the list is judged as it comes.
    EXPECT_FALSE(asked[0].first->Done());
    EXPECT_EQ(reply({Tank("6", "Wren", "70000006")}), (Lines{Warning("6"), Kick("6")}));
    // Done after the list came: the list waits, the keeper learns it must answer, and the answer judges it.
    b.rig.clock.Advance(2000 - 100);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_TRUE(reply({Tank("7", "Lark", "70000007")}).empty());
    EXPECT_TRUE(asked[1].first->Done());
    asked[1].second();
    b.rig.clock.Advance(50);
    EXPECT_EQ(Enforcement(b.rig.TakeWritten()), (Lines{Warning("7"), Kick("7")}));
}

TEST(BanEnforcement, AStillListedPlayerIsKickedAgainAfter10sAndTheBanEndsOnTime) {
    BanRig b([](Settings& s) { s.strikes = 2; });
    Ban ban = OneHourBan();
    ban.until = kEpoch + 15;  // ends 15 s into the run
    b.rig.controller.Bans().Add(ban);
    const std::vector<PlayerRow> listed{PlayerRow("3", "Vex").Column(10, "70000001").Column(42, "h")};
    const std::string text = "Banned until 2027-01-01 20:00 UTC: its 1 cheater";
    // Polls every 2 s from 2 s on: kicked at 2 s and again at 12 s; from 15 s on the ban is over.
    std::vector<Lines> sent;
    for (int poll = 0; poll < 8; ++poll)
        sent.push_back(b.Run(listed));
    const Lines kick{Warning("3", text), Kick("3", text)};
    EXPECT_EQ(sent, (std::vector<Lines>{kick, {}, {}, {}, {}, kick, {}, {}}));
    // The ban's kicks only, never the vehicle rules' (he was on foot).
    EXPECT_EQ(b.rig.view.EventsOf<ev::BanKicked>().size(), 2u);
    EXPECT_TRUE(b.rig.view.EventsOf<ev::Warned>().empty());
}

TEST(BanEnforcement, TheEndOfABanAndTheNumberInForceAreToldOnceAtTheFirstListAfter) {
    BanRig b;
    Ban shortBan = OneHourBan("70000009");
    shortBan.until = kEpoch + 5;
    b.rig.controller.Bans().Add(shortBan);
    Ban longBan = OneHourBan("70000008");
    longBan.id = 2;
    b.rig.controller.Bans().Add(longBan);
    const std::vector<PlayerRow> nobodyBanned{Tank("4", "Rook", "70000004")};
    for (int poll = 0; poll < 5; ++poll)
        b.Run(nobodyBanned);
    const auto ended = b.rig.view.EventsOf<ev::BanExpired>();
    ASSERT_EQ(ended.size(), 1u);
    EXPECT_EQ(ended[0].profile, "70000009");
    EXPECT_EQ(ended[0].until, kEpoch + 5);
    EXPECT_EQ(ended[0].by, "alice");
    std::vector<std::int64_t> counts;
    for (const ev::BansInForce& e : b.rig.view.EventsOf<ev::BansInForce>())
        counts.push_back(e.count);
    EXPECT_EQ(counts, (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(
        *JournalLineOf(ended[0], kEpoch * 1000 + 6000),
        "{\"time\":\"2027-01-01T20:00:06.000Z\",\"event\":\"ban_expired\",\"profile\":\"70000009\","
        "\"reason\":\"it's #1\\u001b cheater\",\"by\":\"alice\",\"until\":\"2027-01-01T20:00:05.000Z\"}");
}

TEST(BanEnforcement, ALiftedBanActsOnNoFurtherListAndHisRowIsTheVehicleRulesAgain) {
    BanRig b;
    b.rig.controller.Bans().Add(OneHourBan());
    const std::vector<PlayerRow> listed{Tank("3", "Vex", "70000001")};
    EXPECT_EQ(b.Run(listed), (Lines{Warning("3", kSafeText), Kick("3", kSafeText)}));
    ASSERT_TRUE(b.rig.controller.Bans().Lift(1, BanIssuer{BanRole::Admin, "alice"}, kEpoch + 4));
    // Within the 10 s, lifted: no ban kick; the tank is the vehicle rules' again.
    EXPECT_EQ(b.Run(listed), (Lines{Warning("3"), Kick("3")}));
}

TEST(BanEnforcement, ARehearsalSendsNothingAndTellsWhatWouldHaveGone) {
    BanRig b([](Settings& s) { s.shadow = 1; });
    b.rig.controller.Bans().Add(OneHourBan());
    EXPECT_TRUE(b.Run({Tank("3", "Vex", "70000001")}).empty());
    const auto events = b.rig.view.EventsOf<ev::BanKicked>();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].rehearsal);
    EXPECT_EQ(events[0].offence.playerId, "3");
    // Not warned for his tank either: the ban judged his row.
    EXPECT_TRUE(b.rig.view.EventsOf<ev::WouldWarn>().empty());
    const auto line = HeadlessLineOf(events[0]);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->kind, "enforcement");
    EXPECT_EQ(line->text,
              "would kick player 3 (Vex): banned until 2027-01-01 21:00 UTC: it's #1\x1b cheater");
    const auto journal = JournalLineOf(events[0], kEpoch * 1000);
    ASSERT_TRUE(journal);
    EXPECT_EQ(
        *journal,
        "{\"time\":\"2027-01-01T20:00:00.000Z\",\"event\":\"would_kick\",\"player\":\"3\",\"name\":\"Vex\","
        "\"profile\":\"70000001\",\"mode\":\"gpm_cq\",\"map\":\"" +
            ServerInfoRow().At(5) +
            "\",\"reason\":\"it's #1\\u001b "
            "cheater\",\"by\":\"alice\",\"until\":\"2027-01-01T21:00:00.000Z\"}");
}

}  // namespace
}  // namespace vk
