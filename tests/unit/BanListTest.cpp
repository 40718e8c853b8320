// Tests of the bans in force against each poll's player list: who is warned and kicked with which text (the
// exact bytes the game server gets), the re-kick after 10 s, a player who left and came back, expiry and
// lifting, exemptions, key hashes, AI players and rehearsal. The task table's clock and the wall clock are
// both virtual: plain numbers handed in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bans/BanList.h"
#include "rcon/Wire.h"
#include "settings/Settings.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerRow;
using Lines = std::vector<std::string>;

// 2027-01-01 20:00:00 UTC.
constexpr std::int64_t kNow = 1798833600;

PlayerRow Player(const std::string& id, const std::string& name, const std::string& profile,
                 const std::string& keyHash = "") {
    return PlayerRow(id, name).Column(10, profile).Column(42, keyHash.empty() ? "hash-" + profile : keyHash);
}

ev::PlayerListReceived List(const std::vector<PlayerRow>& rows) {
    std::vector<std::string> texts;
    for (const PlayerRow& row : rows)
        texts.push_back(row.Text());
    return ev::PlayerListReceived(std::move(texts));
}

Ban MakeBan(std::int64_t id, std::string profile, std::optional<int> minutes, std::string by = "alice",
            std::string reason = "cheating") {
    Ban ban;
    ban.id = id;
    ban.profile = std::move(profile);
    ban.reason = std::move(reason);
    ban.by = std::move(by);
    ban.since = kNow - 600;
    if (minutes) ban.until = ban.since + std::int64_t{*minutes} * 60;
    return ban;
}

// What the sanctioning step sends for the verdict: the warning, then the kick; nothing in rehearsal.
Lines Sent(const BanVerdict& verdict) {
    Lines lines;
    for (const BanAction& a : verdict.actions) {
        if (a.rehearsal) continue;
        lines.push_back(wire::FrameCommand(wire::PlayerChatCommand(a.playerId, BanCommandText(a.ban))));
        lines.push_back(wire::FrameCommand(wire::KickCommand(a.playerId, BanCommandText(a.ban))));
    }
    return lines;
}

std::string Warning(const std::string& id, const std::string& text) {
    return "\x02 bf2cc sendplayerchat " + id + " '\xA7" + "3" + text + "'\n";
}
std::string Kick(const std::string& id, const std::string& text) {
    return "\x02  kick  " + id + " '" + text + "'\n";
}

const std::string kTimed = "Banned until 2027-01-01 20:50 UTC: cheating";  // issued 19:50 for an hour
const std::string kForever = "Banned: cheating";

TEST(BanList, EachListGivesTheBannedPlayersTheirWarningAndKick) {
    const auto exempt = [](std::string_view name, std::string_view) { return name.starts_with("[ADM]"); };
    Ban withKey = MakeBan(5, "90000001", std::nullopt);
    withKey.keyHash = "key-of-cheater";
    Ban lifted = MakeBan(6, "70000001", std::nullopt);
    lifted.lifted = kNow - 1;
    lifted.liftedBy = "alice";
    struct Row {
        const char* what;
        std::vector<Ban> bans;
        std::vector<PlayerRow> list;
        Lines sent;
        std::vector<std::size_t> bannedRows;
    };
    const std::vector<Row> rows{
        {"a timed ban",
         {MakeBan(1, "70000001", 60)},
         {Player("3", "Vex", "70000001")},
         {Warning("3", kTimed), Kick("3", kTimed)},
         {0}},
        {"a permanent ban",
         {MakeBan(1, "70000001", std::nullopt)},
         {Player("3", "Vex", "70000001")},
         {Warning("3", kForever), Kick("3", kForever)},
         {0}},
        {"only the banned player of two",
         {MakeBan(1, "70000002", std::nullopt)},
         {Player("3", "Vex", "70000001"), Player("4", "Rook", "70000002")},
         {Warning("4", kForever), Kick("4", kForever)},
         {1}},
        {"an expired ban", {MakeBan(1, "70000001", 10)}, {Player("3", "Vex", "70000001")}, {}, {}},
        {"a lifted ban", {lifted}, {Player("3", "Vex", "70000001")}, {}, {}},
        {"a later ban after a lifted one",
         {lifted, MakeBan(7, "70000001", 60)},
         {Player("3", "Vex", "70000001")},
         {Warning("3", kTimed), Kick("3", kTimed)},
         {0}},
        {"an exempt player and an operator's ban",
         {MakeBan(1, "70000001", std::nullopt)},
         {Player("3", "[ADM]Vex", "70000001")},
         {Warning("3", kForever), Kick("3", kForever)},
         {0}},
        {"an exempt player and the escalation's ban",
         {MakeBan(1, "70000001", std::nullopt, "auto")},
         {Player("3", "[ADM]Vex", "70000001")},
         {},
         {}},
        {"the key hash under another profile",
         {withKey},
         {Player("3", "Vex", "70000009", "key-of-cheater")},
         {Warning("3", kForever), Kick("3", kForever)},
         {0}},
        {"a ban without the key hash spares the key",
         {MakeBan(1, "90000001", std::nullopt)},
         {Player("3", "Vex", "70000009", "hash-90000001")},
         {},
         {}},
        {"an AI player with the banned profile",
         {MakeBan(1, "70000001", std::nullopt)},
         {Player("3", "Bot", "70000001").Column(7, "1")},
         {},
         {}},
        {"a bots' key hash with the banned profile",
         {MakeBan(1, "70000001", std::nullopt)},
         {Player("3", "Bot", "70000001", "Bot - No Hash")},
         {},
         {}},
        {"a row whose id is no number",
         {MakeBan(1, "70000001", std::nullopt)},
         {Player("3a", "Vex", "70000001")},
         {},
         {}},
        {"profile 0 is never banned", {MakeBan(1, "0", std::nullopt)}, {Player("3", "Vex", "0")}, {}, {}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BanList bans;
        bans.Replace(r.bans, kNow);
        BanJudge judge;
        const BanVerdict verdict = judge.OnPlayerList(List(r.list), bans, 0, kNow, false, exempt);
        EXPECT_EQ(Sent(verdict), r.sent);
        EXPECT_EQ(verdict.bannedRows, r.bannedRows);
        for (const BanAction& a : verdict.actions) {
            EXPECT_FALSE(a.rehearsal);
            EXPECT_EQ(a.name, r.list[verdict.bannedRows[0]].At(1));
        }
    }
}

TEST(BanList, AStillListedPlayerIsKickedAgainOnly10sAfterHisLastBanKick) {
    BanList bans;
    bans.Add(MakeBan(1, "70000001", std::nullopt));
    BanJudge judge;
    const auto listed = List({Player("3", "Vex", "70000001"), Player("4", "Rook", "70000002")});
    const auto without = List({Player("4", "Rook", "70000002")});
    const Lines kick{Warning("3", kForever), Kick("3", kForever)};
    struct Step {
        std::int64_t atMs;
        const ev::PlayerListReceived* list;
        Lines sent;
    };
    const std::vector<Step> steps{
        {0, &listed, kick},     {2000, &listed, {}},  // the server lets him go some seconds after the kick
        {9999, &listed, {}},    {10000, &listed, kick},
        {12000, &listed, {}},   {14000, &without, {}},  // gone for one whole list
        {16000, &listed, kick},                         // back: kicked at his first list
        {18000, &listed, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.atMs);
        const BanVerdict verdict = judge.OnPlayerList(*s.list, bans, s.atMs, kNow, false);
        EXPECT_EQ(Sent(verdict), s.sent);
        // Judged by the ban alone every poll he is listed, kicked now or not.
        EXPECT_EQ(verdict.bannedRows,
                  s.list == &listed ? std::vector<std::size_t>{0} : std::vector<std::size_t>{});
    }
}

TEST(BanList, AKickThatWasNotSentAndANewIdAreTriedAtTheNextList) {
    BanList bans;
    bans.Add(MakeBan(1, "70000001", std::nullopt));
    BanJudge judge;
    EXPECT_EQ(Sent(judge.OnPlayerList(List({Player("3", "Vex", "70000001")}), bans, 0, kNow, false)).size(),
              2u);
    judge.NotSent("3");
    EXPECT_EQ(Sent(judge.OnPlayerList(List({Player("3", "Vex", "70000001")}), bans, 2000, kNow, false)),
              (Lines{Warning("3", kForever), Kick("3", kForever)}));
    // He came back under another id within the 10 s: that id has had no kick.
    EXPECT_EQ(Sent(judge.OnPlayerList(List({Player("5", "Vex", "70000001")}), bans, 4000, kNow, false)),
              (Lines{Warning("5", kForever), Kick("5", kForever)}));
    // A new connection: nobody has been kicked on it.
    judge.OnConnectionOpened();
    EXPECT_EQ(
        Sent(judge.OnPlayerList(List({Player("5", "Vex", "70000001")}), bans, 6000, kNow, false)).size(), 2u);
}

TEST(BanList, AnExpiredBanActsOnNoListAfterItsEndAndALiftedOneAtOnce) {
    BanList bans;
    Ban shortBan = MakeBan(1, "70000001", 11);  // ends at 20:01:00
    bans.Add(shortBan);
    bans.Add(MakeBan(2, "70000002", std::nullopt));
    BanJudge judge;
    const auto list = List({Player("3", "Vex", "70000001"), Player("4", "Rook", "70000002")});
    EXPECT_EQ(judge.OnPlayerList(list, bans, 0, kNow + 59, false).actions.size(), 2u);
    EXPECT_EQ(bans.ActiveCount(kNow + 59), 2u);
    EXPECT_TRUE(bans.TakeExpired(kNow + 59).empty());

    // 10 s later his ban has ended: no kick, and his row is the vehicle rules' again.
    const BanVerdict after = judge.OnPlayerList(list, bans, 10000, kNow + 60, false);
    ASSERT_EQ(after.actions.size(), 1u);
    EXPECT_EQ(after.actions[0].playerId, "4");
    EXPECT_EQ(after.bannedRows, std::vector<std::size_t>{1});
    EXPECT_EQ(bans.ActiveCount(kNow + 60), 1u);
    const std::vector<Ban> expired = bans.TakeExpired(kNow + 60);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0], shortBan);
    EXPECT_TRUE(bans.TakeExpired(kNow + 61).empty());  // reported once

    // Lifted within the 10 s after a kick: at once, nothing more, his row free.
    ASSERT_TRUE(bans.Lift(2, BanIssuer{BanRole::Admin, "alice"}, kNow + 61));
    EXPECT_FALSE(bans.Lift(99, BanIssuer{BanRole::Admin, "alice"}, kNow + 61));
    const BanVerdict lifted = judge.OnPlayerList(list, bans, 12000, kNow + 62, false);
    EXPECT_TRUE(lifted.actions.empty());
    EXPECT_TRUE(lifted.bannedRows.empty());
    EXPECT_EQ(bans.ActiveCount(kNow + 62), 0u);
    // A lifted ban is no expiry.
    EXPECT_TRUE(bans.TakeExpired(kNow + 100000).empty());
}

TEST(BanList, ASetReadAgainActsAtTheNextListAndKeepsAnEndNotYetReported) {
    BanList bans;
    bans.Replace({MakeBan(1, "70000001", 11)}, kNow);
    BanJudge judge;
    const auto list = List({Player("3", "Vex", "70000001"), Player("4", "Rook", "70000002")});
    // Another process issued a ban: the set read again holds it, and no longer the one that has ended.
    bans.Replace({MakeBan(2, "70000002", std::nullopt)}, kNow + 60);
    const BanVerdict verdict = judge.OnPlayerList(list, bans, 0, kNow + 60, false);
    EXPECT_EQ(Sent(verdict), (Lines{Warning("4", kForever), Kick("4", kForever)}));
    const std::vector<Ban> expired = bans.TakeExpired(kNow + 60);
    ASSERT_EQ(expired.size(), 1u);
    EXPECT_EQ(expired[0].id, 1);
    // One lifted elsewhere is simply gone from the set read again.
    bans.Replace({}, kNow + 61);
    EXPECT_EQ(bans.ActiveCount(kNow + 61), 0u);
    EXPECT_TRUE(judge.OnPlayerList(list, bans, 12000, kNow + 61, false).actions.empty());
}

TEST(BanList, ARehearsalReportsEachBannedPlayerOnceWhileHeStays) {
    BanList bans;
    bans.Add(MakeBan(1, "70000001", std::nullopt));
    BanJudge judge;
    const auto list = List({Player("3", "Vex", "70000001")});
    const BanVerdict first = judge.OnPlayerList(list, bans, 0, kNow, true);
    ASSERT_EQ(first.actions.size(), 1u);
    EXPECT_TRUE(first.actions[0].rehearsal);
    EXPECT_EQ(first.actions[0].profile, "70000001");
    EXPECT_EQ(first.actions[0].ban.id, 1);
    EXPECT_TRUE(Sent(first).empty());
    EXPECT_EQ(first.bannedRows, std::vector<std::size_t>{0});
    // Never sent away, he stays: no second would_kick, however long.
    const BanVerdict later = judge.OnPlayerList(list, bans, 60000, kNow + 60, true);
    EXPECT_TRUE(later.actions.empty());
    EXPECT_EQ(later.bannedRows, std::vector<std::size_t>{0});
    // The rehearsal over, the real kick goes out at once.
    EXPECT_EQ(Sent(judge.OnPlayerList(list, bans, 62000, kNow + 62, false)),
              (Lines{Warning("3", kForever), Kick("3", kForever)}));
}

TEST(BanList, TheActionsLineNamesThePlayerAndTheBan) {
    BanAction action{"3", "Vex", "70000001", MakeBan(1, "70000001", 60), true};
    EXPECT_EQ(BanActionText(action),
              "would kick player 3 (Vex): banned until 2027-01-01 20:50 UTC: cheating");
    action.rehearsal = false;
    action.ban.until.reset();
    EXPECT_EQ(BanActionText(action), "kicked player 3 (Vex): banned: cheating");
}

}  // namespace
}  // namespace vk
