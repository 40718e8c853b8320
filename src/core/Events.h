// What the tool does, as typed events: the subsystems raise them, the controller routes them and hands each
// one to its observers (the front ends' lines and status line, and whatever else watches the tool). An event
// is a plain value; adding one is adding a struct here and naming it in Event.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/Panel.h"
#include "core/ServerInfo.h"
#include "core/Text.h"

namespace vk {
namespace ev {

// The status line changed.
struct StatusChanged {
    std::string text;
};

// The connection to the game server. address is "host:port".
struct Opening {
    std::string address;
};
struct Opened {
    std::string address;
};
struct LoggedIn {
    std::string address;
};
struct LoginRefused {
    std::string address;
};
// The server closed the connection (a refused login among others).
struct ClosedByServer {};
// The tool closed it (Disconnect, or after a failure).
struct Closed {};
// The connection could not be opened or broke; error is the socket error's description.
struct ConnectionFailed {
    std::string error;
};
// The unattended tool's way back after a loss.
struct ReconnectScheduled {
    int seconds = 0;
};
struct Reconnecting {};
struct ReconnectCancelled {};

// A player found where the policy forbids him.
struct Offence {
    std::string playerId;  // as sent to the game server
    std::string name;      // Windows-1252, as the player list shows it
    std::string profile;   // the player's profile id
    std::string category;  // the category's stored base name: "tank", "commandant", ...
    std::string vehicle;   // the vehicle name found; empty for the commander post
    std::string mode;      // "gpm_cq", ...
    std::string map;
};
// The chat warning went out; kicked: the kick followed it. step of of: the place of the warning on the
// player's ladder (1 of 1 without a ladder); a kick carries the step of the warning it follows.
struct Warned {
    Offence offence;
    bool kicked = false;
    int step = 1;
    int of = 1;
};
struct Kicked {
    Offence offence;
    int step = 1;
    int of = 1;
};
// Rehearsal: the warning or kick that would have gone out; nothing was sent to the game server.
struct WouldWarn {
    Offence offence;
    bool kicked = false;
    int step = 1;
    int of = 1;
};
struct WouldKick {
    Offence offence;
    int step = 1;
    int of = 1;
};
// A banned player sent away: his ban's text as the chat warning and as the kick's reason, whatever the
// vehicle policy says; in rehearsal nothing was sent. The offence names the player (its category "ban"),
// then the ban: its reason, its end (Unix seconds; none: permanent) and who issued it.
struct BanKicked {
    Offence offence;
    std::string reason;
    std::optional<std::int64_t> until;
    std::string by;
    bool rehearsal = false;
};
// A timed ban reached its end (seen at the first player list after it): the banned profile, the ban's
// reason, end (Unix seconds) and issuer.
struct BanExpired {
    std::string profile;
    std::string reason;
    std::int64_t until = 0;
    std::string by;
};
// A ban this process stored (the console's, the escalation's) or lifted; the other processes sharing the
// registry only enforce it. The ban's number, profile, player's name (empty when not known), reason and end
// (Unix seconds; none: permanent), and who issued it (added) or lifted it (lifted).
struct BanAdded {
    std::int64_t id = 0;
    std::string profile, name, reason;
    std::optional<std::int64_t> until;
    std::string by;
};
struct BanLifted {
    std::int64_t id = 0;
    std::string profile, name, reason;
    std::optional<std::int64_t> until;
    std::string by;
};
// How many bans are in force, whenever that number changed.
struct BansInForce {
    std::int64_t count = 0;
};
// A player the policy spares (an exempt profile id or name) seen where it forbids others; once per player
// and round.
struct ExemptSighted {
    Offence offence;
};
// The rows of one poll's player-list reply (Windows-1252, tab-separated columns), in the server's order,
// each cut into its columns once for every reader (empty columns dropped, as SplitFields cuts them).
struct PlayerListReceived {
    PlayerListReceived() = default;
    PlayerListReceived(std::vector<std::string> listed) : rows(std::move(listed)) {
        columns.reserve(rows.size());
        for (const std::string& row : rows)
            columns.emplace_back(row, "\t");
    }
    // Column c of row r; the empty text when the row has fewer columns.
    std::string_view Column(std::size_t r, std::size_t c) const { return columns[r].Of(rows[r], c); }

    std::vector<std::string> rows;
    std::vector<FieldCut> columns;
};

// Where a listed player stands under the graduated rules: strikes so far, the step of his warning ladder (0:
// not warned) of its length, exempt, kicked (until he leaves the list).
struct PlayerStanding {
    int strikes = 0;
    int step = 0;
    int of = 1;
    bool exempt = false;
    bool kicked = false;
    bool operator==(const PlayerStanding&) const = default;
};
// Where each listed player stands after a poll's list.
struct PlayerJudgement {
    std::string playerId;
    PlayerStanding standing;
};
struct PlayersJudged {
    std::vector<PlayerJudgement> players;
    bool rehearsal = false;
};

// The enforcement policy in force, without any secret: the category flags and mode switches by their stored
// names with autokick (0 or 1), the message, the exemptions, the graduated options by name, the webhook's
// format and whether it has an address.
struct PolicyInForce {
    std::vector<std::pair<std::string, int>> flags;
    std::string annonce;
    std::vector<std::string> exempt;
    std::vector<std::pair<std::string, int>> options;
    std::string webhookFormat;
    bool webhook = false;
    bool operator==(const PolicyInForce&) const = default;
};

// A message box was shown (its text), apart from the general error reports.
struct MessageShown {
    std::string text;
};

// The web service answered an availability check: "online", "offline", "no verdict" (another reply, or an
// error status) or "unreachable" (no answer at all).
struct AvailabilityAnswered {
    std::string verdict;
};

// Remote administration: a password was checked for a peer (never the password), and a peer's logins are
// refused for a while after too many failures.
struct RemoteLogin {
    std::string address;
    bool accepted = false;
};
struct RemoteLoginsRefused {
    std::string address;
};

// A new server-information line was applied: every field the tool reads of it, as received, and the panel
// made of them.
struct ServerInfoApplied : ServerInfo {};

// A poll went out: the requests of the server information and the player list.
struct Polled {};
// A check found a server-information reply in the receive buffer. The buffer keeps the last poll's
// replies until the next poll, so every check until then finds the same reply again.
struct ServerInfoSeen {};

// The round statistics.
struct RoundEnded {};
struct StatsWritten {
    std::string file;
};
struct UploadStarted {
    std::string file;
};
// The upload helper ended without success; exitCode -1: it could not be started or did not exit normally.
struct UploadFailed {
    int exitCode = -1;
};
// The web service took the round's notification (a 2xx answer).
struct NotificationSent {};
// It did not: error is the HTTP client's error text, or "HTTP " and the status it answered with.
struct NotificationFailed {
    std::string error;
};

// A general error report.
struct ErrorReported {
    std::string text;
};
// What the operator is told about a choice he made, not a fault (the stats kept for want of an FTP host):
// the windows show it in the status line, never in a box.
struct NoticeGiven {
    std::string text;
};

// The settings changed: the members whose values changed (names only: some hold secrets) and who asked
// ("window", "remote 203.0.113.7", "reload", a console account).
struct SettingsChanged {
    std::vector<std::string> members;
    std::string by;
};
// The settings files were read again: the members of the store that changed, the entries of the
// deployment file that changed (they take effect at their next use), and whether the connection's
// members changed while a connection is open (they take effect at the next connection).
struct SettingsReloaded {
    std::vector<std::string> members;
    std::vector<std::string> deployment;
    bool atNextConnection = false;
};

// What an operator did through the browser console, and its own logins: the record's name
// ("manual_message", "manual_warn", "manual_kick", "exempt_added", "exempt_removed", "connect",
// "disconnect", "console_login", "console_login_failed"), the account (empty for a failed login), the
// client's address where it matters, and the player and text it concerns (Windows-1252): for a text sent
// to the game server, the text as it left, and whether it was cut to fit the command line.
struct OperatorAction {
    std::string event;
    std::string by;
    std::string address;
    std::string playerId;
    std::string name;
    std::string text;
    bool shortened = false;
    // The registry's changes: the profile id of the player they concern.
    std::string profile = {};
};

// A player the registry watches appeared: his id, his profile and name (Windows-1252, as the list shows
// them), the watch's reason and who set it (UTF-8, as the registry keeps them).
struct WatchedJoined {
    std::string playerId;
    std::string profile;
    std::string name;
    std::string reason;
    std::string by;
};

}  // namespace ev

using Event = std::variant<
    ev::StatusChanged, ev::Opening, ev::Opened, ev::LoggedIn, ev::LoginRefused, ev::ClosedByServer,
    ev::Closed, ev::ConnectionFailed, ev::ReconnectScheduled, ev::Reconnecting, ev::ReconnectCancelled,
    ev::Warned, ev::Kicked, ev::ServerInfoApplied, ev::RoundEnded, ev::StatsWritten, ev::UploadStarted,
    ev::UploadFailed, ev::NotificationSent, ev::NotificationFailed, ev::ErrorReported, ev::Polled,
    ev::ServerInfoSeen, ev::WouldWarn, ev::WouldKick, ev::ExemptSighted, ev::PlayerListReceived,
    ev::SettingsChanged, ev::SettingsReloaded, ev::PlayersJudged, ev::PolicyInForce, ev::MessageShown,
    ev::RemoteLogin, ev::RemoteLoginsRefused, ev::OperatorAction, ev::AvailabilityAnswered, ev::NoticeGiven,
    ev::WatchedJoined, ev::BanKicked, ev::BanExpired, ev::BansInForce, ev::BanAdded, ev::BanLifted>;

// Where a subsystem raises its events.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void Raise(Event event) = 0;
};

// Receives every event in the order they happened. An observer never runs a nested event loop (no modal
// box, no waiting request) while it is being handed an event: what it wants shown opens afterwards.
class EventObserver {
  public:
    virtual ~EventObserver() = default;
    virtual void OnEvent(const Event& event) = 0;
};

}  // namespace vk
