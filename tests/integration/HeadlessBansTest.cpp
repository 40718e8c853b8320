// The bans end to end, the headless tool against the simulator: two tank kicks of one player escalate to a
// ban that his next list on that server turns into the ban's kick, and that a second instance sharing the
// registry file enforces on its own server; a ban another process stores acts within one poll there; in
// rehearsal a banned player is reported as the kick that would have gone, and nothing is sent.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "harness/Headless.h"
#include "harness/RegistryScenario.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using itest::InTank;
using itest::ScenarioPlayer;
using nlohmann::json;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The deployment file's section that points an instance at the shared registry file.
std::string SharedRegistry(const std::filesystem::path& file) {
    return "[registry]\nfile=" + file.string() + "\n";
}

// The lines of the simulator's log up to the n-th player-list request (all of them when there are fewer).
std::string LogBeforePoll(const itest::Simulator& sim, int n) {
    std::string before;
    int polls = 0;
    for (const std::string& line : sim.LogLines()) {
        if (line.find("recv \\x02 bf2cc pl\\x0a") != std::string::npos && ++polls == n) break;
        before += line + "\n";
    }
    return before;
}

// Whether one line of the journal holds every one of the texts.
bool JournalHas(const std::string& journal, const std::vector<std::string>& texts) {
    std::size_t start = 0;
    while (start < journal.size()) {
        const std::size_t end = std::min(journal.find('\n', start), journal.size());
        const std::string_view line(journal.data() + start, end - start);
        bool all = true;
        for (const std::string& text : texts)
            all = all && line.find(text) != std::string_view::npos;
        if (all) return true;
        start = end + 1;
    }
    return false;
}

// The kick of the player in that slot with a ban's text, as the simulator logs it.
std::string BanKickLine(int id) {
    return "recv \\x02  kick  " + std::to_string(id) + " 'Banned until ";
}

TEST(HeadlessBans, TwoKicksEscalateToABanThatBothInstancesOnTheFileEnforce) {
    test::TempFolder one("bans-one"), two("bans-two");
    itest::WebService web(one, {"--ping-status", "404"});
    const std::filesystem::path registry = one.Path() / "shared/registry.sqlite";
    // Both instances start at once on the shared file, which neither has made yet.
    // Server one: Sabre drives a tank, is kicked, comes back in a tank (another row: another ping), is
    // kicked again, and comes back on foot.
    const json kestrel = ScenarioPlayer(0, "Kestrel", "100");
    json sabre = ScenarioPlayer(9, "Sabre", "81234");
    json again = InTank(sabre);
    again["ping"] = 61;
    json onFoot = sabre;
    onFoot["ping"] = 62;
    itest::Simulator simOne(
        one, itest::RegistryScenario(
                 "Server One", {kestrel, InTank(sabre)},
                 {json::object(), {{"players", {kestrel, again}}}, {{"players", {kestrel, onFoot}}}}));
    // Server two: Sabre and Vex on foot, whom the vehicle policy leaves alone.
    itest::Simulator simTwo(
        two, itest::RegistryScenario("Server Two",
                                     {ScenarioPlayer(0, "Wren", "200"), ScenarioPlayer(4, "Vex", "300"),
                                      ScenarioPlayer(9, "Sabre", "81234")}));
    json escalating = itest::TankKickPolicy(simOne.Port());
    escalating["ban_after_kicks"] = 2;
    HeadlessTool first(one, escalating, web.Site(), SharedRegistry(registry));
    HeadlessTool second(two, itest::TankKickPolicy(simTwo.Port()), web.Site(), SharedRegistry(registry));

    // Two kicks for his tank on server one, then the escalation's ban sends him away there.
    ASSERT_TRUE(simOne.WaitForLog(BanKickLine(9), 30s)) << simOne.Log();
    EXPECT_EQ(simOne.CountInLog(itest::TankKickLine(9)), 2);
    EXPECT_EQ(simOne.CountInLog("Banned until 20"), 2) << "the warning and the kick";
    EXPECT_EQ(simOne.CountInLog(": 2 kicks in 60 minutes for tank'"), 2) << simOne.Log();
    EXPECT_TRUE(first.Process().WaitForLine(
        [](const std::string& line) {
            return line.starts_with("enforcement: kicked player 9 (Sabre): banned until ") &&
                   line.ends_with(" UTC: 2 kicks in 60 minutes for tank");
        },
        15s));
    // The instance on server two shares the file: it sends him away too, and only him.
    ASSERT_TRUE(simTwo.WaitForLog(BanKickLine(9), 15s)) << simTwo.Log();
    EXPECT_EQ(simTwo.CountInLog(": 2 kicks in 60 minutes for tank'"), 2) << simTwo.Log();

    // A ban another process stores while both run: the first poll whose request follows it acts on it.
    const itest::OneShotRun ran = itest::RunHeadlessCommand(
        two,
        {"--ban", "300", "--minutes", "30", "--reason", "Spawn camping", "--registry", registry.string()});
    ASSERT_EQ(ran.status, 0) << ran.errors;
    const int polls = itest::PlayerListPolls(simTwo);
    ASSERT_TRUE(simTwo.WaitForLog(BanKickLine(4), 15s)) << simTwo.Log();
    EXPECT_NE(LogBeforePoll(simTwo, polls + 2).find(BanKickLine(4)), std::string::npos)
        << "not within one poll of the ban:\n"
        << simTwo.Log();
    EXPECT_EQ(simTwo.CountInLog("kick  0 "), 0);
    EXPECT_EQ(first.Stop(), 0);
    EXPECT_EQ(second.Stop(), 0);
    // Each instance journalled the kicks it made.
    const std::string journalTwo = ReadFile(two.Path() / "state/Veltrask/journal.jsonl");
    EXPECT_TRUE(
        JournalHas(journalTwo, {R"("event":"ban_kick")", R"("player":"9","name":"Sabre","profile":"81234")",
                                R"("reason":"2 kicks in 60 minutes for tank","by":"auto")"}))
        << journalTwo;
    EXPECT_TRUE(JournalHas(journalTwo, {R"("event":"ban_kick")", R"("player":"4")", R"("by":"cli:)"}))
        << journalTwo;
    const std::string journalOne = ReadFile(one.Path() / "state/Veltrask/journal.jsonl");
    EXPECT_TRUE(JournalHas(journalOne, {R"("event":"ban_kick")", R"("player":"9")", R"("by":"auto")"}))
        << journalOne;
    // The instance that issued the escalation's ban journalled it; the other only enforced it.
    EXPECT_TRUE(JournalHas(journalOne,
                           {R"("event":"ban_added")",
                            R"("profile":"81234","reason":"2 kicks in 60 minutes for tank","by":"auto")"}))
        << journalOne;
    EXPECT_FALSE(JournalHas(journalTwo, {R"("event":"ban_added")", R"("profile":"81234")"})) << journalTwo;
}

TEST(HeadlessBans, InRehearsalABannedPlayerIsReportedAsTheKickThatWouldGoAndNothingIsSent) {
    test::TempFolder folder("bans-shadow");
    itest::WebService web(folder, {"--ping-status", "404"});
    const std::filesystem::path registry = folder.Path() / "registry.sqlite";
    // The ban stands before the tool starts (the command makes the file).
    const itest::OneShotRun ran = itest::RunHeadlessCommand(
        folder, {"--ban", "81234", "--permanent", "--reason", "Tank rush", "--registry", registry.string()});
    ASSERT_EQ(ran.status, 0) << ran.errors;
    itest::Simulator sim(folder,
                         itest::RegistryScenario("Rehearsal", {ScenarioPlayer(0, "Kestrel", "100"),
                                                               InTank(ScenarioPlayer(9, "Sabre", "81234"))}));
    json policy = itest::TankKickPolicy(sim.Port());
    policy["shadow"] = 1;
    HeadlessTool tool(folder, policy, web.Site(), SharedRegistry(registry));
    ASSERT_TRUE(tool.WaitFor("enforcement", "would kick player 9 (Sabre): banned: Tank rush", 30s))
        << ReadFile(folder.Path() / "tool-stderr.txt");
    // Whatever that poll would have sent has reached the simulator once the next poll's list is asked.
    const int polls = itest::PlayerListPolls(sim);
    ASSERT_TRUE(itest::PlayerListPollsReach(sim, polls + 1));
    EXPECT_EQ(sim.CountInLog("kick "), 0) << sim.Log();
    EXPECT_EQ(sim.CountInLog("sendplayerchat"), 0) << sim.Log();
    EXPECT_EQ(tool.Stop(), 0);
    // Reported once while he stays, as a would_kick with the ban.
    EXPECT_EQ(tool.LinesOf("enforcement").size(), 1u);
    const std::string journal = ReadFile(folder.Path() / "state/Veltrask/journal.jsonl");
    EXPECT_TRUE(
        JournalHas(journal, {R"("event":"would_kick")", R"("player":"9","name":"Sabre","profile":"81234")",
                             R"("reason":"Tank rush","by":"cli:)", R"("until":"permanent")"}))
        << journal;
}

}  // namespace
}  // namespace vk
