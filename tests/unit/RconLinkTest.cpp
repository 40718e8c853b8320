// The RCON link's guards on a virtual clock: a Connect never disturbs a connection on its way to a login (the
// second connect after an online reply, the unattended tool's reconnection), a connection that does not log
// in within 15 s is lost, and so is a logged-in one whose polls get no reply for 10 s.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/Fakes.h"
#include "support/PlayerRows.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using test::Rig;

// The tool with `auto` set and the web service answering ONLINE, so that every availability check is
// followed by a second connect ten seconds later; reconnect: the unattended tool.
struct Online {
    test::TempFolder languages;
    Rig rig;
    explicit Online(bool reconnect = true)
        : rig(Deployment{}, ControllerOptions{"veltrask-ftp", reconnect, test::EnglishIn(languages)}) {
        rig.Edit([&](Settings& s) {
            s.server = "127.0.0.1";
            s.port = "4711";
            s.auto_ = true;
        });
        rig.web.reply = {200, "ONLINE"};
    }
    std::size_t Logins() const { return rig.view.EventsOf<ev::LoggedIn>().size(); }
    std::vector<std::string> Written() { return rig.TakeWritten(); }
};

bool HasLogin(const std::vector<std::string>& written) {
    for (const std::string& w : written) {
        if (w.rfind("\x02login ", 0) == 0) return true;
    }
    return false;
}

// A seed that arrived just before a second Connect, which would empty the buffer and restart the seed
// watch (the server sends no second seed): whichever step the connection has reached, the login goes on.
TEST(ConnectGuard, ASecondConnectOnTheWayToALoginChangesNothing) {
    enum class Stage { Opening, SeedReceived, LoginSent };
    for (const Stage stage : {Stage::Opening, Stage::SeedReceived, Stage::LoginSent}) {
        SCOPED_TRACE(static_cast<int>(stage));
        Online o;
        o.rig.controller.AvailabilityCheck();
        ASSERT_EQ(o.rig.rcon.opens, 1);
        ASSERT_TRUE(o.rig.clock.IsRunning(Task::ConnectDelay));
        // The ConnectDelay tick comes at 10 s; the connection reaches its stage just before.
        o.rig.clock.Advance(9000);
        if (stage != Stage::Opening) {
            o.rig.rcon.Accept();
            o.rig.rcon.Receive(
                "### Battlefield 2142 ModManager Rcon v8.5.\n### Digest seed: abcdefghijklmnop\n\n");
        }
        if (stage == Stage::LoginSent) o.rig.clock.Advance(300);  // no SeedWatch tick falls in 9000..9999
        const std::size_t statuses = o.rig.view.statuses.size();
        o.rig.clock.Advance(1000);  // the ConnectDelay tick at 10 s
        EXPECT_FALSE(o.rig.clock.IsRunning(Task::ConnectDelay));
        EXPECT_EQ(o.rig.view.statuses.size(), statuses) << "the second connect showed a status";
        if (stage == Stage::Opening) {
            o.rig.rcon.Accept();
            o.rig.rcon.Receive("### Digest seed: abcdefghijklmnop\n");
        }
        o.rig.clock.Advance(1000);
        ASSERT_TRUE(HasLogin(o.Written())) << "the seed was lost";
        o.rig.rcon.Receive("Authentication successful, rcon ready.\n\x04");
        o.rig.clock.Advance(1000);
        EXPECT_EQ(o.Logins(), 1u);
        EXPECT_EQ(o.rig.rcon.opens, 1);
        EXPECT_TRUE(o.rig.clock.IsRunning(Task::Poller));
        EXPECT_TRUE(o.rig.view.errors.empty());
    }
}

// A server that accepts the connection and never completes the login: the connection is lost after 15 s,
// reported, and (unattended) tried again; the windows' tool can connect again at once.
TEST(ConnectGuard, NoLoginWithinFifteenSecondsOfOpeningIsALoss) {
    for (const bool unattended : {true, false}) {
        SCOPED_TRACE(unattended);
        Online o(unattended);
        o.rig.web.reply = {404, ""};  // no second connect
        o.rig.controller.AvailabilityCheck();
        o.rig.rcon.Accept();
        o.rig.clock.Advance(14000);
        EXPECT_EQ(o.rig.rcon.state, RconSocket::State::Open);
        o.rig.clock.Advance(1000);
        EXPECT_EQ(o.rig.rcon.state, RconSocket::State::Closed);
        const auto lost = o.rig.view.EventsOf<ev::ConnectionFailed>();
        ASSERT_EQ(lost.size(), 1u);
        EXPECT_NE(lost[0].error.find("within 15 s"), std::string::npos) << lost[0].error;
        EXPECT_EQ(o.rig.view.errors.size(), 1u);
        EXPECT_EQ(o.rig.view.EventsOf<ev::ReconnectScheduled>().size(), unattended ? 1u : 0u);
        if (!unattended) {
            o.rig.controller.AvailabilityCheck();
            EXPECT_EQ(o.rig.rcon.opens, 2);
        }
    }
}

// A logged-in connection stays while the server answers its polls, and is lost after 10 s of silence (a
// server that vanished without closing, a half-open link).
TEST(ConnectGuard, TenSecondsWithoutAnyReplyToThePollsIsALoss) {
    Online o;
    o.rig.web.reply = {404, ""};
    o.rig.ConnectAndLogIn();
    for (int second = 0; second < 60; ++second) {
        o.rig.clock.Advance(1000);
        if (second % 2 == 0) o.rig.rcon.Receive("\x04");
    }
    ASSERT_EQ(o.rig.rcon.state, RconSocket::State::Open);
    EXPECT_TRUE(o.rig.view.EventsOf<ev::ConnectionFailed>().empty());
    o.rig.rcon.Receive("\x04");  // the last reply; then the server falls silent
    o.rig.clock.Advance(9000);
    EXPECT_EQ(o.rig.rcon.state, RconSocket::State::Open);
    o.rig.clock.Advance(2000);
    EXPECT_EQ(o.rig.rcon.state, RconSocket::State::Closed);
    const auto lost = o.rig.view.EventsOf<ev::ConnectionFailed>();
    ASSERT_EQ(lost.size(), 1u);
    EXPECT_NE(lost[0].error.find("not answered for 10 s"), std::string::npos) << lost[0].error;
    EXPECT_FALSE(o.rig.clock.IsRunning(Task::Poller));
    EXPECT_EQ(o.rig.view.EventsOf<ev::ReconnectScheduled>().size(), 1u);
}

// What the operator and every observer learn of the enforcement and the connection comes as events, in
// the order things happened.
TEST(EventStream, AWarningAKickAndAReconnectionAreEvents) {
    Online o;
    o.rig.web.reply = {404, ""};
    o.rig.Edit([&](Settings& s) {
        s.conquest = s.tank = s.autokick = true;
        s.annonce = "No tanks";
    });
    o.rig.ConnectAndLogIn();
    o.rig.rcon.Receive(test::ServerInfoRow().Mode("gpm_cq").Field(5, "Verdun").Reply());
    o.rig.clock.Advance(1000);
    o.rig.rcon.Receive(test::PlayerListReply({test::PlayerRow("7", "Tanker").Vehicle("as_tank")}));
    o.rig.clock.Advance(10);
    const auto warned = o.rig.view.EventsOf<ev::Warned>();
    const auto kicked = o.rig.view.EventsOf<ev::Kicked>();
    ASSERT_EQ(warned.size(), 1u);
    ASSERT_EQ(kicked.size(), 1u);
    EXPECT_EQ(warned[0].offence.playerId, "7");
    EXPECT_EQ(warned[0].offence.name, "Tanker");
    EXPECT_EQ(warned[0].offence.category, "tank");
    EXPECT_EQ(warned[0].offence.vehicle, "as_tank");
    EXPECT_EQ(warned[0].offence.mode, "gpm_cq");
    EXPECT_EQ(warned[0].offence.map, "Verdun");
    EXPECT_TRUE(warned[0].kicked);
    EXPECT_EQ(kicked[0].offence.playerId, "7");
    o.rig.rcon.PeerCloses();
    // The loss, then the next attempt scheduled, in that order.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < o.rig.view.events.size(); ++i) {
        const Event& e = o.rig.view.events[i];
        if (std::holds_alternative<ev::ClosedByServer>(e) ||
            std::holds_alternative<ev::ReconnectScheduled>(e))
            order.push_back(i);
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<ev::ClosedByServer>(o.rig.view.events[order[0]]));
    EXPECT_EQ(std::get<ev::ReconnectScheduled>(o.rig.view.events[order[1]]).seconds, 10);
    o.rig.clock.Advance(10000);
    EXPECT_EQ(o.rig.view.EventsOf<ev::Reconnecting>().size(), 1u);
}

}  // namespace
}  // namespace vk
