// Tests of the registry's command-line commands: a player looked up (the list, one record, JSON, nothing
// found) without touching his open session, journal files imported (offences with their times, what is not
// an offence of a recorded player passed over, the same files twice adding nothing, the progress line on a
// terminal), the online backup into a new file only, the command lines refused, and the journal's times read.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "registry/RegistryCommands.h"
#include "registry/SqliteRegistryStore.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

// The last three digits are the fraction of a second, so kT0 - 250 is the whole second 20:15:03.
constexpr std::int64_t kT0 = 1714594503250;  // 2024-05-01T20:15:03.250Z

// Runs the commands in-process with their ports replaced: the registry lies in a temporary folder,
// and the clock and the terminal flag belong to the test. Each instance starts with no registry
// file.
struct Commands {
    test::TempFolder folder{"registry-cli"};
    // Milliseconds. Each reading of the clock port moves it on by 150, so the import's progress
    // and remaining time can be tested without waiting.
    std::int64_t now = 0;
    bool terminal = false;
    std::filesystem::path File() const { return folder.Path() / "registry.sqlite"; }
    // Returns the exit status. The strings passed in are overwritten, not appended to, so one
    // string can serve several runs; a null pointer drops that output.
    int Run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
        std::ostringstream o, e;
        const RegistryCommandPorts ports{
            [this](const std::string& flag) {
                // An empty flag stands for the default registry in the test's folder; anything
                // else is taken as the path of the registry to open.
                return RegistryEndParse{
                    RegistryEnd{flag.empty() ? File() : std::filesystem::path(flag), std::nullopt}, ""};
            },
            terminal, [this] { return now += 150; }};
        const int status = RunRegistryCommand(args, ports, o, e);
        if (out) *out = o.str();
        if (err) *err = e.str();
        return status;
    }
};

// Nine lines, of which three count as offences: the warn, the kick and the would_kick. The others
// are passed over: a manual kick without a profile, a kick of profile 0, an unreadable time, an
// event that is no offence, text that is not JSON, and a last line cut off in the middle of a
// name. The first two differ only in their event, so telling repeated offences apart must take the
// action into account.
const char* const kJournal =
    R"({"time":"2024-05-01T20:15:03.250Z","event":"warn","server":"10.0.0.5:4711","player":"9","name":"Sabre","profile":"81234","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:15:03.250Z","event":"kick","server":"10.0.0.5:4711","player":"9","name":"Sabre","profile":"81234","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:15:09.000Z","event":"would_kick","server":"10.0.0.5:4711","player":"4","name":"J\u00f6rg","profile":"777","category":"tank","vehicle":"eu_tank","mode":"gpm_cq","map":"suez_canal"}
{"time":"2024-05-01T20:16:00.000Z","event":"manual_kick","server":"10.0.0.5:4711","player":"9","name":"Sabre","by":"alice"}
{"time":"2024-05-01T20:16:01.000Z","event":"kick","server":"10.0.0.5:4711","player":"17","name":"Bot17","profile":"0","category":"tank"}
{"time":"not a time","event":"kick","profile":"555","category":"tank"}
{"time":"2024-05-01T20:16:02.000Z","event":"connect","server":"10.0.0.5:4711"}
not json at all
{"time":"2024-05-01T20:17:00.000Z","event":"warn","server":"10.0.0.5:4711","player":"9","name":"Sab)";

// The count of records read covers every line, unreadable ones too: nine in the first file and one
// in the second make 10. Three offences and one make 4, by the two profiles 81234 and 777.
TEST(RegistryCommands, ImportingJournalFilesTwiceAddsTheirOffencesOnce) {
    Commands c;
    c.folder.Write("journal.jsonl.1", kJournal);
    c.folder.Write(
        "journal.jsonl",
        R"({"time":"2024-05-02T08:00:00.000Z","event":"warn","server":"10.0.0.5:4711","player":"3","name":"Sabre","profile":"81234","category":"commandant","mode":"gpm_cq","map":"suez_canal","by":"bob"})"
        "\n");
    const std::vector<std::string> args{"--import-journal", (c.folder.Path() / "journal.jsonl.1").string(),
                                        (c.folder.Path() / "journal.jsonl").string()};
    std::string out;
    ASSERT_EQ(c.Run(args, &out), 0);
    EXPECT_EQ(out, "imported 2 files: 10 records read, 4 offences and 2 players added\n");
    // The second run reads the same 10 records and finds all of their offences already stored, so
    // both added counts are zero.
    ASSERT_EQ(c.Run(args, &out), 0);
    EXPECT_EQ(out, "imported 2 files: 10 records read, 0 offences and 0 players added\n");
    SqliteRegistryStore store(c.File());
    const auto sabre = store.Record("81234", std::nullopt);
    ASSERT_TRUE(sabre);
    ASSERT_EQ(sabre->offences.size(), 3u);
    // Offences come latest first, so the one of 2 May leads although its file was named last. The
    // vehicle its record lacks is stored as an empty string, and its "by" is kept.
    EXPECT_EQ(sabre->offences[0],
              (reg::OffenceRow{ParseIsoTime("2024-05-02T08:00:00.000Z").value(), "warn", "10.0.0.5:4711",
                               "commandant", "", "gpm_cq", "suez_canal", "bob"}));
    // The warn and the kick share this time, so the check holds whichever of them comes last.
    EXPECT_EQ(sabre->offences[2].timeMs, kT0);
    // A record that names nobody in "by" is stored as the tool's own action.
    EXPECT_EQ(sabre->offences[2].by, "auto");
    EXPECT_TRUE(sabre->sessions.empty());
    const auto jorg = store.Record("777", std::nullopt);
    ASSERT_TRUE(jorg);
    EXPECT_EQ(jorg->summary.name, "J\xC3\xB6rg");
    EXPECT_EQ(jorg->offences[0].action, "would_kick");
    // Players, sessions and offences, in that order; an import adds no sessions.
    EXPECT_EQ(store.Totals(), (reg::Totals{2, 0, 4}));
}

TEST(RegistryCommands, OnATerminalTheImportShowsItsProgressInOneLine) {
    Commands c;
    c.terminal = true;
    std::string journal;
    // Connect records are no offences, so only the number read grows and the summary's added
    // counts stay at zero.
    for (int i = 0; i < 3000; ++i)
        journal += R"({"time":"2024-05-01T20:15:03.250Z","event":"connect"})"
                   "\n";
    c.folder.Write("journal.jsonl", journal);
    std::string out;
    ASSERT_EQ(c.Run({"--import-journal", (c.folder.Path() / "journal.jsonl").string()}, &out), 0);
    // Updated in place: carriage returns, no line end until the summary.
    EXPECT_EQ(out.rfind("\rread 2000 records, ", 0), 0u) << out;
    // Everything before the first line end is the progress line with its successive updates; the
    // summary must be all that follows it.
    const std::size_t end = out.find('\n');
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(out.substr(0, end).find("\rread 3000 records, "), std::string::npos) << out;
    EXPECT_NE(out.substr(0, end).find(" s left"), std::string::npos);
    EXPECT_EQ(out.substr(end + 1), "imported 1 file: 3000 records read, 0 offences and 0 players added\n");
}

TEST(RegistryCommands, APlayerIsLookedUpWithoutTouchingHisOpenSession) {
    Commands c;
    {
        // The inner block closes this store before the commands open the same file.
        SqliteRegistryStore store(c.File());
        // Both sessions stay open. Sabre's offence 500 ms after his session began moves his
        // last-seen time to 20:15:03.750; Sabrina's session starts at 20:15:04.250, so she is
        // listed first.
        store.Apply(
            {reg::SessionOpened{
                 "81234", "Sabre", "10.0.0.5:4711", "Test", "suez_canal", "gpm_cq", "2", "other", kT0, {}},
             reg::SessionOpened{"777",
                                "Sabrina",
                                "10.0.0.5:4711",
                                "Test",
                                "suez_canal",
                                "gpm_cq",
                                "1",
                                "other",
                                kT0 + 1000,
                                {}},
             reg::OffenceAdded{"81234",
                               "Sabre",
                               "kick",
                               "10.0.0.5:4711",
                               "tank",
                               "as_tank",
                               "gpm_cq",
                               "suez_canal",
                               "auto",
                               kT0 + 500,
                               {}}});
    }
    std::string out, err;
    // Part of a name in another case is enough, and several matches give one line each.
    ASSERT_EQ(c.Run({"--player", "sabr"}, &out), 0);
    EXPECT_EQ(
        out,
        "777\tSabrina\tlast seen 2024-05-01T20:15:04.250Z\tsessions 1\tplayed 0h00m\twarnings 0\tkicks 0\n"
        "81234\tSabre\tlast seen 2024-05-01T20:15:03.750Z\tsessions 1\tplayed 0h00m\twarnings 0\tkicks 1\n");
    // A full profile number selects one record, printed as a single object; the open session has
    // null for its end.
    ASSERT_EQ(c.Run({"--player", "81234", "--json"}, &out), 0);
    const auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["profile"], "81234");
    EXPECT_EQ(j["sessions"][0]["left"], nullptr);
    EXPECT_EQ(j["offences"][0]["action"], "kick");
    EXPECT_EQ(j["watch"], nullptr);
    // With several matches the JSON is a list under "players" instead of one record.
    ASSERT_EQ(c.Run({"--player", "sabr", "--json"}, &out), 0);
    EXPECT_EQ(nlohmann::json::parse(out)["players"].size(), 2u);
    ASSERT_EQ(c.Run({"--player", "81234"}, &out), 0);
    EXPECT_NE(out.find("sessions (latest first):\n  2024-05-01T20:15:03.250Z to now\t"), std::string::npos)
        << out;
    EXPECT_EQ(c.Run({"--player", "nobody"}, &out, &err), 1);
    EXPECT_EQ(err, "no player matches nobody\n");
    EXPECT_EQ(
        c.Run({"--player", "x", "--registry", (c.folder.Path() / "missing.sqlite").string()}, &out, &err), 1);
    // SQLite by default creates a database it is asked to open, so a mistyped path must be seen
    // not to leave an empty registry behind.
    EXPECT_FALSE(std::filesystem::exists(c.folder.Path() / "missing.sqlite"));
    // The session is as the tool left it: open.
    SqliteRegistryStore store(c.File());
    EXPECT_EQ(store.Record("81234", std::nullopt)->sessions[0].leftMs, std::nullopt);
}

TEST(RegistryCommands, TheBackupGoesToANewFileOnly) {
    Commands c;
    {
        SqliteRegistryStore store(c.File());
        store.Apply({reg::OffenceAdded{"81234", "Sabre", "kick", "s", "tank", "", "", "", "auto", kT0, {}}});
    }
    const std::string backup = (c.folder.Path() / "backup.sqlite").string();
    std::string out, err;
    ASSERT_EQ(c.Run({"--registry-backup", backup}, &out, &err), 0) << err;
    EXPECT_EQ(out,
              "backed up " + c.File().string() + " to " + backup + ": 1 players, 0 sessions, 1 offences\n");
    // Only the owner may read or write the backup, which holds the players' records.
    EXPECT_EQ(c.folder.Mode("backup.sqlite"), 0600u);
    {
        // Opening the copy as a store shows that it is a complete registry, not merely a file of
        // the right name.
        SqliteRegistryStore copy(backup);
        EXPECT_EQ(copy.IntegrityCheck(), "ok");
        EXPECT_EQ(copy.Record("81234", std::nullopt)->summary.kicks, 1);
    }
    // Any existing file blocks the backup, whatever it contains: the command ends with status 1
    // and the content stays.
    c.folder.Write("taken.sqlite", "keep me");
    EXPECT_EQ(c.Run({"--registry-backup", (c.folder.Path() / "taken.sqlite").string()}, &out, &err), 1);
    EXPECT_EQ(c.folder.Read("taken.sqlite"), "keep me");
}

// Status 2 marks a command line that cannot be run, as against 1 for a command that ran and
// failed. The cases are missing values, two commands at once, --json with the backup, an unknown
// option, and --registry without a command.
TEST(RegistryCommands, WrongCommandLinesAreRefused) {
    const std::vector<std::vector<std::string>> wrong{
        {"--player"},
        {"--import-journal"},
        {"--player", "a", "--registry-backup", "b"},
        {"--registry-backup", "b", "--json"},
        {"--player", "a", "--registry"},
        {"--player", "a", "--shadow"},
        {"--registry", "x"},
    };
    for (const auto& args : wrong) {
        // A fresh folder for each case, so a registry file found afterwards can only come from
        // that command line.
        Commands c;
        std::string err;
        EXPECT_EQ(c.Run(args, nullptr, &err), 2) << args[0];
        EXPECT_EQ(err.rfind("error: ", 0), 0u) << err;
        EXPECT_FALSE(std::filesystem::exists(c.File()));
    }
}

TEST(RegistryCommands, JournalTimesAreRead) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> ms;
    };
    // The fraction is optional and read as a decimal: .2 is 200 ms, hence kT0 - 50. The T, the
    // final Z and at least one digit after a dot are required, and month 13 is refused; whatever
    // does not fit gives no value rather than zero, which is itself a valid time.
    const std::vector<Case> cases{
        {"2024-05-01T20:15:03.250Z", kT0},
        {"2024-05-01T20:15:03Z", kT0 - 250},
        {"2024-05-01T20:15:03.2Z", kT0 - 50},
        {"1970-01-01T00:00:00.000Z", 0},
        {"2024-05-01T20:15:03.250", std::nullopt},
        {"2024-05-01 20:15:03Z", std::nullopt},
        {"2024-13-01T20:15:03Z", std::nullopt},
        {"2024-05-01T20:15:03.Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ParseIsoTime(c.text), c.ms) << c.text;
}

}  // namespace
}  // namespace vk
