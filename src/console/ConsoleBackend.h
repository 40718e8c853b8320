// What the browser console needs of the tool, and nothing more: the live state, the policy and its one
// change command, the manual actions, the connection, the exemptions, the journal and word of what is new.
// The console calls it on the event loop; no call may wait on the game server (an action is handed to the
// tool and answered at once). Texts are UTF-8 here; the tool converts to and from the game's Windows-1252.
// `by` is always the console account that asked.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "console/Accounts.h"
#include "console/LoginThrottle.h"

namespace vk {

// The answer to a manual action.
enum class ActionResult {
    Ok,            // handed to the game server (200)
    NotConnected,  // not logged in to the game server (409)
    NoSuchPlayer,  // the id is not in the latest player list (404)
};

// The answer to a change of the policy (or of the exemptions): on success the policy in force after it; on
// failure one reason per refused member, and nothing was changed.
struct PolicyResult {
    bool ok = false;
    nlohmann::json policy;                      // as Policy() gives it
    std::map<std::string, std::string> errors;  // member -> reason
};

// One journal record: its sequence number and the record as one JSON object (the journal's own line).
struct JournalEntry {
    std::int64_t seq = 0;
    nlohmann::json record;
};

// What the console tells the journal and the webhook of its own: "console_login" (by the account, from
// address) and "console_login_failed" (address only, never the name or password tried).
struct ConsoleAudit {
    std::string event;
    std::string by;       // empty for a failed login
    std::string address;  // the client's address
};

// A request of the console for the player registry, checked by the console: what it asks and who asks.
struct RegistryAsk {
    enum class Kind {
        Search,
        Record,
        History,
        AddNote,
        DeleteNote,
        SetFlags,
        Erase,
        Bans,
        IssueBan,
        LiftBan
    };
    Kind kind = Kind::Search;
    std::string profile;                  // the player's profile id (digits), but for Search, History, Bans
                                          // and LiftBan; IssueBan: as the client gave it, checked by the tool
    std::string q;                        // Search, Bans: the text
    int limit = 50;                       // Search, Bans: at most this many
    std::optional<std::string> before;    // Record: sessions joined before this time (ISO 8601 or ms)
    int hours = 24;                       // History: the hours up to now
    std::string text;                     // AddNote
    std::int64_t noteId = 0;              // DeleteNote
    std::optional<bool> watch, trusted;   // SetFlags: a member left out stays
    std::string reason;                   // SetFlags: the watch's reason; IssueBan: the ban's
    bool active = false;                  // Bans: only those in force
    std::optional<std::int64_t> minutes;  // IssueBan: none for a permanent ban
    bool keyHash = false;                 // IssueBan: the player's key hash banned as well
    std::int64_t banId = 0;               // LiftBan
    std::string by;                       // the console account
    Role role = Role::Viewer;             // and its role
};
// Its answer: the status and the JSON body (404 for a profile never seen, 503 while the registry is off;
// for the bans also 403 for what the account's role may not do, 409 for a conflict and 422 with the
// members at fault).
struct RegistryReply {
    int status = 503;
    nlohmann::json body;
};

// Told of what is new; called on the event loop.
class ConsoleBackendObserver {
  public:
    virtual ~ConsoleBackendObserver() = default;
    // A record was written to the journal (its seq one more than the one before).
    virtual void OnJournalEntry(const JournalEntry& entry) = 0;
    // The live state moved (its seq grew).
    virtual void OnStateChanged() = 0;
};

class ConsoleBackend {
  public:
    virtual ~ConsoleBackend() = default;

    // The live state, as GET /api/state shows it (the console adds "seq"):
    //   "connection": {"phase": "idle"|"opening"|"logging_in"|"monitoring"|"reconnecting",
    //                  "address": "host:port", "last_poll_age_seconds": number|null}
    //   "server": {"address","name","map","mode","state","players","max"}
    //   "players": [{"id","name","team","kit","vehicle","score","ping","profile",
    //                "enforcement": {"strikes","step","of","exempt","kicked","rehearsed"}}]
    //   "policy": as Policy()
    virtual nlohmann::json State() const = 0;
    // The live state's sequence number: grows with every change.
    virtual std::int64_t StateSeq() const = 0;
    // What the console shows of the live state that moved since the previous call (the first call: all
    // of it), for the event stream: "connection", "server" and "policy" whole when they moved, and
    // "players" when the list moved: {"changed": [the rows that are new or moved, whole as in State()],
    // "order": [every id of the list in its order, present only when who is listed or the order changed]}.
    // An empty object when nothing shown moved. The next call compares with the state of this one.
    virtual nlohmann::json StateChanges() = 0;
    // What moved since the last look, as StateChanges gives it, with the seq of the state it brings, for
    // the observer told OnStateChanged. A backend that works out the changes when it tells of them hands
    // over those.
    struct Delta {
        nlohmann::json changes;
        std::int64_t seq = 0;
    };
    virtual Delta NextChanges() {
        nlohmann::json changes = StateChanges();
        return {std::move(changes), StateSeq()};
    }

    // The enforcement members of the settings store in force: the 50 category flags, "autokick",
    // "annonce", "conquest", "ti", "coop", "la", "solo", "exempt", "strikes", "warnings", "warn_interval",
    // "round_grace", "min_players", "shadow", "webhook_format". "webhook_url" and "webhook_secret" are
    // write-only: their values never appear, only "webhook_url_set" and "webhook_secret_set" (booleans).
    virtual nlohmann::json Policy() const = 0;
    // Some of those members (and webhook_url, webhook_secret) through the settings command: checked
    // against its rules, applied and saved all together, or not at all.
    virtual PolicyResult ChangePolicy(const nlohmann::json& members, const std::string& by) = 0;
    // One entry added to or removed from "exempt", saved; errors under "exempt" (an invalid entry, a full
    // list, an entry that is not there).
    virtual PolicyResult AddExemption(const std::string& entry, const std::string& by) = 0;
    virtual PolicyResult RemoveExemption(const std::string& entry, const std::string& by) = 0;

    // The manual actions, with the enforcement's commands, sanitising and 128-byte rule. An empty kick
    // reason is the policy's warning text; a warning is the policy's warning text.
    virtual ActionResult MessagePlayer(const std::string& playerId, const std::string& text,
                                       const std::string& by) = 0;
    virtual ActionResult MessageAll(const std::string& text, const std::string& by) = 0;
    virtual ActionResult Warn(const std::string& playerId, const std::string& by) = 0;
    virtual ActionResult Kick(const std::string& playerId, const std::string& reason,
                              const std::string& by) = 0;

    // The operator's Connection (with its availability check) and Disconnection.
    virtual void Connect(const std::string& by) = 0;
    virtual void Disconnect(const std::string& by) = 0;

    // Journal records, newest first: at most limit, only those with a seq below `before` when given.
    virtual std::vector<JournalEntry> Journal(std::size_t limit,
                                              std::optional<std::int64_t> before) const = 0;
    // Journals the console's own event and posts it to the webhook.
    virtual void Audit(const ConsoleAudit& audit) = 0;
    // Journals and posts one episode of failed logins ("console_logins_failed"): the account tried (none:
    // a name that has no account), the count, the first and last time (wall clock, milliseconds since
    // 1970) and up to ten client addresses.
    virtual void AuditFailedLogins(const FailedLoginEpisode& episode) = 0;
    // A general error report (one line of the headless tool, a box of the windows).
    virtual void Report(const std::string& text) = 0;

    // A registry request: done gets its answer later, on the event loop (a backend without a registry
    // answers at once that it is off). Every change is journalled and posted to the webhook with `by`.
    virtual void AskRegistry(const RegistryAsk& /*ask*/, std::function<void(RegistryReply)> done) {
        done({503, {{"error", "registry off: this tool keeps no registry"}}});
    }

    // Registers the one observer (the console); nullptr removes it.
    virtual void SetObserver(ConsoleBackendObserver* observer) = 0;
    // Whether the observer needs word of what is new (an event stream is open); without, it may be spared.
    virtual void WatchState(bool /*on*/) {}
};

}  // namespace vk
