// Remote administration end to end: a remote administrator talks to the headless tool over TCP, reads its
// configuration, saves a change and stops and restarts the monitoring of the simulator.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include "harness/Headless.h"

namespace vk {
namespace {

using namespace std::chrono_literals;
using itest::HeadlessTool;
using nlohmann::json;

// One remote administrator's connection: every message is one write; replies have no terminator, so a
// reply is read until it holds what the test waits for.
class Admin {
  public:
    explicit Admin(int port) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return;
            ::close(fd_);
            fd_ = -1;
            // The listener opens at the tool's first WatchRemoteListener tick.
            ::poll(nullptr, 0, 50);
        }
    }
    ~Admin() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool Connected() const { return fd_ >= 0; }
    void Send(const std::string& message) const {
        ASSERT_EQ(::send(fd_, message.data(), message.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(message.size()));
    }
    // Reads until the received bytes end with a complete configuration or hold text.
    std::string ReadUntil(const std::function<bool(const std::string&)>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!done(received_) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) continue;
            char buffer[4096];
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        std::string out;
        out.swap(received_);
        return out;
    }
    std::string ReadText(const std::string& text) {
        return ReadUntil([&](const std::string& r) { return r.find(text) != std::string::npos; });
    }
    // One "#CONFIG:" message: 59 fields, so 58 separators after the marker.
    std::string ReadConfig() {
        return ReadUntil([](const std::string& r) {
            const auto at = r.find("#CONFIG:");
            return at != std::string::npos &&
                   std::count(r.begin() + static_cast<long>(at) + 8, r.end(), '#') == 58;
        });
    }

  private:
    int fd_ = -1;
    std::string received_;
};

// Field 59 of a configuration message: "1" while the server is monitored.
std::string RunFlag(const std::string& config) {
    return config.substr(config.rfind('#') + 1);
}

json Scenario() {
    return json{{"password", "secret"},
                {"server", {{"game_mode", "gpm_cq"}, {"name", "Remote Test"}}},
                {"players", json::array({json{{"id", 3}, {"name", "Tanker"}, {"team", 1}}})}};
}

struct Remote {
    test::TempFolder folder{"e2e-remote"};
    itest::Simulator sim{folder, Scenario()};
    itest::WebService web{folder, {"--ping-status", "404"}};
    int remotePort = itest::FreeLoopbackPort();
    HeadlessTool tool{folder,
                      itest::AutoConnectSettings(sim.Port(), "secret",
                                                 {{"activate", 1},
                                                  {"port_distant", std::to_string(remotePort)},
                                                  {"pwd_distant", "Remote-Pw"},
                                                  {"annonce", "Old text"}}),
                      web.Site()};
    int Logins() const { return sim.CountInLog("login accepted"); }
};

TEST(HeadlessRemote, StopThenStartStopsAndRestartsTheMonitoring) {
    Remote r;
    // Polling shows that the tool has seen its login succeed.
    ASSERT_TRUE(r.sim.WaitForLog("recv \\x02 bf2cc pl\\x0a", 20s)) << r.sim.Log();
    Admin admin(r.remotePort);
    ASSERT_TRUE(admin.Connected());
    admin.Send("#PASS:Remote-Pw");
    EXPECT_EQ(admin.ReadText("#CMD:LOGIN OK"), "#CMD:LOGIN OK");
    admin.Send("#CMD:CONFIG");
    EXPECT_EQ(RunFlag(admin.ReadConfig()), "1");

    admin.Send("#CMD:STOP");
    ASSERT_TRUE(r.sim.WaitForLog("disconnected", 20s)) << r.sim.Log();
    admin.Send("#CMD:CONFIG");
    EXPECT_EQ(RunFlag(admin.ReadConfig()), "0");

    const int polls = r.sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
    admin.Send("#CMD:START");
    ASSERT_TRUE(itest::WaitUntil([&] { return r.Logins() == 2; }, 20s)) << r.sim.Log();
    EXPECT_TRUE(itest::WaitUntil([&] { return r.sim.CountInLog("recv \\x02 bf2cc pl\\x0a") > polls; }, 20s));
    admin.Send("#CMD:CONFIG");
    EXPECT_EQ(RunFlag(admin.ReadConfig()), "1");
    EXPECT_TRUE(r.tool.LinesOf("error").empty());
    EXPECT_EQ(r.tool.Stop(), 0);
}

TEST(HeadlessRemote, ASaveChangesTheStoreAndEveryLaterConfiguration) {
    Remote r;
    Admin saver(r.remotePort);
    Admin watcher(r.remotePort);
    ASSERT_TRUE(saver.Connected() && watcher.Connected());
    // Without a login nothing is answered and nothing is saved; the login error is all that comes back.
    watcher.Send("#CONFIGSAV:1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#1#0#Hijacked");
    watcher.Send("#PASS:wrong");
    EXPECT_EQ(watcher.ReadText("#CMD:LOGIN ERROR"), "#CMD:LOGIN ERROR");

    saver.Send("#PASS:Remote-Pw");
    ASSERT_EQ(saver.ReadText("#CMD:LOGIN OK"), "#CMD:LOGIN OK");
    saver.Send("#CONFIGSAV:0#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#1#No tanks, please");
    const auto saved = [&] {
        return r.folder.Read("config/Veltrask/Fenmark.json").find("No tanks, please") != std::string::npos;
    };
    ASSERT_TRUE(itest::WaitUntil(saved, 20s)) << r.folder.Read("config/Veltrask/Fenmark.json");
    const json store = json::parse(r.folder.Read("config/Veltrask/Fenmark.json"));
    EXPECT_EQ(store["tank"], 1);
    EXPECT_EQ(store["autokick"], 1);
    EXPECT_EQ(store["conquest"], 1);
    EXPECT_EQ(store["jeep"], 0);
    EXPECT_EQ(store["pwd_distant"], "Remote-Pw");

    watcher.Send("#PASS:Remote-Pw");
    ASSERT_EQ(watcher.ReadText("#CMD:LOGIN OK"), "#CMD:LOGIN OK");
    watcher.Send("#CMD:CONFIG");
    const std::string config = watcher.ReadConfig();
    EXPECT_EQ(config.rfind("#CONFIG:0#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#1#", 0), 0u) << config;
    EXPECT_NE(config.find("#No tanks, please#"), std::string::npos) << config;
    EXPECT_EQ(r.tool.Stop(), 0);
}

// A login and a save in one message put the password into the save's first piece ("PASS:Remote-Pw:0");
// the operator's report names that piece by its number. Neither that report nor any other line or error
// output of the tool holds the remote password or the RCON password, even when a piece holds the latter.
TEST(HeadlessRemote, AFailedSaveIsReportedWithoutTheRemoteOrTheRconPassword) {
    Remote r;
    Admin admin(r.remotePort);
    ASSERT_TRUE(admin.Connected());
    admin.Send("#PASS:Remote-Pw:#CONFIGSAV:0#0#0#1#0#0#0#0#0#0#1#1#0#0#0#0#1#No tanks");
    EXPECT_EQ(admin.ReadText("#CMD:LOGIN OK"), "#CMD:LOGIN OK");
    EXPECT_TRUE(r.tool.WaitFor("error", "Piece 1 of the remote save is not a valid integer value"))
        << r.folder.Read("tool-stderr.txt");
    admin.Send("#CONFIGSAV:1#x-secret-x#0");
    EXPECT_TRUE(r.tool.WaitFor("error", "Piece 2 of the remote save is not a valid integer value"));
    // Nothing was saved; the connection is still logged in.
    admin.Send("#CMD:CONFIG");
    EXPECT_EQ(admin.ReadConfig().rfind("#CONFIG:1#0#0#0#", 0), 0u);
    EXPECT_EQ(r.folder.Read("config/Veltrask/Fenmark.json").find("No tanks"), std::string::npos);

    EXPECT_EQ(r.tool.Stop(), 0);
    r.tool.Process().ReadToEnd(5s);
    ASSERT_FALSE(r.tool.LinesOf("error").empty());
    for (const std::string& line : r.tool.Process().Lines()) {
        EXPECT_EQ(line.find("Remote-Pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
    const std::string errorOutput = r.folder.Read("tool-stderr.txt");
    EXPECT_EQ(errorOutput.find("Remote-Pw"), std::string::npos) << errorOutput;
    EXPECT_EQ(errorOutput.find("secret"), std::string::npos) << errorOutput;
}

}  // namespace
}  // namespace vk
