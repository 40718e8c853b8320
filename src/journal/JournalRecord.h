// One entry of the enforcement journal: what the tool did, as one JSON object on one line (JSON Lines).
// The record is built from an event of the event stream; texts are UTF-8 here (names arrive in
// Windows-1252 and are converted when the record is made). No password, digest or seed has a member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Events.h"

namespace vk {

struct JournalRecord {
    std::string time;    // UTC, ISO 8601 with milliseconds: 2024-05-01T20:15:03.250Z
    std::string event;   // connect, login, login_refused, disconnect, warn, kick, ... (see RecordOf)
    std::string server;  // host:port of the game server
    std::string player;  // the player id as sent to the game server
    std::string name;
    std::string profile;
    std::string category;  // the category's stored base name: tank, commandant, ...
    std::string vehicle;   // the vehicle's template name
    std::string mode;      // gpm_cq, ...
    std::string map;
    std::optional<int> step;  // the warning ladder: warning step of of
    std::optional<int> of;
    std::string text;        // the report's text, for error; the text sent, for the console's actions
    bool shortened = false;  // the text sent was cut to fit the game server's command line
    std::string reason;      // watched_joined: the watch's reason
    // settings_changed: the members that changed (names only) and who asked.
    std::vector<std::string> members;
    std::string by;
    // A ban's end (UTC, ISO 8601; "permanent" for none); its reason is the record's reason.
    std::string until;
    // The console's client, for its logins.
    std::string address;
    // The record's number in the journal file: one more than the record before it, across restarts
    // (none in a replay's output).
    std::optional<std::int64_t> seq;
    bool operator==(const JournalRecord&) const = default;
};

// The record of an event without its time and server, or none for an event the journal leaves out.
std::optional<JournalRecord> RecordOf(const Event& event);

// The record as one line of JSON without its line end; empty members are left out.
std::string ToJsonLine(const JournalRecord& record);
// The event's line at that wall-clock time (milliseconds since 1970), without its server; none for an event
// the journal leaves out.
std::optional<std::string> JournalLineOf(const Event& event, std::int64_t unixMs);
// A line of the journal read back; none for a line that is not a whole JSON object with an event.
std::optional<JournalRecord> ParseJournalLine(std::string_view line);

// UTC, ISO 8601 with milliseconds, of a wall-clock time in milliseconds since 1970.
std::string IsoTimeOf(std::int64_t unixMs);

}  // namespace vk
