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
         "error: --replay takes only --settings and --journal"},
        {"no capture named", {"--replay"}, "work", 2, "error: --replay wants a value"},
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
