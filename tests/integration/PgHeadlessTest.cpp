// The registry on PostgreSQL end to end: veltrask-headless against the simulator with [registry] url and a
// password file, the database a PostgreSQL of the test's own. Two instances on one database keep one
// record for a player who plays on both, each session labelled with its instance's label or its server; the
// database stopped while a player joins, is kicked and leaves: the enforcement goes on, one report when it
// goes and one when it is back, and nothing is lost; a password file of mode 0644 is refused with the
// registry off and the enforcement as it is. No line of the tool holds the password.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "harness/Headless.h"
#include "harness/PgTesting.h"
#include "harness/RegistryScenario.h"
#include "registry/pg/PgRegistryStore.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using itest::InTank;
using itest::ScenarioPlayer;
using itest::TankKickLine;
using itest::TankKickPolicy;
using nlohmann::json;
using pg::PostgresServer;

json Scenario(json players, json steps = json::array()) {
    return itest::RegistryScenario("Postgres Test", std::move(players), std::move(steps));
}

// An instance's folders, its web service, and the [registry] lines naming the database.
struct Instance {
    Instance(const std::string& tag, const PostgresServer& server, mode_t passwordMode = 0600)
        : folder(tag), web(folder, {"--ping-status", "404"}) {
        folder.Write("secret/registry-password", server.Password() + "\n");
        passwordFile = folder.Path() / "secret/registry-password";
        ::chmod(passwordFile.c_str(), passwordMode);
        deployment = "[registry]\nurl=" + server.Url() + "\npassword_file=" + passwordFile.string() + "\n";
    }
    test::TempFolder folder;
    itest::WebService web;
    std::filesystem::path passwordFile;
    std::string deployment;
};

// Waits for an error line that holds the text.
bool WaitForError(HeadlessTool& tool, const std::string& text, std::chrono::milliseconds timeout) {
    const auto holds = [&](const std::string& line) {
        return line.rfind("error: ", 0) == 0 && line.find(text) != std::string::npos;
    };
    for (const std::string& line : tool.Process().Lines())
        if (holds(line)) return true;
    return tool.Process().WaitForLine(holds, timeout).has_value();
}

void ExpectNoPassword(HeadlessTool& tool, const PostgresServer& server) {
    for (const std::string& line : tool.Process().Lines())
        EXPECT_EQ(line.find(server.Password()), std::string::npos) << line;
}

// The sessions the database holds; 0 while the tool has not made its tables yet.
int SessionsOf(const PostgresServer& server) {
    try {
        return std::stoi(server.Sql("SELECT count(*) FROM sessions", server.Database()));
    } catch (const std::runtime_error&) {
        return 0;
    }
}

// The tool's connections to the database.
int ConnectionsOf(const PostgresServer& server) {
    return std::stoi(server.Sql("SELECT count(*) FROM pg_stat_activity WHERE datname = '" +
                                server.Database() + "' AND usename = '" + server.Role() + "'"));
}

std::unique_ptr<PgRegistryStore> Store(const PostgresServer& server) {
    return std::make_unique<PgRegistryStore>(pg::SpecOf(server), PgRegistryStore::Options{});
}

TEST(HeadlessPostgres, TwoInstancesOnOneDatabaseKeepOneRecordWithBothServersSessions) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Instance first("pg-first", server), second("pg-second", server);
    // The first one labelled, the second one by its game server's address.
    first.deployment += "server=Berlin #1\n";
    itest::Simulator simFirst(
        first.folder, Scenario({ScenarioPlayer(0, "Kestrel", "100"), ScenarioPlayer(9, "Sabre", "81234")}));
    // The same player at the same moment on the second server, under another name.
    itest::Simulator simSecond(second.folder, Scenario({ScenarioPlayer(3, "Sabre\u00ae", "81234")}));
    {
        HeadlessTool a(first.folder, TankKickPolicy(simFirst.Port()), first.web.Site(), first.deployment);
        HeadlessTool b(second.folder, TankKickPolicy(simSecond.Port()), second.web.Site(), second.deployment);
        // Both instances' first lists written: Kestrel's session, and Sabre's on each server.
        ASSERT_TRUE(itest::WaitUntil([&] { return SessionsOf(server) == 3; }, 30s));
        EXPECT_TRUE(a.LinesOf("error").empty());
        EXPECT_TRUE(b.LinesOf("error").empty());
        EXPECT_EQ(a.Stop(), 0);
        EXPECT_EQ(b.Stop(), 0);
        ExpectNoPassword(a, server);
        ExpectNoPassword(b, server);
    }
    auto store = Store(server);
    const auto sabre = store->Record("81234", std::nullopt);
    ASSERT_TRUE(sabre);
    ASSERT_EQ(sabre->sessions.size(), 2u);
    std::vector<std::string> servers = {sabre->sessions[0].server, sabre->sessions[1].server};
    std::sort(servers.begin(), servers.end());
    std::vector<std::string> expected = {"Berlin #1", "127.0.0.1:" + std::to_string(simSecond.Port())};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(servers, expected);
    EXPECT_TRUE(sabre->sessions[0].leftMs && sabre->sessions[1].leftMs) << "both ended at the stops";
    EXPECT_EQ(sabre->summary.sessions, 2);
    ASSERT_EQ(sabre->names.size(), 2u);
    std::vector<std::string> names = {sabre->names[0].name, sabre->names[1].name};
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Sabre", "Sabre\u00ae"}));
    const auto kestrel = store->Record("100", std::nullopt);
    ASSERT_TRUE(kestrel);
    EXPECT_EQ(kestrel->sessions.size(), 1u);
    EXPECT_EQ(server.Sql("SELECT count(*) FROM players", server.Database()), "2");
}

TEST(HeadlessPostgres, TheDatabaseStoppedWhilePlayersComeAndGoLosesNothing) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Instance instance("pg-outage", server);
    const json tank = InTank(ScenarioPlayer(5, "Raven", "555"));
    const json sabre = ScenarioPlayer(9, "Sabre", "81234");
    // At the 1st poll Sabre plays and Raven comes in a tank and is kicked; from the 2nd Sabre is alone.
    itest::Simulator sim(instance.folder, Scenario({sabre, tank}, {json::object(), {{"players", {sabre}}}}));
    HeadlessTool tool(instance.folder, TankKickPolicy(sim.Port()), instance.web.Site(), instance.deployment);
    // The registry is up (its tables made, its writer, reader and listener connected) long before the
    // game server's first list, which comes after the login: the database goes before anyone is seen.
    ASSERT_TRUE(itest::WaitUntil([&] { return ConnectionsOf(server) == 3; }, 30s));
    ASSERT_EQ(itest::PlayerListPolls(sim), 0) << sim.Log();
    server.Stop();
    const std::string where = "registry database 127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    ASSERT_TRUE(WaitForError(tool, where + " away: ", 20s)) << "no report of the database going";
    // The enforcement goes on without the database.
    ASSERT_TRUE(sim.WaitForLog(TankKickLine(5), 30s)) << sim.Log();
    // The 2nd list, without Raven, has been taken once the 3rd is asked for.
    ASSERT_TRUE(itest::PlayerListPollsReach(sim, 3));
    server.Start();
    // What waited is written when the database is back (the stop flushes what is left).
    ASSERT_TRUE(WaitForError(tool, where + " back after ", 30s)) << "no report of its return";
    EXPECT_EQ(tool.Stop(), 0);
    std::vector<std::string> reports;
    for (const std::string& line : tool.LinesOf("error"))
        if (line.find(where) != std::string::npos) reports.push_back(line);
    ASSERT_EQ(reports.size(), 2u) << "one report when it goes, one when it is back";
    EXPECT_NE(reports[1].find(" records waited"), std::string::npos) << reports[1];
    EXPECT_EQ(reports[1].find("dropped"), std::string::npos) << reports[1];
    ExpectNoPassword(tool, server);

    auto store = Store(server);
    const auto raven = store->Record("555", std::nullopt);
    ASSERT_TRUE(raven) << "the player who came and went while the database was away";
    ASSERT_EQ(raven->sessions.size(), 1u);
    EXPECT_TRUE(raven->sessions[0].leftMs);
    EXPECT_EQ(raven->summary.kicks, 1);
    const auto kept = store->Record("81234", std::nullopt);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->sessions.size(), 1u);
}

TEST(HeadlessPostgres, APasswordFileOthersCanReadIsRefusedAndTheEnforcementGoesOn) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    Instance instance("pg-open-secret", server, 0644);
    const json tank = InTank(ScenarioPlayer(5, "Raven", "555"));
    itest::Simulator sim(instance.folder, Scenario({tank}));
    HeadlessTool tool(instance.folder, TankKickPolicy(sim.Port()), instance.web.Site(), instance.deployment);
    const std::string refusal = "PostgreSQL 127.0.0.1:" + std::to_string(server.Port()) +
                                "/veltrask: password file " + instance.passwordFile.string() +
                                ": mode 0644, it must be 0600 or 0400";
    EXPECT_TRUE(WaitForError(tool, "password file", 20s));
    EXPECT_TRUE(sim.WaitForLog(TankKickLine(5), 30s)) << sim.Log();
    EXPECT_EQ(tool.Stop(), 0);
    const std::vector<std::string> errors = tool.LinesOf("error");
    ASSERT_FALSE(errors.empty());
    EXPECT_NE(errors[0].find(refusal), std::string::npos) << errors[0];
    ExpectNoPassword(tool, server);
    EXPECT_EQ(server.Sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", server.Database()),
              "0")
        << "the database untouched";
}

}  // namespace
}  // namespace vk
