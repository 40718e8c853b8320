// Tests of the bans' command-line commands: a ban issued, timed or permanent, printed and journalled; the
// refusals (exit 1) that store nothing; the wrong command lines (exit 2); a ban lifted and the lifting
// journalled; the active bans listed, an ended one left out.
#include <gtest/gtest.h>

#include <sstream>

#include "journal/JournalRecord.h"
#include "registry/BanCommands.h"
#include "registry/SqliteRegistryStore.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

constexpr std::int64_t kT0 = 1714594503250;  // 2024-05-01T20:15:03.250Z

// One command-line user with a folder and a clock of its own. Nothing is kept between runs except
// the files, so each Run works like a new start of the program, and the checks read the results
// back from disk.
struct Commands {
    test::TempFolder folder{"ban-cli"};
    // The clock the commands see. The ports read it through this at each call, so a test moves
    // time by adding milliseconds between runs.
    std::int64_t now = kT0;
    std::filesystem::path File() const { return folder.Path() / "registry.sqlite"; }
    std::filesystem::path JournalFile() const { return folder.Path() / "journal.jsonl"; }
    // Returns the exit status. The two output texts replace what the strings held before, so the
    // same variables can serve run after run.
    int Run(const std::vector<std::string>& args, std::string* out = nullptr, std::string* err = nullptr) {
        std::ostringstream o, e;
        const BanCommandPorts ports{
            [this](const std::string& flag) {
                // With no registry named on the command line, the folder's own file is used; the
                // empty second text stands for no parse error.
                return RegistryEndParse{
                    RegistryEnd{flag.empty() ? File() : std::filesystem::path(flag), std::nullopt}, ""};
            },
            "ops", [this] { return now; }, JournalFile()};
        const int status = RunBanCommand(args, ports, o, e);
        if (out) *out = o.str();
        if (err) *err = e.str();
        return status;
    }
    std::vector<reg::BanRow> Stored(const std::string& profile) {
        SqliteRegistryStore store(File());
        return store.BansOf(profile);
    }
    // A missing file reads as no records. Lines that do not parse are left out, so the sizes
    // checked below count readable records only.
    std::vector<JournalRecord> Journal() const {
        std::vector<JournalRecord> records;
        if (!std::filesystem::exists(JournalFile())) return records;
        std::istringstream lines(folder.Read("journal.jsonl"));
        for (std::string line; std::getline(lines, line);)
            if (auto r = ParseJournalLine(line)) records.push_back(*r);
        return records;
    }
};

// Follows one ban through its three traces, the printed line, the stored row and the journal
// record, then adds a ban with a key hash and tries a duplicate.
TEST(BanCommands, ABanIsStoredPrintedAndJournalledAndASecondIsRefused) {
    Commands c;
    // The journal goes on from the tool's last number.
    c.folder.Write(
        "journal.jsonl",
        R"({"seq":41,"time":"2024-05-01T20:00:00.000Z","event":"connect","server":"127.0.0.1:4711"})"
        "\n");
    std::string out, err;
    ASSERT_EQ(c.Run({"--ban", "81234", "--minutes", "60", "--reason", "Tank rush"}, &out, &err), 0) << err;
    // Sixty minutes from 20:15:03.250 end at 21:15:03.250; the printed line shows this to the
    // minute only.
    EXPECT_EQ(out, "banned 81234 until 2024-05-01 21:15 UTC: Tank rush (ban 1, by cli:ops)\n");
    const auto stored = c.Stored("81234");
    ASSERT_EQ(stored.size(), 1U);
    EXPECT_EQ(stored[0].by, "cli:ops");
    EXPECT_EQ(stored[0].sinceMs, kT0);
    // The row keeps the full milliseconds, 1714598103250, unlike the printed and journalled forms.
    EXPECT_EQ(stored[0].untilMs, kT0 + 3600 * 1000);
    EXPECT_FALSE(stored[0].keyHash);
    auto journal = c.Journal();
    ASSERT_EQ(journal.size(), 2U);
    EXPECT_EQ(journal[1].event, "ban_added");
    // The seeded line has number 41, so the next record must be 42 and not start again at 1.
    EXPECT_EQ(journal[1].seq, 42);
    EXPECT_EQ(journal[1].profile, "81234");
    EXPECT_EQ(journal[1].reason, "Tank rush");
    // The journal gives the end to the whole second: the .250 of the stored time becomes .000.
    EXPECT_EQ(journal[1].until, "2024-05-01T21:15:03.000Z");
    EXPECT_EQ(journal[1].by, "cli:ops");

    // With the key hash (column 42) too: stored with the ban and printed.
    ASSERT_EQ(c.Run({"--ban", "777", "--permanent", "--reason", "Spawn camping", "--key-hash",
                     "0123456789abcdef0123456789ABCDEF"},
                    &out, &err),
              0)
        << err;
    EXPECT_EQ(
        out,
        "banned 777 and key hash 0123456789abcdef0123456789ABCDEF permanently: Spawn camping (ban 2, by "
        "cli:ops)\n");
    ASSERT_EQ(c.Stored("777").size(), 1U);
    // The hash comes back with its mixed upper and lower case unchanged.
    EXPECT_EQ(c.Stored("777")[0].keyHash, "0123456789abcdef0123456789ABCDEF");
    ASSERT_EQ(c.Journal().size(), 3U);

    // The same profile again, even permanently: refused, nothing stored or journalled.
    c.now += 60 * 1000;
    // Only one of the first ban's sixty minutes has passed, so it is still active and stands in
    // the way of a second one.
    EXPECT_EQ(c.Run({"--ban", "81234", "--permanent", "--reason", "again"}, &out, &err), 1);
    EXPECT_EQ(err, "refused: profile 81234 already has an active ban\n");
    EXPECT_EQ(c.Stored("81234").size(), 1U);
    EXPECT_EQ(c.Journal().size(), 3U);
}

// Status 1 means the command was understood but refused, and status 2 that the command line itself
// was wrong. All cases share one folder, so anything stored by mistake would show in the checks at
// the end.
TEST(BanCommands, RefusalsStoreNothingAndWrongCommandLinesAreUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;  // the first line of the error output
    };
    // Built with parentheses to get 201 copies of x; braces would make a string of two characters.
    const std::string reason201(201, 'x');
    // Near pairs mark the border between the two statuses: minutes "0" is a number and gets 1,
    // "five" is not and gets 2; an empty reason gets 1, a missing one 2. An empty key hash is
    // refused and not taken as absent.
    const std::vector<Case> cases{
        {{"--ban", "0", "--permanent", "--reason", "r"}, 1, "refused: profile: the profile id must be"},
        {{"--ban", "12a", "--permanent", "--reason", "r"}, 1, "refused: profile: the profile id must be"},
        {{"--ban", "81234", "--minutes", "0", "--reason", "r"}, 1, "refused: minutes: the duration must be"},
        {{"--ban", "81234", "--minutes", "5256001", "--reason", "r"},
         1,
         "refused: minutes: the duration must be"},
        {{"--ban", "81234", "--permanent", "--reason", ""}, 1, "refused: reason: "},
        {{"--ban", "81234", "--permanent", "--reason", "a\tb"}, 1, "refused: reason: "},
        {{"--ban", "81234", "--permanent", "--reason", reason201}, 1, "refused: reason: "},
        {{"--ban", "81234", "--reason", "r"}, 2, "error: --ban wants either --minutes N or --permanent"},
        {{"--ban", "81234", "--minutes", "5", "--permanent", "--reason", "r"},
         2,
         "error: --ban wants either"},
        {{"--ban", "81234", "--minutes", "five", "--reason", "r"},
         2,
         "error: --minutes wants a whole number"},
        {{"--ban", "81234", "--permanent"}, 2, "error: --ban wants --reason TEXT"},
        {{"--ban"}, 2, "error: --ban wants a value"},
        {{"--unban", "81234", "--reason", "r"},
         2,
         "error: --minutes, --permanent and --reason go with --ban"},
        {{"--bans", "--unban", "81234"}, 2, "error: --unban goes alone"},
        {{"--ban", "81234", "--permanent", "--reason", "r", "--key-hash", ""}, 1, "refused: key_hash: "},
        {{"--ban", "81234", "--permanent", "--reason", "r", "--key-hash", "ab cd"}, 1, "refused: key_hash: "},
        {{"--ban", "81234", "--permanent", "--reason", "r", "--key-hash", std::string(65, 'a')},
         1,
         "refused: key_hash: the key hash must be at most 64 letters and digits"},
        {{"--ban", "81234", "--permanent", "--reason", "r", "--key-hash"},
         2,
         "error: --key-hash wants a value"},
        {{"--unban", "81234", "--key-hash", "ab12"}, 2, "error: --key-hash goes with --ban"},
        {{"--bans", "--json"}, 2, "error: unknown option --json"},
    };
    Commands c;
    // Before any ban there is no registry: lifting or listing makes none.
    std::string before;
    EXPECT_EQ(c.Run({"--unban", "81234"}, nullptr, &before), 1);
    EXPECT_EQ(before, "no registry at " + c.File().string() + "\n");
    EXPECT_EQ(c.Run({"--bans"}), 1);
    // Checked before the loop, because later steps open the registry at this path.
    EXPECT_FALSE(std::filesystem::exists(c.File()));
    for (const Case& k : cases) {
        // Names the failing case in the test output; a case may have a single argument, as the
        // lone --ban does, hence the size check.
        SCOPED_TRACE(k.args[0] + " " + (k.args.size() > 1 ? k.args[1] : "") + " -> " + k.err);
        std::string out, err;
        EXPECT_EQ(c.Run(k.args, &out, &err), k.status);
        // Compares only as many characters as the case gives, so a case may hold just the start of
        // the message.
        EXPECT_EQ(err.substr(0, k.err.size()), k.err) << err;
        EXPECT_EQ(out, "");
    }
    EXPECT_TRUE(c.Stored("81234").empty());
    EXPECT_TRUE(c.Journal().empty());
    // The same command as before the loop, but the registry has been opened by now, so the answer
    // is about the ban and not the missing file.
    EXPECT_EQ(c.Run({"--unban", "81234"}, nullptr, &before), 1);
    EXPECT_EQ(before, "refused: profile 81234 has no active ban\n");
}

// Three bans numbered 1, 2 and 3 in order of issue: one permanent, one that runs out during the
// test and one that outlasts it.
TEST(BanCommands, UnbanLiftsTheActiveBanAndTheListShowsOnlyActiveOnes) {
    Commands c;
    ASSERT_EQ(c.Run({"--ban", "81234", "--permanent", "--reason", "Team killing"}), 0);
    ASSERT_EQ(c.Run({"--ban", "777", "--minutes", "1", "--reason", "Spawn camping"}), 0);
    ASSERT_EQ(c.Run({"--ban", "555", "--minutes", "10", "--reason", "Base rape"}), 0);
    // Two minutes later the one-minute ban has ended.
    c.now += 120 * 1000;
    std::string out, err;
    // The clock stands at 20:17:03.250. Ban 2 ended at 20:16:03.250 and drops out, while ban 3
    // runs until 20:25:03.250 and keeps its number.
    ASSERT_EQ(c.Run({"--bans"}, &out), 0);
    EXPECT_EQ(out,
              "1\t81234\tpermanently\tsince 2024-05-01T20:15:03.250Z\tby cli:ops\tTeam killing\n"
              "3\t555\tuntil 2024-05-01 20:25 UTC\tsince 2024-05-01T20:15:03.250Z\tby cli:ops\tBase rape\n"
              "2 active bans\n");

    ASSERT_EQ(c.Run({"--unban", "81234"}, &out, &err), 0) << err;
    EXPECT_EQ(out, "lifted ban 1 of 81234 (permanently): Team killing\n");
    const auto lifted = c.Stored("81234");
    // Lifting marks the row with the time and the name and does not delete it, so the profile's
    // history stays readable.
    ASSERT_EQ(lifted.size(), 1U);
    EXPECT_EQ(lifted[0].liftedMs, c.now);
    EXPECT_EQ(lifted[0].liftedBy, "cli:ops");
    const auto journal = c.Journal();
    // Three bans issued and one lifted make four records; the ban that ran out by itself added
    // none.
    ASSERT_EQ(journal.size(), 4U);
    EXPECT_EQ(journal[3].event, "ban_lifted");
    EXPECT_EQ(journal[3].profile, "81234");
    EXPECT_EQ(journal[3].by, "cli:ops");
    // Lifted once; an ended ban cannot be lifted.
    EXPECT_EQ(c.Run({"--unban", "81234"}, &out, &err), 1);
    // Ban 2 was never lifted, but its end has passed, so for this command it is as inactive as a
    // lifted one.
    EXPECT_EQ(c.Run({"--unban", "777"}, &out, &err), 1);
    ASSERT_EQ(c.Run({"--bans"}, &out), 0);
    // Neither refused lifting changed the list; only ban 3 is left, and the count line turns to
    // the singular.
    EXPECT_EQ(out,
              "3\t555\tuntil 2024-05-01 20:25 UTC\tsince 2024-05-01T20:15:03.250Z\tby cli:ops\tBase rape\n"
              "1 active ban\n");
}

}  // namespace
}  // namespace vk
