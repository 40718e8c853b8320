// The player registry end to end: the headless tool against the simulator keeps one record for a player who
// joins, leaves, comes back under another name and is kicked (two names, two sessions, the kick; no AI
// player, no address), the record survives a restart, a garbage file leaves the enforcement working and the
// file byte for byte as it was, and a kill -9 during a burst of joins leaves a sound file holding every
// session and offence committed before it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness/Headless.h"
#include "harness/RegistryScenario.h"
#include "registry/SqliteRegistryStore.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using itest::InTank;
using itest::ScenarioPlayer;
using itest::TankKickLine;
using itest::TankKickPolicy;
using nlohmann::json;

json Scenario(json players, json steps = json::array()) {
    return itest::RegistryScenario("Registry Test", std::move(players), std::move(steps));
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Rig {
    explicit Rig(const std::string& tag) : folder(tag), web(folder, {"--ping-status", "404"}) {}
    std::filesystem::path File() const { return folder.Path() / "state/Veltrask/registry.sqlite"; }
    bool Polls(const itest::Simulator& sim, int n) { return itest::PlayerListPollsReach(sim, n); }
    test::TempFolder folder;
    itest::WebService web;
};

// The first column of every row each query gives, as text, all read at one moment (one transaction of a
// read-only connection of its own); empty sets while the file cannot be read.
std::vector<std::set<std::string>> RowsNow(const std::filesystem::path& file,
                                           const std::vector<const char*>& queries) {
    std::vector<std::set<std::string>> rows(queries.size());
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_timeout(db, 1000);
        if (sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {
            for (std::size_t q = 0; q < queries.size(); ++q) {
                sqlite3_stmt* s = nullptr;
                if (sqlite3_prepare_v2(db, queries[q], -1, &s, nullptr) == SQLITE_OK) {
                    while (sqlite3_step(s) == SQLITE_ROW)
                        rows[q].emplace(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
                }
                sqlite3_finalize(s);
            }
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
    return rows;
}

// The sessions of Sabre (profile 81234) in the file: all of them, or those that ended.
std::size_t SabresSessions(const std::filesystem::path& file, bool ended) {
    return RowsNow(file, {ended ? "SELECT joined FROM sessions WHERE profile = '81234' AND left IS NOT NULL"
                                : "SELECT joined FROM sessions WHERE profile = '81234'"})[0]
        .size();
}

// What the file holds at one moment: every session as "profile joined-at", every offence as "profile action
// at-time".
struct Committed {
    std::set<std::string> sessions, offences;
};

Committed CommittedRows(const std::filesystem::path& file) {
    auto rows = RowsNow(file, {"SELECT profile || ' ' || joined FROM sessions",
                               "SELECT profile || ' ' || action || ' ' || time FROM offences"});
    return {std::move(rows[0]), std::move(rows[1])};
}

TEST(HeadlessRegistry, APlayerWhoLeavesAndReturnsUnderAnotherNameHasOneRecordThatSurvivesARestart) {
    Rig rig("registry-e2e");
    const json bot{{"id", 17}, {"name", "Bot17"}, {"team", 2}, {"ai", true}};
    {
        // Sabre plays two polls, is not in the third list, comes back as "Sabre®" in a tank at the fourth and
        // is kicked.
        const json back = InTank(ScenarioPlayer(11, "Sabre\u00ae", "81234"));
        itest::Simulator sim(
            rig.folder,
            Scenario({ScenarioPlayer(0, "Kestrel", "100"), ScenarioPlayer(9, "Sabre", "81234"), bot},
                     {json::object(),
                      json::object(),
                      {{"remove_players", {9}}},
                      {{"players", {ScenarioPlayer(0, "Kestrel", "100"), back, bot}}}}));
        HeadlessTool tool(rig.folder, TankKickPolicy(sim.Port()), rig.web.Site());
        ASSERT_TRUE(sim.WaitForLog(TankKickLine(11), 30s)) << sim.Log();
        // A whole list without him ends each of his sessions, the second one after the kick: both are in the
        // file before the stop, which ends the others.
        ASSERT_TRUE(itest::WaitUntil([&] { return SabresSessions(rig.File(), true) == 2; }, 30s))
            << SabresSessions(rig.File(), true) << " ended sessions";
        EXPECT_TRUE(tool.LinesOf("error").empty());
        EXPECT_EQ(tool.Stop(), 0);
    }
    EXPECT_EQ(rig.folder.Mode("state/Veltrask/registry.sqlite"), 0600u);
    // No player's address is anywhere in the file.
    EXPECT_EQ(ReadFile(rig.File()).find(itest::kPlayerAddress), std::string::npos);
    {
        SqliteRegistryStore store(rig.File());
        EXPECT_EQ(store.IntegrityCheck(), "ok");
        const auto r = store.Record("81234", std::nullopt);
        ASSERT_TRUE(r);
        ASSERT_EQ(r->names.size(), 2u);
        EXPECT_EQ(r->names[0].name, "Sabre\u00ae");
        EXPECT_EQ(r->names[1].name, "Sabre");
        ASSERT_EQ(r->sessions.size(), 2u);
        EXPECT_TRUE(r->sessions[0].leftMs);
        EXPECT_TRUE(r->sessions[1].leftMs);
        EXPECT_EQ(r->sessions[0].name, "Sabre\u00ae");
        EXPECT_EQ(r->sessions[0].serverName, "Registry Test");
        EXPECT_EQ(r->summary.kicks, 1);
        EXPECT_EQ(r->summary.warnings, 1);
        ASSERT_FALSE(r->offences.empty());
        EXPECT_EQ(r->offences[0].action, "kick");
        EXPECT_EQ(r->offences[0].category, "tank");
        EXPECT_EQ(r->offences[0].vehicle, "as_tank");
        EXPECT_EQ(r->offences[0].by, "auto");
        // Kestrel's session ended at the stop; the bot is not there.
        const auto kestrel = store.Record("100", std::nullopt);
        ASSERT_TRUE(kestrel);
        ASSERT_EQ(kestrel->sessions.size(), 1u);
        EXPECT_TRUE(kestrel->sessions[0].leftMs);
        EXPECT_TRUE(store.Search("Bot17", 10).empty());
    }
    // A second run on the same file: his record goes on.
    {
        itest::Simulator sim(rig.folder, Scenario({ScenarioPlayer(9, "Sabre", "81234")}));
        HeadlessTool tool(rig.folder, TankKickPolicy(sim.Port()), rig.web.Site());
        // His third session, open, in the file.
        ASSERT_TRUE(itest::WaitUntil([&] { return SabresSessions(rig.File(), false) == 3; }, 30s));
        EXPECT_EQ(tool.Stop(), 0);
    }
    SqliteRegistryStore store(rig.File());
    const auto r = store.Record("81234", std::nullopt);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sessions.size(), 3u);
    EXPECT_EQ(r->names.size(), 2u);
    EXPECT_EQ(r->summary.kicks, 1);
    EXPECT_EQ(r->summary.name, "Sabre");
}

TEST(HeadlessRegistry, AGarbageFileIsReportedLeftAsItWasAndTheEnforcementGoesOn) {
    Rig rig("registry-garbage");
    std::string garbage;
    for (int i = 0; i < 8192; ++i)
        garbage += static_cast<char>((i * 131 + 7) % 256);
    rig.folder.Write("state/Veltrask/registry.sqlite", garbage);
    const json tanker = InTank(ScenarioPlayer(3, "Tanker", "555"));
    itest::Simulator sim(rig.folder, Scenario({tanker, ScenarioPlayer(5, "Walker", "556")}));
    HeadlessTool tool(rig.folder, TankKickPolicy(sim.Port()), rig.web.Site());
    EXPECT_TRUE(tool.WaitFor("error", "registry " + rig.File().string() + ": off: file is not a database"));
    ASSERT_TRUE(sim.WaitForLog(TankKickLine(3), 30s)) << sim.Log();
    ASSERT_TRUE(rig.Polls(sim, 3));
    EXPECT_EQ(tool.Stop(), 0);
    EXPECT_EQ(tool.LinesOf("error").size(), 1u);
    EXPECT_EQ(ReadFile(rig.File()), garbage);
}

TEST(HeadlessRegistry, AKillDuringABurstOfJoinsLeavesASoundFileWithEveryCommittedSessionAndOffence) {
    Rig rig("registry-kill");
    // Every poll a new crowd of 64 (a full server) replaces the one before; every fourth of them drives a
    // tank and is warned and kicked.
    json steps = json::array();
    for (int step = 0; step < 12; ++step) {
        json players = json::array();
        for (int i = 0; i < 64; ++i) {
            const int n = step * 64 + i;
            const json player =
                ScenarioPlayer(n % 64, "Crowd" + std::to_string(n), std::to_string(10000 + n));
            players.push_back(i % 4 == 0 ? InTank(player) : player);
        }
        steps.push_back({{"players", players}});
    }
    itest::Simulator sim(rig.folder, Scenario(steps[0]["players"], steps));
    HeadlessTool tool(rig.folder, TankKickPolicy(sim.Port()), rig.web.Site());
    Committed committed;
    ASSERT_TRUE(itest::WaitUntil(
        [&] {
            committed = CommittedRows(rig.File());
            // Two crowds: the second one's joins and the first one's leaves.
            return committed.sessions.size() >= 128 && committed.offences.size() >= 64;
        },
        30s))
        << committed.sessions.size() << " sessions, " << committed.offences.size() << " offences\n"
        << sim.Log().substr(0, 3000);
    tool.Process().Stop(SIGKILL);
    SqliteRegistryStore store(rig.File());
    EXPECT_EQ(store.IntegrityCheck(), "ok");
    const Committed after = CommittedRows(rig.File());
    for (const std::string& session : committed.sessions)
        EXPECT_TRUE(after.sessions.count(session)) << "session " << session;
    for (const std::string& offence : committed.offences)
        EXPECT_TRUE(after.offences.count(offence)) << "offence " << offence;
    EXPECT_GE(after.sessions.size(), committed.sessions.size());
    EXPECT_GE(after.offences.size(), committed.offences.size());
}

TEST(HeadlessRegistry, ABanIssuedFromASecondProcessSendsThePlayerAwayAtTheNextList) {
    Rig rig("registry-ban");
    itest::Simulator sim(
        rig.folder, Scenario({ScenarioPlayer(0, "Kestrel", "100"), ScenarioPlayer(9, "Sabre", "81234")}));
    HeadlessTool tool(rig.folder, TankKickPolicy(sim.Port()), rig.web.Site());
    // The tool has made and migrated its file (and read the bans, none, right after): the ban comes from
    // another process before the tool's first list.
    ASSERT_TRUE(itest::WaitUntil(
        [&] {
            const auto version = RowsNow(rig.File(), {"PRAGMA user_version"})[0];
            return version.count(std::to_string(SqliteRegistryStore::SchemaVersion())) == 1;
        },
        30s));
    // The command runs outside the tool's environment: the files are named.
    const std::filesystem::path journalFile = rig.folder.Path() / "state/Veltrask/journal.jsonl";
    const itest::OneShotRun ran = itest::RunHeadlessCommand(
        rig.folder, {"--ban", "81234", "--minutes", "30", "--reason", "Tank 'rush' #1", "--registry",
                     rig.File().string(), "--journal", journalFile.string()});
    ASSERT_EQ(ran.status, 0) << ran.errors;
    ASSERT_EQ(ran.lines.size(), 1U);
    EXPECT_TRUE(ran.lines[0].starts_with("banned 81234 until ")) << ran.lines[0];
    const int polls = itest::PlayerListPolls(sim);
    ASSERT_TRUE(sim.WaitForLog("recv \\x02  kick  9 'Banned until ", 30s)) << sim.Log();
    // The list after the ban notices the file's change; the one after it sends him away.
    EXPECT_LE(itest::PlayerListPolls(sim), polls + 2);
    // Only him, and the reason's quotes and "#" never reach the wire.
    EXPECT_EQ(sim.CountInLog("kick  0 "), 0);
    EXPECT_EQ(sim.CountInLog("'rush'"), 0);
    EXPECT_EQ(sim.CountInLog("#1"), 0);
    EXPECT_EQ(tool.Stop(), 0);
    // The issuing process journalled the ban; the daemon its kick.
    const std::string journal = ReadFile(journalFile);
    EXPECT_NE(journal.find(R"("event":"ban_added","profile":"81234")"), std::string::npos) << journal;
    EXPECT_NE(journal.find(R"("event":"ban_kick")"), std::string::npos) << journal;
    // Both wrote the one file: its records are numbered one after another, none twice, the daemon's after
    // the command's.
    std::vector<std::int64_t> seqs;
    std::size_t start = 0;
    while (start < journal.size()) {
        const std::size_t end = std::min(journal.find('\n', start), journal.size());
        const json record = json::parse(journal.substr(start, end - start));
        seqs.push_back(record.value("seq", std::int64_t{-1}));
        start = end + 1;
    }
    ASSERT_FALSE(seqs.empty());
    for (std::size_t i = 0; i < seqs.size(); ++i)
        EXPECT_EQ(seqs[i], static_cast<std::int64_t>(i) + 1) << journal;
}

}  // namespace
}  // namespace vk
