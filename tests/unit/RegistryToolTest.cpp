// The registry as the tool builds it, on a virtual clock with every port faked and the registry in memory:
// deployment.ini's [registry] read (a table of cases), a watched player's join journalled with the watch's
// reason and who set it, the enforcement's kick in his record, the registry's metrics beside the board's,
// and no registry (nor its metrics) with enabled=0.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "assembly/ToolAssembly.h"
#include "journal/JournalReader.h"
#include "registry/RegistryConfig.h"
#include "support/Fakes.h"
#include "support/PlayerRows.h"
#include "support/RegistryToolRig.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk {
namespace {

using test::PlayerRow;
using test::ServerInfoRow;

TEST(RegistryConfig, DeploymentFileAndCommandLine) {
    struct Case {
        std::map<std::string, std::string> values;
        std::string flag;
        bool enabled;
        std::string file;
        int keepDays;
        std::size_t problems;
    };
    const std::string state = "/state/registry.sqlite";
    const std::vector<Case> cases{
        {{}, "", true, state, 365, 0},
        {{{"registry/file", "/srv/shared.sqlite"}}, "", true, "/srv/shared.sqlite", 365, 0},
        // The command line's file wins and turns the registry on.
        {{{"registry/file", "/srv/shared.sqlite"}, {"registry/enabled", "0"}},
         "/cli.sqlite",
         true,
         "/cli.sqlite",
         365,
         0},
        {{{"registry/enabled", "0"}}, "", false, state, 365, 0},
        {{{"registry/enabled", "yes"}}, "", true, state, 365, 1},
        {{{"registry/keep_days", "0"}}, "", true, state, 0, 0},
        {{{"registry/keep_days", "1"}}, "", true, state, 1, 0},
        {{{"registry/keep_days", "3650"}}, "", true, state, 3650, 0},
        {{{"registry/keep_days", "3651"}}, "", true, state, 365, 1},
        {{{"registry/keep_days", "-1"}}, "", true, state, 365, 1},
        {{{"registry/keep_days", "30d"}}, "", true, state, 365, 1},
        {{{"registry/keep_days", "00090"}}, "", true, state, 365, 1},
    };
    for (const Case& c : cases) {
        test::MemoryProfile file;
        file.values = c.values;
        const RegistryConfig config = ReadRegistryConfig(file, state, c.flag);
        const std::string what = c.values.empty() ? "(none)" : c.values.begin()->second;
        EXPECT_EQ(config.enabled, c.enabled) << what;
        EXPECT_EQ(config.file, c.file) << what;
        EXPECT_EQ(config.keepDays, c.keepDays) << what;
        ASSERT_EQ(config.problems.size(), c.problems) << what;
        if (c.problems > 0) {
            const char* key =
                c.values.count("registry/keep_days") ? "[registry] keep_days" : "[registry] enabled";
            EXPECT_NE(config.problems[0].find(key), std::string::npos) << config.problems[0];
        }
    }
}

TEST(RegistryConfig, TheServerLabelIsOneLineOfPrintableText) {
    struct Case {
        std::string value, label;
        bool refused;
    };
    const std::vector<Case> cases{
        {"", "", false},
        {"Berlin #1", "Berlin #1", false},
        {"M\xc3\xbcnchen", "M\xc3\xbcnchen", false},
        {std::string(RegistryConfig::kMaxLabel, 'x'), std::string(RegistryConfig::kMaxLabel, 'x'), false},
        {std::string(RegistryConfig::kMaxLabel + 1, 'x'), "", true},
        {"Berlin\t1", "", true},
    };
    for (const Case& c : cases) {
        test::MemoryProfile file;
        if (!c.value.empty()) file.values["registry/server"] = c.value;
        const RegistryConfig config = ReadRegistryConfig(file, "/state/registry.sqlite", "");
        EXPECT_EQ(config.label, c.label) << c.value;
        ASSERT_EQ(config.problems.size(), c.refused ? 1u : 0u) << c.value;
        if (c.refused) {
            EXPECT_NE(config.problems[0].find("[registry] server"), std::string::npos);
        }
    }
}

using test::RegistryTool;

// Waits (at most 10 s) until the condition holds, checking it as the posts come.
bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::yield();
    }
    return true;
}

PlayerRow Tanker() {
    return PlayerRow("3", "Sabre").Column(10, "81234").Vehicle("as_tank").Column(33, "0");
}

TEST(RegistryInTheTool, AWatchedPlayersJoinIsJournalledAndHisKickRecorded) {
    RegistryTool t({});
    ASSERT_NE(t.tool.PlayerRecords(), nullptr);
    // The watch, as the console would set it: in the store and in the set held in memory.
    t.OnWriter([](RegistryStore* s) {
        ASSERT_NE(s, nullptr);
        s->Apply({reg::OffenceAdded{"81234", "Sabre", "warn", "x", "tank", "", "", "", "auto", 1, {}}});
        ASSERT_TRUE(s->SetFlags("81234", {true, "steals tanks", std::nullopt, "alice", 2}));
    });
    t.tool.PlayerRecords()->SetWatch("81234", reg::Watch{"steals tanks", "alice", 2});
    t.LogIn();
    t.Poll({Tanker(), PlayerRow("4", "Walker").Column(10, "777")});
    t.Poll({PlayerRow("4", "Walker").Column(10, "777")});
    const auto journal = ReadJournalPage(t.tool.Description().JournalPath(), 1000, std::nullopt);
    std::vector<JournalRecord> watched;
    for (const auto& r : journal)
        if (r.event == "watched_joined") watched.push_back(r);
    ASSERT_EQ(watched.size(), 1u);
    EXPECT_EQ(watched[0].profile, "81234");
    EXPECT_EQ(watched[0].name, "Sabre");
    EXPECT_EQ(watched[0].reason, "steals tanks");
    EXPECT_EQ(watched[0].by, "alice");
    EXPECT_EQ(watched[0].server, "127.0.0.1:4711");
    std::optional<reg::PlayerRecord> record;
    t.OnWriter([&](RegistryStore* s) { record = s->Record("81234", std::nullopt); });
    ASSERT_TRUE(record);
    EXPECT_EQ(record->summary.kicks, 1);
    ASSERT_EQ(record->sessions.size(), 1u);
    EXPECT_TRUE(record->sessions[0].leftMs);
    EXPECT_EQ(record->sessions[0].serverName, "Registry Test");
    const std::string metrics = t.tool.Board().Metrics().body;
    EXPECT_NE(metrics.find("\nveltrask_registry_up 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nveltrask_registry_queue 0\n"), std::string::npos);
    EXPECT_NE(metrics.find("# TYPE veltrask_registry_write_seconds histogram\n"), std::string::npos);
    EXPECT_NE(metrics.find("veltrask_registry_write_seconds_bucket{le=\"+Inf\"} "), std::string::npos);
    EXPECT_TRUE(t.view.errors.empty());
}

TEST(RegistryInTheTool, SwitchedOffThereIsNoRegistryAndNoRegistryMetric) {
    RegistryTool t({{"registry/enabled", "0"}}, "");
    EXPECT_EQ(t.tool.PlayerRecords(), nullptr);
    EXPECT_EQ(t.tool.Board().Metrics().body.find("veltrask_registry"), std::string::npos);
    t.LogIn();
    t.Poll({Tanker()});
    EXPECT_TRUE(t.view.errors.empty());
}

TEST(RegistryInTheTool, AFileItCannotOpenIsReportedNamingItAndTheMetricSaysSo) {
    // A folder where the file should be: it cannot be a database.
    test::TempFolder dir{"registry-dir"};
    RegistryTool t({{"registry/keep_days", "forever"}}, dir.Path().string());
    t.OnWriter([](RegistryStore* s) { EXPECT_EQ(s, nullptr); });
    t.posts.Drain();
    ASSERT_EQ(t.view.errors.size(), 2u);
    EXPECT_NE(t.view.errors[0].find("[registry] keep_days"), std::string::npos) << t.view.errors[0];
    EXPECT_EQ(t.view.errors[1].rfind("registry " + dir.Path().string() + ": off: ", 0), 0u)
        << t.view.errors[1];
    EXPECT_NE(t.tool.Board().Metrics().body.find("\nveltrask_registry_up 0\n"), std::string::npos);
    EXPECT_EQ(t.tool.PlayerRecords()->OffReason(),
              t.view.errors[1].substr(t.view.errors[1].find(": off: ") + 7));
    // The enforcement goes on.
    t.LogIn();
    t.Poll({Tanker()});
    EXPECT_FALSE(t.view.EventsOf<ev::Kicked>().empty());
    // The folder gone, a SIGHUP opens the file: the registry is back, and a read's answer reaches the loop.
    // (The fake settings store cannot be read again: that reload is reported on its own.)
    std::filesystem::remove(dir.Path());
    t.tool.Reload();
    t.OnWriter([](RegistryStore* s) { EXPECT_NE(s, nullptr); });
    EXPECT_TRUE(t.tool.PlayerRecords()->Up());
    EXPECT_NE(t.tool.Board().Metrics().body.find("\nveltrask_registry_up 1\n"), std::string::npos);
    std::mutex m;
    std::condition_variable done;
    bool answered = false;
    t.tool.PlayerRecords()->Read([&](RegistryStore* s) -> Registry::Answer {
        const bool open = s != nullptr;
        return [&, open] {
            EXPECT_TRUE(open);
            std::lock_guard<std::mutex> lock(m);
            answered = true;
            done.notify_all();
        };
    });
    // The answer waits for the event loop's turn.
    {
        std::unique_lock<std::mutex> lock(m);
        EXPECT_FALSE(answered);
    }
    ASSERT_TRUE(WaitFor([&] {
        t.posts.Drain();
        std::lock_guard<std::mutex> lock(m);
        return answered;
    }));
    ASSERT_EQ(t.view.errors.size(), 3u);
    EXPECT_EQ(t.view.errors[2].rfind("Settings not reloaded", 0), 0u) << t.view.errors[2];
}

}  // namespace
}  // namespace vk
