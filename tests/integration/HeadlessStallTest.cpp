// The unattended tool never stalls on its way back to a game server: a server that stops answering
// without closing is dropped and tried again, and restarts of the server a few seconds apart, with the web
// service saying ONLINE (so a second connect follows every check), each end in a login and enforcement.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <memory>
#include <string>
#include <thread>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

json OneTanker() {
    return json{
        {"password", "secret"},
        {"server", {{"game_mode", "gpm_cq"}, {"name", "Stall Test"}}},
        {"players",
         json::array({json{
             {"id", 3}, {"name", "Tanker0"}, {"team", 1}, {"vehicle", "as_tank"}, {"vehicle_type", 0}}})}};
}

json WarnOnly(int port) {
    // Warned at every poll and never kicked, so the tanker stays for every new login.
    return itest::AutoConnectSettings(port, "secret",
                                      {{"conquest", 1}, {"tank", 1}, {"annonce", "No tanks"}});
}

// Reads the tool's output that has come (for a moment at most), then counts the line in all read so far.
int Count(itest::HeadlessTool& tool, const std::string& line) {
    tool.Process().WaitForLine([](const std::string&) { return false; }, 200ms);
    const auto& lines = tool.Process().Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

TEST(HeadlessStall, AServerThatStopsAnsweringWithoutClosingIsDroppedAndTriedAgain) {
    test::TempFolder folder("e2e-silent");
    itest::Simulator sim(folder, OneTanker());
    itest::WebService web(folder, {"--ping-status", "404"});
    itest::HeadlessTool tool(folder, WarnOnly(sim.Port()), web.Site());
    const std::string address = "127.0.0.1:" + std::to_string(sim.Port());
    ASSERT_TRUE(tool.WaitFor("connection", "logged in to " + address, 20s));
    // The server freezes: the connection stays open, nothing comes back.
    sim.Signal(SIGSTOP);
    ASSERT_TRUE(tool.WaitFor("connection", "failed: The game server has not answered for 10 s", 20s))
        << ::testing::PrintToString(tool.Process().Lines());
    EXPECT_TRUE(tool.WaitFor("connection", "reconnect in 10 s", 5s));
    sim.Signal(SIGCONT);
    const auto loggedIn = [&] { return Count(tool, "connection: logged in to " + address); };
    ASSERT_TRUE(itest::WaitUntil([&] { return loggedIn() == 2; }, 40s))
        << ::testing::PrintToString(tool.Process().Lines());
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessStall, RestartsAFewSecondsApartEachEndInALoginAndTheStatusSaysSo) {
    test::TempFolder folder("e2e-restarts-online");
    auto sim = std::make_unique<itest::Simulator>(folder, OneTanker());
    const int port = sim->Port();
    itest::WebService web(folder, {"--ping-reply", "ONLINE"});
    itest::HeadlessTool tool(folder, WarnOnly(port), web.Site());
    const std::string loggedIn = "connection: logged in to 127.0.0.1:" + std::to_string(port);
    const std::string status =
        "status: " + itest::HeadlessTool::Entry(lang::LoggedIn) + " 127.0.0.1:" + std::to_string(port);
    ASSERT_TRUE(itest::WaitUntil([&] { return Count(tool, loggedIn) == 1; }, 30s));
    for (int restart = 1; restart <= 3; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        sim.reset();
        std::this_thread::sleep_for(3s);  // the server is down for 3 s, as an ordinary restart is
        sim = std::make_unique<itest::Simulator>(folder, OneTanker(), port);
        ASSERT_TRUE(itest::WaitUntil([&] { return Count(tool, loggedIn) == restart + 1; }, 90s))
            << ::testing::PrintToString(tool.Process().Lines());
        ASSERT_TRUE(sim->WaitForLog("sendplayerchat 3", 20s)) << sim->Log();
    }
    // The second connect of the last check (10 s after its ONLINE reply) leaves the logged-in status alone.
    const int polls = sim->CountInLog("recv \\x02 bf2cc pl\\x0a");
    ASSERT_TRUE(
        itest::WaitUntil([&] { return sim->CountInLog("recv \\x02 bf2cc pl\\x0a") >= polls + 6; }, 30s));
    Count(tool, "");  // reads what has come
    const auto statuses = tool.LinesOf("status");
    ASSERT_FALSE(statuses.empty());
    EXPECT_EQ("status: " + statuses.back(), status) << ::testing::PrintToString(statuses);
    EXPECT_EQ(tool.Stop(), 0);
}

}  // namespace
}  // namespace vk
