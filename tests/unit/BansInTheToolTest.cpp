// The bans as the tool builds them with its registry, on a virtual clock with every port faked but the
// registry's file: a ban another process stores before a poll acts on that poll's list; the escalation
// counts the enforcement's kicks the registry holds (across a restart of the tool), never an operator's,
// and its ban acts on the next list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assembly/BanEscalation.h"
#include "registry/SqliteRegistryStore.h"
#include "support/RegistryToolRig.h"

namespace vk {
namespace {

using test::PlayerRow;

std::vector<std::string> BanLines(const std::vector<std::string>& written) {
    std::vector<std::string> lines;
    for (const std::string& line : written)
        if (line.find("Banned") != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(BansInTheTool, ABanAnotherProcessStoresBeforeAPollActsOnThatPollsList) {
    test::TempFolder folder{"bans-tool"};
    const std::filesystem::path file = folder.Path() / "registry.sqlite";
    test::RegistryTool t({}, file.string());
    t.LogIn();
    const std::vector<PlayerRow> listed{PlayerRow("3", "Sabre").Column(10, "81234").Column(42, "k1"),
                                        PlayerRow("4", "Walker").Column(10, "777").Column(42, "k2")};
    t.Poll(listed);
    EXPECT_TRUE(BanLines(t.rcon.written).empty());
    // Another process on the same file (the command line, another instance).
    {
        SqliteRegistryStore other(file);
        reg::BanRow ban;
        ban.profile = "81234";
        ban.reason = "tank thief";
        ban.by = "cli:op";
        ban.sinceMs = t.wallClock.ms;
        ban.untilMs = t.wallClock.ms + 30 * 60 * 1000;
        ASSERT_TRUE(other.AddBan(ban));
    }
    t.rcon.written.clear();
    t.Poll(listed);
    EXPECT_EQ(BanLines(t.rcon.written),
              (std::vector<std::string>{"\x02 bf2cc sendplayerchat 3 '\xA7"
                                        "3Banned until 2024-05-01 20:45 UTC: "
                                        "tank thief'\n",
                                        "\x02  kick  3 'Banned until 2024-05-01 20:45 UTC: tank thief'\n"}));
    EXPECT_EQ(t.view.EventsOf<ev::BanKicked>().size(), 1u);
}

constexpr std::int64_t kMinute = 60 * 1000;

reg::OffenceAdded Offence(const std::string& action, const std::string& category, std::int64_t atMs,
                          const std::string& by = "auto") {
    return reg::OffenceAdded{"81234", "Sabre", action, "10.0.0.5:4711", category, "", "gpm_cq", "",
                             by,      atMs,    {}};
}

TEST(BansInTheTool, TheEscalationCountsTheEnforcementsKicksTheRegistryHolds) {
    SqliteRegistryStore store(":memory:");
    const std::int64_t now = 1798833600000;
    store.Apply({Offence("kick", "tank", now - 50 * kMinute), Offence("warn", "tank", now - 49 * kMinute),
                 Offence("kick", "", now - 40 * kMinute, "alice"),  // an operator's kick
                 Offence("would_kick", "tank", now - 30 * kMinute),
                 Offence("kick", "commandant", now - kMinute)});
    EscalationCase player = EscalationCaseOf(store, "81234", now);
    EXPECT_EQ(player.profile, "81234");
    ASSERT_EQ(player.kicks.size(), 2u);
    EXPECT_EQ(player.kicks[0].atUnix, (now - kMinute) / 1000);  // latest first, as the record lists them
    EXPECT_EQ(player.kicks[0].category, "commandant");
    EXPECT_EQ(player.kicks[1].category, "tank");
    EXPECT_FALSE(player.trusted);
    EXPECT_FALSE(player.banned);
    EXPECT_FALSE(player.lastBanSince);
    Settings settings;
    settings.ban_after_kicks = 2;
    const auto ban = EscalatedBan(settings, player, now / 1000);
    ASSERT_TRUE(ban);
    EXPECT_EQ(ban->reason, "2 kicks in 60 minutes for commandant");
    EXPECT_EQ(ban->by, "auto");
    EXPECT_EQ(ban->until, now / 1000 + 3600);

    // A ban lifted since the first kick answered it; one in force means no other; trust spares him.
    reg::BanRow earlier;
    earlier.profile = "81234";
    earlier.reason = "r";
    earlier.by = "alice";
    earlier.sinceMs = now - 45 * kMinute;
    const auto stored = store.AddBan(earlier);
    ASSERT_TRUE(stored);
    store.LiftBan(stored->id, "alice", now - 44 * kMinute);
    player = EscalationCaseOf(store, "81234", now);
    EXPECT_FALSE(player.banned);
    EXPECT_EQ(player.lastBanSince, (now - 45 * kMinute) / 1000);
    EXPECT_FALSE(EscalatedBan(settings, player, now / 1000));
    earlier.sinceMs = now - 2 * kMinute;
    ASSERT_TRUE(store.AddBan(earlier));
    EXPECT_TRUE(EscalationCaseOf(store, "81234", now).banned);
    ASSERT_TRUE(store.SetFlags("81234", {std::nullopt, "", true, "alice", now}));
    EXPECT_TRUE(EscalationCaseOf(store, "81234", now).trusted);
    // A profile the registry never saw has no kick.
    EXPECT_TRUE(EscalationCaseOf(store, "555", now).kicks.empty());
}

PlayerRow Tanker() {
    return PlayerRow("3", "Sabre").Column(10, "81234").Column(42, "k1").Vehicle("as_tank");
}

void Escalating(test::RegistryTool& t) {
    t.LogIn();
    test::EditSettings(t.tool.Core(), [](Settings& s) { s.ban_after_kicks = 2; });
}

// Lets the escalation's read of the registry answer (a job on the writer behind it, then the posts).
void Settle(test::RegistryTool& t) {
    t.AnswerBansCheck();
    t.AnswerBansCheck();
}

TEST(BansInTheTool, TwoKicksAcrossARestartEscalateToABanThatActsOnTheNextList) {
    test::TempFolder folder{"bans-escalation"};
    const std::filesystem::path file = folder.Path() / "registry.sqlite";
    const auto kicksOf = [](const std::vector<std::string>& written) {
        int kicks = 0;
        for (const std::string& line : written)
            if (line.starts_with("\x02  kick  3 ")) ++kicks;
        return kicks;
    };
    {
        test::RegistryTool t({}, file.string());
        Escalating(t);
        t.Poll({Tanker()});
        Settle(t);
        EXPECT_EQ(kicksOf(t.rcon.written), 1);
        EXPECT_TRUE(BanLines(t.rcon.written).empty());
        t.tool.PlayerRecords()->Stop();
    }
    // The tool restarted: the first kick is in the registry, not in memory.
    test::RegistryTool t({}, file.string());
    t.wallClock.ms += 10 * kMinute;
    Escalating(t);
    t.Poll({Tanker()});
    Settle(t);
    EXPECT_EQ(kicksOf(t.rcon.written), 1);
    std::vector<reg::BanRow> bans;
    t.OnWriter([&](RegistryStore* s) { bans = s->BansOf("81234"); });
    ASSERT_EQ(bans.size(), 1u);
    EXPECT_EQ(bans[0].by, "auto");
    EXPECT_EQ(bans[0].reason, "2 kicks in 60 minutes for tank");
    ASSERT_TRUE(bans[0].untilMs);
    EXPECT_EQ(*bans[0].untilMs - bans[0].sinceMs, 60 * kMinute);
    // Journalled by the tool that issued it.
    const auto added = t.view.EventsOf<ev::BanAdded>();
    ASSERT_EQ(added.size(), 1u);
    // The next list sends him away with the ban's text.
    t.rcon.written.clear();
    t.Poll({Tanker()});
    EXPECT_EQ(BanLines(t.rcon.written),
              (std::vector<std::string>{
                  "\x02 bf2cc sendplayerchat 3 '\xA7"
                  "3Banned until 2024-05-01 21:25 UTC: 2 kicks in 60 minutes for tank'\n",
                  "\x02  kick  3 'Banned until 2024-05-01 21:25 UTC: 2 kicks in 60 minutes for tank'\n"}));
    // His ban kick is no kick the escalation counts: no second ban.
    Settle(t);
    t.OnWriter([&](RegistryStore* s) { bans = s->BansOf("81234"); });
    EXPECT_EQ(bans.size(), 1u);
}

}  // namespace
}  // namespace vk
