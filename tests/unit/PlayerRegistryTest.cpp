// Tests of the registry's session rules on a virtual wall clock over an in-memory store: a session from the
// first list with the profile to the first whole list without it, a name changed, a connection lost or
// closed, a restart that finds sessions of a silent instance, the owner rows, the rows never recorded (AI
// players, unusable profile ids), the offences of the enforcement and of operators with who made them, the
// Windows-1252 names, and the watched player's join.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "registry/PlayerRegistry.h"
#include "registry/SqliteRegistryStore.h"
#include "support/PlayerRows.h"

namespace vk {
namespace {

using test::PlayerRow;

constexpr std::int64_t kT0 = 1714594503000;
constexpr std::int64_t kS = 1000;
constexpr const char* kServer = "10.0.0.5:4711";

PlayerRow Row(std::string id, std::string name, std::string profile) {
    return PlayerRow(std::move(id), std::move(name))
        .Column(10, std::move(profile))
        .Column(18, "203.0.113.77");
}

ev::PlayerListReceived List(const std::vector<PlayerRow>& rows) {
    std::vector<std::string> texts;
    for (const PlayerRow& r : rows)
        texts.push_back(r.Text());
    return ev::PlayerListReceived(texts);
}

// One instance of the tool: its observer writing straight into the shared store.
struct Instance {
    Instance(SqliteRegistryStore& store, std::int64_t& now, std::string owner, std::string label = {})
        : registry({[&now] { return now; },
                    [this, &store](reg::Write w) {
                        writes.push_back(w);
                        store.Apply({std::move(w)});
                    },
                    [this](const std::string& profile) -> std::optional<reg::Watch> {
                        const auto it = watched.find(profile);
                        if (it == watched.end()) return std::nullopt;
                        return it->second;
                    },
                    [this](Event e) { raised.push_back(std::move(e)); }},
                   std::move(owner), std::move(label)) {}
    void Reach() {
        registry.OnEvent(ev::Opened{kServer});
        registry.OnEvent(ev::LoggedIn{kServer});
        ev::ServerInfoApplied info;
        info.serverName = "Veltrask Test";
        info.map = "suez_canal";
        info.gameMode = "gpm_cq";
        registry.OnEvent(info);
    }
    PlayerRegistry registry;
    std::vector<reg::Write> writes;
    std::map<std::string, reg::Watch> watched;
    std::vector<Event> raised;
};

class SessionRules : public ::testing::Test {
  protected:
    SqliteRegistryStore store{":memory:"};
    std::int64_t now = kT0;
    Instance tool{store, now, "me"};

    reg::PlayerRecord RecordOf(const std::string& profile) {
        auto r = store.Record(profile, std::nullopt);
        EXPECT_TRUE(r) << profile;
        return r ? *r : reg::PlayerRecord{};
    }
    void At(std::int64_t seconds, const Event& e) {
        now = kT0 + seconds * kS;
        tool.registry.OnEvent(e);
    }
};

TEST_F(SessionRules, ASessionRunsFromTheFirstListWithHimToTheFirstWholeListWithout) {
    tool.Reach();
    At(0, List({Row("3", "Sabre", "81234"), Row("4", "Kestrel", "777")}));
    At(5, List({Row("3", "Sabre", "81234"), Row("4", "Kestrel", "777")}));
    At(10, List({Row("4", "Kestrel", "777")}));
    const auto r = RecordOf("81234");
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.sessions[0], (reg::SessionRow{kT0, kT0 + 5 * kS, kServer, "Veltrask Test", "suez_canal",
                                              "gpm_cq", "2", "Sabre"}));
    EXPECT_EQ(r.summary.secondsPlayed, 5);
    EXPECT_EQ(RecordOf("777").sessions[0].leftMs, std::nullopt);
    EXPECT_EQ(tool.registry.OpenProfiles(), (std::vector<std::string>{"777"}));
    // He comes back under another name: a second session, a second name, one player.
    At(20, List({Row("5", "Sabre\xAE", "81234"), Row("4", "Kestrel", "777")}));
    const auto back = RecordOf("81234");
    EXPECT_EQ(back.summary.sessions, 2);
    ASSERT_EQ(back.names.size(), 2u);
    EXPECT_EQ(back.names[0].name, "Sabre\xC2\xAE");
    EXPECT_EQ(back.summary.name, "Sabre\xC2\xAE");
}

TEST_F(SessionRules, ANameChangedDuringASessionIsKeptAsAnotherName) {
    tool.Reach();
    At(0, List({Row("3", "Sabre", "81234")}));
    At(5, List({Row("3", "Sabre|clan", "81234")}));
    const auto r = RecordOf("81234");
    EXPECT_EQ(r.summary.sessions, 1);
    ASSERT_EQ(r.names.size(), 2u);
    EXPECT_EQ(r.names[0].name, "Sabre|clan");
    EXPECT_EQ(r.sessions.size(), 1u);
}

TEST_F(SessionRules, ALostOrClosedConnectionEndsEverySessionAtTheLastSighting) {
    const std::vector<Event> ends{ev::ConnectionFailed{"Socket error"}, ev::ClosedByServer{}, ev::Closed{}};
    std::int64_t t = 0;
    for (const Event& end : ends) {
        tool.Reach();
        At(t, List({Row("3", "Sabre", "81234")}));
        At(t + 4, List({Row("3", "Sabre", "81234")}));
        At(t + 9, end);
        const auto r = RecordOf("81234");
        EXPECT_EQ(r.sessions[0].leftMs, kT0 + (t + 4) * kS) << end.index();
        EXPECT_TRUE(tool.registry.OpenProfiles().empty());
        t += 100;
    }
    EXPECT_EQ(RecordOf("81234").summary.sessions, 3);
    EXPECT_EQ(RecordOf("81234").summary.secondsPlayed, 12);
}

TEST_F(SessionRules, TheStopEndsTheSessionsAndTheOwnerRow) {
    tool.Reach();
    At(0, List({Row("3", "Sabre", "81234")}));
    At(3, List({Row("3", "Sabre", "81234")}));
    tool.registry.Stop();
    EXPECT_EQ(RecordOf("81234").sessions[0].leftMs, kT0 + 3 * kS);
    ASSERT_FALSE(tool.writes.empty());
    EXPECT_TRUE(std::holds_alternative<reg::OwnerEnded>(tool.writes.back()));
}

TEST_F(SessionRules, ARestartClosesOnlyTheSessionsOfASilentOwnerAtTheirLastSighting) {
    // Another instance on the same server, still running, and one killed at 12 s.
    Instance running(store, now, "running");
    Instance killed(store, now, "killed");
    now = kT0;
    running.Reach();
    killed.Reach();
    running.registry.OnEvent(List({Row("1", "Runner", "111")}));
    killed.registry.OnEvent(List({Row("2", "Victim", "222")}));
    // Its last owner row, at 12 s, with his sighting then.
    now = kT0 + 12 * kS;
    killed.registry.OnEvent(List({Row("2", "Victim", "222")}));
    // This one starts at 40 s: the killed instance's row is 28 s old, so nothing closes yet.
    At(40, ev::Opened{kServer});
    EXPECT_EQ(RecordOf("222").sessions[0].leftMs, std::nullopt);
    // The running one keeps beating; this one's own refreshes close the killed one's session once its row
    // is more than a minute old.
    for (std::int64_t s = 50; s <= 90; s += 10) {
        now = kT0 + s * kS;
        running.registry.OnEvent(ev::Polled{});
        At(s, ev::Polled{});
    }
    EXPECT_EQ(RecordOf("222").sessions[0].leftMs, kT0 + 12 * kS);
    EXPECT_EQ(RecordOf("222").summary.secondsPlayed, 12);
    EXPECT_EQ(RecordOf("111").sessions[0].leftMs, std::nullopt);
}

TEST_F(SessionRules, OnlyRealPlayersWithAUsableProfileAreRecorded) {
    tool.Reach();
    struct Case {
        PlayerRow row;
        bool recorded;
    };
    const std::vector<Case> cases{
        {Row("1", "Sabre", "81234"), true},
        {Row("2", "Bot", "9001").Column(7, "1"), false},
        {Row("3", "Hashless", "9002").Column(42, "Bot - No Hash"), false},
        {Row("4", "Zero", "0"), false},
        {Row("5", "Letters", "12a4"), false},
        {Row("6", "Negative", "-55"), false},
        {Row("7", "Empty", ""), false},
        // An empty column before the profile id leaves it at its place.
        {Row("8", "Gap", "81235").Column(5, "").Column(11, "4242"), true},
    };
    std::vector<PlayerRow> rows;
    for (const Case& c : cases)
        rows.push_back(c.row);
    At(0, List(rows));
    for (const Case& c : cases) {
        const std::string profile = c.row.At(10);
        EXPECT_EQ(store.Record(profile, std::nullopt).has_value(), c.recorded) << c.row.At(1);
    }
    EXPECT_EQ(store.Search("", 50).size(), 2u);
}

TEST_F(SessionRules, ALabelledInstanceRecordsItsSessionsAndOffencesUnderItsLabel) {
    Instance berlin{store, now, "berlin", "Berlin #1"};
    berlin.Reach();
    now = kT0;
    berlin.registry.OnEvent(List({Row("3", "Sabre", "81234")}));
    berlin.registry.OnEvent(
        ev::Warned{{"3", "Sabre", "81234", "tank", "as_tank", "gpm_cq", "suez_canal"}, true});
    // The unlabelled instance on the same server records its address, as before.
    tool.Reach();
    At(1, List({Row("4", "Kestrel", "777")}));
    const auto r = RecordOf("81234");
    ASSERT_EQ(r.sessions.size(), 1u);
    EXPECT_EQ(r.sessions[0].server, "Berlin #1");
    ASSERT_EQ(r.offences.size(), 1u);
    EXPECT_EQ(r.offences[0].server, "Berlin #1");
    EXPECT_EQ(RecordOf("777").sessions[0].server, kServer);
    // The labelled instance still closes its own sessions by the server's address.
    now = kT0 + 10 * kS;
    berlin.registry.OnEvent(List({}));
    EXPECT_EQ(RecordOf("81234").sessions[0].leftMs, kT0);
}

TEST_F(SessionRules, OffencesOfTheEnforcementAndOfOperatorsWithWhoMadeThem) {
    tool.Reach();
    At(0, List({Row("3", "Sabre", "81234")}));
    const ev::Offence o{"3", "Sabre", "81234", "tank", "as_tank", "gpm_cq", "suez_canal"};
    At(1, ev::Warned{o, true});
    At(1, ev::Kicked{o});
    At(2, ev::WouldWarn{o, false});
    At(3, ev::WouldKick{o});
    At(4, ev::OperatorAction{"manual_warn", "alice", "127.0.0.1", "3", "Sabre", "stop that"});
    At(5, ev::OperatorAction{"manual_kick", "bob", "127.0.0.1", "3", "Sabre", "bye"});
    // Not an offence: another action, a player not in the list, a profile the registry does not keep.
    At(6, ev::OperatorAction{"manual_message", "bob", "127.0.0.1", "3", "Sabre", "hi"});
    At(6, ev::OperatorAction{"manual_kick", "bob", "127.0.0.1", "9", "Ghost", "bye"});
    At(6, ev::Kicked{{"8", "Bot", "0", "tank", "as_tank", "gpm_cq", "suez_canal"}});
    const auto r = RecordOf("81234");
    std::vector<std::pair<std::string, std::string>> seen;
    for (auto it = r.offences.rbegin(); it != r.offences.rend(); ++it)
        seen.emplace_back(it->action, it->by);
    EXPECT_EQ(seen, (std::vector<std::pair<std::string, std::string>>{{"warn", "auto"},
                                                                      {"kick", "auto"},
                                                                      {"would_warn", "auto"},
                                                                      {"would_kick", "auto"},
                                                                      {"warn", "alice"},
                                                                      {"kick", "bob"}}));
    EXPECT_EQ(r.offences.back(), (reg::OffenceRow{kT0 + kS, "warn", kServer, "tank", "as_tank", "gpm_cq",
                                                  "suez_canal", "auto"}));
    // The operator's kick carries the map and mode of the server.
    EXPECT_EQ(r.offences.front().map, "suez_canal");
    EXPECT_EQ(r.summary.kicks, 2);
    EXPECT_EQ(r.summary.warnings, 2);
}

TEST_F(SessionRules, AWatchedPlayerJoiningIsRaisedOncePerSession) {
    tool.watched["81234"] = reg::Watch{"steals tanks", "alice", kT0 - kS};
    tool.Reach();
    At(0, List({Row("3", "Sabre\xE9", "81234"), Row("4", "Kestrel", "777")}));
    At(5, List({Row("3", "Sabre\xE9", "81234"), Row("4", "Kestrel", "777")}));
    ASSERT_EQ(tool.raised.size(), 1u);
    const auto& joined = std::get<ev::WatchedJoined>(tool.raised[0]);
    EXPECT_EQ(joined.playerId, "3");
    EXPECT_EQ(joined.profile, "81234");
    EXPECT_EQ(joined.name, "Sabre\xE9");
    EXPECT_EQ(joined.reason, "steals tanks");
    EXPECT_EQ(joined.by, "alice");
    At(10, List({Row("4", "Kestrel", "777")}));
    At(15, List({Row("3", "Sabre\xE9", "81234"), Row("4", "Kestrel", "777")}));
    EXPECT_EQ(tool.raised.size(), 2u);
}

TEST_F(SessionRules, TheOwnerRowIsRefreshedEveryTenSecondsWithTheLastSightings) {
    tool.Reach();
    std::vector<std::int64_t> beats;
    for (std::int64_t s = 0; s <= 30; ++s) {
        At(s, List({Row("3", "Sabre", "81234")}));
    }
    for (const reg::Write& w : tool.writes) {
        if (const auto* b = std::get_if<reg::OwnerBeat>(&w)) {
            beats.push_back((b->atMs - kT0) / kS);
            if (b->atMs > kT0) {
                ASSERT_EQ(b->sightings.size(), 1u);
                EXPECT_EQ(b->sightings[0].atMs, b->atMs);
            }
        }
    }
    EXPECT_EQ(beats, (std::vector<std::int64_t>{0, 10, 20, 30}));
}

}  // namespace
}  // namespace vk
