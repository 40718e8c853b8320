// The unattended tool's reconnection on a virtual clock: a loss it did not ask for starts the availability
// check again after a back-off that doubles up to five minutes and falls back after a login; the
// operator's Disconnect ends it; the windows' tool (reconnect off) never reconnects.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/Fakes.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using test::Rig;

// A language folder holding EN.TXT, so that the start-up finds its language wherever the test runs.
struct Unattended {
    test::TempFolder languages;
    Rig rig{Deployment{}, ControllerOptions{"veltrask-ftp", true, test::EnglishIn(languages)}};
    Unattended() {
        rig.Edit([&](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
            s.auto_ = true;
        });
        rig.web.reply = {404, ""};  // no verdict: connect at once, no second connect
    }
    // Runs the clock until the next availability check and says how long that took.
    std::int64_t UntilNextCheck() {
        const std::size_t checks = rig.web.urls.size();
        const std::int64_t start = rig.clock.Now();
        for (int i = 0; i < 400 && rig.web.urls.size() == checks; ++i)
            rig.clock.Advance(1000);
        return rig.web.urls.size() == checks ? -1 : rig.clock.Now() - start;
    }
    void Refused() {
        rig.rcon.state = RconSocket::State::Closed;
        rig.rcon.Fail({10061, SocketError::Operation::Connect, "Connection refused"});
    }
    bool Journal(const std::string& line) const {
        const auto& j = rig.view.journal;
        return std::find(j.begin(), j.end(), line) != j.end();
    }
};

TEST(Reconnection, BacksOffFromTenSecondsToFiveMinutesAndFallsBackAfterALogin) {
    Unattended u;
    u.rig.ConnectAndLogIn();
    EXPECT_TRUE(u.Journal("connection: logged in to 127.0.0.1:4711"));
    u.rig.rcon.PeerCloses();
    EXPECT_TRUE(u.Journal("connection: closed by the server"));
    EXPECT_TRUE(u.Journal("connection: reconnect in 10 s"));
    std::vector<std::int64_t> waits;
    for (int attempt = 0; attempt < 7; ++attempt) {
        waits.push_back(u.UntilNextCheck());
        ASSERT_EQ(u.rig.rcon.state, RconSocket::State::Opening);
        u.Refused();
    }
    EXPECT_EQ(waits, (std::vector<std::int64_t>{10000, 20000, 40000, 80000, 160000, 300000, 300000}));
    EXPECT_EQ(u.rig.view.errors.size(), 7u);  // each refusal is reported
    // A successful login brings the back-off down to ten seconds again.
    u.UntilNextCheck();
    u.rig.rcon.Accept();
    u.rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
    u.rig.clock.Advance(1000);
    u.rig.rcon.Receive("Authentication successful, rcon ready.\n");
    u.rig.clock.Advance(1000);
    ASSERT_TRUE(u.rig.clock.IsRunning(Task::Poller));
    u.rig.rcon.PeerCloses();
    EXPECT_EQ(u.UntilNextCheck(), 10000);
}

// The delayed second connect of an online reply can log in while an attempt still waits: the connection is
// back, and the waiting attempt is dropped (it would run an availability check and put its status text over
// the logged-in one).
TEST(Reconnection, ALoginByAnotherConnectDropsTheWaitingAttempt) {
    Unattended u;
    u.rig.ConnectAndLogIn();
    u.rig.rcon.PeerCloses();
    ASSERT_TRUE(u.Journal("connection: reconnect in 10 s"));
    u.rig.clock.Advance(4000);
    u.rig.ConnectAndLogIn();
    const std::string loggedIn = u.rig.live.Status();
    const std::size_t checks = u.rig.web.urls.size();
    // Past the 10 s the attempt waited for, and short of the 10 s of silence that would drop the new
    // connection (this fake server answers no poll).
    u.rig.clock.Advance(7000);
    EXPECT_EQ(u.rig.web.urls.size(), checks);
    EXPECT_FALSE(u.Journal("connection: reconnecting"));
    EXPECT_EQ(u.rig.live.Status(), loggedIn);
}

TEST(Reconnection, AnUnreachableWebServiceSchedulesTheNextAttempt) {
    Unattended u;
    u.rig.web.unreachable = true;
    u.rig.folder.Write("lang/EN.TXT", test::TestLanguageText());
    u.rig.controller.StartUp();
    ASSERT_EQ(u.rig.view.errors.size(), 1u) << ::testing::PrintToString(u.rig.view.errors);
    EXPECT_EQ(u.rig.rcon.opens, 0);
    EXPECT_EQ(u.UntilNextCheck(), 10000);
    EXPECT_EQ(u.UntilNextCheck(), 20000);
    u.rig.web.unreachable = false;
    EXPECT_EQ(u.UntilNextCheck(), 40000);
    EXPECT_EQ(u.rig.rcon.opens, 1);
}

TEST(Reconnection, DisconnectEndsItUntilTheNextStart) {
    Unattended u;
    u.rig.ConnectAndLogIn();
    u.rig.controller.Disconnect();
    EXPECT_TRUE(u.Journal("connection: closed"));
    EXPECT_FALSE(u.Journal("connection: reconnect in 10 s"));
    EXPECT_EQ(u.UntilNextCheck(), -1);
    // A loss while stopped (an attempt that was still opening fails) does not bring it back.
    u.rig.controller.AvailabilityCheck();
    u.rig.controller.Disconnect();
    u.Refused();
    EXPECT_EQ(u.UntilNextCheck(), -1);
    // The next start (the button, a remote start) arms it again.
    u.rig.controller.AvailabilityCheck();
    u.Refused();
    EXPECT_EQ(u.UntilNextCheck(), 10000);
}

TEST(Reconnection, NeedsAutoAndTheUnattendedFrontEnd) {
    {
        Unattended u;
        u.rig.Edit([&](Settings& s) { s.auto_ = false; });
        u.rig.ConnectAndLogIn();
        u.rig.rcon.PeerCloses();
        EXPECT_EQ(u.UntilNextCheck(), -1);
    }
    {
        Rig windows;
        windows.Edit([&](Settings& s) { s.auto_ = true; });
        windows.ConnectAndLogIn();
        windows.rcon.PeerCloses();
        const std::size_t checks = windows.web.urls.size();
        windows.clock.Advance(400000);
        EXPECT_EQ(windows.web.urls.size(), checks);
        EXPECT_FALSE(windows.clock.IsRunning(Task::Reconnect));
    }
}

}  // namespace
}  // namespace vk
