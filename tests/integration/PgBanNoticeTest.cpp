// The whole tool with its registry on a PostgreSQL of the test's own (every other port faked, no player list
// ever received): a ban another instance stores or lifts reaches the set in force through the notification
// alone, and one stored while the listening connection was gone is read when it is made again; the store
// notifies what it stored or lifted, and nothing it refused.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "bans/BanList.h"
#include "harness/PgTesting.h"
#include "registry/pg/PgRegistryStore.h"
#include "support/RegistryToolRig.h"

namespace vk {
namespace {

using pg::PostgresServer;

std::map<std::string, std::string> OnDatabase(const test::TempFolder& folder, const PostgresServer& server) {
    folder.Write("registry-password", server.Password() + "\n");
    const auto passwordFile = folder.Path() / "registry-password";
    ::chmod(passwordFile.c_str(), 0600);
    return {{"registry/url", server.Url()}, {"registry/password_file", passwordFile.string()}};
}

struct ToolOnPostgres {
    explicit ToolOnPostgres(const PostgresServer& server) : rig(OnDatabase(passwords, server), "") {}
    ~ToolOnPostgres() {
        if (rig.tool.PlayerRecords()) rig.tool.PlayerRecords()->Stop();
    }
    const Ban* InForce(const std::string& profile) {
        return rig.tool.Core().Bans().ActiveForProfile(profile, rig.wallClock.UnixMs() / 1000);
    }
    // Hands the registry's reads to the event loop until the profile's ban is in force (or no longer).
    bool WaitForBan(const std::string& profile, bool inForce) {
        return pg::WaitUntil(
            [&] {
                rig.posts.Drain();
                return (InForce(profile) != nullptr) == inForce;
            },
            pg::kWaitMs);
    }
    test::TempFolder passwords{"pg-ban-notice"};
    test::RegistryTool rig;
};

// The backends of the server that listen for the bans' changes.
int Listeners(const PostgresServer& server) {
    return std::stoi(
        server.Sql("SELECT count(*) FROM pg_stat_activity WHERE query = 'LISTEN veltrask_bans'"));
}

reg::BanRow BanOf(const std::string& profile, std::int64_t sinceMs) {
    reg::BanRow ban;
    ban.profile = profile;
    ban.reason = "Team killing";
    ban.by = "alice";
    ban.sinceMs = sinceMs;
    return ban;
}

TEST(BansOnPostgres, AnotherInstancesBanReachesTheSetInForceWithoutAPlayerList) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    ToolOnPostgres t(server);
    ASSERT_TRUE(pg::WaitUntil(
        [&] {
            t.rig.posts.Drain();
            return t.rig.tool.PlayerRecords()->Up();
        },
        pg::kWaitMs));
    // Another instance's connection to the same database.
    PgRegistryStore other(pg::SpecOf(server), PgRegistryStore::Options{});
    const std::int64_t now = t.rig.wallClock.UnixMs();

    const auto stored = other.AddBan(BanOf("81234", now));
    ASSERT_TRUE(stored);
    ASSERT_TRUE(t.WaitForBan("81234", true)) << "the stored ban never reached the set";
    EXPECT_EQ(t.InForce("81234")->id, stored->id);
    EXPECT_EQ(t.InForce("81234")->reason, "Team killing");
    EXPECT_EQ(Listeners(server), 1);

    ASSERT_EQ(other.LiftBan(stored->id, "bob", now + 1000).outcome, reg::LiftOutcome::Lifted);
    ASSERT_TRUE(t.WaitForBan("81234", false)) << "the lifting never reached the set";

    // The listening connection ended by the server; a ban stored before it is made again is not notified
    // to it, and is read when it listens again.
    server.Sql("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE query = 'LISTEN veltrask_bans'");
    ASSERT_TRUE(pg::WaitUntil([&] { return Listeners(server) == 0; }, pg::kWaitMs));
    ASSERT_TRUE(other.AddBan(BanOf("555", now + 2000)));
    ASSERT_TRUE(t.WaitForBan("555", true)) << "the ban missed while not listening was never read";
    EXPECT_EQ(Listeners(server), 1);
    EXPECT_EQ(t.InForce("81234"), nullptr);
    EXPECT_TRUE(t.rig.view.errors.empty()) << t.rig.view.errors.front();
}

TEST(BansOnPostgres, AStoredOrLiftedBanIsNotifiedWithItsIdARefusedOneIsNot) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    auto listening = pg::Connected(server);
    pg::Exec(*listening, *pg::Connection::ListenStatement(PgRegistryStore::kBansChannel));
    PgRegistryStore store(pg::SpecOf(server), PgRegistryStore::Options{});
    const auto first = store.AddBan(BanOf("81234", 1000));
    ASSERT_TRUE(first);
    EXPECT_FALSE(store.AddBan(BanOf("81234", 2000))) << "the profile's ban is active";
    EXPECT_EQ(store.LiftBan(first->id + 100, "bob", 3000).outcome, reg::LiftOutcome::Unknown);
    ASSERT_EQ(store.LiftBan(first->id, "bob", 3000).outcome, reg::LiftOutcome::Lifted);
    EXPECT_EQ(store.LiftBan(first->id, "bob", 4000).outcome, reg::LiftOutcome::Ended);
    const auto second = store.AddBan(BanOf("81234", 5000));
    ASSERT_TRUE(second);
    // Delivered in the order of the commits: a refusal in between would show among them.
    std::vector<std::string> payloads;
    ASSERT_TRUE(pg::WaitUntil(
        [&] {
            pg::WaitForSocket(*listening, 100);
            listening->Advance();
            for (const pg::Notification& n : listening->TakeNotifications())
                payloads.push_back(n.payload);
            return payloads.size() >= 3;
        },
        pg::kWaitMs));
    EXPECT_EQ(payloads, (std::vector<std::string>{std::to_string(first->id), std::to_string(first->id),
                                                  std::to_string(second->id)}));
}

}  // namespace
}  // namespace vk
