// The WatchRemoteListener task on a virtual clock against a fake listener: opening and closing as the
// settings say, failures reported once per episode, and the connections' messages, replies and ends.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/Errors.h"
#include "core/TaskTable.h"
#include "remote/RemoteAdmin.h"
#include "support/Fakes.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

using FakeServer = test::FakeRemoteServer;

class FakeOperations : public RemoteOperations {
  public:
    void AvailabilityCheck() override {
        calls.emplace_back("availability");
        if (auto nested = std::exchange(duringAvailabilityCheck, nullptr)) nested();
    }
    void Disconnect() override { calls.emplace_back("disconnect"); }
    void SaveSettings() override { calls.emplace_back("save"); }
    bool RunFlag() const override { return false; }
    void SettingsChanged() override { calls.emplace_back("changed"); }

    std::vector<std::string> calls;
    std::function<void()> duringAvailabilityCheck;
};

const std::string kOk = "#CMD:LOGIN OK";
const std::string kError = "#CMD:LOGIN ERROR";

// The tool's side on a virtual clock: the task table runs WatchRemoteListener every second and every
// handler reports its errors the way the general error report does.
struct Rig {
    test::VirtualClock clock;
    TaskTable tasks{clock};
    Settings settings;
    FakeServer server;
    FakeOperations operations;
    std::vector<std::string> errors;
    RemoteAdmin admin{server, settings, operations, [this](const std::function<void()>& handler) {
                          try {
                              handler();
                          } catch (const std::exception& e) {
                              errors.emplace_back(e.what());
                          }
                      }};

    Rig() {
        settings.pwd_distant = "secret";
        settings.port_distant = "4711";
        tasks.SetBody(tasks.Declare({"WatchRemoteListener", 1000, true}), [this] {
            try {
                admin.WatchRemoteListener();
            } catch (const std::exception& e) {
                errors.emplace_back(e.what());
            }
        });
        tasks.Start();
    }
    void Seconds(int n) { clock.Advance(1000LL * n); }
    // The replies sent so far to one connection.
    std::vector<std::string> SentTo(RemoteConnectionId id) const {
        std::vector<std::string> out;
        for (const auto& [to, text] : server.sent) {
            if (to == id) out.push_back(text);
        }
        return out;
    }
};

TEST(RemoteListener, OpensOnPortDistantAtTheNextTickOnlyWhileActivateIsSet) {
    Rig rig;
    rig.Seconds(3);
    EXPECT_TRUE(rig.server.opens.empty());
    rig.settings.activate = true;
    rig.clock.Advance(999);
    EXPECT_FALSE(rig.server.IsOpen());
    rig.clock.Advance(1);
    EXPECT_TRUE(rig.server.IsOpen());
    rig.Seconds(10);
    EXPECT_EQ(rig.server.opens, std::vector<std::uint16_t>{4711});
    EXPECT_EQ(rig.server.closes, 0);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(RemoteListener, PortDistantIsConvertedWithTheToolsIntegerConversion) {
    struct Case {
        std::string text;
        std::uint16_t port;  // 0: no opening
        std::string error;
    };
    const std::vector<Case> cases{
        {"4711", 4711, ""},
        {" 4711", 4711, ""},
        {"$1267", 4711, ""},
        {"0x1267", 4711, ""},
        {"65535", 65535, ""},
        {"1", 1, ""},
        {"abc", 0, "'abc' is not a valid integer value"},
        {"", 0, "'' is not a valid integer value"},
        {"4711 ", 0, "'4711 ' is not a valid integer value"},
        {"0", 0, "The remote administration port 0 is not a port number from 1 to 65535"},
        {"65536", 0, "The remote administration port 65536 is not a port number from 1 to 65535"},
        {"-4711", 0, "The remote administration port -4711 is not a port number from 1 to 65535"},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.settings.port_distant = c.text;
        rig.settings.activate = true;
        rig.Seconds(1);
        if (c.port != 0) {
            EXPECT_EQ(rig.server.opens, std::vector<std::uint16_t>{c.port}) << c.text;
            EXPECT_TRUE(rig.errors.empty()) << c.text;
        } else {
            EXPECT_TRUE(rig.server.opens.empty()) << c.text;
            EXPECT_EQ(rig.errors, std::vector<std::string>{c.error}) << c.text;
        }
    }
}

TEST(RemoteListener, AFailureToOpenIsReportedOncePerEpisodeWhileEveryTickTriesAgain) {
    Rig rig;
    rig.server.failure = "Socket error 10048 (address in use) on listen at port 4711";
    rig.settings.activate = true;
    rig.Seconds(5);
    EXPECT_EQ(rig.server.opens.size(), 5u);
    EXPECT_EQ(rig.errors, std::vector<std::string>{rig.server.failure});

    // The port becomes free: the next tick opens, silently.
    rig.server.failure.clear();
    rig.Seconds(1);
    EXPECT_TRUE(rig.server.IsOpen());
    EXPECT_EQ(rig.errors.size(), 1u);

    // Closed and opened again on a port that is taken: a new episode, reported again.
    rig.settings.activate = false;
    rig.Seconds(1);
    rig.server.failure = "Socket error 10048 (address in use) on listen at port 4711";
    rig.settings.activate = true;
    rig.Seconds(3);
    EXPECT_EQ(rig.errors.size(), 2u);

    // Clearing activate ends an episode even when the listener never opened.
    rig.settings.activate = false;
    rig.Seconds(1);
    rig.settings.activate = true;
    rig.Seconds(3);
    EXPECT_EQ(rig.errors.size(), 3u);
    EXPECT_FALSE(rig.server.IsOpen());
}

TEST(RemoteListener, ADifferentFailureIsReportedAtOnce) {
    Rig rig;
    rig.settings.port_distant = "47x1";
    rig.settings.activate = true;
    rig.Seconds(3);
    rig.settings.port_distant = "4711";
    rig.server.failure = "Socket error 10013 (access denied) on listen at port 4711";
    rig.Seconds(3);
    EXPECT_EQ(rig.errors,
              (std::vector<std::string>{"'47x1' is not a valid integer value", rig.server.failure}));
    EXPECT_EQ(rig.server.opens.size(), 3u);
}

TEST(RemoteListener, ClearingActivateClosesTheListenerAndEveryConnectionWithinASecond) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Receive(1, "#PASS:secret");
    EXPECT_EQ(rig.admin.ConnectionCount(), 2u);

    rig.clock.Advance(300);
    rig.settings.activate = false;
    rig.clock.Advance(1000);
    EXPECT_FALSE(rig.server.IsOpen());
    EXPECT_EQ(rig.server.closes, 1);
    EXPECT_EQ(rig.admin.ConnectionCount(), 0u);

    // Opened again, the old login is gone with its connection.
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(3);
    rig.server.Receive(1, "#CMD:STOP");
    rig.server.Receive(3, "#CMD:STOP");
    EXPECT_TRUE(rig.operations.calls.empty());
    EXPECT_EQ(rig.server.opens.size(), 2u);
}

TEST(RemoteListener, APortChangeWaitsUntilTheListenerHasBeenClosed) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.settings.port_distant = "4712";
    rig.Seconds(5);
    EXPECT_EQ(rig.server.opens, std::vector<std::uint16_t>{4711});
    EXPECT_EQ(rig.server.ListeningPort(), 4711);
    rig.settings.activate = false;
    rig.Seconds(1);
    rig.settings.activate = true;
    rig.Seconds(1);
    EXPECT_EQ(rig.server.opens, (std::vector<std::uint16_t>{4711, 4712}));
}

TEST(RemoteConnections, EachHasItsOwnLoginAndGetsItsOwnReplies) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Receive(1, "#PASS:secret");
    rig.server.Receive(2, "#CMD:CONFIG");
    rig.server.Receive(2, "#CMD:STOP");
    rig.server.Receive(1, "#CMD:STOP");
    rig.server.Receive(2, "#PASS:wrong");
    EXPECT_EQ(rig.SentTo(1), std::vector<std::string>{kOk});
    EXPECT_EQ(rig.SentTo(2), std::vector<std::string>{kError});
    EXPECT_EQ(rig.operations.calls, std::vector<std::string>{"disconnect"});
}

TEST(RemoteConnections, AnErrorInAMessageIsReportedAndTheConnectionKeepsItsLogin) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(1);
    rig.server.Receive(1, "#PASS:secret");
    rig.server.Receive(1, "#CONFIGSAV:1#1#x");
    EXPECT_EQ(rig.errors, std::vector<std::string>{"'x' is not a valid integer value"});
    EXPECT_TRUE(rig.settings.jeep);
    rig.server.Receive(1, "#CMD:STOP");
    EXPECT_EQ(rig.operations.calls, (std::vector<std::string>{"changed", "disconnect"}));
    EXPECT_EQ(rig.admin.ConnectionCount(), 1u);
}

TEST(RemoteConnections, AClosedConnectionLeavesSilentlyAndAFailedOneIsReported) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Accept(3);
    rig.server.PeerCloses(1);
    EXPECT_EQ(rig.admin.ConnectionCount(), 2u);
    EXPECT_TRUE(rig.errors.empty());
    rig.server.PeerFails(2, "Socket error 10054 (Connection reset by peer) on receive");
    EXPECT_EQ(rig.admin.ConnectionCount(), 1u);
    EXPECT_EQ(rig.errors,
              std::vector<std::string>{"Socket error 10054 (Connection reset by peer) on receive"});
    EXPECT_TRUE(rig.server.IsOpen());
}

// The availability check keeps the event loop turning: meanwhile the peer goes, and the listener is
// closed by its task. The message that started the check is still carried out to its end.
TEST(RemoteConnections, AConnectionThatGoesDuringTheAvailabilityCheckDoesNotCutItsMessageShort) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Receive(1, "#PASS:secret");
    rig.operations.duringAvailabilityCheck = [&] {
        rig.server.PeerCloses(1);
        rig.settings.activate = false;
        rig.Seconds(1);
    };
    rig.server.Receive(1, "#CONFIGSAV:1#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#0#bye#CMD:START#CMD:STOP");
    EXPECT_EQ(rig.operations.calls,
              (std::vector<std::string>{"availability", "disconnect", "changed", "save"}));
    EXPECT_EQ(rig.settings.annonce.str(), "bye");
    EXPECT_FALSE(rig.server.IsOpen());
    EXPECT_EQ(rig.admin.ConnectionCount(), 0u);
    EXPECT_TRUE(rig.errors.empty());
}

}  // namespace
}  // namespace vk
