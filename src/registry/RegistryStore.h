// The player registry's port: what the tool writes about the players it has seen (sessions, names,
// offences, notes, flags) and what the console reads back, in plain values. An engine (SQLite, or a
// database server) implements it; nothing of an engine shows here. Times are milliseconds since 1970, UTC;
// texts are UTF-8; a profile id is its digits as a text.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vk {

// A failed call of the store. transient: the database was busy beyond its timeout (another process holds
// it) or the disk is full; the same write may succeed later. Otherwise the fault lasts (not a database, a
// newer schema, an I/O error). The reason names the fault, never a statement nor a value.
class StoreError : public std::runtime_error {
  public:
    StoreError(std::string reason, bool transient) : std::runtime_error(reason), transient_(transient) {}
    bool Transient() const { return transient_; }

  private:
    bool transient_;
};

namespace reg {

// A player's profile appeared in a list: his session starts, open (left unknown). The player and the name
// are recorded or brought up to date with it.
struct SessionOpened {
    std::string profile, name;
    std::string server, serverName, map, mode, team;
    std::string owner;  // the instance that keeps the session open
    std::int64_t joinedMs = 0;
    std::string label;  // the instance's name for the server, what a record shows (empty: the server)
};
// A name seen for a profile whose session is open (a name changed during it).
struct NameSeen {
    std::string profile, name;
    std::int64_t atMs = 0;
};
// The session of that profile on that server ended at leftMs (his last sighting).
struct SessionClosed {
    std::string profile, server;
    std::string owner;  // only the sessions this instance keeps open
    std::int64_t leftMs = 0;
};
// The instance's owner row refreshed, with the last sighting of each player whose session it keeps open.
struct OwnerBeat {
    struct Sighting {
        std::string profile, name;
        std::int64_t atMs = 0;
    };
    std::string owner, server;
    std::int64_t atMs = 0;
    std::vector<Sighting> sightings;
};
// Closes, at their last sighting, the open sessions of that server whose owner is not this one and has
// not refreshed its row since staleBeforeMs (or has none).
struct StaleSessionsClosed {
    std::string server, owner;
    std::int64_t staleBeforeMs = 0;
};
// The instance stops: its owner row goes.
struct OwnerEnded {
    std::string owner;
};
// A warning, a kick or a rehearsed one. action: "warn", "kick", "would_warn", "would_kick"; by: "auto" or
// the console account. A player not yet known is recorded with it. The same offence twice (same profile,
// time and action) is kept once.
struct OffenceAdded {
    std::string profile, name, action, server, category, vehicle, mode, map, by;
    std::int64_t atMs = 0;
    std::string label;  // as a session's
};

// What a session or an offence is recorded with as its server: its label, or the server without one.
inline const std::string& LabelOf(const std::string& label, const std::string& server) {
    return label.empty() ? server : label;
}

using Write = std::variant<SessionOpened, NameSeen, SessionClosed, OwnerBeat, StaleSessionsClosed, OwnerEnded,
                           OffenceAdded>;

struct PlayerSummary {
    std::string profile, name;
    std::int64_t lastSeenMs = 0;
    std::int64_t sessions = 0;
    std::int64_t secondsPlayed = 0;
    std::int64_t warnings = 0, kicks = 0;
    bool watch = false, trusted = false;
    bool operator==(const PlayerSummary&) const = default;
};
struct NameUse {
    std::string name;
    std::int64_t firstSeenMs = 0, lastSeenMs = 0;
    bool operator==(const NameUse&) const = default;
};
// server: the label the session was recorded with.
struct SessionRow {
    std::int64_t joinedMs = 0;
    std::optional<std::int64_t> leftMs;  // none while open
    std::string server, serverName, map, mode, team, name;
    bool operator==(const SessionRow&) const = default;
};
// server: the label the offence was recorded with.
struct OffenceRow {
    std::int64_t timeMs = 0;
    std::string action, server, category, vehicle, mode, map, by;
    bool operator==(const OffenceRow&) const = default;
};
struct Note {
    std::int64_t id = 0;
    std::string text, by;
    std::int64_t timeMs = 0;
    bool operator==(const Note&) const = default;
};
struct Watch {
    std::string reason, by;
    std::int64_t timeMs = 0;
    bool operator==(const Watch&) const = default;
};
struct Flags {
    std::optional<Watch> watch;
    bool trusted = false;
    bool operator==(const Flags&) const = default;
};
// A change of the flags: a member left out stays as it is.
struct FlagsChange {
    std::optional<bool> watch;
    std::string reason;  // when watch becomes true
    std::optional<bool> trusted;
    std::string by;
    std::int64_t atMs = 0;
};

// What the console shows of one player: the latest sessions first (at most kRecordSessions, those joined
// before a time when asked), the latest offences first, the notes oldest first.
struct PlayerRecord {
    static constexpr int kRecordSessions = 50;
    static constexpr int kRecordOffences = 500;
    PlayerSummary summary;
    std::int64_t firstSeenMs = 0;
    std::vector<NameUse> names;  // most recently used first
    std::vector<SessionRow> sessions;
    std::vector<OffenceRow> offences;
    std::vector<Note> notes;
    Flags flags;
};

// One bar of the server page's chart: players online at some moment of it (the sessions that overlap it),
// and the warnings and kicks that went out in it.
struct HistoryBucket {
    std::int64_t startMs = 0;
    std::int64_t players = 0, warnings = 0, kicks = 0;
    bool operator==(const HistoryBucket&) const = default;
};

struct Totals {
    std::int64_t players = 0, sessions = 0, offences = 0;
    bool operator==(const Totals&) const = default;
};

struct WatchedPlayer {
    std::string profile;
    Watch watch;
};

// A ban as the registry keeps it: the profile (and, when its issuer chose it, the key hash) sent away from
// the server from sinceMs until untilMs (none: permanent) or until it is lifted. Lifted and ended bans stay
// as the player's history.
struct BanRow {
    std::int64_t id = 0;  // the store's number; 0 before it is stored
    std::string profile;
    std::optional<std::string> keyHash;
    std::string reason, by;
    std::int64_t sinceMs = 0;
    std::optional<std::int64_t> untilMs;
    std::optional<std::int64_t> liftedMs;
    std::string liftedBy;
    bool operator==(const BanRow&) const = default;
};
// What lifting a ban came to.
enum class LiftOutcome { Lifted, Unknown, Ended };
struct BanLifted {
    LiftOutcome outcome = LiftOutcome::Unknown;
    std::optional<BanRow> ban;  // as it is now, when the id is known
};
// Which bans FindBans gives: those that meet every condition set.
struct BanQuery {
    std::optional<std::int64_t> id;          // that ban only
    std::string profile;                     // that profile's bans only (empty: any)
    std::optional<std::int64_t> activeAtMs;  // the bans active then only
    // A profile id equal to it, or a player any of whose names holds it (case-insensitive; empty: any).
    std::string q;
    int limit = 500;
};
// A ban with the name its player was last seen with (empty for a profile the registry never saw).
struct BanEntry {
    BanRow ban;
    std::string name;
    bool operator==(const BanEntry&) const = default;
};

}  // namespace reg

// Every call may throw StoreError. A store is used from one thread at a time.
class RegistryStore {
  public:
    virtual ~RegistryStore() = default;

    // The writes, in order, in one transaction: all of them or none.
    virtual void Apply(const std::vector<reg::Write>& writes) = 0;

    // Players any of whose names holds q (case-insensitive) or whose profile id is q, most recently seen
    // first, at most limit.
    virtual std::vector<reg::PlayerSummary> Search(std::string_view q, int limit) = 0;
    // None for a profile never seen.
    virtual std::optional<reg::PlayerRecord> Record(std::string_view profile,
                                                    std::optional<std::int64_t> sessionsBeforeMs) = 0;
    // Buckets of bucketMs from fromMs up to toMs.
    virtual std::vector<reg::HistoryBucket> History(std::int64_t fromMs, std::int64_t toMs,
                                                    std::int64_t bucketMs) = 0;
    virtual std::vector<reg::WatchedPlayer> Watched() = 0;
    virtual reg::Totals Totals() = 0;

    // None for a profile never seen.
    virtual std::optional<reg::Note> AddNote(std::string_view profile, std::string_view text,
                                             std::string_view by, std::int64_t atMs) = 0;
    virtual bool DeleteNote(std::string_view profile, std::int64_t id) = 0;
    virtual std::optional<reg::Flags> SetFlags(std::string_view profile, const reg::FlagsChange& change) = 0;
    // The player and everything about him; false for a profile never seen.
    virtual bool ErasePlayer(std::string_view profile) = 0;

    // Stores the ban (its id is the store's) unless the profile has a ban active at the ban's sinceMs (not
    // lifted, permanent or ending after it): then none, and nothing is stored.
    virtual std::optional<reg::BanRow> AddBan(const reg::BanRow& ban) = 0;
    // Lifts the ban of that id at atMs, unless it is unknown or no longer active then.
    virtual reg::BanLifted LiftBan(std::int64_t id, std::string_view by, std::int64_t atMs) = 0;
    // The bans active at nowMs, oldest first.
    virtual std::vector<reg::BanRow> ActiveBans(std::int64_t nowMs) = 0;
    // Every ban of a profile, active or not, newest first.
    virtual std::vector<reg::BanRow> BansOf(std::string_view profile) = 0;
    // The bans the query asks for, each with its player's name, newest first, at most its limit.
    virtual std::vector<reg::BanEntry> FindBans(const reg::BanQuery& query) = 0;
    // A mark that differs from the one last given whenever the bans may have changed through another
    // connection since; cheap enough to ask at every player list.
    virtual std::int64_t BansMark() = 0;

    // Deletes at most batch sessions (ended) and offences older than beforeMs; returns how many went.
    virtual std::int64_t PruneBefore(std::int64_t beforeMs, int batch) = 0;
};

}  // namespace vk
