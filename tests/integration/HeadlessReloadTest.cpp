// SIGHUP and --check-settings end to end: the headless tool reads its settings files again while it
// monitors the game-server simulator. A store that forbids one more category is in force for the next
// offender; a store at fault is reported, naming the place, while the old policy goes on acting; and
// --check-settings says the same of the files without starting anything.
#include <gtest/gtest.h>
#include <signal.h>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

// A jeep driver from the start; a tank driver from the fifth poll on, later than any reload of the tests.
json Scenario() {
    json later = json::array();
    for (int i = 0; i < 4; ++i)
        later.push_back(json::object());
    later.push_back(
        {{"update_players", json::array({{{"id", 6}, {"vehicle", "as_tank"}, {"vehicle_type", 0}}})}});
    return json{
        {"password", "secret"},
        {"seed", "AbCdEfGhIjKlMnOp"},
        {"server", {{"game_mode", "gpm_cq"}, {"name", "Moor Test"}}},
        {"players",
         json::array(
             {json{{"id", 4}, {"name", "Jeeper"}, {"team", 1}, {"vehicle", "us_fav"}, {"vehicle_type", 0}},
              json{{"id", 6}, {"name", "Walker"}, {"team", 2}}})},
        {"steps", later}};
}

json Policy(int port, const json& flags) {
    json values{{"annonce", "Not here"}, {"conquest", 1}, {"tank", 1}, {"autokick", 1}};
    for (const auto& [key, value] : flags.items())
        values[key] = value;
    return itest::AutoConnectSettings(port, "secret", values);
}

struct Reloaded {
    test::TempFolder folder;
    itest::Simulator sim;
    itest::WebService web;
    HeadlessTool tool;
    explicit Reloaded(const std::string& tag)
        : folder(tag),
          sim(folder, Scenario()),
          web(folder, {"--ping-status", "404"}),
          tool(folder, Policy(sim.Port(), {}), web.Site()) {}
    void Store(const std::string& content) { folder.Write("config/Veltrask/Fenmark.json", content); }
    void Hangup() { ASSERT_EQ(::kill(tool.Process().Pid(), SIGHUP), 0); }
    // --check-settings with the tool's configuration: its exit status and its output.
    std::pair<int, std::vector<std::string>> Check() {
        std::vector<std::string> command = itest::HeadlessCommand();
        command.emplace_back("--check-settings");
        itest::ChildProcess check(
            {command, {{"XDG_CONFIG_HOME", (folder.Path() / "config").string()}}, tool.WorkDir()});
        const int status = check.Wait(10s);
        check.ReadToEnd(5s);
        return {status, check.Lines()};
    }
};

TEST(HeadlessReload, AfterSighupTheStoreThatForbidsTheJeepWarnsItsDriver) {
    Reloaded r("reload-jeep");
    ASSERT_TRUE(r.sim.WaitForLog("recv \\x02 bf2cc pl\\x0a")) << r.sim.Log();
    EXPECT_EQ(r.Check(), (std::pair<int, std::vector<std::string>>{0, {"settings ok"}}));
    r.Store(Policy(r.sim.Port(), {{"jeep", 1}}).dump(2));
    r.Hangup();
    ASSERT_TRUE(r.tool.WaitFor("settings reloaded", "1 member changed (jeep)"));
    ASSERT_TRUE(r.sim.WaitForLog("recv \\x02 bf2cc sendplayerchat 4 '\\xa73Not here'\\x0a")) << r.sim.Log();
    EXPECT_TRUE(r.sim.WaitForLog("recv \\x02  kick  4 'Not here'\\x0a")) << r.sim.Log();
    EXPECT_TRUE(r.tool.LinesOf("error").empty());
    EXPECT_EQ(r.tool.Stop(), 0);
}

TEST(HeadlessReload, AStoreAtFaultIsReportedAndTheOldPolicyKeepsActing) {
    Reloaded r("reload-fault");
    ASSERT_TRUE(r.sim.WaitForLog("recv \\x02 bf2cc pl\\x0a")) << r.sim.Log();
    // jeep comes before t_jeep in the reading order: a reload that took the file half would forbid it.
    json broken = Policy(r.sim.Port(), {{"jeep", 1}});
    broken["t_jeep"] = "yes";
    r.Store(broken.dump(2));
    r.Hangup();
    const std::string report =
        "Settings not reloaded: " + (r.folder.Path() / "config/Veltrask/Fenmark.json").string() +
        ": Invalid data type for 't_jeep'; the settings in force stay";
    ASSERT_TRUE(r.tool.WaitFor("error", report)) << r.tool.Process().Lines().back();
    // The tank driver of the fifth poll is warned and kicked under the old policy; the jeep driver is not.
    ASSERT_TRUE(r.sim.WaitForLog("recv \\x02  kick  6 'Not here'\\x0a", 30s)) << r.sim.Log();
    EXPECT_EQ(r.sim.CountInLog("sendplayerchat 4"), 0);
    EXPECT_TRUE(r.tool.LinesOf("settings reloaded").empty());

    const auto [status, lines] = r.Check();
    EXPECT_EQ(status, 1);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("Invalid data type for 't_jeep'"), std::string::npos) << lines[0];

    // Not JSON at all: the check names the file, the line and the column.
    r.Store("{\n  \"server\": \"127.0.0.1\",\n  \"rcon\": \"hunter2 secret\n}\n");
    const auto [badStatus, badLines] = r.Check();
    EXPECT_EQ(badStatus, 1);
    ASSERT_FALSE(badLines.empty());
    EXPECT_NE(badLines[0].find("Fenmark.json"), std::string::npos) << badLines[0];
    for (const std::string& line : badLines)
        EXPECT_EQ(line.find("hunter2"), std::string::npos) << line;
    EXPECT_EQ(r.tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
