// The headless tool end to end on loopback: start-up with its stored settings, the availability check
// against the reference web service, and the digest login against the game-server simulator.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <ios>
#include <sstream>

#include "harness/Headless.h"
#include "rcon/Md5.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

constexpr const char* kSeed = "AbCdEfGhIjKlMnOp";
// A player-list request of the poller, as the simulator logs it.
constexpr const char* kPoll = "recv \\x02 bf2cc pl\\x0a";

// The text of a port number in hexadecimal as the settings take it: "$" and upper-case digits.
std::string HexPortText(int port) {
    std::ostringstream text;
    text << '$' << std::uppercase << std::hex << port;
    return text.str();
}

json Scenario() {
    return json{{"password", "secret"}, {"seed", kSeed}};
}

// The received lines of the simulator's log, with their bytes made visible.
std::vector<std::string> Received(const itest::Simulator& sim) {
    std::vector<std::string> out;
    std::istringstream log(sim.Log());
    for (std::string line; std::getline(log, line);) {
        const auto at = line.find("] recv ");
        if (at != std::string::npos) out.push_back(line.substr(at + 7));
    }
    return out;
}

TEST(HeadlessConnection, OnlineServiceLogsInWithTheDigestAndTheDelayedConnectOpensNothingNew) {
    test::TempFolder folder("e2e-online");
    itest::Simulator sim(folder, Scenario());
    itest::WebService web(folder, {"--ping-reply", "ONLINE"});
    ASSERT_GT(sim.Port(), 0);
    HeadlessTool tool(folder, itest::AutoConnectSettings(sim.Port(), "secret"), web.Site());
    const std::string loggedIn = HeadlessTool::Entry(30) + " 127.0.0.1:" + std::to_string(sim.Port());
    ASSERT_TRUE(tool.WaitFor("status", loggedIn));
    const std::vector<std::string> expected{"\\x02login " + Md5Hex(std::string(kSeed) + "secret") + "\\x0a",
                                            "\\x02 bf2cc setadminname Veltrask\\x0a"};
    const std::vector<std::string> received = Received(sim);
    ASSERT_GE(received.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 2), expected);
    const std::vector<std::string> statuses = tool.LinesOf("status");
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[0], HeadlessTool::Entry(31));
    EXPECT_EQ(statuses[1], HeadlessTool::Entry(29));
    EXPECT_EQ(
        web.Log().find("GET /ping.php?ip=127.0.0.1&port=" + std::to_string(sim.Port())) != std::string::npos,
        true);
    // Ten seconds after the online reply comes the second Connect; on the connection logged in to the same
    // server it changes nothing: no new connection, and the status line keeps its logged-in text. Six polls
    // (12 s) after the login it has come.
    const int polls = sim.CountInLog(kPoll);
    EXPECT_TRUE(itest::WaitUntil([&] { return sim.CountInLog(kPoll) >= polls + 6; }, 30s));
    tool.Process().WaitForLine([](const std::string&) { return false; }, 1s);  // reads what has come
    EXPECT_EQ(tool.LinesOf("status").back(), loggedIn);
    EXPECT_EQ(sim.CountInLog("connected from"), 1);
    EXPECT_TRUE(tool.LinesOf("error").empty());
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessConnection, WrongPasswordShowsIdleAndExactlyOneMessageAndRunsOn) {
    test::TempFolder folder("e2e-wrong");
    itest::Simulator sim(folder, Scenario());
    // The online reply brings a second Connect ten seconds after the check (the connect delay); until
    // then the tool checks the received replies every second, so that Connect's status line comes after
    // several checks that must not show the message again.
    itest::WebService web(folder, {"--ping-reply", "ONLINE"});
    HeadlessTool tool(folder, itest::AutoConnectSettings(sim.Port(), "wrong"), web.Site());
    ASSERT_TRUE(tool.WaitFor("message", HeadlessTool::Entry(32)));
    EXPECT_EQ(tool.LinesOf("status").back(), HeadlessTool::Entry(31));
    EXPECT_TRUE(sim.WaitForLog("[1] disconnected"));
    const auto next = [&](const std::string& line) {
        return tool.Process().WaitForLine([&](const std::string& l) { return l == line; }, 20s).has_value();
    };
    // Seconds later: still one message.
    ASSERT_TRUE(next("status: " + HeadlessTool::Entry(29)));
    EXPECT_EQ(tool.LinesOf("message").size(), 1u);
    // The delayed Connect logs in again and is refused again: one message more, and the tool still
    // answers a signal with a clean end.
    ASSERT_TRUE(next("message: " + HeadlessTool::Entry(32)));
    EXPECT_TRUE(sim.WaitForLog("[2] disconnected"));
    EXPECT_EQ(tool.LinesOf("message").size(), 2u);
    EXPECT_TRUE(tool.LinesOf("error").empty());
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessConnection, UnreachableServiceIsReportedAndNoConnectionIsTried) {
    test::TempFolder folder("e2e-unreachable");
    itest::Simulator sim(folder, Scenario());
    HeadlessTool tool(folder, itest::AutoConnectSettings(sim.Port(), "secret"),
                      "http://127.0.0.1:" + std::to_string(itest::FreeLoopbackPort()));
    ASSERT_TRUE(tool.Process()
                    .WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }, 15s)
                    .has_value());
    EXPECT_NE(tool.LinesOf("error").at(0).find("/ping.php"), std::string::npos)
        << tool.LinesOf("error").at(0);
    EXPECT_EQ(tool.Stop(), 0);
    // A connection the tool had opened would come before the test's own.
    EXPECT_EQ(sim.Probe(), 1) << sim.Log();
}

TEST(HeadlessConnection, OfflineShowsIdleAndTheMessageThenConnectsOnce) {
    test::TempFolder folder("e2e-offline");
    itest::Simulator sim(folder, Scenario());
    itest::WebService web(folder, {"--ping-reply", "OFFLINE"});
    HeadlessTool tool(folder, itest::AutoConnectSettings(sim.Port(), "secret"), web.Site());
    ASSERT_TRUE(tool.WaitFor("status", HeadlessTool::Entry(30) + " 127.0.0.1:" + std::to_string(sim.Port())));
    // What the operator sees (the journal's connection lines aside).
    std::vector<std::string> lines;
    for (const std::string& line : tool.Process().Lines()) {
        if (line.rfind("connection: ", 0) != 0) lines.push_back(line);
    }
    const std::vector<std::string> head(lines.begin(), lines.begin() + 5);
    EXPECT_EQ(head, (std::vector<std::string>{
                        "status: " + HeadlessTool::Entry(31), "status: " + HeadlessTool::Entry(29),
                        "status: " + HeadlessTool::Entry(31), "message: " + HeadlessTool::Entry(33),
                        "status: " + HeadlessTool::Entry(29)}));
    // Two polls later there is still the one connection.
    EXPECT_TRUE(itest::WaitUntil([&] { return sim.CountInLog(kPoll) >= 2; }, 15s));
    EXPECT_EQ(sim.CountInLog("connected from"), 1);
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessConnection, HexadecimalPortTextAndAnInvalidOne) {
    test::TempFolder folder("e2e-port");
    itest::Simulator sim(folder, Scenario());  // on a port the system picks
    itest::WebService web(folder, {"--ping-status", "404"});
    const std::string hexPort = HexPortText(sim.Port());
    json settings = itest::AutoConnectSettings(sim.Port(), "secret");
    settings["port"] = hexPort;
    {
        HeadlessTool tool(folder, settings, web.Site());
        EXPECT_TRUE(tool.WaitFor("status", HeadlessTool::Entry(30) + " 127.0.0.1:" + hexPort)) << hexPort;
        EXPECT_EQ(tool.Stop(), 0);
    }
    settings["port"] = "12ab";
    HeadlessTool tool(folder, settings, web.Site());
    ASSERT_TRUE(tool.Process()
                    .WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }, 15s)
                    .has_value());
    EXPECT_NE(tool.LinesOf("error").at(0).find("12ab"), std::string::npos);
    EXPECT_EQ(tool.Stop(), 0);
    // Only the first tool's connection comes before the test's own.
    EXPECT_EQ(sim.Probe(), 2) << sim.Log();
}

TEST(HeadlessConnection, ARefusedConnectionIsReportedWithItsSocketErrorCode) {
    test::TempFolder folder("e2e-refused");
    itest::WebService web(folder, {"--ping-status", "404"});
    HeadlessTool tool(folder, itest::AutoConnectSettings(itest::FreeLoopbackPort(), "secret"), web.Site());
    ASSERT_TRUE(tool.Process()
                    .WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }, 15s)
                    .has_value());
    EXPECT_NE(tool.LinesOf("error").at(0).find("10061"), std::string::npos) << tool.LinesOf("error").at(0);
    EXPECT_EQ(tool.LinesOf("status").back(),
              HeadlessTool::Entry(29));  // a failing connection leaves the status
    EXPECT_EQ(tool.Stop(), 0);
}

TEST(HeadlessStartUp, AStoreLackingTJeepIsReportedAndAnUnreadableOneIsLeftUntouched) {
    test::TempFolder folder("e2e-store");
    itest::Simulator sim(folder, Scenario());
    json settings = itest::AutoConnectSettings(sim.Port(), "secret");
    settings.erase("t_jeep");
    {
        HeadlessTool tool(folder, settings, "http://127.0.0.1:" + std::to_string(itest::FreeLoopbackPort()));
        ASSERT_TRUE(tool.Process()
                        .WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }, 15s)
                        .has_value());
        EXPECT_NE(tool.LinesOf("error").at(0).find("t_jeep"), std::string::npos);
        EXPECT_EQ(tool.LinesOf("status"), std::vector<std::string>{HeadlessTool::Entry(31)});
        EXPECT_EQ(tool.Stop(), 0);
    }
    // A hand-edited store whose RCON password's string is not closed: the report says where, and the
    // password reaches neither the lines, nor the error output, nor the journal.
    const std::string broken = "{\"server\": \"127.0.0.1\",\n \"rcon\": \"hunter2 secret\n}\n";
    HeadlessTool tool(folder, broken, "http://127.0.0.1:" + std::to_string(itest::FreeLoopbackPort()));
    ASSERT_TRUE(tool.Process()
                    .WaitForLine([](const std::string& l) { return l.rfind("error: ", 0) == 0; }, 15s)
                    .has_value());
    EXPECT_EQ(tool.LinesOf("error").at(0),
              "The settings file " + (folder.Path() / "config/Veltrask/Fenmark.json").string() +
                  " is not valid JSON (line 2, column 25) and was left as it is");
    EXPECT_EQ(tool.Stop(), 0);
    EXPECT_EQ(folder.Read("config/Veltrask/Fenmark.json"), broken);
    std::string lines;
    for (const std::string& line : tool.Process().Lines())
        lines += line + "\n";
    const std::string journal = folder.Read("state/Veltrask/journal.jsonl");
    EXPECT_NE(journal.find("is not valid JSON (line 2, column 25)"), std::string::npos) << journal;
    for (const std::string& seen : {lines, folder.Read("tool-stderr.txt"), journal})
        EXPECT_EQ(seen.find("hunter2"), std::string::npos) << seen;
}

}  // namespace
}  // namespace vk
