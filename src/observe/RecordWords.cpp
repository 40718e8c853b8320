/*
 * Turns a journal record, held as JSON, into one English sentence. RecordSentence chooses the
 * wording by the event's name and fills it from small helpers for the player, the place, a ban's
 * terms and quoted text. They read text through Member, which makes a missing member an empty
 * text, so a sparse record gives a shorter sentence instead of an exception. The label tables turn
 * stored category and mode codes into display names and are also open to callers.
 */
#include "observe/RecordWords.h"

namespace vk {
namespace {

// The type is checked before get, which would throw on a mismatch. A profile stored as the number
// 81240053 instead of a string therefore reads as empty.
std::string Member(const nlohmann::ordered_json& r, const char* key) {
    const auto it = r.find(key);
    return it != r.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string Quoted(const nlohmann::ordered_json& r) {
    const std::string text = Member(r, "text");
    const auto shortened = r.find("shortened");
    // An absent or non-boolean member counts as not shortened; get<bool> on another type would
    // throw.
    const bool cut = shortened != r.end() && shortened->is_boolean() && shortened->get<bool>();
    return "\xE2\x80\x9C" + text + "\xE2\x80\x9D" + (cut ? " (shortened)" : "");
}

// "Sabre (profile 81240053)", "Sabre", or nothing.
std::string Who(const nlohmann::ordered_json& r) {
    std::string who = Member(r, "name");
    // The id stands in only when there is no name: player "7" with profile "81240053" gives
    // "player 7 (profile 81240053)".
    if (who.empty()) who = Member(r, "player").empty() ? "" : "player " + Member(r, "player");
    if (!Member(r, "profile").empty())
        who += (who.empty() ? "" : " ") + ("(profile " + Member(r, "profile") + ")");
    return who;
}

// "Tanks (as_tank) in Conquest on suez_canal, warning 1 of 3"
std::string Place(const nlohmann::ordered_json& r) {
    std::string place = CategoryLabel(Member(r, "category"));
    if (!Member(r, "vehicle").empty()) place += " (" + Member(r, "vehicle") + ")";
    if (!Member(r, "mode").empty()) place += " in " + ModeLabel(Member(r, "mode"));
    if (!Member(r, "map").empty()) place += " on " + Member(r, "map");
    const auto step = r.find("step");
    const auto of = r.find("of");
    // These two are numbers, so Member cannot read them. The ladder is named only when both are
    // present as integers; one alone is left out.
    if (step != r.end() && of != r.end() && step->is_number_integer() && of->is_number_integer())
        place += ", warning " + std::to_string(step->get<int>()) + " of " + std::to_string(of->get<int>());
    return place;
}

// A ban's end and reason: "until 2027-01-01 21:30 UTC: cheating", or "for good: cheating".
std::string BanTerms(const nlohmann::ordered_json& r) {
    // The date is characters 0 to 9 and the time 11 to 15, with the T between them skipped. That
    // takes 16 characters, and the size test also keeps substr from throwing on a short text. A
    // missing or shorter end reads as "for good".
    const std::string until = Member(r, "until");
    // The record's end is ISO 8601 (2027-01-01T21:30:00.000Z); the sentence keeps it to the minute.
    const std::string end = until == "permanent" || until.size() < 16
                                ? std::string("for good")
                                : "until " + until.substr(0, 10) + " " + until.substr(11, 5) + " UTC";
    return end + ": " + Member(r, "reason");
}

// Without a subject the sentence starts at its verb, with no leading blank.
std::string Joined(const std::string& subject, const std::string& rest) {
    return subject.empty() ? rest : subject + " " + rest;
}

}  // namespace

const std::vector<std::pair<std::string_view, std::string_view>>& CategoryLabels() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid;
    // the views point at string literals, which live as long.
    static const std::vector<std::pair<std::string_view, std::string_view>> labels{
        {"jeep", "Fast attack vehicles"}, {"tourelle", "Fixed turrets"},
        {"nacelle", "Drop pods"},         {"tank", "Tanks"},
        {"hcombat", "Gunships"},          {"htransport", "Transport aircraft"},
        {"Meca", "Battle walkers"},       {"transporteur", "APCs"},
        {"commandant", "Commander post"}, {"titan", "Titan"},
    };
    return labels;
}

const std::vector<std::pair<std::string_view, std::string_view>>& ModeLabels() {
    static const std::vector<std::pair<std::string_view, std::string_view>> labels{
        {"gpm_cq", "Conquest"},      {"gpm_ti", "Titan"}, {"gpm_coop", "Co-op"},
        {"gpm_sl", "Assault Lines"}, {"gpm_sp", "Solo"},
    };
    return labels;
}

namespace {

std::string LabelIn(const std::vector<std::pair<std::string_view, std::string_view>>& labels,
                    std::string_view key) {
    // The match is exact, case included: "tank" becomes "Tanks", while "Tank" finds no entry and
    // comes back unchanged.
    for (const auto& [name, label] : labels) {
        if (name == key) return std::string(label);
    }
    return std::string(key);
}

}  // namespace

std::string CategoryLabel(std::string_view base) {
    return LabelIn(CategoryLabels(), base);
}

std::string ModeLabel(std::string_view code) {
    return LabelIn(ModeLabels(), code);
}

std::string RecordSentence(const nlohmann::ordered_json& r) {
    const std::string event = Member(r, "event");
    const std::string by = Member(r, "by");
    const std::string text = Member(r, "text");
    // Carries its own colon, so a sentence that ends with it is still whole when the record has no
    // text.
    const std::string with = text.empty() ? "" : ": " + text;
    if (event == "warn") return Joined(Who(r), "warned for " + Place(r));
    if (event == "kick") return Joined(Who(r), "kicked for " + Place(r));
    if (event == "would_warn")
        return Joined(Who(r), "would have been warned for " + Place(r) + " (rehearsal)");
    // Must come before the plain would_kick test, which would otherwise take this record too and
    // describe a place instead of a ban. The presence of "until" tells the two apart.
    if (event == "would_kick" && r.contains("until"))
        return Joined(Who(r), "would have been kicked as banned " + BanTerms(r) + " (rehearsal)");
    if (event == "would_kick")
        return Joined(Who(r), "would have been kicked for " + Place(r) + " (rehearsal)");
    // With by "admin", name "Sabre" and reason "cheating", a permanent ban reads "admin banned
    // Sabre for good: cheating".
    if (event == "ban_added") return Joined(by, "banned " + Who(r) + " " + BanTerms(r));
    if (event == "ban_lifted") return Joined(by, "lifted the ban of " + Who(r) + ": " + Member(r, "reason"));
    if (event == "ban_expired") return "the ban of " + Who(r) + " ran out: " + Member(r, "reason");
    if (event == "ban_kick") return Joined(Who(r), "kicked as banned " + BanTerms(r));
    if (event == "exempt") return Joined(Who(r), "spared as exempt: " + Place(r));
    if (event == "connection_lost") return "the connection to the game server was lost" + with;
    if (event == "connection_back") return "the connection to the game server is back";
    if (event == "stats_written") return "the round's stats were written";
    if (event == "upload_failed") return "the upload of the round's stats failed";
    // A record that names no player is a message to the whole server.
    if (event == "manual_message")
        return by + " sent a message to " + (Who(r).empty() ? "everyone" : Who(r)) + ": " + Quoted(r);
    if (event == "manual_warn") return by + " warned " + Who(r) + " with the policy's message";
    if (event == "manual_kick") return by + " kicked " + Who(r) + ": " + Quoted(r);
    if (event == "settings_changed") {
        std::string members;
        // The array check guards the loop, and the comma goes before each name but the first: two
        // members "a" and "b" give "a, b".
        if (const auto it = r.find("members"); it != r.end() && it->is_array()) {
            for (const auto& m : *it)
                members += (members.empty() ? "" : ", ") + (m.is_string() ? m.get<std::string>() : "");
        }
        return Joined(by, "changed the policy (" + members + ")");
    }
    if (event == "console_login") return by + " logged in to the console from " + Member(r, "address");
    if (event == "console_login_failed") return "a console login failed from " + Member(r, "address");
    if (event == "exempt_added") return by + " exempted " + text;
    if (event == "exempt_removed") return by + " removed the exemption of " + text;
    // Only a connect or disconnect that names who asked gets this wording; one without falls
    // through to the last line.
    if (event == "connect" && !by.empty()) return by + " asked to connect to the game server";
    if (event == "disconnect" && !by.empty()) return by + " asked to disconnect from the game server";
    // Catches every event without a sentence of its own, so a new kind still shows something:
    // event "error" with text "timeout" and no player gives "error timeout".
    return Joined(event, Joined(Who(r), text));
}

}  // namespace vk
