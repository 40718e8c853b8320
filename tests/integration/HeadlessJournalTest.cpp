// The enforcement journal and the capture end to end: the headless tool against the simulator playing the
// demo round writes its journal (0600, appended to across a restart) and a capture of the session; the
// replay of that capture with the same settings, without any network, from a folder that holds no
// language files (the build tree's program finds its own), gives the same sequence of (event, player,
// category) as the live journal and writes no file. A replay that cannot do its job says why and ends
// with 1, a usage error with 2; neither prints a summary.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "harness/Headless.h"

namespace vk::itest {
namespace {

using Triple = std::tuple<std::string, std::string, std::string>;

nlohmann::json DemoScenario() {
    std::ifstream in(std::filesystem::path(VELTRASK_SOURCE_DIR) / "tools/veltrask-sim/scenarios/demo.json");
    return nlohmann::json::parse(in);
}

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The (event, player, category) of each journal line; events that depend on the world outside the game
// server (the stats file, its upload, error reports) are left out.
std::vector<Triple> Sequence(const std::vector<std::string>& lines) {
    static const std::set<std::string> outside{"stats_written", "upload_failed", "notified", "notify_failed",
                                               "error"};
    std::vector<Triple> out;
    for (const std::string& line : lines) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || !j.contains("event")) continue;
        const std::string event = j["event"];
        if (outside.contains(event)) continue;
        out.emplace_back(event, j.value("player", ""), j.value("category", ""));
    }
    return out;
}

std::set<std::string> FilesUnder(const std::filesystem::path& root) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::recursive_directory_iterator(root))
        names.insert(e.path().string());
    return names;
}

bool CanUnshareNetwork() {
    return std::system("/usr/bin/unshare -rn true >/dev/null 2>&1") == 0;
}

TEST(HeadlessJournal, LiveJournalCaptureAndItsReplayAgree) {
    test::TempFolder folder("journal-e2e");
    Simulator sim(folder, DemoScenario());
    WebService web(folder);
    const auto settings = AutoConnectSettings(sim.Port(), "demo",
                                              {{"annonce", "No tanks, no commander"},
                                               {"autokick", 1},
                                               {"conquest", 1},
                                               {"tank", 1},
                                               {"commandant", 1}});
    const std::filesystem::path config = folder.Path() / "config";
    const std::filesystem::path state = folder.Path() / "state";
    const std::filesystem::path capture = folder.Path() / "session.capture";
    const std::filesystem::path journal = state / "Veltrask/journal.jsonl";
    folder.Write("config/Veltrask/Fenmark.json", settings.dump(2));
    folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + web.Site() + "\n");
    std::filesystem::permissions(config / "Veltrask/deployment.ini", std::filesystem::perms(0600));
    const std::filesystem::path work = folder.Path() / "work";
    std::filesystem::create_directories(work);
    std::filesystem::copy(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang", work / "lang");
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", config.string()},
                                                 {"XDG_STATE_HOME", state.string()}};
    // The headless tool's command with more options.
    const auto command = [](std::initializer_list<std::string> options) {
        std::vector<std::string> args = itest::HeadlessCommand();
        args.insert(args.end(), options);
        return args;
    };
    {
        ChildProcess tool(
            {command({"--capture", capture.string()}), env, work, folder.Path() / "tool-stderr.txt"});
        // The demo's last offender is player 4 in a tank; his kick ends the enforcement of the round.
        ASSERT_TRUE(WaitUntil(
            [&] {
                return ReadFile(journal).find("\"event\":\"kick\",\"server\"") != std::string::npos &&
                       ReadFile(journal).find("\"player\":\"4\"") != std::string::npos;
            },
            std::chrono::seconds(60)))
            << ReadFile(journal);
        EXPECT_EQ(tool.Stop(SIGTERM), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(journal.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(capture.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string captured = ReadFile(capture);
    EXPECT_EQ(captured.find("\"password\""), std::string::npos);
    EXPECT_NE(captured.find("Digest seed: ****************"), std::string::npos);
    EXPECT_NE(captured.find("login ********************************"), std::string::npos);

    const std::vector<std::string> liveLines = SplitLines(ReadFile(journal));
    const auto live = Sequence(liveLines);
    const std::vector<Triple> expectedWarnings{{"warn", "0", "commandant"}, {"kick", "0", "commandant"},
                                               {"warn", "9", "tank"},       {"kick", "9", "tank"},
                                               {"warn", "4", "tank"},       {"kick", "4", "tank"}};
    std::vector<Triple> liveWarnings;
    for (const Triple& t : live) {
        if (std::get<0>(t) == "warn" || std::get<0>(t) == "kick") liveWarnings.push_back(t);
    }
    EXPECT_EQ(liveWarnings, expectedWarnings);

    // The replay, with no network at all where the system lets an unprivileged namespace be made, in a
    // folder without lang/.
    const std::filesystem::path elsewhere = folder.Path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    const auto before = FilesUnder(folder.Path());
    std::vector<std::string> args =
        command({"--replay", capture.string(), "--settings", (config / "Veltrask/Fenmark.json").string()});
    const bool isolated = CanUnshareNetwork();
    if (isolated) args.insert(args.begin(), {"/usr/bin/unshare", "-rn"});
    ChildProcess replay({args, env, elsewhere, folder.Path() / "replay-stderr.txt"});
    ASSERT_TRUE(replay.ReadToEnd(std::chrono::seconds(60)));
    EXPECT_EQ(replay.Wait(std::chrono::seconds(10)), 0);
    ASSERT_FALSE(replay.Lines().empty());
    EXPECT_EQ(replay.Lines().back(),
              "summary: warnings 3 (commandant 1, tank 2); kicks 3 (commandant 1, tank 2)");
    EXPECT_EQ(Sequence(replay.Lines()), live);
    EXPECT_EQ(ReadFile(folder.Path() / "replay-stderr.txt"), "");
    for (const std::string& line : replay.Lines())
        EXPECT_EQ(line.find("\"error\""), std::string::npos) << line;
    auto afterReplay = FilesUnder(folder.Path());
    afterReplay.erase((folder.Path() / "replay-stderr.txt").string());  // the test's own record of stderr
    EXPECT_EQ(afterReplay, before);                                     // the replay wrote nothing
    if (!isolated) GTEST_LOG_(INFO) << "unshare -rn is not available: the replay ran with the network";

    // The same capture under a policy that spares Sabre (player 9): his warning and kick are gone, his
    // sighting is journalled, the others are as they were.
    nlohmann::json spared = nlohmann::json::parse(ReadFile(config / "Veltrask/Fenmark.json"));
    spared["exempt"] = {"Sabre"};
    folder.Write("spared.json", spared.dump(2));
    const std::vector<std::string> sparedArgs =
        command({"--replay", capture.string(), "--settings", (folder.Path() / "spared.json").string()});
    ChildProcess sparedReplay({sparedArgs, env, elsewhere, folder.Path() / "spared-stderr.txt"});
    ASSERT_TRUE(sparedReplay.ReadToEnd(std::chrono::seconds(60)));
    EXPECT_EQ(sparedReplay.Wait(std::chrono::seconds(10)), 0);
    std::vector<Triple> sparedActions;
    for (const Triple& t : Sequence(sparedReplay.Lines())) {
        if (std::get<0>(t) == "warn" || std::get<0>(t) == "kick" || std::get<0>(t) == "exempt")
            sparedActions.push_back(t);
    }
    const std::vector<Triple> expectedSpared{{"warn", "0", "commandant"},
                                             {"kick", "0", "commandant"},
                                             {"exempt", "9", "tank"},
                                             {"warn", "4", "tank"},
                                             {"kick", "4", "tank"}};
    EXPECT_EQ(sparedActions, expectedSpared);

    // A restart appends to the same journal.
    {
        ChildProcess tool({command({}), env, work, folder.Path() / "tool2-stderr.txt"});
        ASSERT_TRUE(WaitUntil([&] { return SplitLines(ReadFile(journal)).size() >= liveLines.size() + 2; },
                              std::chrono::seconds(30)));
        tool.Stop(SIGTERM);
    }
    const auto after = SplitLines(ReadFile(journal));
    ASSERT_GT(after.size(), liveLines.size());
    EXPECT_TRUE(std::equal(liveLines.begin(), liveLines.end(), after.begin()));
}

// The records of one player's warnings and kicks: (event, captured time in ms of the day).
std::vector<std::pair<std::string, std::int64_t>> ActionsOf(const std::vector<std::string>& lines,
                                                            const std::string& player) {
    std::vector<std::pair<std::string, std::int64_t>> out;
    for (const std::string& line : lines) {
        const auto j = nlohmann::json::parse(line, nullptr, false);
        if (j.is_discarded() || !j.is_object() || j.value("player", "") != player) continue;
        const std::string event = j.value("event", "");
        if (event != "warn" && event != "kick") continue;
        // "2024-05-01T20:15:03.250Z": hours, minutes, seconds and milliseconds.
        const std::string time = j.value("time", "");
        const std::int64_t ms = std::stoll(time.substr(11, 2)) * 3600000 +
                                std::stoll(time.substr(14, 2)) * 60000 +
                                std::stoll(time.substr(17, 2)) * 1000 + std::stoll(time.substr(20, 3));
        out.emplace_back(event, ms);
    }
    return out;
}

// A game server that lets a kicked player go 3 s after the kick: the live run warns and kicks the two tank
// drivers as long as they are listed; the replay of its capture under the same policy gives the same
// actions in the same order. Under a stricter policy the APC driver, whom the live run left alone, is
// kicked by the replay and leaves the captured lists 5 s after that kick (the game server's usual delay),
// though the capture lists him to its end.
TEST(HeadlessJournal, TheReplayGivesTheLiveRunsActionsWhenKickedPlayersLeaveLate) {
    test::TempFolder folder("replay-kick-delay");
    const nlohmann::json scenario{
        {"password", "demo"},
        {"kick_delay_ms", 3000},
        {"server", {{"game_mode", "gpm_cq"}}},
        {"players",
         {{{"id", 3}, {"name", "Tanker"}, {"team", 1}, {"vehicle", "us_tank"}, {"vehicle_type", 0}},
          {{"id", 7}, {"name", "Driver"}, {"team", 2}, {"vehicle", "as_tank"}, {"vehicle_type", 0}},
          {{"id", 9}, {"name", "Carrier"}, {"team", 1}, {"vehicle", "eu_apc"}, {"vehicle_type", 0}},
          {{"id", 11}, {"name", "Hauler"}, {"team", 2}, {"vehicle", "as_apc"}, {"vehicle_type", 0}},
          {{"id", 12}, {"name", "Walker"}, {"team", 2}}}}};
    Simulator sim(folder, scenario);
    WebService web(folder);
    const auto settings = AutoConnectSettings(
        sim.Port(), "demo", {{"annonce", "No tanks"}, {"autokick", 1}, {"conquest", 1}, {"tank", 1}});
    const std::filesystem::path config = folder.Path() / "config";
    const std::filesystem::path capture = folder.Path() / "session.capture";
    const std::filesystem::path journal = folder.Path() / "state/Veltrask/journal.jsonl";
    folder.Write("config/Veltrask/Fenmark.json", settings.dump(2));
    folder.Write("config/Veltrask/deployment.ini", "[service]\nsite=" + web.Site() + "\n");
    std::filesystem::permissions(config / "Veltrask/deployment.ini", std::filesystem::perms(0600));
    const std::filesystem::path work = folder.Path() / "work";
    std::filesystem::create_directories(work);
    std::filesystem::copy(std::filesystem::path(VELTRASK_SOURCE_DIR) / "lang", work / "lang");
    const std::map<std::string, std::string> env{{"XDG_CONFIG_HOME", config.string()},
                                                 {"XDG_STATE_HOME", (folder.Path() / "state").string()}};
    const auto command = [](std::initializer_list<std::string> options) {
        std::vector<std::string> args = itest::HeadlessCommand();
        args.insert(args.end(), options);
        return args;
    };
    {
        ChildProcess tool(
            {command({"--capture", capture.string()}), env, work, folder.Path() / "tool-stderr.txt"});
        // Both tank drivers gone, and the APC driver listed for a good while after.
        ASSERT_TRUE(WaitUntil(
            [&] {
                const std::string log = sim.Log();
                const auto gone = log.find("player 7 kicked");
                return gone != std::string::npos && sim.CountInLog("recv \\x02 bf2cc pl\\x0a") >= 8;
            },
            std::chrono::seconds(40)))
            << sim.Log();
        EXPECT_EQ(tool.Stop(SIGTERM), 0);
    }
    const std::vector<std::string> liveLines = SplitLines(ReadFile(journal));
    const auto live = Sequence(liveLines);
    // The live run acted on both drivers while the server still listed them, and never on the APC driver.
    EXPECT_GE(ActionsOf(liveLines, "3").size(), 2u);
    EXPECT_GE(ActionsOf(liveLines, "7").size(), 2u);
    EXPECT_TRUE(ActionsOf(liveLines, "9").empty());

    const auto replay = [&](const std::filesystem::path& store, const std::string& name) {
        ChildProcess run({command({"--replay", capture.string(), "--settings", store.string()}), env, work,
                          folder.Path() / (name + "-stderr.txt")});
        EXPECT_TRUE(run.ReadToEnd(std::chrono::seconds(60))) << name;
        EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 0) << name;
        EXPECT_EQ(ReadFile(folder.Path() / (name + "-stderr.txt")), "") << name;
        return run.Lines();
    };
    const auto same = replay(config / "Veltrask/Fenmark.json", "same");
    ASSERT_FALSE(same.empty());
    EXPECT_EQ(Sequence(same), live);
    for (const char* player : {"3", "7"}) {
        const auto a = ActionsOf(liveLines, player);
        const auto b = ActionsOf(same, player);
        ASSERT_EQ(a.size(), b.size()) << player;
        for (std::size_t i = 0; i < a.size(); ++i)
            EXPECT_EQ(a[i].first, b[i].first) << player << " " << i;
    }

    nlohmann::json stricter = nlohmann::json::parse(ReadFile(config / "Veltrask/Fenmark.json"));
    stricter["transporteur"] = 1;
    folder.Write("stricter.json", stricter.dump(2));
    // The drivers as live; the two APC drivers, whom the live run left alone and the capture lists to its
    // end, are acted on at every poll while the server keeps them: from the replay's first kick for less
    // than the kick delay (5 s, or the 3 s asked for), and no longer.
    for (const auto& [delay, options] : std::vector<std::pair<std::int64_t, std::vector<std::string>>>{
             {5000, {}}, {3000, {"--kick-delay", "3"}}}) {
        std::vector<std::string> args =
            command({"--replay", capture.string(), "--settings", (folder.Path() / "stricter.json").string()});
        args.insert(args.end(), options.begin(), options.end());
        ChildProcess run({args, env, work, folder.Path() / "stricter-stderr.txt"});
        ASSERT_TRUE(run.ReadToEnd(std::chrono::seconds(60)));
        EXPECT_EQ(run.Wait(std::chrono::seconds(10)), 0);
        const std::vector<std::string>& strict = run.Lines();
        for (const char* player : {"3", "7"})
            EXPECT_EQ(ActionsOf(strict, player).size(), ActionsOf(liveLines, player).size()) << player;
        for (const char* player : {"9", "11"}) {
            const auto actions = ActionsOf(strict, player);
            ASSERT_GE(actions.size(), 2u) << player << " " << delay;
            EXPECT_EQ(actions[0].first, "warn") << player;
            const std::int64_t firstKick = actions[1].second;
            // Still listed one poll (2 s) short of the delay, gone before the next poll.
            EXPECT_GE(actions.back().second - firstKick, delay - 2000 - 500) << player << " " << delay;
            EXPECT_LT(actions.back().second - firstKick, delay) << player << " " << delay;
        }
    }
}

// What a replay needs and what it refuses, without playing the demo: a capture of one session that opens
// and is answered by nothing, and settings that connect to it.
TEST(HeadlessJournal, AReplayThatCannotDoItsJobSaysWhyAndEndsWithOne) {
    test::TempFolder folder("replay-refusals");
    folder.Write("one.capture",
                 R"({"t":0,"kind":"open","host":"127.0.0.1","port":4711,"wall_ms":1714594500000})"
                 "\n"
                 R"({"t":10,"kind":"connected"})"
                 "\n"
                 R"({"t":12,"kind":"read","bytes":"### Battlefield 2142 ModManager Rcon v8.5.\n"})"
                 "\n");
    folder.Write("empty.capture", "");
    folder.Write("settings.json", AutoConnectSettings(4711, "x").dump(2));
    folder.Write("noport.json", SettingsJson({{"server", "127.0.0.1"}}).dump(2));
    folder.Write("broken.json", "{\"server\": \"127.0.0.1\",\n \"rcon\": \"hunter2 secret\n}\n");
    folder.Write("emptylang/lang/README", "");
    std::filesystem::create_directories(folder.Path() / "work");
    const auto at = [&](const std::string& name) { return (folder.Path() / name).string(); };
    const struct {
        const char* what;
        std::vector<std::string> args;
        std::string dir;  // the working folder, under the test's folder
        int status;
        std::string reason;  // what standard error (status 1) or standard output (status 2) says
    } cases[] = {
        {"a missing capture",
         {"--replay", at("none.capture"), "--settings", at("settings.json")},
         "work",
         1,
         "The capture " + at("none.capture") + " cannot be read"},
        {"a capture without a session",
         {"--replay", at("empty.capture"), "--settings", at("settings.json")},
         "work",
         1,
         "the capture holds no session"},
        {"a missing store",
         {"--replay", at("one.capture"), "--settings", at("none.json")},
         "work",
         1,
         "the settings store " + at("none.json") + " cannot be read"},
        {"an invalid store",
         {"--replay", at("one.capture"), "--settings", at("broken.json")},
         "work",
         1,
         "The settings file " + at("broken.json") + " is not valid JSON (line 2, column 25)"},
        {"no language file",
         {"--replay", at("one.capture"), "--settings", at("settings.json")},
         "emptylang",
         1,
         "Cannot read the language file \"lang/EN.TXT\""},
        {"a journal that cannot be written",
         {"--replay", at("one.capture"), "--settings", at("settings.json"), "--journal",
          at("settings.json/j")},
         "work",
         1,
         "The journal " + at("settings.json")},
        {"settings that never connect",
         {"--replay", at("one.capture"), "--settings", at("noport.json")},
         "work",
         1,
         "the replayed tool never connected to the captured server: '' is not a valid integer value"},
        {"an option a replay does not take",
         {"--replay", at("one.capture"), "--settings", at("settings.json"), "--shadow"},
         "work",
         2,
         "error: --replay takes only --settings, --kick-delay and --journal"},
        {"no capture named", {"--replay"}, "work", 2, "error: --replay wants a value"},
        {"a kick delay that is no number of seconds",
         {"--replay", at("one.capture"), "--settings", at("settings.json"), "--kick-delay", "5s"},
         "work",
         2,
         "error: --kick-delay wants a whole number of seconds from 0 to 600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{VELTRASK_TOOL_PATH, "--headless"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ChildProcess replay({args,
                             {{"XDG_CONFIG_HOME", at("config")}, {"XDG_STATE_HOME", at("state")}},
                             folder.Path() / c.dir,
                             folder.Path() / "stderr.txt"});
        ASSERT_TRUE(replay.ReadToEnd(std::chrono::seconds(60)));
        EXPECT_EQ(replay.Wait(std::chrono::seconds(10)), c.status);
        std::string out;
        for (const std::string& line : replay.Lines()) {
            EXPECT_EQ(line.rfind("summary:", 0), std::string::npos) << line;
            out += line + "\n";
        }
        const std::string err = ReadFile(folder.Path() / "stderr.txt");
        EXPECT_NE((c.status == 1 ? err : out).find(c.reason), std::string::npos) << err << out;
        EXPECT_EQ((err + out).find("hunter2"), std::string::npos);
    }
    // Nothing was written but the test's own files.
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "state"));
}

}  // namespace
}  // namespace vk::itest
