// The graduated enforcement end to end: the headless tool against the game-server simulator with an exempt
// administrator, a ladder of warnings before the kick, a player who leaves his tank after the first
// warning, and rehearsal, in which nothing of the enforcement reaches the server.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

// The administrator and two drivers in tanks from the start; the second driver leaves his tank at the
// fourth poll, after his first warning.
json Scenario() {
    const auto tank = [](int id, const char* name) {
        return json{{"id", id}, {"name", name}, {"team", 1}, {"vehicle", "as_tank"}, {"vehicle_type", 0}};
    };
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Ladder Test"}}},
                {"players", json::array({tank(5, "[ADM]Kestrel"), tank(3, "Tanker0"), tank(6, "Leaver")})},
                {"steps", json::array({json::object(), json::object(), json::object(),
                                       json{{"leave_vehicle", json::array({6})}}})}};
}

json Policy(int port, const json& options) {
    json values{{"annonce", "No tanks here"},
                {"conquest", 1},
                {"tank", 1},
                {"autokick", 1},
                {"exempt", json::array({"[adm]*"})}};
    for (const auto& [key, value] : options.items())
        values[key] = value;
    return itest::AutoConnectSettings(port, "secret", values);
}

std::string Chat(int id, const std::string& suffix) {
    return "recv \\x02 bf2cc sendplayerchat " + std::to_string(id) + " '\\xa73No tanks here" + suffix +
           "'\\x0a";
}

TEST(HeadlessGraduated, TheAdministratorIsSparedAndTheDriverWarnedThreeTimesThenKicked) {
    test::TempFolder folder("e2e-ladder");
    itest::Simulator sim(folder, Scenario());
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, Policy(sim.Port(), {{"warnings", 3}, {"warn_interval", 10}}), web.Site());
    const std::string kick = "recv \\x02  kick  3 'No tanks here'\\x0a";
    ASSERT_TRUE(sim.WaitForLog(kick, 60s)) << sim.Log();
    const std::string log = sim.Log();
    const auto first = log.find(Chat(3, " (1/3)"));
    const auto second = log.find(Chat(3, " (2/3)"));
    const auto third = log.find(Chat(3, " (3/3)"));
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
    EXPECT_LT(third, log.find(kick));
    EXPECT_EQ(sim.CountInLog("sendplayerchat 3 "), 3);
    // The administrator is untouched; the driver who left his tank had his first warning only.
    EXPECT_EQ(sim.CountInLog("sendplayerchat 5 "), 0);
    EXPECT_EQ(sim.CountInLog("kick  5 "), 0);
    EXPECT_EQ(sim.CountInLog("sendplayerchat 6 "), 1);
    EXPECT_EQ(sim.CountInLog(Chat(6, " (1/3)")), 1);
    EXPECT_EQ(sim.CountInLog("kick  6 "), 0);

    EXPECT_TRUE(tool.WaitFor("enforcement", "warned player 3 (Tanker0) for as_tank in gpm_cq, kicked, 3/3"));
    const auto lines = tool.LinesOf("enforcement");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "exempt player 5 ([ADM]Kestrel) in as_tank"), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "warned player 3 (Tanker0) for as_tank in gpm_cq, not kicked, 2/3"),
              1);
    EXPECT_TRUE(tool.LinesOf("error").empty());
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessGraduated, InRehearsalNothingReachesTheServerAndTheLinesSayWhatWouldHaveGone) {
    test::TempFolder folder("e2e-shadow");
    itest::Simulator sim(folder, Scenario());
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, Policy(sim.Port(), {{"warnings", 2}, {"warn_interval", 2}, {"shadow", 1}}),
                      web.Site());
    ASSERT_TRUE(tool.WaitFor("enforcement",
                             "would warn player 3 (Tanker0) for as_tank in gpm_cq, would kick, 2/2", 30s));
    // Two polls more: a would-be kicked player still listed gets nothing more.
    const int polls = sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
    ASSERT_TRUE(
        itest::WaitUntil([&] { return sim.CountInLog("recv \\x02 bf2cc pl\\x0a") >= polls + 2; }, 20s));
    EXPECT_EQ(sim.CountInLog("sendplayerchat"), 0) << sim.Log();
    EXPECT_EQ(sim.CountInLog("kick "), 0) << sim.Log();
    const auto lines = tool.LinesOf("enforcement");
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "would warn player 3 (Tanker0) for as_tank in gpm_cq, not kicked, 1/2"),
              1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "would warn player 3 (Tanker0) for as_tank in gpm_cq, would kick, 2/2"),
              1);
    // The journal keeps what would have gone out to the tank driver, with the ladder's steps.
    std::ifstream in(folder.Path() / "state/Veltrask/journal.jsonl");
    std::vector<std::string> journal;
    for (std::string line; std::getline(in, line);) {
        const auto j = nlohmann::json::parse(line);
        const std::string event = j.value("event", "");
        const bool action = event == "warn" || event == "kick" || event.starts_with("would_");
        if (action && j.value("player", "") == "3")
            journal.push_back(event + " " + j.value("player", "") + " " + std::to_string(j.value("step", 0)) +
                              "/" + std::to_string(j.value("of", 0)));
    }
    EXPECT_EQ(journal,
              (std::vector<std::string>{"would_warn 3 1/2", "would_warn 3 2/2", "would_kick 3 2/2"}));
    EXPECT_TRUE(tool.LinesOf("error").empty());
    EXPECT_EQ(tool.Stop(), 0);
    // One line per offence, as a live run writes it: the would-be kick has no line of its own (every line
    // the tool wrote up to its end).
    ASSERT_TRUE(tool.Process().ReadToEnd(10s));
    const auto all = tool.LinesOf("enforcement");
    EXPECT_EQ(std::count_if(all.begin(), all.end(),
                            [](const std::string& line) { return line.starts_with("would kick"); }),
              0)
        << ::testing::PrintToString(all);
}

}  // namespace
}  // namespace vk
