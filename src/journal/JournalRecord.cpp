/*
 * Turns events into journal records, and records into JSON lines and back. RecordOf chooses the
 * record by the event's type and fills it through small helpers that convert the game's texts to
 * UTF-8. It leaves time, server and seq to its caller, which sets them before ToJsonLine writes
 * the line. ParseJournalLine reads such a line back; a key that ToJsonLine left out because its
 * field was empty reads as empty again.
 */
#include "journal/JournalRecord.h"

#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>
#include <type_traits>

#include "core/Cp1252.h"
#include "journal/BanRecords.h"

namespace vk {
namespace {

// The part shared by warnings, kicks, their rehearsals and exempt sightings. The category is
// copied without conversion, so it has to be UTF-8 or plain ASCII already; the other texts of the
// offence come in Windows-1252.
JournalRecord OffenceRecord(std::string event, const ev::Offence& o) {
    JournalRecord r;
    r.event = std::move(event);
    r.player = Cp1252ToUtf8(o.playerId);
    r.name = Cp1252ToUtf8(o.name);
    r.profile = Cp1252ToUtf8(o.profile);
    r.category = o.category;
    r.vehicle = Cp1252ToUtf8(o.vehicle);
    r.mode = Cp1252ToUtf8(o.mode);
    r.map = Cp1252ToUtf8(o.map);
    return r;
}

// The warning ladder's step, written only when the ladder has more than one step.
JournalRecord Laddered(JournalRecord r, int step, int of) {
    // Step 2 of 3 gives "step":2 and "of":3; with a single step both fields stay unset and
    // ToJsonLine writes neither key.
    if (of > 1) {
        r.step = step;
        r.of = of;
    }
    return r;
}

// The text is taken as Windows-1252, so one that is UTF-8 already would be converted twice.
// Without a text the line has no "text" key.
JournalRecord Named(std::string event, std::string text = {}) {
    JournalRecord r;
    r.event = std::move(event);
    r.text = Cp1252ToUtf8(text);
    return r;
}

// The JSON writer escapes U+0000 to U+001F; a line read on a terminal must not carry U+007F and U+0080 to
// U+009F either. Outside the strings a JSON text is plain ASCII, so every such character stands inside one,
// and its \u escape means the same character to any reader.
std::string EscapeJsonControls(const std::string& json) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(json.size());
    for (std::size_t i = 0; i < json.size(); ++i) {
        const auto b = static_cast<unsigned char>(json[i]);
        // A value no byte can have, meaning that there is nothing to escape here.
        unsigned code = 0x100;
        if (b == 0x7F) {
            code = b;
        } else if (b == 0xC2 && i + 1 < json.size() && static_cast<unsigned char>(json[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(json[i + 1]) <= 0x9F) {
            code = static_cast<unsigned char>(json[++i]);
        }
        if (code > 0xFF) {
            out.push_back(json[i]);
            continue;
        }
        out += "\\u00";
        out += kHex[code >> 4];
        out += kHex[code & 0xF];
    }
    return out;
}

}  // namespace

// Gives nothing for an event the journal does not keep. The visitor is compiled once for each
// event type, and if constexpr drops the branches of the other types, whose members this type may
// not have.
std::optional<JournalRecord> RecordOf(const Event& event) {
    return std::visit(
        [](const auto& e) -> std::optional<JournalRecord> {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Opened>) {
                return Named("connect");
            } else if constexpr (std::is_same_v<E, ev::LoggedIn>) {
                return Named("login");
            } else if constexpr (std::is_same_v<E, ev::LoginRefused>) {
                return Named("login_refused");
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer> || std::is_same_v<E, ev::Closed>) {
                return Named("disconnect");
            } else if constexpr (std::is_same_v<E, ev::ConnectionFailed>) {
                // A lost connection has the same event name as an orderly close; the error text
                // tells them apart.
                return Named("disconnect", e.error);
            } else if constexpr (std::is_same_v<E, ev::Warned>) {
                return Laddered(OffenceRecord("warn", e.offence), e.step, e.of);
            } else if constexpr (std::is_same_v<E, ev::Kicked>) {
                return Laddered(OffenceRecord("kick", e.offence), e.step, e.of);
            } else if constexpr (std::is_same_v<E, ev::WouldWarn>) {
                return Laddered(OffenceRecord("would_warn", e.offence), e.step, e.of);
            } else if constexpr (std::is_same_v<E, ev::WouldKick>) {
                return Laddered(OffenceRecord("would_kick", e.offence), e.step, e.of);
            } else if constexpr (std::is_same_v<E, ev::BanKicked>) {
                // A rehearsed ban kick shares the name "would_kick" with a rehearsed offence kick,
                // but its record has an until, which the other lacks. BanRecordOf knows no mode or
                // map, so they are added afterwards.
                JournalRecord r = BanRecordOf(e.rehearsal ? BanEvent::WouldKick : BanEvent::Kick, BanOf(e),
                                              e.offence.name, e.offence.playerId);
                r.mode = Cp1252ToUtf8(e.offence.mode);
                r.map = Cp1252ToUtf8(e.offence.map);
                return r;
            } else if constexpr (std::is_same_v<E, ev::BanExpired>) {
                // An expired ban is recorded without a player's name or id, so its line has
                // neither key.
                Ban ban;
                ban.profile = e.profile;
                ban.reason = e.reason;
                ban.until = e.until;
                ban.by = e.by;
                return BanRecordOf(BanEvent::Expired, ban);
            } else if constexpr (std::is_same_v<E, ev::BanAdded> || std::is_same_v<E, ev::BanLifted>) {
                // BanRecordOf reads liftedBy for a lifted ban and by for an added one, so e.by
                // must go into the field that will be read.
                const bool lifted = std::is_same_v<E, ev::BanLifted>;
                Ban ban;
                ban.id = e.id;
                ban.profile = e.profile;
                ban.reason = e.reason;
                ban.until = e.until;
                (lifted ? ban.liftedBy : ban.by) = e.by;
                return BanRecordOf(lifted ? BanEvent::Lifted : BanEvent::Added, ban, e.name);
            } else if constexpr (std::is_same_v<E, ev::ExemptSighted>) {
                return OffenceRecord("exempt", e.offence);
            } else if constexpr (std::is_same_v<E, ev::RoundEnded>) {
                return Named("round_end");
            } else if constexpr (std::is_same_v<E, ev::StatsWritten>) {
                return Named("stats_written");
            } else if constexpr (std::is_same_v<E, ev::UploadFailed>) {
                return Named("upload_failed");
            } else if constexpr (std::is_same_v<E, ev::NotificationSent>) {
                return Named("notified");
            } else if constexpr (std::is_same_v<E, ev::NotificationFailed>) {
                return Named("notify_failed", e.error);
            } else if constexpr (std::is_same_v<E, ev::ErrorReported>) {
                return Named("error", e.text);
            } else if constexpr (std::is_same_v<E, ev::NoticeGiven>) {
                return Named("notice", e.text);
            } else if constexpr (std::is_same_v<E, ev::SettingsChanged>) {
                JournalRecord r = Named("settings_changed");
                r.members = e.members;
                r.by = Cp1252ToUtf8(e.by);
                return r;
            } else if constexpr (std::is_same_v<E, ev::WatchedJoined>) {
                JournalRecord r = Named("watched_joined");
                r.player = Cp1252ToUtf8(e.playerId);
                r.name = Cp1252ToUtf8(e.name);
                r.profile = Cp1252ToUtf8(e.profile);
                // The reason and by are taken as they stand here, so this event has to carry them
                // in UTF-8.
                r.reason = e.reason;
                r.by = e.by;
                return r;
            } else if constexpr (std::is_same_v<E, ev::OperatorAction>) {
                // The event name comes from the event itself. It must not be empty:
                // ParseJournalLine refuses a line without one.
                JournalRecord r = Named(e.event, e.text);
                r.player = Cp1252ToUtf8(e.playerId);
                r.name = Cp1252ToUtf8(e.name);
                r.by = Cp1252ToUtf8(e.by);
                r.address = Cp1252ToUtf8(e.address);
                r.shortened = e.shortened;
                r.profile = Cp1252ToUtf8(e.profile);
                return r;
            } else {
                // A new event type ends up here without a compile error, and stays out of the
                // journal until it gets a branch above.
                return std::nullopt;
            }
        },
        event);
}

// The line of an event outside a Journal: it has a time, but no server and no seq.
std::optional<std::string> JournalLineOf(const Event& event, std::int64_t unixMs) {
    auto record = RecordOf(event);
    if (!record) return std::nullopt;
    record->time = IsoTimeOf(unixMs);
    return ToJsonLine(*record);
}

std::string ToJsonLine(const JournalRecord& r) {
    // The ordered type keeps keys as they are inserted, so the order of the calls below is the
    // order in the line.
    nlohmann::ordered_json j;
    const auto put = [&j](const char* key, const std::string& value) {
        if (!value.empty()) j[key] = value;
    };
    put("time", r.time);
    put("event", r.event);
    put("server", r.server);
    put("player", r.player);
    put("name", r.name);
    put("profile", r.profile);
    put("category", r.category);
    put("vehicle", r.vehicle);
    put("mode", r.mode);
    put("map", r.map);
    if (r.step) j["step"] = *r.step;
    if (r.of) j["of"] = *r.of;
    put("text", r.text);
    if (r.shortened) j["shortened"] = true;
    put("reason", r.reason);
    if (!r.members.empty()) j["members"] = r.members;
    put("by", r.by);
    put("until", r.until);
    put("address", r.address);
    if (r.seq) j["seq"] = *r.seq;
    // An indent of -1 keeps the JSON on one line, and line breaks inside texts are escaped, so one
    // record is one line of the file. Bytes that are not valid UTF-8 become U+FFFD; the default
    // handler would throw instead.
    return EscapeJsonControls(j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<JournalRecord> ParseJournalLine(std::string_view line) {
    // With exceptions off, a broken or empty line gives a discarded value, which is refused below
    // together with JSON that is not an object.
    const nlohmann::json j = nlohmann::json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    const auto text = [&j](const char* key) -> std::string {
        const auto it = j.find(key);
        // A key of the wrong type counts as missing, so one odd field does not cost the whole
        // entry.
        return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const auto number = [&j](const char* key) -> std::optional<int> {
        const auto it = j.find(key);
        if (it == j.end() || !it->is_number_integer()) return std::nullopt;
        return it->get<int>();
    };
    JournalRecord r;
    r.event = text("event");
    if (r.event.empty()) return std::nullopt;
    r.time = text("time");
    r.server = text("server");
    r.player = text("player");
    r.name = text("name");
    r.profile = text("profile");
    r.category = text("category");
    r.vehicle = text("vehicle");
    r.mode = text("mode");
    r.map = text("map");
    r.step = number("step");
    r.of = number("of");
    r.text = text("text");
    if (const auto it = j.find("shortened"); it != j.end() && it->is_boolean()) r.shortened = it->get<bool>();
    r.reason = text("reason");
    if (const auto it = j.find("members"); it != j.end() && it->is_array()) {
        for (const auto& member : *it) {
            if (member.is_string()) r.members.push_back(member.get<std::string>());
        }
    }
    r.by = text("by");
    r.until = text("until");
    r.address = text("address");
    // Read apart from the number helper, whose int is too narrow for a 64-bit seq.
    if (const auto it = j.find("seq"); it != j.end() && it->is_number_integer())
        r.seq = it->get<std::int64_t>();
    return r;
}

std::string IsoTimeOf(std::int64_t unixMs) {
    std::int64_t seconds = unixMs / 1000;
    std::int64_t ms = unixMs % 1000;
    // Division rounds towards zero, so a time before 1970 leaves a negative remainder. For -1 the
    // seconds go from 0 to -1 and the milliseconds from -1 to 999, giving
    // 1969-12-31T23:59:59.999Z.
    if (ms < 0) {
        ms += 1000;
        --seconds;
    }
    const std::time_t t = static_cast<std::time_t>(seconds);
    std::tm utc{};
    // Breaks the time down in UTC, as the closing Z promises, into a struct of this call's own, so
    // threads do not share a result. Its years count from 1900 and its months from 0, hence the
    // additions below.
    gmtime_r(&t, &utc);
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms));
    return text;
}

}  // namespace vk
