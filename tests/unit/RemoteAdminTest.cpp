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
    // The settings command on the rig's record; "changed", then "save" when asked; who asked in by.
    SettingsChangeResult ChangeSettings(const SettingsChange& change) override {
        calls.emplace_back("changed");
        by.push_back(change.by);
        SettingsChangeResult result;
        for (const auto& [name, value] : change.members) {
            if (AssignMember(*settings, name, value)) result.changed.push_back(name);
        }
        if (change.save) calls.emplace_back("save");
        return result;
    }
    bool RunFlag() const override { return false; }

    Settings* settings = nullptr;
    std::vector<std::string> calls;
    std::vector<std::string> by;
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
    test::EventLog events;
    RemoteAdmin admin{server,
                      settings,
                      operations,
                      events,
                      [this](const std::function<void()>& handler) {
                          try {
                              handler();
                          } catch (const std::exception& e) {
                              errors.emplace_back(e.what());
                          }
                      },
                      [this] { return clock.NowMs(); }};

    Rig() {
        operations.settings = &settings;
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
    // The change names the peer's address as the one who asked.
    EXPECT_EQ(rig.operations.by, std::vector<std::string>{"remote 192.0.2.1"});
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

// Strangers on the port: a connection that has not logged in within 30 s of its accept is closed, by the
// next tick or by its own late message; one that logged in in time stays.
TEST(RemoteStrangers, AConnectionThatHasNotLoggedInWithin30SecondsIsClosed) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.clock.Advance(400);  // accepted between two ticks: at 1.4 s
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Accept(3);
    rig.server.Accept(4);
    rig.server.Receive(4, "#PASS:wrong");  // a failed login gives no more time
    rig.clock.Advance(29999);
    rig.server.Receive(2, "#PASS:secret");
    EXPECT_EQ(rig.SentTo(2), std::vector<std::string>{kOk});
    EXPECT_TRUE(rig.server.closedByTool.empty());
    rig.clock.Advance(1);
    // At 31.4 s: connection 3's message comes before the tick, and finds its time over.
    rig.server.Receive(3, "#PASS:secret:#CMD:STOP");
    EXPECT_EQ(rig.server.closedByTool, std::vector<RemoteConnectionId>{3});
    rig.clock.Advance(599);
    EXPECT_EQ(rig.server.closedByTool, std::vector<RemoteConnectionId>{3});
    rig.clock.Advance(1);  // the tick at 32 s
    EXPECT_EQ(rig.server.closedByTool, (std::vector<RemoteConnectionId>{3, 1, 4}));
    EXPECT_EQ(rig.admin.ConnectionCount(), 1u);

    // A closed connection is gone: what still arrives for it does nothing.
    rig.server.Receive(1, "#PASS:secret:#CMD:STOP");
    rig.server.Receive(3, "#PASS:secret:#CMD:START");
    EXPECT_TRUE(rig.operations.calls.empty());
    EXPECT_EQ(rig.admin.ConnectionCount(), 1u);

    // The administrator is not timed out, even after logging out again.
    rig.server.Receive(2, "#PASS:wrong");
    rig.Seconds(120);
    rig.server.Receive(2, "#PASS:secret:#CMD:STOP");
    EXPECT_EQ(rig.operations.calls, std::vector<std::string>{"disconnect"});
    EXPECT_EQ(rig.server.closedByTool.size(), 3u);
    EXPECT_TRUE(rig.errors.empty());
}

TEST(RemoteStrangers, AtMost32ConnectionsThatHaveNotLoggedInAreHeld) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    rig.server.Accept(100);
    rig.server.Receive(100, "#PASS:secret");
    rig.clock.Advance(500);
    for (RemoteConnectionId id = 1; id <= 32; ++id)
        rig.server.Accept(id);
    EXPECT_TRUE(rig.server.closedByTool.empty());
    EXPECT_EQ(rig.admin.WaitingCount(), 32u);
    rig.server.Accept(33);
    rig.server.Accept(34);
    EXPECT_EQ(rig.server.closedByTool, (std::vector<RemoteConnectionId>{33, 34}));
    EXPECT_EQ(rig.admin.ConnectionCount(), 33u);
    // The one turned away was never taken in: its messages do nothing.
    rig.server.Receive(33, "#PASS:secret:#CMD:STOP");
    EXPECT_TRUE(rig.operations.calls.empty());

    // A stranger that logs in leaves the waiting ones and makes room for the next.
    rig.server.Receive(5, "#PASS:secret");
    rig.Seconds(10);
    rig.server.Accept(35);
    rig.server.Accept(36);
    EXPECT_EQ(rig.server.closedByTool, (std::vector<RemoteConnectionId>{33, 34, 36}));
    // Strangers whose time is over make room at once, between two ticks too (they came at 1.5 s).
    rig.clock.Advance(19999);
    rig.server.Accept(37);
    ASSERT_FALSE(rig.server.closedByTool.empty());
    EXPECT_EQ(rig.server.closedByTool.back(), 37u);
    rig.clock.Advance(1);
    rig.server.Accept(38);
    EXPECT_EQ(rig.server.closedByTool.size(), 4u + 31u);
    EXPECT_EQ(rig.admin.WaitingCount(), 2u);  // 35 and 38
    EXPECT_EQ(rig.admin.ConnectionCount(), 4u);
    EXPECT_TRUE(rig.errors.empty());
}

// Resets of connections that never logged in are told at most once a minute; an administrator's always.
TEST(RemoteStrangers, ResetsOfStrangersAreReportedAtMostOnceAMinute) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    const std::string reset = "Socket error 10054 (Connection reset by peer) on receive";
    rig.server.Accept(1);
    rig.server.Accept(2);
    rig.server.Accept(5);
    rig.server.Receive(5, "#PASS:secret");
    rig.server.PeerFails(1, reset);
    rig.server.PeerFails(2, reset);
    rig.clock.Advance(59999);
    rig.server.Accept(3);
    rig.server.PeerFails(3, reset);
    EXPECT_EQ(rig.errors.size(), 1u);
    rig.server.PeerFails(5, reset);
    EXPECT_EQ(rig.errors.size(), 2u);
    rig.clock.Advance(1);
    rig.server.Accept(4);
    rig.server.PeerFails(4, reset);
    EXPECT_EQ(rig.errors, std::vector<std::string>(3, reset));
    EXPECT_EQ(rig.admin.ConnectionCount(), 0u);
}

// Password guessing: after 5 failed logins from one address within a minute, that address's passwords are
// refused unseen until it has made no attempt for a minute; the episode is reported once, with the
// address and without any password tried. Other addresses and logged-in administrators go on.
TEST(RemoteGuessing, FiveFailedLoginsFromOneAddressWithinAMinuteRefuseItsFurtherLogins) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    const std::string guesser = "198.51.100.23";
    rig.server.Accept(1, guesser);
    rig.server.Accept(2, guesser);
    rig.server.Accept(3, guesser);
    rig.server.Receive(3, "#PASS:secret");  // an administrator on the same address
    rig.server.Accept(9, "203.0.113.5");
    for (const char* guess : {"#PASS:aaa", "#PASS:aab", "#PASS:aac", "#PASS:aad"})
        rig.server.Receive(1, guess);
    EXPECT_TRUE(rig.errors.empty());
    rig.clock.Advance(20000);
    rig.server.Receive(2, "#PASS:aae");
    ASSERT_EQ(rig.errors.size(), 1u);
    EXPECT_NE(rig.errors[0].find(guesser), std::string::npos) << rig.errors[0];
    for (const char* tried : {"aaa", "aab", "aac", "aad", "aae", "secret"})
        EXPECT_EQ(rig.errors[0].find(tried), std::string::npos) << rig.errors[0];

    // The right password is refused now, on any connection of that address, and does nothing else.
    rig.server.Receive(1, "#PASS:secret:#CMD:STOP");
    rig.server.Receive(2, "#PASS:secret:#CMD:STOP");
    EXPECT_EQ(rig.SentTo(1), std::vector<std::string>(5, kError));
    EXPECT_EQ(rig.SentTo(2), std::vector<std::string>(2, kError));
    EXPECT_TRUE(rig.operations.calls.empty());
    // Another address, and the logged-in administrator of the same one, are not limited.
    rig.server.Receive(9, "#PASS:secret");
    rig.server.Receive(3, "#PASS:secret:#CMD:STOP");
    EXPECT_EQ(rig.SentTo(9), std::vector<std::string>{kOk});
    EXPECT_EQ(rig.SentTo(3), (std::vector<std::string>{kOk, kOk}));
    EXPECT_EQ(rig.operations.calls, std::vector<std::string>{"disconnect"});

    // Every attempt while refused starts the minute afresh; the episode is told once.
    rig.clock.Advance(59999);
    rig.server.Accept(4, guesser);
    rig.server.Receive(4, "#PASS:secret");
    rig.clock.Advance(59999);
    rig.server.Accept(5, guesser);
    rig.server.Receive(5, "#PASS:secret");
    EXPECT_EQ(rig.SentTo(4), std::vector<std::string>{kError});
    EXPECT_EQ(rig.SentTo(5), std::vector<std::string>{kError});
    EXPECT_EQ(rig.errors.size(), 1u);
    // A minute without any attempt: the address may log in again.
    rig.clock.Advance(60000);
    rig.server.Accept(6, guesser);
    rig.server.Receive(6, "#PASS:secret");
    EXPECT_EQ(rig.SentTo(6), std::vector<std::string>{kOk});
    EXPECT_EQ(rig.errors.size(), 1u);
}

TEST(RemoteGuessing, OnlyFiveFailuresWithinOneMinuteCountAndANewEpisodeIsReportedAgain) {
    Rig rig;
    rig.settings.activate = true;
    rig.Seconds(1);
    RemoteConnectionId next = 1;
    // A fresh connection for every guess, so that no connection's time to log in runs out.
    const auto guess = [&](const std::string& message) {
        const RemoteConnectionId id = next++;
        rig.server.Accept(id, "2001:db8::7");
        rig.server.Receive(id, message);
        return rig.SentTo(id);
    };
    // Failures 15 s apart: never five within a minute.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(guess("#PASS:guess"), std::vector<std::string>{kError});
        rig.Seconds(15);
    }
    EXPECT_EQ(guess("#PASS:secret"), std::vector<std::string>{kOk});
    EXPECT_TRUE(rig.errors.empty());
    rig.Seconds(60);
    // Five within 59.999 s refuse the sixth.
    for (int i = 0; i < 4; ++i) {
        guess("#PASS:guess");
        rig.clock.Advance(14999);
    }
    rig.clock.Advance(3);
    guess("#PASS:guess");
    EXPECT_EQ(rig.errors.size(), 1u);
    EXPECT_EQ(guess("#PASS:secret"), std::vector<std::string>{kError});
    rig.Seconds(60);
    EXPECT_EQ(guess("#PASS:secret"), std::vector<std::string>{kOk});
    // A second episode is a report of its own.
    for (int i = 0; i < 5; ++i)
        guess("#PASS:guess");
    EXPECT_EQ(rig.errors.size(), 2u);
    EXPECT_NE(rig.errors[1].find("2001:db8::7"), std::string::npos) << rig.errors[1];
}

}  // namespace
}  // namespace vk
