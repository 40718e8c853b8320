/*
 * Keeps the registry of players, sessions, offences, notes and bans in a SQLite file. Opening
 * prepares the file, refuses a newer schema and migrates an older one; after that Apply folds
 * batches of recorded events into the tables, while the other methods answer queries or make
 * single edits. Repeated SQL goes through a cache of prepared statements on one connection, so
 * asking for the same text again resets a statement that may still be in use. Edits that check
 * before they write do both in one write transaction, and Guarded turns SQLite's errors into
 * StoreError, which tells whether the fault is transient.
 */
#include "registry/SqliteRegistryStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <type_traits>

#include <map>
#include <nlohmann/json.hpp>

#include "core/Overloaded.h"
#include "registry/Sqlite.h"

namespace vk {
namespace {

using sqlite::Statement;

// The migrations, in order: the i-th brings a file from version i to version i + 1. A file of version 0 is
// a new (empty) one.
constexpr const char* kMigrations[] = {
    // 1: players, the names they used (with their trigram index), sessions, offences, notes, the flags, and
    // the owner rows of the instances that keep sessions open.
    R"sql(
CREATE TABLE players(
    profile TEXT PRIMARY KEY,
    name TEXT NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    sessions INTEGER NOT NULL DEFAULT 0,
    seconds_played INTEGER NOT NULL DEFAULT 0,
    watch INTEGER NOT NULL DEFAULT 0,
    watch_reason TEXT,
    watch_by TEXT,
    watch_time INTEGER,
    trusted INTEGER NOT NULL DEFAULT 0);
CREATE INDEX players_last_seen ON players(last_seen);
CREATE TABLE names(
    id INTEGER PRIMARY KEY,
    profile TEXT NOT NULL REFERENCES players(profile) ON DELETE CASCADE,
    name TEXT NOT NULL,
    first_seen INTEGER NOT NULL,
    last_seen INTEGER NOT NULL,
    UNIQUE(profile, name));
CREATE VIRTUAL TABLE names_search USING fts5(name, content='names', content_rowid='id', tokenize='trigram');
CREATE TRIGGER names_indexed AFTER INSERT ON names BEGIN
    INSERT INTO names_search(rowid, name) VALUES (new.id, new.name);
END;
CREATE TRIGGER names_unindexed AFTER DELETE ON names BEGIN
    INSERT INTO names_search(names_search, rowid, name) VALUES ('delete', old.id, old.name);
END;
CREATE TABLE sessions(
    id INTEGER PRIMARY KEY,
    profile TEXT NOT NULL REFERENCES players(profile) ON DELETE CASCADE,
    server TEXT NOT NULL,
    server_name TEXT NOT NULL,
    map TEXT NOT NULL,
    mode TEXT NOT NULL,
    team TEXT NOT NULL,
    name TEXT NOT NULL,
    joined INTEGER NOT NULL,
    left INTEGER,
    seen INTEGER NOT NULL,
    owner TEXT NOT NULL);
CREATE INDEX sessions_of_player ON sessions(profile, joined);
CREATE INDEX sessions_open ON sessions(server, profile) WHERE left IS NULL;
CREATE INDEX sessions_left ON sessions(left);
CREATE TABLE offences(
    id INTEGER PRIMARY KEY,
    profile TEXT NOT NULL REFERENCES players(profile) ON DELETE CASCADE,
    time INTEGER NOT NULL,
    action TEXT NOT NULL,
    server TEXT NOT NULL,
    category TEXT NOT NULL,
    vehicle TEXT NOT NULL,
    mode TEXT NOT NULL,
    map TEXT NOT NULL,
    by TEXT NOT NULL);
CREATE UNIQUE INDEX offences_of_player ON offences(profile, action, time);
CREATE INDEX offences_time ON offences(time);
CREATE TABLE notes(
    id INTEGER PRIMARY KEY,
    profile TEXT NOT NULL REFERENCES players(profile) ON DELETE CASCADE,
    text TEXT NOT NULL,
    by TEXT NOT NULL,
    time INTEGER NOT NULL);
CREATE INDEX notes_of_player ON notes(profile);
CREATE TABLE owners(
    id TEXT PRIMARY KEY,
    server TEXT NOT NULL,
    beat INTEGER NOT NULL);
)sql",
    // 2: the label of the server each session and offence was recorded on, what a record shows; the rows
    // recorded before it get their server's address.
    R"sql(
ALTER TABLE sessions ADD COLUMN label TEXT NOT NULL DEFAULT '';
UPDATE sessions SET label = server;
ALTER TABLE offences ADD COLUMN label TEXT NOT NULL DEFAULT '';
UPDATE offences SET label = server;
)sql",
    // 3: the bans, kept after they are lifted or ended (no reference to players: a ban may name a profile
    // never seen, and erasing a player's record does not lift his ban).
    R"sql(
CREATE TABLE bans(
    id INTEGER PRIMARY KEY,
    profile TEXT NOT NULL,
    key_hash TEXT,
    reason TEXT NOT NULL,
    by TEXT NOT NULL,
    since INTEGER NOT NULL,
    until INTEGER,
    lifted INTEGER,
    lifted_by TEXT);
CREATE INDEX bans_of_player ON bans(profile, since);
CREATE INDEX bans_unlifted ON bans(until) WHERE lifted IS NULL;
)sql",
};
// Grows by itself when a migration is appended. An entry must keep its place, since a file at
// version 2 resumes at index 2 and does not run the first two again.
constexpr int kVersion = static_cast<int>(std::size(kMigrations));

// Nine columns whose order SummaryAt relies on; the statement must call the players table p.
// Warnings and kicks are counted from the offences each time, so pruning old offences lowers them,
// while sessions and seconds_played are stored totals that pruning leaves alone.
constexpr const char* kSummaryColumns =
    "p.profile, p.name, p.last_seen, p.sessions, p.seconds_played, "
    "(SELECT count(*) FROM offences o WHERE o.profile = p.profile AND o.action = 'warn'), "
    "(SELECT count(*) FROM offences o WHERE o.profile = p.profile AND o.action = 'kick'), p.watch, p.trusted";

// Reads by place, so a column added to kSummaryColumns belongs at its end, and it moves the
// first_seen that Record reads at place 9.
reg::PlayerSummary SummaryAt(const Statement& s) {
    reg::PlayerSummary p;
    p.profile = s.Text(0);
    p.name = s.Text(1);
    p.lastSeenMs = s.Int(2);
    p.sessions = s.Int(3);
    p.secondsPlayed = s.Int(4);
    p.warnings = s.Int(5);
    p.kicks = s.Int(6);
    p.watch = s.Int(7) != 0;
    p.trusted = s.Int(8) != 0;
    return p;
}

// Every row a bound statement gives, each as read makes it; the statement is reset for its next use.
template <class Row, class Read>
std::vector<Row> RowsOf(Statement& s, Read read) {
    std::vector<Row> rows;
    // read must copy what it needs out of the row, as the next step replaces it. A step that fails
    // has already reset the statement before it throws.
    while (s.Step())
        rows.push_back(read(s));
    s.Reset();
    return rows;
}

// BanAt reads these by place. FindBans spells out the same nine with its table's prefix and adds
// the player's name as a tenth, so the three change together.
constexpr const char* kBanColumns = "id, profile, key_hash, reason, by, since, until, lifted, lifted_by";

reg::BanRow BanAt(const Statement& s) {
    reg::BanRow b;
    b.id = s.Int(0);
    b.profile = s.Text(1);
    // The hash keeps NULL apart from an empty text. liftedBy below does not, because Text gives an
    // empty string for NULL; liftedMs is what tells whether the ban was lifted.
    if (!s.IsNull(2)) b.keyHash = s.Text(2);
    b.reason = s.Text(3);
    b.by = s.Text(4);
    b.sinceMs = s.Int(5);
    b.untilMs = s.OptionalInt(6);
    b.liftedMs = s.OptionalInt(7);
    b.liftedBy = s.Text(8);
    return b;
}

// Names matched through the trigram index beyond which walking the players by recency is faster.
constexpr int kIndexedMatches = 1000;

// Characters (code points) of a UTF-8 text.
std::size_t CodePoints(std::string_view utf8) {
    // Counts the bytes that are not continuation bytes (10xxxxxx). The trigram index works on
    // characters, so a count of bytes would mislead: "éa" is three bytes but two characters, too
    // short for a trigram.
    std::size_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// q as one FTS5 phrase: the whole text in double quotes, each double quote doubled, so nothing in it is
// read as the query language's syntax.
std::string Phrase(std::string_view q) {
    std::string phrase = "\"";
    for (const char c : q) {
        // The text a"b becomes "a""b", which FTS5 reads as the one phrase a"b.
        if (c == '"') phrase += '"';
        phrase += c;
    }
    return phrase + "\"";
}

// Creates the folder (0700) and the file (0600) when they are missing; an existing one is left as it is.
void Prepare(const std::filesystem::path& file) {
    const std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent path, so there is no folder to make.
    if (!folder.empty() && !std::filesystem::exists(folder)) {
        std::error_code ec;
        std::filesystem::create_directories(folder, ec);
        if (ec) throw StoreError("its folder cannot be made: " + ec.message(), false);
        ::chmod(folder.c_str(), 0700);
    }
    // O_EXCL makes the call create or fail, so EEXIST simply means that the file is there, perhaps
    // made by another process a moment ago. A new file is empty, which SQLite takes as a database
    // of version 0. SQLite gives the WAL file the mode of the database file, so 0600 carries over
    // to it.
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != EEXIST) {
        throw StoreError(std::string("it cannot be created: ") + std::strerror(errno), false);
    }
}

}  // namespace

int SqliteRegistryStore::SchemaVersion() {
    return kVersion;
}

// Runs f and rethrows a sqlite::Error as a StoreError with the same text and transience. A
// StoreError thrown inside passes through unchanged, so guarded methods may call each other. By
// the time the catch runs, f's locals are gone, so a transaction left open in it has been rolled
// back.
template <typename F>
auto SqliteRegistryStore::Guarded(F&& f) -> decltype(f()) {
    try {
        return f();
    } catch (const sqlite::Error& e) {
        throw StoreError(e.what(), e.Transient());
    }
}

SqliteRegistryStore::SqliteRegistryStore(const std::filesystem::path& file)
    : SqliteRegistryStore(file, Options{}) {}

SqliteRegistryStore::SqliteRegistryStore(const std::filesystem::path& file, Options options)
    : options_(std::move(options)) {
    // A database in memory has no folder or file to prepare and cannot use WAL.
    const bool memory = file == ":memory:";
    if (!memory) Prepare(file);
    Guarded([&] {
        db_ = std::make_unique<sqlite::Database>(file.string(), true);
        db_->BusyTimeout(options_.busyTimeoutMs);
        // The version first, before anything could write to the file: a newer schema is left untouched.
        if (FileVersion() > kVersion)
            throw StoreError("its schema version " + std::to_string(FileVersion()) +
                                 " is newer than this program's " + std::to_string(kVersion),
                             false);
        if (!memory) SwitchToWal();
        // With WAL, NORMAL skips the sync at each commit: a power cut may lose the latest commits
        // but leaves the database consistent.
        db_->Exec("PRAGMA synchronous=NORMAL");
        // A setting of the connection, not of the file, so it is made at each opening. ErasePlayer
        // counts on it to remove a player's dependent rows.
        db_->Exec("PRAGMA foreign_keys=ON");
        Migrate();
        return 0;
    });
}

SqliteRegistryStore::~SqliteRegistryStore() {
    // Finalizes the cached statements while the connection is still there, whatever the order of
    // the members.
    statements_.clear();
}

// A file never migrated answers 0. The statement is local rather than cached, so it is finalized
// on return and keeps no read open while the journal mode is switched or the schema changed.
int SqliteRegistryStore::FileVersion() {
    return Guarded([&] {
        Statement s(*db_, "PRAGMA user_version");
        return s.Step() ? static_cast<int>(s.Int(0)) : 0;
    });
}

void SqliteRegistryStore::SwitchToWal() {
    // Switching a new file to WAL takes a lock that SQLite's busy handler does not wait for: a second
    // instance opening the same new file at the same moment is answered busy at once. It tries again
    // until the busy timeout, as for any other lock.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options_.busyTimeoutMs);
    for (;;) {
        try {
            db_->Exec("PRAGMA journal_mode=WAL");
            return;
        } catch (const sqlite::Error& e) {
            // The time is checked only after a failed try, so even a timeout of 0 gives one try.
            // With 100 ms, and answers that come at once, the tries follow about 20 ms apart until
            // the deadline. The last error then leaves as it came, for the constructor's Guarded
            // to translate.
            if (!e.Transient() || std::chrono::steady_clock::now() >= deadline) throw;
        }
        sqlite3_sleep(20);
    }
}

void SqliteRegistryStore::Migrate() {
    // Takes the write lock before the version is read again: of two processes opening an old file,
    // one migrates while the other waits here, and the second then finds the new version.
    sqlite::Transaction t(*db_);
    // Another process may have migrated it since the version was read.
    const int version = FileVersion();
    if (version > kVersion)
        throw StoreError("its schema version " + std::to_string(version) + " is newer than this program's " +
                             std::to_string(kVersion),
                         false);
    // Leaving without a commit rolls back a transaction that changed nothing.
    if (version == kVersion) return;
    // A file of version 1 runs the entries at 1 and 2 and is then marked 3. The steps and the mark
    // share the transaction, so a failure halfway leaves the file at its old version, to be
    // migrated from there at the next opening.
    for (int v = version; v < kVersion; ++v)
        db_->Exec(kMigrations[v]);
    db_->Exec(("PRAGMA user_version=" + std::to_string(kVersion)).c_str());
    t.Commit();
}

// Compiles a text at its first use and hands out the same statement from then on, reset and with
// its bindings cleared, so a parameter left unbound is NULL. When compiling throws, the entry
// stays empty and the next call tries again. Ask for a text only when its earlier use is finished.
Statement& SqliteRegistryStore::Prepared(const char* sql) {
    auto& s = statements_[sql];
    if (!s) s = std::make_unique<Statement>(*db_, sql);
    s->Reset();
    return *s;
}

void SqliteRegistryStore::Apply(const std::vector<reg::Write>& writes) {
    // The hook runs outside Guarded, so what it throws reaches the caller untranslated.
    if (options_.beforeApply) options_.beforeApply();
    // The whole batch is one transaction: when a write fails none is kept, so the same batch can
    // be sent again without counting a session or its seconds twice.
    Guarded([&] {
        sqlite::Transaction t(*db_);
        // Makes or updates the player's row. It must run before a name, session or offence is
        // inserted, because those refer to the row by foreign key. sessions is the number to add:
        // 1 for an opened session, 0 for a name seen or an offence.
        const auto player = [this](const std::string& profile, const std::string& name, std::int64_t at,
                                   int sessions) {
            // Writes may come out of time order, so the two times only widen and an older write
            // does not replace the name. With last_seen 2000 and the name B stored, a write of A
            // at 1000 keeps B and 2000, and lowers a later first_seen to 1000. In the update, bare
            // column names mean the values before it.
            Prepared(
                "INSERT INTO players(profile, name, first_seen, last_seen, sessions) VALUES (?1, ?2, ?3, ?3, "
                "?4) "
                "ON CONFLICT(profile) DO UPDATE SET "
                "name = CASE WHEN excluded.last_seen >= last_seen AND excluded.name <> '' THEN excluded.name "
                "ELSE name END, "
                "first_seen = min(first_seen, excluded.first_seen), "
                "last_seen = max(last_seen, excluded.last_seen), sessions = sessions + excluded.sessions")
                .Bind(1, profile)
                .Bind(2, name)
                .Bind(3, at)
                .Bind(4, sessions)
                .Run();
            // An empty name still leaves the player known, but it is not entered among the names
            // to list and search.
            if (name.empty()) return;
            // A name seen again updates its row in place: the id stays, and with it the entry in
            // the trigram index, which only the insert and delete triggers maintain.
            Prepared(
                "INSERT INTO names(profile, name, first_seen, last_seen) VALUES (?1, ?2, ?3, ?3) "
                "ON CONFLICT(profile, name) DO UPDATE SET first_seen = min(first_seen, excluded.first_seen), "
                "last_seen = max(last_seen, excluded.last_seen)")
                .Bind(1, profile)
                .Bind(2, name)
                .Bind(3, at)
                .Run();
        };
        // Applied in the order given, since a close finds its session only after the open has been
        // applied.
        for (const reg::Write& write : writes) {
            std::visit(
                Overloaded{
                    [&](const reg::SessionOpened& w) {
                        player(w.profile, w.name, w.joinedMs, 1);
                        // ?8 fills both joined and seen, so a session never sighted again, if it
                        // is found stale, ends at its start with no time played. left stays NULL,
                        // which is what marks a session as open.
                        Prepared(
                            "INSERT INTO sessions(profile, server, server_name, map, mode, team, name, "
                            "joined, seen, owner, label) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?8, ?9, "
                            "?10)")
                            .Bind(1, w.profile)
                            .Bind(2, w.server)
                            .Bind(3, w.serverName)
                            .Bind(4, w.map)
                            .Bind(5, w.mode)
                            .Bind(6, w.team)
                            .Bind(7, w.name)
                            .Bind(8, w.joinedMs)
                            .Bind(9, w.owner)
                            .Bind(10, reg::LabelOf(w.label, w.server))
                            .Run();
                    },
                    [&](const reg::NameSeen& w) { player(w.profile, w.name, w.atMs, 0); },
                    [&](const reg::SessionClosed& w) {
                        // Must precede the update that closes the session: both look for left IS
                        // NULL, so in the other order no time would be added. Joined at 10000 and
                        // left at 70500 gives 60500 / 1000 = 60 seconds, by whole-number division.
                        // A close that comes twice finds no open row the second time and adds 0.
                        Prepared(
                            "UPDATE players SET seconds_played = seconds_played + "
                            "(SELECT coalesce(sum(max(0, ?3 - joined)), 0) / 1000 FROM sessions "
                            "WHERE profile = ?1 AND server = ?2 AND owner = ?4 AND left IS NULL), "
                            "last_seen = max(last_seen, ?3) WHERE profile = ?1")
                            .Bind(1, w.profile)
                            .Bind(2, w.server)
                            .Bind(3, w.leftMs)
                            .Bind(4, w.owner)
                            .Run();
                        // A leaving time before the join, as after a clock set back, is raised to
                        // the join, which agrees with the 0 seconds counted above.
                        Prepared(
                            "UPDATE sessions SET left = max(joined, ?3), seen = max(seen, ?3) "
                            "WHERE profile = ?1 AND server = ?2 AND owner = ?4 AND left IS NULL")
                            .Bind(1, w.profile)
                            .Bind(2, w.server)
                            .Bind(3, w.leftMs)
                            .Bind(4, w.owner)
                            .Run();
                    },
                    [&](const reg::OwnerBeat& w) {
                        // The beat is stored as given, not as a maximum. StaleSessionsClosed
                        // compares it with its limit to tell a living owner from a silent one.
                        Prepared(
                            "INSERT INTO owners(id, server, beat) VALUES (?1, ?2, ?3) ON CONFLICT(id) DO "
                            "UPDATE SET server = excluded.server, beat = excluded.beat")
                            .Bind(1, w.owner)
                            .Bind(2, w.server)
                            .Bind(3, w.atMs)
                            .Run();
                        // The sightings grouped by their time (a whole list shares one), each group in
                        // three statements over a JSON array of its players bound as one value.
                        std::map<std::int64_t, std::pair<nlohmann::json, nlohmann::json>> byTime;
                        for (const auto& s : w.sightings) {
                            // A new group starts as two JSON nulls, which the first push_back
                            // turns into arrays.
                            auto& [profiles, pairs] = byTime[s.atMs];
                            profiles.push_back(s.profile);
                            pairs.push_back(nlohmann::json::array({s.profile, s.name}));
                        }
                        for (const auto& [at, group] : byTime) {
                            // Bytes that are not valid UTF-8 are replaced. By default dump would
                            // throw a json exception, which Guarded does not translate, and the
                            // whole batch would be undone.
                            const std::string profiles =
                                group.first.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                            const std::string pairs =
                                group.second.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                            // Sightings only refresh rows that exist; they open no session and add
                            // no player. The owner is part of the condition, so an instance moves
                            // only its own sessions. Four sightings with two different times make
                            // two groups and so six statements.
                            Prepared(
                                "UPDATE sessions SET seen = max(seen, ?3) WHERE server = ?1 AND left IS NULL "
                                "AND owner = ?2 AND profile IN (SELECT value FROM json_each(?4))")
                                .Bind(1, w.server)
                                .Bind(2, w.owner)
                                .Bind(3, at)
                                .Bind(4, profiles)
                                .Run();
                            Prepared(
                                "UPDATE players SET last_seen = max(last_seen, ?1) "
                                "WHERE profile IN (SELECT value FROM json_each(?2))")
                                .Bind(1, at)
                                .Bind(2, profiles)
                                .Run();
                            // Profile and name must both match a row, so the time goes to the
                            // sighted name and not to the player's other ones.
                            Prepared(
                                "UPDATE names SET last_seen = max(last_seen, ?1) WHERE (profile, name) IN "
                                "(SELECT json_extract(value, '$[0]'), json_extract(value, '$[1]') "
                                "FROM json_each(?2))")
                                .Bind(1, at)
                                .Bind(2, pairs)
                                .Run();
                        }
                    },
                    [&](const reg::StaleSessionsClosed& w) {
                        // An open session of the server whose owner is gone or silent: closed at its last
                        // sighting.
                        constexpr const char* kStale =
                            "s.server = ?1 AND s.left IS NULL AND s.owner <> ?2 AND NOT EXISTS "
                            "(SELECT 1 FROM owners o WHERE o.id = s.owner AND o.beat >= ?3)";
                        // Counts up to seen, as no leaving time was recorded. With staleBeforeMs
                        // 5000, an owner whose last beat was 4200 is silent, while one at exactly
                        // 5000 still lives. A session of the silent one, joined at 1000 and last
                        // seen at 4000, adds 3 seconds. The outer WHERE keeps players without such
                        // a session from being rewritten.
                        static const std::string played =
                            std::string(
                                "UPDATE players SET seconds_played = seconds_played + "
                                "(SELECT coalesce(sum(max(0, s.seen - s.joined)), 0) / 1000 FROM sessions s "
                                "WHERE s.profile = players.profile AND ") +
                            kStale + ") WHERE profile IN (SELECT s.profile FROM sessions s WHERE " + kStale +
                            ")";
                        static const std::string close = std::string(
                                                             "UPDATE sessions SET left = seen WHERE id IN "
                                                             "(SELECT s.id FROM sessions s WHERE ") +
                                                         kStale + ")";
                        // The time played comes first: closing sets left, after which the other
                        // statement would find no open session to count.
                        for (const char* sql : {played.c_str(), close.c_str()})
                            Prepared(sql).Bind(1, w.server).Bind(2, w.owner).Bind(3, w.staleBeforeMs).Run();
                        // Drops the rows of silent owners; the row of the owner named in the write
                        // stays, however old its beat.
                        Prepared("DELETE FROM owners WHERE server = ?1 AND id <> ?2 AND beat < ?3")
                            .Bind(1, w.server)
                            .Bind(2, w.owner)
                            .Bind(3, w.staleBeforeMs)
                            .Run();
                    },
                    [&](const reg::OwnerEnded& w) {
                        // The owner's sessions stay open here. With its row gone, a later
                        // StaleSessionsClosed for their server, sent under another owner, closes
                        // them at their last sighting.
                        Prepared("DELETE FROM owners WHERE id = ?1").Bind(1, w.owner).Run();
                    },
                    [&](const reg::OffenceAdded& w) {
                        player(w.profile, w.name, w.atMs, 0);
                        // The unique index on profile, action and time makes a repeated offence a
                        // no-op: the same kick at the same time is stored once, however often it
                        // is sent. A warn and a kick at one moment are two rows.
                        Prepared(
                            "INSERT OR IGNORE INTO offences(profile, time, action, server, category, "
                            "vehicle, mode, map, by, label) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)")
                            .Bind(1, w.profile)
                            .Bind(2, w.atMs)
                            .Bind(3, w.action)
                            .Bind(4, w.server)
                            .Bind(5, w.category)
                            .Bind(6, w.vehicle)
                            .Bind(7, w.mode)
                            .Bind(8, w.map)
                            .Bind(9, w.by)
                            .Bind(10, reg::LabelOf(w.label, w.server))
                            .Run();
                    },
                },
                write);
        }
        t.Commit();
        return 0;
    });
}

std::vector<reg::PlayerSummary> SqliteRegistryStore::Search(std::string_view q, int limit) {
    return Guarded([&] {
        // A text of three characters or more that few names hold: the trigram index finds them. One that many
        // names hold (or a shorter one) is found faster by walking the players from the most recently seen
        // and stopping at the limit.
        static const std::string indexed =
            std::string("SELECT ") + kSummaryColumns +
            " FROM players p WHERE p.profile IN (SELECT n.profile FROM names n "
            "WHERE n.id IN (SELECT rowid FROM names_search WHERE names_search MATCH ?1)) "
            "OR p.profile = ?2 ORDER BY p.last_seen DESC LIMIT ?3";
        // lower folds ASCII letters only, while the trigram index folds others too. In both
        // statements ?2 is the raw text, so a full profile finds its player even when no name
        // matches.
        static const std::string walked =
            std::string("SELECT ") + kSummaryColumns +
            " FROM players p WHERE EXISTS (SELECT 1 FROM names n WHERE n.profile = "
            "p.profile AND instr(lower(n.name), lower(?1)) > 0) "
            "OR p.profile = ?2 ORDER BY p.last_seen DESC LIMIT ?3";
        bool useIndex = false;
        // (A NUL would end the index's query text early: such a text is walked.)
        if (CodePoints(q) >= 3 && q.find('\0') == std::string_view::npos) {
            // The inner LIMIT stops the count at 1000, so the probe stays cheap for a common text.
            // 999 matches use the index; a count of 1000 means 1000 or more, and the players are
            // walked.
            Statement& count = Prepared(
                "SELECT count(*) FROM (SELECT 1 FROM names_search WHERE names_search MATCH ?1 "
                "LIMIT ?2)");
            count.Bind(1, Phrase(q)).Bind(2, kIndexedMatches);
            useIndex = count.Step() && count.Int(0) < kIndexedMatches;
            count.Reset();
        }
        Statement& s = Prepared(useIndex ? indexed.c_str() : walked.c_str());
        // Only ?1 differs between the two: the index wants the quoted phrase, the walk the plain
        // text.
        s.Bind(1, useIndex ? Phrase(q) : std::string(q)).Bind(2, q).Bind(3, limit);
        return RowsOf<reg::PlayerSummary>(s, SummaryAt);
    });
}

// Lets SQLite's error out untranslated. AddNote and SetFlags call it inside their own Guarded and
// write transaction, so the player cannot vanish between the check and the write.
bool SqliteRegistryStore::Known(std::string_view profile) {
    Statement& s = Prepared("SELECT 1 FROM players WHERE profile = ?1");
    s.Bind(1, profile);
    const bool known = s.Step();
    s.Reset();
    return known;
}

// An unknown profile gives the flags as they are constructed, not an error. The texts are copied
// out before Reset, after which the row can no longer be read.
reg::Flags SqliteRegistryStore::FlagsOf(std::string_view profile) {
    Statement& s =
        Prepared("SELECT watch, watch_reason, watch_by, watch_time, trusted FROM players WHERE profile = ?1");
    s.Bind(1, profile);
    reg::Flags flags;
    if (s.Step()) {
        if (s.Int(0) != 0) flags.watch = reg::Watch{s.Text(1), s.Text(2), s.Int(3)};
        flags.trusted = s.Int(4) != 0;
    }
    s.Reset();
    return flags;
}

// Gathers the record with a statement for each part instead of one join, which would multiply the
// rows. sessionsBeforeMs pages back through the sessions and leaves the other parts as they are.
// The transaction is never committed: it only reads, so its rollback just ends the snapshot.
std::optional<reg::PlayerRecord> SqliteRegistryStore::Record(std::string_view profile,
                                                             std::optional<std::int64_t> sessionsBeforeMs) {
    return Guarded([&]() -> std::optional<reg::PlayerRecord> {
        // One read transaction, so that the parts agree with each other.
        sqlite::Transaction t(*db_, false);
        reg::PlayerRecord r;
        {
            static const std::string sql = std::string("SELECT ") + kSummaryColumns +
                                           ", p.first_seen FROM players p WHERE p.profile = ?1";
            Statement& s = Prepared(sql.c_str());
            s.Bind(1, profile);
            // Without a player's row there is no record at all; the foreign keys let no name,
            // session, offence or note exist without one.
            if (!s.Step()) {
                s.Reset();
                return std::nullopt;
            }
            r.summary = SummaryAt(s);
            // Place 9 comes right after the nine summary columns.
            r.firstSeenMs = s.Int(9);
            s.Reset();
        }
        Statement& names = Prepared(
            "SELECT name, first_seen, last_seen FROM names WHERE profile = ?1 ORDER BY last_seen DESC, id");
        names.Bind(1, profile);
        r.names = RowsOf<reg::NameUse>(names, [](const Statement& n) {
            return reg::NameUse{n.Text(0), n.Int(1), n.Int(2)};
        });
        // A NULL ?2 starts at the newest session; otherwise only those joined strictly earlier are
        // taken. With sessions joined at 300, 200 and 100, a value of 200 gives the one at 100.
        // The id settles the order of equal times.
        Statement& sessions = Prepared(
            "SELECT joined, left, label, server_name, map, mode, team, name FROM sessions WHERE profile = "
            "?1 AND "
            "(?2 IS NULL OR joined < ?2) ORDER BY joined DESC, id DESC LIMIT ?3");
        sessions.Bind(1, profile).Bind(2, sessionsBeforeMs).Bind(3, reg::PlayerRecord::kRecordSessions);
        r.sessions = RowsOf<reg::SessionRow>(sessions, [](const Statement& s) {
            return reg::SessionRow{s.Int(0),  s.OptionalInt(1), s.Text(2), s.Text(3),
                                   s.Text(4), s.Text(5),        s.Text(6), s.Text(7)};
        });
        Statement& offences = Prepared(
            "SELECT time, action, label, category, vehicle, mode, map, by FROM offences WHERE profile = ?1 "
            "ORDER BY time DESC, id DESC LIMIT ?2");
        offences.Bind(1, profile).Bind(2, reg::PlayerRecord::kRecordOffences);
        r.offences = RowsOf<reg::OffenceRow>(offences, [](const Statement& s) {
            return reg::OffenceRow{s.Int(0),  s.Text(1), s.Text(2), s.Text(3),
                                   s.Text(4), s.Text(5), s.Text(6), s.Text(7)};
        });
        // Unlike the sessions and offences, the notes come without a limit, in the order of their
        // ids.
        Statement& notes = Prepared("SELECT id, text, by, time FROM notes WHERE profile = ?1 ORDER BY id");
        notes.Bind(1, profile);
        r.notes = RowsOf<reg::Note>(notes, [](const Statement& s) {
            return reg::Note{s.Int(0), s.Text(1), s.Text(2), s.Int(3)};
        });
        r.flags = FlagsOf(profile);
        return r;
    });
}

// Splits the time from fromMs up to but not including toMs into buckets and runs two counts for
// each, so the cost grows with their number. From 0 to 2500 by 1000 gives buckets starting at 0,
// 1000 and 2000, the last cut short at 2500. A toMs at or before fromMs gives none.
std::vector<reg::HistoryBucket> SqliteRegistryStore::History(std::int64_t fromMs, std::int64_t toMs,
                                                             std::int64_t bucketMs) {
    return Guarded([&] {
        std::vector<reg::HistoryBucket> buckets;
        // A step of 0 or less would never reach toMs.
        if (bucketMs <= 0) return buckets;
        sqlite::Transaction t(*db_, false);
        for (std::int64_t start = fromMs; start < toMs; start += bucketMs) {
            const std::int64_t end = std::min(toMs, start + bucketMs);
            reg::HistoryBucket b;
            b.startMs = start;
            // A session counts in every bucket it overlaps: one from 900 to 1500 is in the buckets
            // at 0 and 1000. A player with several sessions in a bucket counts once, and one who
            // left exactly at its start still counts.
            Statement& online = Prepared(
                "SELECT count(DISTINCT profile) FROM sessions "
                "WHERE (left IS NULL OR left >= ?1) AND joined < ?2");
            online.Bind(1, start).Bind(2, end);
            if (online.Step()) b.players = online.Int(0);
            online.Reset();
            Statement& acts = Prepared(
                "SELECT action, count(*) FROM offences WHERE time >= ?1 AND time < ?2 "
                "AND action IN ('warn', 'kick') GROUP BY action");
            acts.Bind(1, start).Bind(2, end);
            // The statement lets only warn and kick through, so what is not a warn is a kick. An
            // action that did not occur in the bucket gives no row.
            while (acts.Step())
                (acts.Text(0) == "warn" ? b.warnings : b.kicks) = acts.Int(1);
            acts.Reset();
            buckets.push_back(b);
        }
        return buckets;
    });
}

std::vector<reg::WatchedPlayer> SqliteRegistryStore::Watched() {
    return Guarded([&] {
        // SetFlags writes the reason, the author and the time together with the flag and clears
        // them with it, so they belong to the present watch.
        Statement& s =
            Prepared("SELECT profile, watch_reason, watch_by, watch_time FROM players WHERE watch <> 0");
        return RowsOf<reg::WatchedPlayer>(s, [](const Statement& w) {
            return reg::WatchedPlayer{w.Text(0), {w.Text(1), w.Text(2), w.Int(3)}};
        });
    });
}

reg::Totals SqliteRegistryStore::Totals() {
    return Guarded([&] {
        // One statement reads one snapshot, so the three counts belong to the same moment.
        Statement& s = Prepared(
            "SELECT (SELECT count(*) FROM players), (SELECT count(*) FROM sessions), "
            "(SELECT count(*) FROM offences)");
        reg::Totals t;
        if (s.Step()) t = {s.Int(0), s.Int(1), s.Int(2)};
        s.Reset();
        return t;
    });
}

std::optional<reg::Note> SqliteRegistryStore::AddNote(std::string_view profile, std::string_view text,
                                                      std::string_view by, std::int64_t atMs) {
    return Guarded([&]() -> std::optional<reg::Note> {
        sqlite::Transaction t(*db_);
        // Checked first because the foreign key would otherwise refuse the note with a constraint
        // error, which is not a transient one. Returning here rolls back a transaction that wrote
        // nothing.
        if (!Known(profile)) return std::nullopt;
        Prepared("INSERT INTO notes(profile, text, by, time) VALUES (?1, ?2, ?3, ?4)")
            .Bind(1, profile)
            .Bind(2, text)
            .Bind(3, by)
            .Bind(4, atMs)
            .Run();
        // The id is that of the connection's latest insert, so it is taken before anything else is
        // inserted.
        reg::Note note{db_->LastInsertId(), std::string(text), std::string(by), atMs};
        t.Commit();
        return note;
    });
}

bool SqliteRegistryStore::DeleteNote(std::string_view profile, std::int64_t id) {
    return Guarded([&] {
        // The profile must match as well: a note's id given with another player's profile deletes
        // nothing, and the answer is false.
        Prepared("DELETE FROM notes WHERE id = ?1 AND profile = ?2").Bind(1, id).Bind(2, profile).Run();
        return db_->Changes() > 0;
    });
}

std::optional<reg::Flags> SqliteRegistryStore::SetFlags(std::string_view profile,
                                                        const reg::FlagsChange& change) {
    return Guarded([&]() -> std::optional<reg::Flags> {
        sqlite::Transaction t(*db_);
        if (!Known(profile)) return std::nullopt;
        // watch has three cases: unset leaves the watch as it is, true writes it with its reason,
        // author and time, even over an earlier one, and false clears all four columns.
        if (change.watch && *change.watch) {
            Prepared(
                "UPDATE players SET watch = 1, watch_reason = ?2, watch_by = ?3, watch_time = ?4 "
                "WHERE profile = ?1")
                .Bind(1, profile)
                .Bind(2, change.reason)
                .Bind(3, change.by)
                .Bind(4, change.atMs)
                .Run();
        } else if (change.watch) {
            Prepared(
                "UPDATE players SET watch = 0, watch_reason = NULL, watch_by = NULL, watch_time = NULL "
                "WHERE profile = ?1")
                .Bind(1, profile)
                .Run();
        }
        if (change.trusted)
            Prepared("UPDATE players SET trusted = ?2 WHERE profile = ?1")
                .Bind(1, profile)
                .Bind(2, *change.trusted ? 1 : 0)
                .Run();
        // Read back inside the transaction, so the answer also holds a flag that this change left
        // alone.
        reg::Flags flags = FlagsOf(profile);
        t.Commit();
        return flags;
    });
}

bool SqliteRegistryStore::ErasePlayer(std::string_view profile) {
    return Guarded([&] {
        // The cascades take the player's names, sessions, offences and notes along, and the delete
        // trigger takes the names out of the trigram index. Changes leaves cascaded rows out of
        // its count, so it is 1 or 0 here.
        Prepared("DELETE FROM players WHERE profile = ?1").Bind(1, profile).Run();
        return db_->Changes() > 0;
    });
}

// Each of the two tables gives up at most batch rows in a call, which bounds how long the write
// lock is held; calling again until 0 comes back removes the rest. With batch 100, 250 old
// sessions and 30 old offences, the calls return 130, 100, 50 and 0.
std::int64_t SqliteRegistryStore::PruneBefore(std::int64_t beforeMs, int batch) {
    return Guarded([&] {
        sqlite::Transaction t(*db_);
        // An open session has no leaving time and is not pruned, however long ago it began. A
        // session that ended at exactly beforeMs stays.
        Prepared(
            "DELETE FROM sessions WHERE id IN "
            "(SELECT id FROM sessions WHERE left IS NOT NULL AND left < ?1 LIMIT ?2)")
            .Bind(1, beforeMs)
            .Bind(2, batch)
            .Run();
        // Taken before the next DELETE, which replaces the connection's count.
        std::int64_t gone = db_->Changes();
        Prepared("DELETE FROM offences WHERE id IN (SELECT id FROM offences WHERE time < ?1 LIMIT ?2)")
            .Bind(1, beforeMs)
            .Bind(2, batch)
            .Run();
        gone += db_->Changes();
        t.Commit();
        return gone;
    });
}

// sql must select kBanColumns in their order, and bind fills its parameters on the freshly reset
// statement. Errors leave untranslated, so callers wrap it in Guarded.
std::vector<reg::BanRow> SqliteRegistryStore::BanRows(const char* sql,
                                                      const std::function<void(Statement&)>& bind) {
    Statement& s = Prepared(sql);
    bind(s);
    return RowsOf<reg::BanRow>(s, BanAt);
}

std::optional<reg::BanRow> SqliteRegistryStore::AddBan(const reg::BanRow& ban) {
    return Guarded([&]() -> std::optional<reg::BanRow> {
        // The check and the insert in one write transaction: two processes cannot both add one.
        sqlite::Transaction t(*db_);
        // Whether an earlier ban is in force is judged at the new one's start, not by the clock:
        // with sinceMs 1000, a ban until 1000 is over and one until 1001 still blocks. A ban
        // without an end blocks until it is lifted.
        static const std::string active = std::string("SELECT ") + kBanColumns +
                                          " FROM bans WHERE profile = ?1 AND lifted IS NULL AND "
                                          "(until IS NULL OR until > ?2)";
        // An empty answer tells the caller that the profile is already banned and that nothing was
        // written.
        if (!BanRows(active.c_str(), [&](Statement& s) {
                 s.Bind(1, ban.profile).Bind(2, ban.sinceMs);
             }).empty())
            return std::nullopt;
        Statement& insert = Prepared(
            "INSERT INTO bans(profile, key_hash, reason, by, since, until) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        insert.Bind(1, ban.profile);
        if (ban.keyHash)
            insert.Bind(2, *ban.keyHash);
        else
            insert.BindNull(2);
        insert.Bind(3, ban.reason).Bind(4, ban.by).Bind(5, ban.sinceMs).Bind(6, ban.untilMs).Run();
        // The insert leaves lifted and lifted_by NULL, so the copy handed back drops such values
        // if they came with the request.
        reg::BanRow stored = ban;
        stored.id = db_->LastInsertId();
        stored.liftedMs.reset();
        stored.liftedBy.clear();
        t.Commit();
        return stored;
    });
}

reg::BanLifted SqliteRegistryStore::LiftBan(std::int64_t id, std::string_view by, std::int64_t atMs) {
    return Guarded([&] {
        sqlite::Transaction t(*db_);
        static const std::string one = std::string("SELECT ") + kBanColumns + " FROM bans WHERE id = ?1";
        // Used before and after the update. Its rows are copies, so the second run of the cached
        // statement leaves the first result intact.
        const auto read = [&] { return BanRows(one.c_str(), [&](Statement& s) { s.Bind(1, id); }); };
        std::vector<reg::BanRow> found = read();
        reg::BanLifted result;
        // For an unknown id the result goes back as constructed, with no ban filled in.
        if (found.empty()) return result;
        const reg::BanRow& ban = found.front();
        // until is the first moment at which the ban no longer holds, as in AddBan: a ban until
        // 5000 has ended at 5000 but can still be lifted at 4999. An ended ban goes back
        // unchanged, so a second lift does not overwrite who lifted it first.
        if (ban.liftedMs || (ban.untilMs && *ban.untilMs <= atMs)) {
            result.outcome = reg::LiftOutcome::Ended;
            result.ban = ban;
            return result;
        }
        Prepared("UPDATE bans SET lifted = ?2, lifted_by = ?3 WHERE id = ?1")
            .Bind(1, id)
            .Bind(2, atMs)
            .Bind(3, by)
            .Run();
        result.outcome = reg::LiftOutcome::Lifted;
        // The row is there to read again: it was found above, and the write lock keeps others from
        // deleting it meanwhile.
        result.ban = read().front();
        t.Commit();
        return result;
    });
}

std::vector<reg::BanRow> SqliteRegistryStore::ActiveBans(std::int64_t nowMs) {
    return Guarded([&] {
        // The same test as in AddBan, so the bans listed for a moment are those that would stop a
        // new ban on their profile starting at that moment.
        static const std::string sql = std::string("SELECT ") + kBanColumns +
                                       " FROM bans WHERE lifted IS NULL AND (until IS NULL OR until > ?1) "
                                       "ORDER BY since, id";
        return BanRows(sql.c_str(), [&](Statement& s) { s.Bind(1, nowMs); });
    });
}

std::vector<reg::BanRow> SqliteRegistryStore::BansOf(std::string_view profile) {
    return Guarded([&] {
        // Lifted and ended bans are included, the newest first; a profile without bans gives an
        // empty list.
        static const std::string sql = std::string("SELECT ") + kBanColumns +
                                       " FROM bans WHERE profile = ?1 ORDER BY since DESC, id DESC";
        return BanRows(sql.c_str(), [&](Statement& s) { s.Bind(1, profile); });
    });
}

// Finds bans by id, profile, activity and text, which must all hold at once. The outer join keeps
// a ban whose profile was never seen or has been erased, with an empty name; a text can reach such
// a ban only by its whole profile.
std::vector<reg::BanEntry> SqliteRegistryStore::FindBans(const reg::BanQuery& query) {
    return Guarded([&] {
        // Every condition in the statement, each switched off by its empty (or null) value. A text of three
        // characters or more is matched through the names' trigram index (which folds every letter's case),
        // a shorter one by a scan (which folds ASCII's), as in the players' search.
        static const std::string head =
            "SELECT b.id, b.profile, b.key_hash, b.reason, b.by, b.since, b.until, b.lifted, b.lifted_by, "
            "coalesce(p.name, '') FROM bans b LEFT JOIN players p ON p.profile = b.profile "
            "WHERE (?1 IS NULL OR b.id = ?1) AND (?2 = '' OR b.profile = ?2) "
            "AND (?3 IS NULL OR (b.lifted IS NULL AND (b.until IS NULL OR b.until > ?3))) "
            "AND (?4 = '' OR b.profile = ?4 OR ";
        // ?4 is the raw text and ?6 its form for the chosen search, so both variants bind the same
        // six places.
        static const std::string tail = ") ORDER BY b.since DESC, b.id DESC LIMIT ?5";
        static const std::string indexed = head +
                                           "b.profile IN (SELECT n.profile FROM names n WHERE n.id IN "
                                           "(SELECT rowid FROM names_search WHERE names_search MATCH ?6))" +
                                           tail;
        static const std::string scanned = head +
                                           "EXISTS (SELECT 1 FROM names n WHERE n.profile = b.profile "
                                           "AND instr(lower(n.name), lower(?6)) > 0)" +
                                           tail;
        // The number of matches is not probed here, unlike in Search. "bob" goes to the index as a
        // quoted phrase; "bo" is too short for a trigram and is scanned for as it is. An empty
        // text takes the scan too, but the test of ?4 already lets every ban pass.
        const bool useIndex = CodePoints(query.q) >= 3 && query.q.find('\0') == std::string::npos;
        Statement& s = Prepared(useIndex ? indexed.c_str() : scanned.c_str());
        s.Bind(1, query.id).Bind(2, query.profile).Bind(3, query.activeAtMs).Bind(4, query.q);
        s.Bind(5, query.limit).Bind(6, useIndex ? Phrase(query.q) : query.q);
        return RowsOf<reg::BanEntry>(s, [](const Statement& b) {
            return reg::BanEntry{BanAt(b), b.Text(9)};
        });
    });
}

// The mark means something only when compared with an earlier one from the same connection. This
// connection's own commits do not move it, so a caller must keep track of those itself, and
// another's commit does, whether or not it touched a ban.
std::int64_t SqliteRegistryStore::BansMark() {
    // Changes whenever another connection committed to the file: no table is read.
    return Guarded([&] {
        Statement& s = Prepared("PRAGMA data_version");
        const std::int64_t version = s.Step() ? s.Int(0) : 0;
        s.Reset();
        return version;
    });
}

std::string SqliteRegistryStore::IntegrityCheck() {
    return Guarded([&] {
        // SQLite answers a single row "ok" when it finds no fault and otherwise a row for each
        // problem, of which the first is returned.
        Statement s(*db_, "PRAGMA integrity_check");
        return s.Step() ? s.Text(0) : std::string();
    });
}

// Copies the live database through SQLite's backup interface, which takes in commits still in the
// WAL that a copy of the main file alone would miss. What the target held before is replaced.
void SqliteRegistryStore::BackupTo(const std::filesystem::path& target) {
    Guarded([&] {
        sqlite::Database to(target.string(), true);
        sqlite3_backup* backup = sqlite3_backup_init(to.Handle(), "main", db_->Handle(), "main");
        // The backup interface leaves its errors on the target's connection, so they are read from
        // there.
        if (!backup) to.Fail(sqlite3_errcode(to.Handle()));
        int rc = SQLITE_OK;
        do {
            // Copies 256 pages at a time and lets go of the source between steps, so that others
            // can write. A busy or locked answer is waited out in pauses of 20 ms; the loop ends
            // at SQLITE_DONE or at an error of another kind.
            rc = sqlite3_backup_step(backup, 256);
            if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
        } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
        // Comes before rc is judged, so that a failed copy frees the backup too, and before the
        // target's connection closes.
        sqlite3_backup_finish(backup);
        if (rc != SQLITE_DONE) to.Fail(rc);
        return 0;
    });
}

}  // namespace vk
