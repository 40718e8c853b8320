// The one-shot commands of the real veltrask-headless: --help lists every command, and each command line
// still reaches the command it always reached, with the same first words and exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "harness/Headless.h"

namespace vk {
namespace {

namespace fs = std::filesystem;

using Ran = itest::OneShotRun;
using itest::RunHeadlessCommand;

TEST(HeadlessCommands, HelpListsEveryCommand) {
    test::TempFolder folder("e2e-commands");
    const Ran help = RunHeadlessCommand(folder, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    ASSERT_FALSE(help.lines.empty());
    EXPECT_EQ(help.lines[0], "usage: veltrask-headless [OPTIONS]");
    std::vector<std::string> synopses;
    for (const std::string& line : help.lines) {
        if (line.starts_with("veltrask-headless --")) synopses.push_back(line);
    }
    EXPECT_EQ(
        synopses,
        (std::vector<std::string>{
            "veltrask-headless --help",
            "veltrask-headless --new-instance NAME --server ADDRESS --port PORT [--site URL] "
            "[--user USER] [--instances-root DIR], the RCON password on standard input",
            "veltrask-headless --list-instances [--instances-root DIR]",
            "veltrask-headless --console-user NAME --role viewer|moderator|admin, "
            "--console-user NAME --remove, or --console-user NAME --reset-2fa",
            "veltrask-headless --check-settings",
            "veltrask-headless --replay CAPTURE [--settings STORE] [--kick-delay SECONDS] [--journal FILE]",
            "veltrask-headless --player TEXT [--registry FILE] [--json]",
            "veltrask-headless --import-journal FILE... [--registry FILE]",
            "veltrask-headless --registry-backup FILE [--registry FILE]",
            "veltrask-headless --ban PROFILE (--minutes N | --permanent) --reason TEXT [--key-hash HASH] "
            "[--registry FILE] [--journal FILE]",
            "veltrask-headless --unban PROFILE [--registry FILE] [--journal FILE]",
            "veltrask-headless --bans [--registry FILE]",
            "veltrask-headless --registry-copy FROM TO",
        }));
}

TEST(HeadlessCommands, EachCommandLineReachesItsCommand) {
    test::TempFolder folder("e2e-commands");
    const fs::path root = folder.Path() / "instances";
    fs::create_directories(root);
    const std::string run =
        " (options: --journal FILE, --capture FILE, --registry FILE, --status-listen ADDR:PORT, "
        "--console-listen ADDR:PORT|unix:PATH, "
        "--shadow, --replay CAPTURE [--settings STORE] [--kick-delay SECONDS], --check-settings; "
        "--console-user NAME --role "
        "viewer|moderator|admin, --console-user NAME --remove, --console-user NAME --reset-2fa)";
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;     // the first line of standard output, or empty
        std::string errors;  // the start of standard error
    } cases[] = {
        {{"--list-instances", "--instances-root", root.string()}, 0, "", "no instance in " + root.string()},
        // The instance commands come first, whatever else the line holds.
        {{"--new-instance", "x", "--console-user", "y"},
         2,
         "",
         "error: unknown option --console-user (options: "},
        {{"--console-user"}, 2, "error: --console-user wants a value (options: --console-user NAME", ""},
        {{"--console-user", "a", "--check-settings"}, 2, "error: unknown option --check-settings with", ""},
        // A wrong line of the run's options is the run's error, even beside --check-settings or --replay.
        {{"--check-settings", "--bogus"}, 2, "error: unknown option --bogus" + run, ""},
        {{"--replay", "c", "--shadow"},
         2,
         "error: --replay takes only --settings, --kick-delay and --journal" + run,
         ""},
        {{"--journal"}, 2, "error: --journal wants a value" + run, ""},
        // The registry's commands; a replay never opens a registry.
        {{"--replay", "c", "--registry", "r.sqlite"},
         2,
         "error: --replay takes only --settings, --kick-delay and --journal" + run,
         ""},
        {{"--player", "x", "--registry", (folder.Path() / "none.sqlite").string()},
         1,
         "",
         "no registry at " + (folder.Path() / "none.sqlite").string()},
        {{"--import-journal"}, 2, "", "error: --import-journal wants files"},
        {{"--registry-backup", "b.sqlite", "--json"}, 2, "", "error: --json goes with --player"},
        // The bans' commands.
        {{"--ban", "81234", "--permanent"}, 2, "", "error: --ban wants --reason TEXT"},
        {{"--bans", "--registry", (folder.Path() / "none.sqlite").string()},
         1,
         "",
         "no registry at " + (folder.Path() / "none.sqlite").string()},
        {{"--ban", "81234", "--minutes", "30", "--reason", "Tank rush", "--registry",
          (folder.Path() / "bans.sqlite").string(), "--journal", (folder.Path() / "journal.jsonl").string()},
         0,
         "banned 81234 until ",
         ""},
        // The copy between engines: a source that is not there is not made, a URL's password never shown.
        {{"--registry-copy", (folder.Path() / "none.sqlite").string(),
          (folder.Path() / "to.sqlite").string()},
         1,
         "",
         "error: FROM " + (folder.Path() / "none.sqlite").string() + ": no such file"},
        {{"--registry-copy", "a.sqlite", "postgresql://vk:s3cret@127.0.0.1/vk"},
         2,
         "",
         "error: TO: PostgreSQL 127.0.0.1:5432/vk: the url carries a password (user:password@), which is "
         "refused"},
        {{"--registry-copy", "a.sqlite"}, 2, "", "error: the copy takes two registries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Ran ran = RunHeadlessCommand(folder, c.args);
        EXPECT_EQ(ran.status, c.status);
        if (c.out.empty()) {
            EXPECT_TRUE(ran.lines.empty()) << ::testing::PrintToString(ran.lines);
        } else {
            ASSERT_FALSE(ran.lines.empty());
            EXPECT_TRUE(ran.lines[0].starts_with(c.out)) << ran.lines[0];
        }
        EXPECT_TRUE(ran.errors.starts_with(c.errors)) << ran.errors;
    }
}

}  // namespace
}  // namespace vk
