// The headless tool as an unattended daemon: it keeps enforcing across restarts of the game server,
// journals every change of the connection and every warning, and keeps its command lines within what the
// game server takes, whatever the operator's message holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

// Reads the tool's output until n lines match, or the time is up; the lines read stay in Lines().
bool WaitForLines(HeadlessTool& tool, const std::function<bool(const std::string&)>& match, int n,
                  std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto lines = tool.Process().Lines();
        if (std::count_if(lines.begin(), lines.end(), match) >= n) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || !tool.Process().WaitForLine(match, left)) return false;
    }
}

json TankScenario(int players) {
    json list = json::array();
    for (int i = 0; i < players; ++i) {
        list.push_back(json{{"id", 3 + i},
                            {"name", "Tanker" + std::to_string(i)},
                            {"team", 1 + i % 2},
                            {"vehicle", "as_tank"},
                            {"vehicle_type", 0}});
    }
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Daemon Test"}}},
                {"players", list}};
}

json Policy(int port, const std::string& annonce) {
    return itest::AutoConnectSettings(port, "secret",
                                      {{"conquest", 1}, {"tank", 1}, {"autokick", 1}, {"annonce", annonce}});
}

struct Offenders {
    test::TempFolder folder{"e2e-daemon"};
    itest::Simulator sim;
    itest::WebService web{folder, {"--ping-status", "404"}};
    HeadlessTool tool;
    Offenders(int players, const std::string& annonce)
        : sim(folder, TankScenario(players)), tool(folder, Policy(sim.Port(), annonce), web.Site()) {}
    int Polls() const { return sim.CountInLog("recv \\x02 bf2cc pl\\x0a"); }
};

TEST(HeadlessDaemon, ALongMessageGoesOutShortenedAndTheConnectionStaysUp) {
    const std::string annonce(200, 'M');
    Offenders o(10, annonce);
    ASSERT_TRUE(itest::WaitUntil([&] { return o.sim.CountInLog("player 12 kicked") == 1; }, 30s))
        << o.sim.Log();
    // Polling goes on over the same connection after the burst of twenty lines.
    const int polls = o.Polls();
    ASSERT_TRUE(itest::WaitUntil([&] { return o.Polls() >= polls + 2; }, 20s));
    EXPECT_EQ(o.sim.CountInLog("connected from"), 1);
    EXPECT_EQ(o.sim.CountInLog("closing:"), 0) << o.sim.Log();
    const std::string shortened(128 - std::string("\x02 bf2cc sendplayerchat 12 '\xA7"
                                                  "3'")
                                          .size(),
                                'M');
    EXPECT_EQ(o.sim.CountInLog("recv \\x02 bf2cc sendplayerchat 12 '\\xa73" + shortened + "'\\x0a"), 1);
    for (int id = 3; id < 13; ++id) {
        EXPECT_EQ(o.sim.CountInLog("player " + std::to_string(id) + " kicked"), 1) << id;
    }
    // Reported once, however many warnings went out shortened.
    const auto isEnforcement = [](const std::string& l) { return l.rfind("enforcement: ", 0) == 0; };
    ASSERT_TRUE(WaitForLines(o.tool, isEnforcement, 10, 10s));
    ASSERT_TRUE(o.tool.WaitFor("error",
                               "The warning message is too long for one command line of the game server; "
                               "it is sent shortened"));
    const auto errors = o.tool.LinesOf("error");
    ASSERT_EQ(errors.size(), 1u) << ::testing::PrintToString(errors);
    EXPECT_NE(errors[0].find("shortened"), std::string::npos);
    EXPECT_EQ(o.tool.LinesOf("enforcement").size(), 10u);
    EXPECT_EQ(o.tool.Stop(), 0);
}

TEST(HeadlessDaemon, AMessageWithALineBreakSendsOneChatAndOneKickPerOffender) {
    Offenders o(2, "Leave the tank\n  kick  9 'x'");
    ASSERT_TRUE(itest::WaitUntil([&] { return o.sim.CountInLog("player 4 kicked") == 1; }, 30s))
        << o.sim.Log();
    const int polls = o.Polls();
    ASSERT_TRUE(itest::WaitUntil([&] { return o.Polls() >= polls + 2; }, 20s));
    for (int id : {3, 4}) {
        const std::string n = std::to_string(id);
        EXPECT_EQ(o.sim.CountInLog("recv \\x02 bf2cc sendplayerchat " + n +
                                   " '\\xa73Leave the tank  kick  9 x'\\x0a"),
                  1);
        EXPECT_EQ(o.sim.CountInLog("recv \\x02  kick  " + n + " 'Leave the tank  kick  9 x'\\x0a"), 1);
    }
    EXPECT_EQ(o.sim.CountInLog("kick 9"), 0);
    EXPECT_EQ(o.sim.CountInLog("recv "), o.sim.CountInLog("recv \\x02"));
    const auto isEnforcement = [](const std::string& l) { return l.rfind("enforcement: ", 0) == 0; };
    ASSERT_TRUE(WaitForLines(o.tool, isEnforcement, 2, 10s));
    const auto warned = o.tool.LinesOf("enforcement");
    EXPECT_NE(
        std::find(warned.begin(), warned.end(), "warned player 3 (Tanker0) for as_tank in gpm_cq, kicked"),
        warned.end())
        << ::testing::PrintToString(warned);
    EXPECT_EQ(o.tool.Stop(), 0);
}

TEST(HeadlessDaemon, EveryRestartOfTheGameServerIsFollowedByANewLoginAndEnforcement) {
    test::TempFolder folder("e2e-restarts");
    auto sim = std::make_unique<itest::Simulator>(folder, TankScenario(1));
    const int port = sim->Port();
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, Policy(port, "No tanks"), web.Site());
    const auto count = [&](const std::string& line) {
        const auto lines = tool.Process().Lines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), line));
    };
    const std::string loggedIn = "connection: logged in to 127.0.0.1:" + std::to_string(port);
    const std::string warned = "enforcement: warned player 3 (Tanker0) for as_tank in gpm_cq, kicked";
    const auto isWarned = [&](const std::string& l) { return l == warned; };
    ASSERT_TRUE(WaitForLines(tool, isWarned, 1, 30s));
    // Three restarts show that each loss is followed by the same recovery, not just the first one; the
    // lengthening of the waits between failed attempts is shown on the virtual clock (ReconnectionTest).
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        sim.reset();
        sim = std::make_unique<itest::Simulator>(folder, TankScenario(1), port);
        ASSERT_EQ(sim->Port(), port);
        const auto isLoggedIn = [&](const std::string& l) { return l == loggedIn; };
        ASSERT_TRUE(WaitForLines(tool, isLoggedIn, restart + 1, 60s))
            << ::testing::PrintToString(tool.Process().Lines());
        // The new server's offender is warned and kicked.
        ASSERT_TRUE(sim->WaitForLog("player 3 kicked", 20s)) << sim->Log();
        ASSERT_TRUE(WaitForLines(tool, isWarned, restart + 1, 10s));
        // One journal line per change, each time.
        EXPECT_EQ(count(loggedIn), restart + 1);
        // The simulator stopping resets its connections; a server that closes them shows "closed by the
        // server" instead. Either is one line per loss.
        const auto lines = tool.Process().Lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const std::string& l) {
                                    return l == "connection: closed by the server" ||
                                           l.rfind("connection: failed: ", 0) == 0;
                                }),
                  restart)
            << ::testing::PrintToString(lines);
        EXPECT_EQ(count("connection: reconnect in 10 s"), restart);
        EXPECT_EQ(count("connection: reconnecting"), restart);
    }
    EXPECT_EQ(tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
