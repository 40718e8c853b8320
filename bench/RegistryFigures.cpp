// The player registry at size: a generated registry of 100,000 players (about 150,000 names), 2,000,000
// sessions and 300,000 offences in an SQLite file, then the search (names through the trigram index, and
// short texts by the plain scan) and a player's page (his record: names, the latest 50 sessions, offences,
// notes) timed over random players, the file's size, and --import-journal of a generated journal of
// 1,000,000 lines into a new registry. Prints the figures; asserts nothing. With --postgres, the same
// generated registry is copied (--registry-copy's copy) into a PostgreSQL of the benchmark's own
// (tests/support's PostgresServer) and the search and the page are measured there; no import.
// Usage: bench_registry [--postgres] [players, default 100000] [journal lines, default 1000000]
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "registry/RegistryCommands.h"
#include "registry/RegistryCopy.h"
#include "registry/SqliteRegistryStore.h"
#include "registry/pg/PgRegistryStore.h"
#include "support/PostgresServer.h"
#include "support/TempFolder.h"

namespace {

using Clock = std::chrono::steady_clock;

// The double-based milliseconds keep fractions, so a query of 250 µs counts as 0.25 and not as 0.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct Quantiles {
    double median, p95, max;
};
// Takes its own copy to sort, so the caller's samples keep their order. A quantile is the sample
// at index q * (n - 1), cut down to a whole number, with nothing interpolated: of 200 samples the
// median is index 99, p95 index 189 and the maximum index 199. There must be at least one sample,
// since n - 1 is unsigned.
Quantiles Of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const auto at = [&](double q) {
        return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
    };
    return {at(0.5), at(0.95), v.back()};
}

// All lower-case ASCII, which NameOf's capital letter relies on. A q occurs only in "qu", so no
// name can hold "qj" or "qqj", the two texts searched for below as absent; a syllable that breaks
// this would change what that measurement means.
const char* const kSyllables[] = {"ka", "tor", "vel", "mir", "sa",   "bre", "kest", "rel", "jo",
                                  "rg", "wal", "ker", "li",  "ne",   "dra", "go",   "zan", "pex",
                                  "qu", "ix",  "ul",  "fen", "mark", "ost", "ra",   "vin", "che",
                                  "lo", "tas", "bu",  "nek", "yo",   "hal"};

// Two or three syllables, and for one name in three a number from 0 to 99. The shortest possible
// name has four characters. Nothing keeps names unique: two players, or one player's two names,
// may be the same.
std::string NameOf(std::mt19937& random) {
    std::string name;
    const int parts = 2 + static_cast<int>(random() % 2);
    for (int i = 0; i < parts; ++i)
        name += kSyllables[random() % std::size(kSyllables)];
    name[0] = static_cast<char>(name[0] - 'a' + 'A');
    if (random() % 3 == 0) name += std::to_string(random() % 100);
    return name;
}

// For statements whose rows don't matter. A failure ends the whole program with status 1, so
// callers have nothing to check.
void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "%s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const bool postgres = argc > 1 && std::string(argv[1]) == "--postgres";
    if (postgres) {
        // Drops the flag, so that the numbers are found at the same places in both modes: with
        // "--postgres 5000 20000", argv[1] is then "5000". The flag counts only as the first
        // argument.
        --argc;
        ++argv;
    }
    // Must come out as at least 1, because the random picks below divide by it; atoi makes 0 of a
    // text that is no number.
    const int players = argc > 1 ? std::atoi(argv[1]) : 100000;
    const long journalLines = argc > 2 ? std::atol(argv[2]) : 1000000;
    const long sessions = static_cast<long>(players) * 20;
    const long offences = static_cast<long>(players) * 3;
    // Declared before the stores, so it is destroyed after them, when nothing of theirs works in
    // the folder any more.
    vk::test::TempFolder folder("bench-registry");
    const std::filesystem::path file = folder.Path() / "registry.sqlite";
    // One generator with a fixed seed serves both the data and the queries, and plain % is used on
    // its output, so equal arguments give the same registry and the same searches. A draw added or
    // removed anywhere shifts all that follow.
    std::mt19937 random(2142);
    const std::int64_t t0 = 1714594503000;
    // Index p belongs to the profile id 100000 + p. Each entry gets one or two names, never none,
    // so the code below may take the first or a random one without a check.
    std::vector<std::vector<std::string>> names(static_cast<std::size_t>(players));

    auto started = Clock::now();
    {
        // The players and their names through the store (its upserts and the trigram index's trigger).
        vk::SqliteRegistryStore store(file);
        std::vector<vk::reg::Write> batch;
        for (int p = 0; p < players; ++p) {
            const std::string profile = std::to_string(100000 + p);
            const int used = random() % 2 == 0 ? 2 : 1;
            for (int n = 0; n < used; ++n) {
                names[static_cast<std::size_t>(p)].push_back(NameOf(random));
                // Players are seen one second apart and a second name one millisecond after the
                // first: p = 3, n = 1 gives t0 + 3001.
                batch.push_back(vk::reg::NameSeen{profile, names[static_cast<std::size_t>(p)].back(),
                                                  t0 + p * 1000LL + n});
            }
            // Looked at once per player, after his one or two names, so a batch can reach 20,001
            // writes. What remains after the last player is applied behind the loop.
            if (batch.size() >= 20000) {
                store.Apply(batch);
                batch.clear();
            }
        }
        store.Apply(batch);
    }
    {
        // Sessions and offences straight into their tables, in one transaction.
        sqlite3* db = nullptr;
        // The store of the block above is already destroyed here; it has left the tables that
        // these statements fill.
        sqlite3_open(file.c_str(), &db);
        Exec(db, "BEGIN");
        sqlite3_stmt* s = nullptr;
        // ?4 is bound once and fills both left and seen, so each session was last seen at the
        // moment it ended.
        sqlite3_prepare_v2(
            db,
            "INSERT INTO sessions(profile, server, server_name, map, mode, team, name, joined, left, "
            "seen, owner) VALUES (?1, '10.0.0.5:4711', 'Bench', 'suez_canal', 'gpm_cq', '1', ?2, ?3, "
            "?4, ?4, 'bench')",
            -1, &s, nullptr);
        for (long i = 0; i < sessions; ++i) {
            const int p = static_cast<int>(random() % static_cast<unsigned>(players));
            const std::string profile = std::to_string(100000 + p);
            const std::string& name = names[static_cast<std::size_t>(p)][0];
            // A whole second within the 365 days after t0, in milliseconds. The session then lasts
            // from 60 to 3659 seconds.
            const std::int64_t joined = t0 + static_cast<std::int64_t>(random() % (365LL * 86400)) * 1000;
            // SQLITE_TRANSIENT makes SQLite copy the text. A binding outlives sqlite3_reset, while
            // these strings end with each turn of the loop.
            sqlite3_bind_text(s, 1, profile.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(s, 2, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(s, 3, joined);
            sqlite3_bind_int64(s, 4, joined + static_cast<std::int64_t>(60 + random() % 3600) * 1000);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        // Must come before s is used for the next statement, and before sqlite3_close, which
        // refuses to close a connection that still has statements.
        sqlite3_finalize(s);
        // OR IGNORE skips a row that breaks a uniqueness rule, so the table may end up with fewer
        // rows than were asked for. The "generated" line prints the number asked for, the
        // "registry" line the store's own total.
        sqlite3_prepare_v2(
            db,
            "INSERT OR IGNORE INTO offences(profile, time, action, server, category, vehicle, mode, "
            "map, by) VALUES (?1, ?2, ?3, '10.0.0.5:4711', 'tank', 'as_tank', 'gpm_cq', 'suez_canal', "
            "'auto')",
            -1, &s, nullptr);
        const char* const actions[] = {"warn", "kick", "would_warn", "would_kick"};
        for (long i = 0; i < offences; ++i) {
            const std::string profile = std::to_string(100000 + random() % static_cast<unsigned>(players));
            sqlite3_bind_text(s, 1, profile.c_str(), -1, SQLITE_TRANSIENT);
            // A random second plus i % 1000 milliseconds (i = 2345 adds 345), which makes equal
            // times for one player rarer.
            sqlite3_bind_int64(s, 2,
                               t0 + static_cast<std::int64_t>(random() % (365LL * 86400)) * 1000 + i % 1000);
            // No copy is needed here: the action texts are literals and outlive the statement.
            sqlite3_bind_text(s, 3, actions[random() % 4], -1, SQLITE_STATIC);
            sqlite3_step(s);
            sqlite3_reset(s);
        }
        sqlite3_finalize(s);
        // The sessions went in without the store, so each player's count is set from the rows
        // themselves; a player without sessions gets 0.
        Exec(db,
             "UPDATE players SET sessions = (SELECT count(*) FROM sessions WHERE sessions.profile = "
             "players.profile)");
        Exec(db, "COMMIT");
        // Moves what the write-ahead log still holds into the main file; otherwise the file size
        // read below could miss part of the data. It has to follow the COMMIT, as a checkpoint
        // can't run inside a transaction.
        Exec(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        sqlite3_close(db);
    }
    std::printf("generated %d players, %ld sessions, %ld offences in %.1f s\n", players, sessions, offences,
                Ms(Clock::now() - started) / 1000);

    // Declared before the store that connects to it, so the store is destroyed first, while the
    // server object still exists.
    std::unique_ptr<vk::test::PostgresServer> server;
    std::unique_ptr<vk::RegistryStore> opened;
    double megabytes = static_cast<double>(std::filesystem::file_size(file)) / (1024.0 * 1024.0);
    if (postgres) {
        server = std::make_unique<vk::test::PostgresServer>();
        vk::pg::UrlCheck url = vk::pg::CheckUrl(server->Url());
        url.spec->password = server->Password();
        started = Clock::now();
        const vk::RegistryCopyResult copied = vk::CopyRegistry({file, std::nullopt}, {{}, url.spec});
        if (!copied.ok) {
            std::fprintf(stderr, "%s\n", copied.fault.c_str());
            return 1;
        }
        // Freshly filled tables have no planner statistics yet, and the queries would be planned
        // on guesses. The time printed next includes this step.
        server->Sql("VACUUM ANALYZE", server->Database());
        std::printf("copied into PostgreSQL in %.1f s\n", Ms(Clock::now() - started) / 1000);
        opened = std::make_unique<vk::PgRegistryStore>(*url.spec, vk::PgRegistryStore::Options{});
        megabytes =
            std::stod(server->Sql("SELECT pg_database_size(current_database())", server->Database())) /
            (1024.0 * 1024.0);
    } else {
        opened = std::make_unique<vk::SqliteRegistryStore>(file);
    }
    // From here on both databases go through the same calls, which makes their figures comparable.
    vk::RegistryStore& store = *opened;
    const vk::reg::Totals totals = store.Totals();
    std::printf("registry: %lld players, %lld sessions, %lld offences; %s %.1f MB\n",
                static_cast<long long>(totals.players), static_cast<long long>(totals.sessions),
                static_cast<long long>(totals.offences), postgres ? "database" : "file", megabytes);

    // The search: substrings of 3 to 6 characters of names that exist (the index), then 2 characters and
    // a profile id (the plain scan, and the profile).
    for (const int length : {3, 5, 2}) {
        std::vector<double> times;
        std::size_t found = 0;
        for (int i = 0; i < 200; ++i) {
            const auto& used = names[random() % names.size()];
            const std::string& name = used[random() % used.size()];
            // A random start at which the text still fits: six characters and length 3 give 0 to
            // 3. The min keeps the unsigned subtraction from wrapping when the name is shorter
            // than the length: four characters and length 5 give only 0, and substr then returns
            // the whole name.
            const std::size_t from =
                random() %
                (name.size() -
                 static_cast<std::size_t>(std::min<int>(length, static_cast<int>(name.size()))) + 1);
            const std::string q = name.substr(from, static_cast<std::size_t>(length));
            // Started after the text is chosen, so only the search itself is timed.
            const auto start = Clock::now();
            found += store.Search(q, 50).size();
            times.push_back(Ms(Clock::now() - start));
        }
        const Quantiles q = Of(times);
        std::printf(
            "search of %d characters (%s), limit 50, 200 queries: median %.2f ms, p95 %.2f ms, max %.2f "
            "ms (%.1f players found on average)\n",
            length,
            length >= 3 ? "trigram index, or the walk by recency for a common text" : "the walk by recency",
            q.median, q.p95, q.max, static_cast<double>(found) / 200);
    }
    {
        // Texts no name holds: the index answers at once for three characters, the walk goes through every
        // player for fewer.
        for (const char* absent : {"qqj", "qj"}) {
            std::vector<double> times;
            for (int i = 0; i < 20; ++i) {
                const auto start = Clock::now();
                store.Search(absent, 50);
                times.push_back(Ms(Clock::now() - start));
            }
            const Quantiles q = Of(times);
            std::printf("search of \"%s\" (no name holds it), 20 queries: median %.2f ms, max %.2f ms\n",
                        absent, q.median, q.max);
        }
    }
    {
        std::vector<double> times;
        for (int i = 0; i < 200; ++i) {
            // Always an existing player, as every id in this range was given a name above.
            const std::string profile = std::to_string(100000 + random() % static_cast<unsigned>(players));
            const auto start = Clock::now();
            store.Search(profile, 50);
            times.push_back(Ms(Clock::now() - start));
        }
        const Quantiles q = Of(times);
        std::printf("search of a profile id, 200 queries: median %.2f ms, p95 %.2f ms, max %.2f ms\n",
                    q.median, q.p95, q.max);
    }
    {
        std::vector<double> times;
        std::size_t shown = 0;
        for (int i = 0; i < 200; ++i) {
            const std::string profile = std::to_string(100000 + random() % static_cast<unsigned>(players));
            const auto start = Clock::now();
            const auto r = store.Record(profile, std::nullopt);
            times.push_back(Ms(Clock::now() - start));
            // A missing record adds nothing, yet the average is still taken over 200.
            if (r) shown += r->sessions.size();
        }
        const Quantiles q = Of(times);
        std::printf(
            "a player's page (his record), 200 players: median %.2f ms, p95 %.2f ms, max %.2f ms (%.1f "
            "sessions shown on average)\n",
            q.median, q.p95, q.max, static_cast<double>(shown) / 200);
    }

    if (postgres) return 0;
    // --import-journal of a generated journal: one line in ten an offence, the rest connections and polls'
    // other records.
    const std::filesystem::path journal = folder.Path() / "journal.jsonl";
    {
        // The stream lives in a block of its own, so the journal is flushed and closed before the
        // import reads it.
        std::ofstream out(journal);
        for (long i = 0; i < journalLines; ++i) {
            // The offsets give every part its full width without padding: i = 25 gives day 08 and
            // 21:35:35.125. The times don't rise steadily with i.
            const std::string time = "2024-05-0" + std::to_string(1 + i % 9) + "T" +
                                     std::to_string(10 + i % 14) + ":" + std::to_string(10 + i % 50) + ":" +
                                     std::to_string(10 + i % 50) + "." + std::to_string(100 + i % 900) + "Z";
            // Multiples of 20 are warnings, the other multiples of 10 kicks. As i is a multiple of
            // 10 here, i % 5000 takes 500 values, so at most 500 players share the offences: i =
            // 5030 is a kick of Player30, profile 500030.
            if (i % 10 == 0) {
                out << R"({"time":")" << time << R"(","event":")" << (i % 20 == 0 ? "warn" : "kick")
                    << R"(","server":"10.0.0.5:4711","player":"9","name":"Player)" << i % 5000
                    << R"(","profile":")" << 500000 + i % 5000
                    << R"(","category":"tank","vehicle":"as_tank","mode":"gpm_cq","map":"suez_canal","seq":)"
                    << i << "}\n";
            } else {
                out << R"({"time":")" << time
                    << R"(","event":"error","server":"10.0.0.5:4711","text":"Socket error 10054 on receive","seq":)"
                    << i << "}\n";
            }
        }
    }
    std::ostringstream out, err;
    const vk::RegistryCommandPorts ports{
        [&](const std::string&) {
            // Whatever text is asked about, the answer is a new file beside the journal, so the
            // import never touches the registry measured above.
            return vk::RegistryEndParse{vk::RegistryEnd{folder.Path() / "imported.sqlite", std::nullopt}, ""};
        },
        false, nullptr};
    started = Clock::now();
    // The status is only printed; the program itself still returns 0.
    const int status = vk::RunRegistryCommand({"--import-journal", journal.string()}, ports, out, err);
    const double seconds = Ms(Clock::now() - started) / 1000;
    std::printf("--import-journal of %ld lines (%.1f MB): %.1f s, status %d: %s", journalLines,
                static_cast<double>(std::filesystem::file_size(journal)) / (1024.0 * 1024.0), seconds, status,
                out.str().c_str());
    return 0;
}
