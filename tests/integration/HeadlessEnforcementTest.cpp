// The vehicle policy end to end: the headless tool monitors the game-server simulator and sends the
// warning and kick commands byte for byte to the offending players, and to nobody else.
#include <gtest/gtest.h>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

json Scenario() {
    return json{
        {"password", "secret"},
        {"seed", "AbCdEfGhIjKlMnOp"},
        {"server", {{"game_mode", "gpm_cq"}, {"name", "Moor Test"}}},
        {"players",
         json::array(
             {json{{"id", 3}, {"name", "Tanker"}, {"team", 1}, {"vehicle", "as_tank"}, {"vehicle_type", 0}},
              json{{"id", 5}, {"name", "Walker"}, {"team", 2}},
              json{{"id", 7}, {"name", "Boss"}, {"team", 2}, {"commander", true}}})}};
}

json Policy(int port, const json& flags) {
    json values{{"annonce", "No tanks here"}};
    for (const auto& [key, value] : flags.items())
        values[key] = value;
    return itest::AutoConnectSettings(port, "secret", values);
}

struct Monitored {
    test::TempFolder folder;
    itest::Simulator sim;
    itest::WebService web;
    HeadlessTool tool;
    Monitored(const std::string& tag, const json& flags)
        : folder(tag),
          sim(folder, Scenario()),
          web(folder, {"--ping-status", "404"}),
          tool(folder, Policy(sim.Port(), flags), web.Site()) {}
    // Waits until the simulator has answered n player-list polls.
    bool Polls(int n) {
        return itest::WaitUntil([&] { return sim.CountInLog("recv \\x02 bf2cc pl\\x0a") >= n; }, 20s);
    }
};

TEST(HeadlessEnforcement, APlayerInAForbiddenTankIsWarnedThenKickedByteForByte) {
    Monitored m("e2e-tank", {{"conquest", 1}, {"tank", 1}, {"autokick", 1}});
    const std::string warning = "recv \\x02 bf2cc sendplayerchat 3 '\\xa73No tanks here'\\x0a";
    const std::string kick = "recv \\x02  kick  3 'No tanks here'\\x0a";
    ASSERT_TRUE(m.sim.WaitForLog(kick)) << m.sim.Log();
    const std::string log = m.sim.Log();
    EXPECT_LT(log.find(warning), log.find(kick));
    ASSERT_TRUE(m.Polls(4));
    for (const char* other : {"sendplayerchat 5", "sendplayerchat 7", "kick  5", "kick  7"}) {
        EXPECT_EQ(m.sim.CountInLog(other), 0) << other;
    }
    EXPECT_TRUE(m.tool.LinesOf("error").empty());
    EXPECT_EQ(m.tool.Stop(), 0);
}

TEST(HeadlessEnforcement, WithTheModeSwitchClearNothingIsSent) {
    Monitored m("e2e-switch", {{"conquest", 0}, {"tank", 1}, {"commandant", 1}, {"autokick", 1}});
    ASSERT_TRUE(m.Polls(3));
    EXPECT_EQ(m.sim.CountInLog("sendplayerchat"), 0);
    EXPECT_EQ(m.sim.CountInLog("kick "), 0);
    EXPECT_EQ(m.tool.Stop(), 0);
}

TEST(HeadlessEnforcement, AForbiddenCommanderIsWarnedAtEveryPoll) {
    Monitored m("e2e-commander", {{"conquest", 1}, {"commandant", 1}, {"autokick", 0}});
    ASSERT_TRUE(m.sim.WaitForLog("recv \\x02 bf2cc sendplayerchat 7 '\\xa73No tanks here'\\x0a"));
    // The game mode is known from the first parsed server information on; from then on every poll's
    // reply brings the commander's row again, and every one is warned.
    const auto warnings = [&] { return m.sim.CountInLog("sendplayerchat 7 "); };
    EXPECT_TRUE(itest::WaitUntil([&] { return warnings() >= 3; }, 20s)) << m.sim.Log();
    EXPECT_LE(warnings(), m.sim.CountInLog("recv \\x02 bf2cc pl\\x0a"));
    EXPECT_EQ(m.sim.CountInLog("sendplayerchat 3"), 0);
    EXPECT_EQ(m.sim.CountInLog("kick "), 0);
    EXPECT_EQ(m.tool.Stop(), 0);
}

// The game server writes a large player list in pieces and TCP delivers them in several reads: the row of
// the player in the tank arrives cut, and a fragment's first field would otherwise pass for a player id.
TEST(HeadlessEnforcement, APlayerListArrivingInPiecesWarnsAndKicksOnlyTheOffender) {
    json players = json::array();
    for (int id = 0; id < 20; ++id) {
        json p{{"id", id}, {"name", "Player" + std::to_string(100 + id)}, {"team", 1 + id % 2}};
        if (id == 10) {
            p["vehicle"] = "as_tank";
            p["vehicle_type"] = 0;
        }
        players.push_back(p);
    }
    for (int pieceBytes : {61, 96}) {
        SCOPED_TRACE("pieces of " + std::to_string(pieceBytes) + " bytes");
        test::TempFolder folder("e2e-pieces");
        json scenario = Scenario();
        scenario["players"] = players;
        scenario["reply_split"] = {{"chunk_bytes", pieceBytes}, {"gap_ms", 15}};
        itest::Simulator sim(folder, scenario);
        itest::WebService web(folder, {"--ping-status", "404"});
        HeadlessTool tool(folder, Policy(sim.Port(), {{"conquest", 1}, {"tank", 1}, {"autokick", 1}}),
                          web.Site());
        ASSERT_TRUE(sim.WaitForLog("recv \\x02  kick  10 'No tanks here'\\x0a")) << sim.Log();
        EXPECT_EQ(sim.CountInLog("sendplayerchat 10 "), sim.CountInLog("sendplayerchat "));
        EXPECT_EQ(sim.CountInLog("kick  10 "), sim.CountInLog("kick "));
        EXPECT_EQ(tool.Stop(), 0);
    }
}

}  // namespace
}  // namespace vk
