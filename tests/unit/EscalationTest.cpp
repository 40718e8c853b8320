// Tests of the escalation from kicks to a ban: the kicks of one profile counted within the window from what
// the registry holds (so a restart between them forgets none), ban kicks never counted, nobody exempt,
// trusted, AI or already banned escalated, and the ban's length, issuer and reason.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bans/Escalation.h"
#include "settings/Settings.h"

namespace vk {
namespace {

// 2027-01-01 20:00:00 UTC.
constexpr std::int64_t kNow = 1798833600;

Settings Escalating(int kicks, int window = 60, int minutes = 60) {
    Settings s;
    s.ban_after_kicks = kicks;
    s.ban_window_minutes = window;
    s.ban_minutes = minutes;
    return s;
}

KickRecord Kick(std::int64_t minutesAgo, std::string category = "tank", bool banKick = false) {
    return {kNow - minutesAgo * 60, std::move(category), banKick};
}

EscalationCase Case(std::vector<KickRecord> kicks) {
    EscalationCase c;
    c.profile = "70000001";
    c.kicks = std::move(kicks);
    return c;
}

TEST(Escalation, TheKicksWithinTheWindowIssueABanNamingTheRule) {
    struct Row {
        const char* what;
        Settings settings;
        EscalationCase player;
        std::optional<std::string> reason;  // none: no ban
    };
    EscalationCase exempt = Case({Kick(1), Kick(2), Kick(3)});
    exempt.exempt = true;
    EscalationCase trusted = Case({Kick(1), Kick(2), Kick(3)});
    trusted.trusted = true;
    EscalationCase banned = Case({Kick(1), Kick(2), Kick(3)});
    banned.banned = true;
    EscalationCase ai = Case({Kick(1), Kick(2), Kick(3)});
    ai.aiPlayer = true;
    EscalationCase answered = Case({Kick(50), Kick(40), Kick(5)});
    answered.lastBanSince = kNow - 40 * 60;  // the two first kicks brought the ban that has ended since
    EscalationCase profileZero = Case({Kick(1), Kick(2), Kick(3)});
    profileZero.profile = "0";
    const std::vector<Row> rows{
        {"off by default", Settings{}, Case({Kick(1), Kick(2), Kick(3), Kick(4)}), std::nullopt},
        {"three kicks, the last one's category", Escalating(3),
         Case({Kick(30, "tank"), Kick(20, "jeep"), Kick(1, "commandant")}),
         "3 kicks in 60 minutes for commandant"},
        {"the kicks in any order", Escalating(3),
         Case({Kick(1, "titan"), Kick(30, "tank"), Kick(20, "jeep")}), "3 kicks in 60 minutes for titan"},
        {"two kicks are not three", Escalating(3), Case({Kick(30), Kick(1)}), std::nullopt},
        {"the window's edge counts", Escalating(2), Case({Kick(60), Kick(0)}),
         "2 kicks in 60 minutes for tank"},
        {"a kick before the window does not", Escalating(2), Case({Kick(61), Kick(0)}), std::nullopt},
        {"a wider window", Escalating(2, 1440), Case({Kick(1000, "tank"), Kick(0, "hcombat")}),
         "2 kicks in 1440 minutes for hcombat"},
        {"ban kicks never count", Escalating(2), Case({Kick(5, "", true), Kick(3, "", true), Kick(1)}),
         std::nullopt},
        {"exempt", Escalating(3), exempt, std::nullopt},
        {"trusted", Escalating(3), trusted, std::nullopt},
        {"already banned", Escalating(3), banned, std::nullopt},
        {"an AI player", Escalating(3), ai, std::nullopt},
        {"no profile a ban may name", Escalating(3), profileZero, std::nullopt},
        {"the kicks a ban answered", Escalating(2), answered, std::nullopt},
        {"one kick, when one is enough", Escalating(1), Case({Kick(0, "Meca")}),
         "1 kick in 60 minutes for Meca"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        const std::optional<Ban> ban = EscalatedBan(r.settings, r.player, kNow);
        ASSERT_EQ(ban.has_value(), r.reason.has_value());
        if (!ban) continue;
        EXPECT_EQ(ban->reason, *r.reason);
        EXPECT_EQ(ban->by, "auto");
        EXPECT_EQ(ban->profile, r.player.profile);
        EXPECT_EQ(ban->since, kNow);
        EXPECT_FALSE(ban->keyHash);
    }
}

TEST(Escalation, TheBanLastsBanMinutesAndZeroIsPermanent) {
    const auto ban = EscalatedBan(Escalating(1, 60, 90), Case({Kick(0)}), kNow);
    ASSERT_TRUE(ban);
    EXPECT_EQ(ban->until, kNow + 90 * 60);
    const auto permanent = EscalatedBan(Escalating(1, 60, 0), Case({Kick(0)}), kNow);
    ASSERT_TRUE(permanent);
    EXPECT_TRUE(permanent->Permanent());
    // Beyond a moderator's limit: the escalation is no moderator.
    const auto long_ = EscalatedBan(Escalating(1, 60, 5256000), Case({Kick(0)}), kNow);
    ASSERT_TRUE(long_);
    EXPECT_EQ(long_->until, kNow + 5256000LL * 60);
}

TEST(Escalation, KicksStoredBeforeARestartCountAfterIt) {
    // The registry as the kicks are stored: two before the restart, one after. Nothing of the escalation
    // outlives a call, so what counts after a restart is what the store hands back.
    std::vector<KickRecord> stored{Kick(45, "tank"), Kick(30, "tank")};
    const Settings settings = Escalating(3);
    EXPECT_FALSE(EscalatedBan(settings, Case(stored), kNow - 29 * 60));
    // Restart; the third kick.
    stored.push_back(Kick(0, "jeep"));
    const auto ban = EscalatedBan(settings, Case(stored), kNow);
    ASSERT_TRUE(ban);
    EXPECT_EQ(ban->reason, "3 kicks in 60 minutes for jeep");
}

}  // namespace
}  // namespace vk
