// Tests of the running tool's one way to issue and lift bans: the whole tool on the virtual clock with its
// registry in memory. Each request is checked by the issuer's role and what the latest list shows of the
// profile, stored through the registry's writer (nothing stored when refused), raised for the journal and
// the webhook, and the set in force read again before the answer, so that the very next list acts on it.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "journal/JournalReader.h"
#include "support/RegistryToolRig.h"

namespace vk {
namespace {

using test::PlayerRow;
using test::RegistryTool;

// A player in a tank (forbidden by the rig's policy), with his profile and key hash.
PlayerRow Player(const std::string& id, const std::string& name, const std::string& profile) {
    return PlayerRow(id, name).Column(10, profile).Column(42, "hash-" + profile).Column(33, "0");
}
PlayerRow Bot(const std::string& id, const std::string& profile) {
    return PlayerRow(id, "Bot").Column(7, "1").Column(10, profile).Column(42, "Bot - No Hash");
}

struct DeskRig {
    DeskRig() {
        t.tool.Core().SetBanClock([this] { return t.wallClock.ms / 1000; });
        t.OnWriter([](RegistryStore* s) { ASSERT_NE(s, nullptr); });
        t.LogIn();
        t.Poll({Player("3", "Sabre", "81234"), Player("4", "Walker", "777"), Bot("5", "424242")});
        t.rcon.written.clear();
    }
    // Runs a request and waits (at most 10 s) for its answer, draining the event loop's posts meanwhile.
    BanOutcome Await(const std::function<void(BanDesk::Done)>& ask) {
        std::optional<BanOutcome> got;
        ask([&got](BanOutcome o) { got = std::move(o); });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!got && std::chrono::steady_clock::now() < end) {
            t.posts.Drain();
            std::this_thread::yield();
        }
        EXPECT_TRUE(got) << "no answer";
        return got.value_or(BanOutcome{});
    }
    BanOutcome Issue(const BanOrder& order, const BanIssuer& issuer) {
        return Await([&](BanDesk::Done done) { t.tool.Bans().Issue(order, issuer, std::move(done)); });
    }
    BanOutcome Lift(std::int64_t id, const BanIssuer& issuer) {
        return Await([&](BanDesk::Done done) { t.tool.Bans().Lift(id, issuer, std::move(done)); });
    }
    // The warnings and kicks sent since the last look.
    std::vector<std::string> Sanctions() {
        std::vector<std::string> out;
        for (const std::string& line : t.rcon.written)
            if (line.find("sendplayerchat") != std::string::npos || line.find("kick ") != std::string::npos)
                out.push_back(line);
        t.rcon.written.clear();
        return out;
    }
    std::vector<reg::BanEntry> Stored() {
        std::vector<reg::BanEntry> all;
        t.OnWriter([&](RegistryStore* s) { all = s->FindBans({}); });
        return all;
    }
    std::vector<JournalRecord> Journalled(const std::string& event) {
        std::vector<JournalRecord> out;
        for (auto& r : ReadJournalPage(t.tool.Description().JournalPath(), 1000, std::nullopt))
            if (r.event == event) out.push_back(r);
        return out;
    }

    RegistryTool t{{}};
};

const BanIssuer kViewer{BanRole::Viewer, "vic"};
const BanIssuer kModerator{BanRole::Moderator, "mo"};
const BanIssuer kAdmin{BanRole::Admin, "ada"};

BanOrder Order(std::string profile, std::optional<int> minutes, std::string reason = "tank rush",
               bool withKeyHash = false) {
    return {std::move(profile), minutes, std::move(reason), withKeyHash};
}

TEST(BanDesk, RequestsAreCheckedByRoleAndWhatTheListShowsAndARefusalStoresNothing) {
    DeskRig r;
    using S = BanOutcome::Status;
    struct Case {
        const char* what;
        BanOrder order;
        BanIssuer issuer;
        S status;
        std::string member;  // the first fault's member
    };
    const Case cases[] = {
        {"a viewer", Order("81234", 60), kViewer, S::Forbidden, "role"},
        {"profile 0", Order("0", 60), kAdmin, S::Refused, "profile"},
        {"a profile not digits", Order("81x34", 60), kAdmin, S::Refused, "profile"},
        {"an AI player of the latest list", Order("424242", 60), kAdmin, S::Refused, "profile"},
        {"a moderator's permanent ban", Order("81234", std::nullopt), kModerator, S::Refused, "minutes"},
        {"a moderator's ban over his limit", Order("81234", 1441), kModerator, S::Refused, "minutes"},
        {"no minute", Order("81234", 0), kAdmin, S::Refused, "minutes"},
        {"an empty reason", Order("81234", 60, ""), kAdmin, S::Refused, "reason"},
        {"a control character in the reason", Order("81234", 60, "tank\x01rush"), kAdmin, S::Refused,
         "reason"},
        {"a reason over 200 characters", Order("81234", 60, std::string(201, 'x')), kAdmin, S::Refused,
         "reason"},
        {"the key hash of a player not listed", Order("5550001", 60, "x", true), kAdmin, S::Refused,
         "key_hash"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BanOutcome o = r.Issue(c.order, c.issuer);
        EXPECT_EQ(o.status, c.status);
        ASSERT_FALSE(o.faults.empty());
        EXPECT_EQ(o.faults.front().member, c.member);
        EXPECT_FALSE(o.ban);
    }
    EXPECT_TRUE(r.Stored().empty());
    EXPECT_TRUE(r.t.view.EventsOf<ev::BanAdded>().empty());

    // A moderator's ban within his limit, with the listed player's name and (asked) his key hash.
    const BanOutcome mine = r.Issue(Order("81234", 1440, "tank rush", true), kModerator);
    ASSERT_EQ(mine.status, S::Done);
    ASSERT_TRUE(mine.ban);
    EXPECT_GT(mine.ban->id, 0);
    EXPECT_EQ(mine.ban->by, "mo");
    EXPECT_EQ(mine.ban->keyHash, std::optional<std::string>("hash-81234"));
    EXPECT_EQ(mine.ban->until, r.t.wallClock.ms / 1000 + 1440 * 60);
    EXPECT_EQ(mine.name, "Sabre");
    // The same profile again, by anyone: the conflict, nothing stored.
    EXPECT_EQ(r.Issue(Order("81234", std::nullopt), kAdmin).status, S::Conflict);
    // An admin's permanent ban of a profile not on the server: no name known, no key hash.
    const BanOutcome other = r.Issue(Order("5550001", std::nullopt, "cheat"), kAdmin);
    ASSERT_EQ(other.status, S::Done);
    EXPECT_TRUE(other.ban->Permanent());
    EXPECT_FALSE(other.ban->keyHash);
    EXPECT_EQ(other.name, "");

    const auto stored = r.Stored();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored[1].ban.profile, "81234");
    EXPECT_EQ(stored[1].ban.keyHash, std::optional<std::string>("hash-81234"));
    EXPECT_EQ(stored[1].ban.untilMs, r.t.wallClock.ms + 1440 * 60 * 1000);
    // Journalled by this process (newest first), with the issuer and the name.
    const auto added = r.Journalled("ban_added");
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[1].profile, "81234");
    EXPECT_EQ(added[1].name, "Sabre");
    EXPECT_EQ(added[1].by, "mo");
    EXPECT_EQ(added[1].reason, "tank rush");
    EXPECT_EQ(added[0].until, "permanent");
    EXPECT_TRUE(r.t.view.errors.empty());
}

TEST(BanDesk, TheNextListActsOnABanAtOnceAndNoLongerOnceItIsLifted) {
    DeskRig r;
    const BanOutcome o = r.Issue(Order("777", 60, "it's #1 cheat"), kAdmin);
    ASSERT_EQ(o.status, BanOutcome::Status::Done);
    // Issued 2024-05-01 20:15:03 UTC: the end shown to the minute, the quote and the # left out.
    const std::string text = "Banned until 2024-05-01 21:15 UTC: its 1 cheat";
    r.t.Poll({Player("3", "Sabre", "81234"), Player("4", "Walker", "777")});
    EXPECT_EQ(r.Sanctions(), (std::vector<std::string>{
                                 "\x02 bf2cc sendplayerchat 4 '\xA7"
                                 "3" +
                                     text + "'\n",
                                 "\x02  kick  4 '" + text + "'\n",
                             }));
    // His record keeps the ban kick among his offences.
    std::optional<reg::PlayerRecord> record;
    r.t.OnWriter([&](RegistryStore* s) { record = s->Record("777", std::nullopt); });
    ASSERT_TRUE(record);
    ASSERT_FALSE(record->offences.empty());
    EXPECT_EQ(record->offences.front().action, "ban_kick");
    EXPECT_EQ(record->offences.front().category, "ban");
    EXPECT_EQ(record->offences.front().by, "auto");
    ASSERT_EQ(r.Lift(o.ban->id, kAdmin).status, BanOutcome::Status::Done);
    // Still listed well past the 10 s re-kick: only the lifted ban could send him away again.
    const std::int64_t lifted = r.t.clock.Now();
    while (r.t.clock.Now() - lifted < 15000)
        r.t.Poll({Player("4", "Walker", "777")});
    EXPECT_EQ(r.Sanctions(), std::vector<std::string>{});
    const auto journalled = r.Journalled("ban_lifted");
    ASSERT_EQ(journalled.size(), 1u);
    EXPECT_EQ(journalled[0].by, "ada");
    EXPECT_EQ(journalled[0].name, "Walker");
    EXPECT_EQ(r.t.view.EventsOf<ev::BanLifted>().size(), 1u);
}

TEST(BanDesk, AModeratorLiftsHisOwnAnAdminAnyAndAnEndedBanIsAConflict) {
    DeskRig r;
    using S = BanOutcome::Status;
    const auto mine = r.Issue(Order("81234", 60), kModerator).ban;
    const auto admins = r.Issue(Order("777", 60), kAdmin).ban;
    const auto shortOne = r.Issue(Order("5550001", 1), kAdmin).ban;
    const auto another = r.Issue(Order("5550002", 60), kModerator).ban;
    ASSERT_TRUE(mine && admins && shortOne && another);
    r.t.wallClock.ms += 61 * 1000;  // the one-minute ban has run out
    struct Case {
        const char* what;
        std::int64_t id;
        BanIssuer issuer;
        S status;
    };
    const Case cases[] = {
        {"a viewer", mine->id, kViewer, S::Forbidden},
        {"a moderator, another's ban", admins->id, kModerator, S::Forbidden},
        {"another moderator's ban", another->id, BanIssuer{BanRole::Moderator, "mo2"}, S::Forbidden},
        {"a moderator, his own", mine->id, kModerator, S::Done},
        {"the same again", mine->id, kAdmin, S::Conflict},
        {"an ended ban", shortOne->id, kAdmin, S::Conflict},
        {"unknown", 999, kAdmin, S::Unknown},
        {"an admin, a moderator's ban", another->id, kAdmin, S::Done},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const BanOutcome o = r.Lift(c.id, c.issuer);
        EXPECT_EQ(o.status, c.status);
        if (c.status == S::Done) {
            ASSERT_TRUE(o.ban);
            EXPECT_EQ(o.ban->lifted, r.t.wallClock.ms / 1000);
            EXPECT_EQ(o.ban->liftedBy, c.issuer.name);
        }
    }
    // Only the two allowed lifts were stored and journalled.
    std::vector<std::string> liftedBy;
    for (const auto& e : r.Stored())
        if (e.ban.liftedMs) liftedBy.push_back(e.ban.profile + ":" + e.ban.liftedBy);
    EXPECT_EQ(liftedBy, (std::vector<std::string>{"5550002:ada", "81234:mo"}));
    EXPECT_EQ(r.Journalled("ban_lifted").size(), 2u);
}

TEST(BanDesk, WithoutARegistryEveryRequestIsAnsweredOffAndNothingIsRaised) {
    RegistryTool t({{"registry/enabled", "0"}}, "");
    std::optional<BanOutcome> issued, lifted;
    t.tool.Bans().Issue(Order("81234", 60), kAdmin, [&](BanOutcome o) { issued = o; });
    t.tool.Bans().Lift(1, kAdmin, [&](BanOutcome o) { lifted = o; });
    ASSERT_TRUE(issued && lifted);
    EXPECT_EQ(issued->status, BanOutcome::Status::Off);
    EXPECT_EQ(issued->reason, "switched off ([registry] enabled=0)");
    EXPECT_EQ(lifted->status, BanOutcome::Status::Off);
    EXPECT_TRUE(t.view.EventsOf<ev::BanAdded>().empty());
}

}  // namespace
}  // namespace vk
