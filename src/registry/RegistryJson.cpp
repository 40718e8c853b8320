/*
 * Builds JSON objects from the registry's plain rows. Each function works from its arguments
 * alone: no store is read and nothing is kept between calls. The ordered type keeps members in the
 * order they are added, so the order of the code is the order of the output. A missing time or
 * watch becomes null instead of a missing member.
 */
#include "registry/RegistryJson.h"

#include "journal/JournalRecord.h"

namespace vk {

using Json = nlohmann::ordered_json;

// Watch and trusted are plain booleans here, while RecordJson gives the watch as an object with
// its reason.
Json SummaryJson(const reg::PlayerSummary& p) {
    return Json{{"profile", p.profile},
                {"name", p.name},
                {"last_seen", IsoTimeOf(p.lastSeenMs)},
                {"sessions", p.sessions},
                {"seconds_played", p.secondsPlayed},
                {"warnings", p.warnings},
                {"kicks", p.kicks},
                {"watch", p.watch},
                {"trusted", p.trusted}};
}

// The row holds no name, so the caller passes it; taking the time as an argument lets a whole list
// be judged at one moment.
Json BanJson(const reg::BanRow& ban, const std::string& name, std::int64_t nowMs) {
    const auto time = [](const std::optional<std::int64_t>& ms) {
        // A default-made Json is null, which is what an absent time shows as.
        return ms ? Json(IsoTimeOf(*ms)) : Json();
    };
    // The end is exclusive: a ban until 5000 is active at 4999 and over at 5000. A lift ends it
    // whatever its time, as liftedMs is not compared with nowMs.
    const bool active = !ban.liftedMs && (!ban.untilMs || nowMs < *ban.untilMs);
    return Json{{"id", ban.id},
                {"profile", ban.profile},
                {"name", name},
                {"reason", ban.reason},
                {"by", ban.by},
                {"since", IsoTimeOf(ban.sinceMs)},
                {"until", time(ban.untilMs)},
                {"lifted", time(ban.liftedMs)},
                {"lifted_by", ban.liftedMs ? Json(ban.liftedBy) : Json()},
                {"key_hash", ban.keyHash.has_value()},
                {"active", active}};
}

Json RecordJson(const reg::PlayerRecord& r) {
    // Made as an array from the start, like the lists below, so that an empty one shows as [] and
    // not null. The rows keep the record's order.
    Json names = Json::array();
    for (const auto& n : r.names)
        names.push_back({{"name", n.name},
                         {"first_seen", IsoTimeOf(n.firstSeenMs)},
                         {"last_seen", IsoTimeOf(n.lastSeenMs)}});
    Json sessions = Json::array();
    for (const auto& s : r.sessions)
        sessions.push_back({{"joined", IsoTimeOf(s.joinedMs)},
                            {"left", s.leftMs ? Json(IsoTimeOf(*s.leftMs)) : Json(nullptr)},
                            {"server", s.server},
                            {"server_name", s.serverName},
                            {"map", s.map},
                            {"mode", s.mode},
                            {"team", s.team},
                            {"name", s.name}});
    Json offences = Json::array();
    for (const auto& o : r.offences)
        offences.push_back({{"time", IsoTimeOf(o.timeMs)},
                            {"action", o.action},
                            {"server", o.server},
                            {"category", o.category},
                            {"vehicle", o.vehicle},
                            {"mode", o.mode},
                            {"map", o.map},
                            {"by", o.by}});
    Json notes = Json::array();
    for (const auto& n : r.notes)
        notes.push_back({{"id", n.id}, {"text", n.text}, {"by", n.by}, {"time", IsoTimeOf(n.timeMs)}});
    Json watch = nullptr;
    if (r.flags.watch)
        watch = {{"reason", r.flags.watch->reason},
                 {"by", r.flags.watch->by},
                 {"time", IsoTimeOf(r.flags.watch->timeMs)}};
    // The summary's session count, watch and trusted are not used here: the list stands for the
    // count, and the flags give the other two.
    const reg::PlayerSummary& p = r.summary;
    Json j{{"profile", p.profile},
           {"name", p.name},
           {"first_seen", IsoTimeOf(r.firstSeenMs)},
           {"last_seen", IsoTimeOf(p.lastSeenMs)},
           {"seconds_played", p.secondsPlayed},
           {"warnings", p.warnings},
           {"kicks", p.kicks}};
    // New keys go to the end, so the lists follow the plain values.
    j["names"] = std::move(names);
    j["sessions"] = std::move(sessions);
    j["offences"] = std::move(offences);
    j["notes"] = std::move(notes);
    j["watch"] = std::move(watch);
    j["trusted"] = r.flags.trusted;
    return j;
}

}  // namespace vk
