// --registry-copy between the engines: an SQLite registry copied to PostgreSQL and back (and to another
// SQLite file) reads the same through the store's port, names of any content and the bans included; the ids
// go on after the copied ones; a target that holds players or bans, a missing source and a URL with a
// password are refused with nothing written.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "harness/PgRegistryWrites.h"
#include "harness/PgTesting.h"
#include "registry/RegistryCopy.h"
#include "registry/SqliteRegistryStore.h"
#include "registry/pg/PgRegistryStore.h"
#include "support/TempFolder.h"

namespace vk {
namespace {

using pg::PostgresServer;
constexpr std::int64_t kT0 = 1714594503000;
constexpr std::int64_t kS = 1000;

using pg::Join;

// A registry with a bit of everything: players with several names, open and closed sessions, offences,
// some of them labelled, notes, a watch and a trust.
void Fill(RegistryStore& store) {
    const std::vector<std::string> names = {"Sabre", "O'Brien", "a\"b\\c", "J\xc3\xb6rg", "100%_x", "{x,y}"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string profile = std::to_string(81230 + i);
        const std::int64_t at = kT0 + static_cast<std::int64_t>(i) * 100 * kS;
        store.Apply({Join(profile, names[i], at), reg::NameSeen{profile, names[i] + "2", at + 10 * kS},
                     reg::OffenceAdded{profile, names[i], "warn", "10.0.0.5:4711", "tank", "as_tank",
                                       "gpm_cq", "suez_canal", "auto", at + 20 * kS,
                                       i % 2 ? std::string("Berlin #1") : std::string()}});
        if (i % 2 == 0) store.Apply({reg::SessionClosed{profile, "10.0.0.5:4711", "me", at + 50 * kS}});
    }
    store.AddNote("81230", "first note; DROP TABLE notes; --", "alice", kT0 + 5 * kS);
    store.AddNote("81231", "second", "bob", kT0 + 6 * kS);
    store.SetFlags("81232", {true, "tank hunter", std::nullopt, "alice", kT0 + 7 * kS});
    store.SetFlags("81233", {std::nullopt, "", true, "bob", kT0 + 8 * kS});
    // Bans: one in force with the key hash, one lifted, a permanent one of a profile never seen.
    const auto ban = [&store](std::string profile, std::optional<std::string> key, std::string by,
                              std::optional<std::int64_t> until) {
        reg::BanRow row;
        row.profile = std::move(profile);
        row.keyHash = std::move(key);
        row.reason = "tank 'rush' #1";
        row.by = std::move(by);
        row.sinceMs = kT0 + 9 * kS;
        row.untilMs = until;
        return store.AddBan(row);
    };
    ban("81230", "0123456789abcdef0123456789abcdef", "alice", kT0 + 3600 * kS);
    const auto lifted = ban("81231", std::nullopt, "bob", kT0 + 60 * kS);
    store.LiftBan(lifted->id, "alice", kT0 + 30 * kS);
    ban("99999", std::nullopt, "cli:op", std::nullopt);
}

// Every ban of the profiles the filled registry bans, and those in force.
std::vector<reg::BanRow> Bans(RegistryStore& store) {
    std::vector<reg::BanRow> bans = store.ActiveBans(kT0 + 10 * kS);
    for (const char* profile : {"81230", "81231", "99999"})
        for (reg::BanRow& b : store.BansOf(profile))
            bans.push_back(std::move(b));
    return bans;
}

// An SQLite registry of the folder, filled.
std::filesystem::path FilledFile(const test::TempFolder& folder) {
    const auto file = folder.Path() / "source.sqlite";
    SqliteRegistryStore store(file);
    Fill(store);
    return file;
}

std::vector<reg::PlayerRecord> Everything(RegistryStore& store) {
    std::vector<reg::PlayerRecord> records;
    for (const reg::PlayerSummary& p : store.Search("", 500))
        records.push_back(*store.Record(p.profile, std::nullopt));
    return records;
}

void ExpectSame(const std::vector<reg::PlayerRecord>& a, const std::vector<reg::PlayerRecord>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        SCOPED_TRACE(a[i].summary.profile);
        EXPECT_EQ(a[i].summary, b[i].summary);
        EXPECT_EQ(a[i].firstSeenMs, b[i].firstSeenMs);
        EXPECT_EQ(a[i].names, b[i].names);
        EXPECT_EQ(a[i].sessions, b[i].sessions);
        EXPECT_EQ(a[i].offences, b[i].offences);
        EXPECT_EQ(a[i].notes, b[i].notes);
        EXPECT_EQ(a[i].flags, b[i].flags);
    }
}

RegistryEnd PgEnd(const PostgresServer& server, const std::string& database = {}) {
    return RegistryEnd{{}, pg::SpecOf(server, database)};
}

TEST(RegistryCopy, SqliteToPostgresAndBackReadsTheSame) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    test::TempFolder folder("copy");
    const auto first = folder.Path() / "first.sqlite";
    std::vector<reg::PlayerRecord> original;
    std::vector<reg::BanRow> bans;
    {
        SqliteRegistryStore store(first);
        Fill(store);
        original = Everything(store);
        bans = Bans(store);
    }
    ASSERT_EQ(original.size(), 6u);
    ASSERT_EQ(bans.size(), 5u);
    std::vector<std::string> told;
    const RegistryCopyResult there = CopyRegistry({first, std::nullopt}, PgEnd(server),
                                                  [&](const std::string& line) { told.push_back(line); });
    ASSERT_TRUE(there.ok) << there.fault;
    EXPECT_EQ(
        there.rows,
        (std::vector<std::pair<std::string, std::int64_t>>{
            {"players", 6}, {"names", 12}, {"sessions", 6}, {"offences", 6}, {"notes", 2}, {"bans", 3}}));
    EXPECT_EQ(told.front(), "players: 6");
    {
        PgRegistryStore store(pg::SpecOf(server), {});
        ExpectSame(Everything(store), original);
        EXPECT_EQ(Bans(store), bans);
        // The bans' ids go on after the copied ones too.
        reg::BanRow next;
        next.profile = "81235";
        next.reason = "after the copy";
        next.by = "alice";
        next.sinceMs = kT0 + 10 * kS;
        const auto added = store.AddBan(next);
        ASSERT_TRUE(added);
        EXPECT_EQ(added->id, 4);
        EXPECT_EQ(store.LiftBan(added->id, "alice", kT0 + 11 * kS).outcome, reg::LiftOutcome::Lifted);
        // The database's ids go on after the copied ones.
        const auto note = store.AddNote("81234", "after the copy", "alice", kT0 + 9 * kS);
        ASSERT_TRUE(note);
        EXPECT_EQ(note->id, 3);
        store.DeleteNote("81234", note->id);
    }
    const auto second = folder.Path() / "second.sqlite";
    const RegistryCopyResult back = CopyRegistry(PgEnd(server), {second, std::nullopt});
    ASSERT_TRUE(back.ok) << back.fault;
    SqliteRegistryStore copy(second);
    ExpectSame(Everything(copy), original);
    EXPECT_EQ(Bans(copy), bans);
    EXPECT_EQ(copy.BansOf("81235").size(), 1u);
    EXPECT_EQ(folder.Mode("second.sqlite"), 0600u);
    // The trigram index of the copy knows the copied names.
    ASSERT_EQ(copy.Search("rien", 50).size(), 1u);
}

TEST(RegistryCopy, SqliteToSqliteCopiesTheBansAndRefusesATargetThatHoldsOne) {
    test::TempFolder folder("copy");
    const auto source = FilledFile(folder);
    std::vector<reg::PlayerRecord> original;
    std::vector<reg::BanRow> bans;
    {
        SqliteRegistryStore store(source);
        original = Everything(store);
        bans = Bans(store);
    }
    const auto target = folder.Path() / "target.sqlite";
    const RegistryCopyResult copied = CopyRegistry({source, std::nullopt}, {target, std::nullopt});
    ASSERT_TRUE(copied.ok) << copied.fault;
    ASSERT_FALSE(copied.rows.empty());
    EXPECT_EQ(copied.rows.back(), (std::pair<std::string, std::int64_t>{"bans", 3}));
    {
        SqliteRegistryStore copy(target);
        ExpectSame(Everything(copy), original);
        EXPECT_EQ(Bans(copy), bans);
        // One active ban per profile holds in the copy: a second for the banned profile is refused.
        reg::BanRow again;
        again.profile = "99999";
        again.reason = "twice";
        again.by = "alice";
        again.sinceMs = kT0 + 10 * kS;
        EXPECT_FALSE(copy.AddBan(again));
    }
    // A file that holds a ban and no player (issued before a tool first ran on it) is no empty target.
    const auto banned = folder.Path() / "banned.sqlite";
    {
        SqliteRegistryStore store(banned);
        reg::BanRow row;
        row.profile = "555";
        row.reason = "early";
        row.by = "cli:op";
        row.sinceMs = kT0;
        ASSERT_TRUE(store.AddBan(row));
    }
    const RegistryCopyResult refused = CopyRegistry({source, std::nullopt}, {banned, std::nullopt});
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.fault, "TO " + banned.string() + " is not empty: it holds 1 bans");
    SqliteRegistryStore untouched(banned);
    EXPECT_EQ(untouched.ActiveBans(kT0 + kS).size(), 1u);
    EXPECT_TRUE(untouched.Search("", 50).empty());
}

TEST(RegistryCopy, RefusalsWriteNothing) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    test::TempFolder folder("copy");
    const auto source = FilledFile(folder);
    ASSERT_TRUE(CopyRegistry({source, std::nullopt}, PgEnd(server)).ok);

    // A target that holds players.
    const RegistryCopyResult again = CopyRegistry({source, std::nullopt}, PgEnd(server));
    EXPECT_FALSE(again.ok);
    EXPECT_EQ(again.fault, "TO PostgreSQL 127.0.0.1:" + std::to_string(server.Port()) +
                               "/veltrask is not empty: it holds 6 players");
    EXPECT_EQ(server.Sql("SELECT count(*) FROM names", "veltrask"), "12");

    // A source that does not exist is not made.
    const RegistryCopyResult missing =
        CopyRegistry({folder.Path() / "absent.sqlite", std::nullopt}, PgEnd(server));
    EXPECT_FALSE(missing.ok);
    EXPECT_NE(missing.fault.find("no such file"), std::string::npos) << missing.fault;
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "absent.sqlite"));

    // A URL with a password, and the same registry twice.
    const RegistryEndParse secret =
        ParseRegistryEnd("postgresql://veltrask:s3cret@127.0.0.1/veltrask", std::nullopt);
    EXPECT_FALSE(secret.end);
    EXPECT_EQ(secret.fault.find("s3cret"), std::string::npos);
    EXPECT_FALSE(CopyRegistry({source, std::nullopt}, {source, std::nullopt}).ok);

    // A database that is not there: refused, naming it.
    server.CreateDatabase("other");
    server.Stop();
    const RegistryCopyResult away = CopyRegistry({source, std::nullopt}, PgEnd(server, "other"));
    EXPECT_FALSE(away.ok);
    EXPECT_NE(away.fault.find("TO PostgreSQL 127.0.0.1:" + std::to_string(server.Port()) + "/other: "),
              std::string::npos)
        << away.fault;
    server.Start();
    EXPECT_EQ(server.Sql("SELECT count(*) FROM pg_tables WHERE schemaname = 'public'", "other"), "0");
}

TEST(RegistryCopy, TheCommandTakesThePasswordFileAndSaysWhatItCopied) {
    SKIP_WITHOUT_POSTGRES();
    PostgresServer server;
    test::TempFolder folder("copy");
    const auto source = FilledFile(folder);
    folder.Write("password", server.Password() + "\n");
    const auto passwordFile = folder.Path() / "password";
    ASSERT_EQ(::chmod(passwordFile.c_str(), 0600), 0);
    ::setenv("PGPASSFILE", (folder.Path() / "absent").c_str(), 1);
    struct Case {
        std::vector<std::string> args;
        std::filesystem::path passwordFile;
        int status;
        std::string out, err;
    };
    const std::string target = "PostgreSQL 127.0.0.1:" + std::to_string(server.Port()) + "/veltrask";
    const std::vector<Case> cases = {
        {{"--registry-copy", source.string()},
         passwordFile,
         2,
         "",
         "error: the copy takes two registries (options: --registry-copy FROM TO)\n"},
        {{"--registry-copy", source.string(), "postgresql://veltrask:pw@127.0.0.1/veltrask"},
         passwordFile,
         2,
         "",
         "error: TO: PostgreSQL 127.0.0.1:5432/veltrask: the url carries a password (user:password@), which "
         "is "
         "refused; give it in [registry] password_file or libpq's PGPASSFILE\n"},
        {{"--registry-copy", source.string(), server.Url()},
         passwordFile,
         0,
         "copied " + source.string() + " to " + target +
             ": 6 players, 12 names, 6 sessions, 6 offences, 2 notes, 3 bans\n",
         ""},
        {{"--registry-copy", source.string(), server.Url()},
         passwordFile,
         1,
         "",
         "error: TO " + target + " is not empty: it holds 6 players\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        std::ostringstream out, err;
        EXPECT_EQ(RunRegistryCopy(c.args, c.passwordFile, out, err), c.status);
        EXPECT_EQ(out.str(), c.out);
        EXPECT_EQ(err.str(), c.err);
    }
    // Without the password file (and no PGPASSFILE), the database refuses: nothing copied.
    server.CreateDatabase("other");
    std::ostringstream out, err;
    EXPECT_EQ(RunRegistryCopy({"--registry-copy", source.string(), server.Url("other")}, {}, out, err), 1);
    EXPECT_NE(err.str().find("no password supplied"), std::string::npos) << err.str();
    ::unsetenv("PGPASSFILE");
}

}  // namespace
}  // namespace vk
