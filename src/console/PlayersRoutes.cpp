// The console's rows for the player registry: the search, a player's record, his notes and flags, his
// erasure, the history of the server page's chart, and the bans (listed, issued, lifted). The console checks
// what it is given; the backend answers later (the registry reads off the tool's event loop), and the answer
// goes to the client then.
#include <charconv>

#include "console/Console.h"
#include "console/JsonBody.h"

namespace vk {
namespace {

// Takes the whole text or nothing: "12x", " 12", "+12" and a value beyond 64 bits give none. A
// minus sign is accepted, so callers check the lower bound themselves.
std::optional<std::int64_t> Number(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// A profile id is digits; any other path segment names no player.
bool IsProfile(const std::string& text) {
    if (text.empty() || text.size() > 20) return false;
    for (const char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

// The characters of a UTF-8 text (its bytes but the continuation bytes).
std::size_t Characters(const std::string& text) {
    // Continuation bytes have 10 as their top bits, so a two-byte letter such as C3 A9 counts
    // once. The text is not checked for being valid UTF-8.
    std::size_t n = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The query's limit (fallback without one, at most most); none when it is not a number from 1, the 400
// answered.
std::optional<int> QueryLimit(ApiCall& call, int fallback, int most) {
    // On none the reply has already gone out, so the caller must return without answering again.
    const auto text = http::QueryValue(call.request.query, "limit");
    if (!text) return fallback;
    const auto n = Number(*text);
    if (!n || *n < 1) {
        call.Reply(http::ErrorResponse(400, "limit is a number from 1"));
        return std::nullopt;
    }
    // The limit is capped in 64 bits before it is narrowed: 5000000000 becomes most and does not
    // wrap in an int.
    return static_cast<int>(std::min<std::int64_t>(*n, most));
}

// The answer to a well-formed body with wrong members: each key names the member at fault, and the
// empty key stands for the body as a whole.
http::Response Errors(const nlohmann::json& errors) {
    return JsonAnswer(422, {{"errors", errors}});
}

}  // namespace

std::vector<Route> Console::PlayerRows() {
    using L = Least;
    // Binds a member function to this console, so the rows must not be called once the console is
    // gone.
    const auto to = [this](void (Console::*handler)(ApiCall&)) {
        return [this, handler](ApiCall& call) { (this->*handler)(call); };
    };
    // The rows that change something ask for the csrf check and at least a moderator; the reading
    // rows ask for neither. A new row that writes should keep to this.
    return {
        // method   pattern                               least         csrf   handler
        {"GET", "/api/players", L::Viewer, false, to(&Console::SearchPlayers)},
        {"GET", "/api/players/{profile}", L::Viewer, false, to(&Console::PlayerRecord)},
        {"DELETE", "/api/players/{profile}", L::Admin, true, to(&Console::ErasePlayer)},
        {"POST", "/api/players/{profile}/notes", L::Moderator, true, to(&Console::AddPlayerNote)},
        {"DELETE", "/api/players/{profile}/notes/{note}", L::Admin, true, to(&Console::DeletePlayerNote)},
        {"PUT", "/api/players/{profile}/flags", L::Moderator, true, to(&Console::SetPlayerFlags)},
        {"GET", "/api/history", L::Viewer, false, to(&Console::History)},
        {"GET", "/api/bans", L::Viewer, false, to(&Console::ListBans)},
        {"POST", "/api/bans", L::Moderator, true, to(&Console::IssueBan)},
        {"POST", "/api/bans/{ban}/lift", L::Moderator, true, to(&Console::LiftBan)},
    };
}

// Fills in who asks from the call, so the handlers below leave by and role alone. The callback
// captures the responder and neither the call nor this, because it may run after the handler has
// returned.
void Console::AskRegistry(ApiCall& call, RegistryAsk ask) {
    if (call.session) ask.by = call.session->user;
    ask.role = call.role;
    std::weak_ptr<bool> alive = alive_;
    backend_.AskRegistry(ask, [alive, responder = call.responder](RegistryReply reply) {
        // Once alive_ has been released, the late reply is dropped without an answer.
        if (alive.expired()) return;
        responder->Respond(JsonAnswer(reply.status, reply.body));
    });
}

// The profile of the path, or the 404 answered.
std::optional<std::string> Console::PathProfile(ApiCall& call) {
    // at() needs the segment to be there, so only rows whose pattern has {profile} may use this.
    const std::string& profile = call.params.at("profile");
    if (!IsProfile(profile)) {
        call.Reply(http::ErrorResponse(404, "no such player"));
        return std::nullopt;
    }
    return profile;
}

void Console::SearchPlayers(ApiCall& call) {
    const auto& query = call.request.query;
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::Search;
    // A missing q and an empty one are asked alike, as an empty text.
    ask.q = http::QueryValue(query, "q").value_or("");
    const auto limit = QueryLimit(call, kDefaultPlayerLimit, kMaxPlayerLimit);
    if (!limit) return;
    ask.limit = *limit;
    AskRegistry(call, std::move(ask));
}

void Console::PlayerRecord(ApiCall& call) {
    const auto profile = PathProfile(call);
    if (!profile) return;
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::Record;
    ask.profile = *profile;
    // Passed on as the client wrote it, or none; its form is not checked here.
    ask.before = http::QueryValue(call.request.query, "before");
    AskRegistry(call, std::move(ask));
}

void Console::ErasePlayer(ApiCall& call) {
    const auto profile = PathProfile(call);
    if (!profile) return;
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::Erase;
    ask.profile = *profile;
    AskRegistry(call, std::move(ask));
}

// The checks run from the path to the body: a bad profile gives 404, a body that is no JSON object
// 400, a wrong text 422. An empty body counts as an empty object, so it ends at 422 for the
// missing text.
void Console::AddPlayerNote(ApiCall& call) {
    const auto profile = PathProfile(call);
    if (!profile) return;
    const auto body = JsonBody(call.request);
    if (!body) return call.Reply(http::ErrorResponse(400, "a note is {\"text\":...}"));
    const auto text = StringMember(body, "text");
    if (!text) return call.Reply(Errors({{"text", "a text is required"}}));
    // Only a text of nothing but blanks is refused; any other goes on with its blanks untrimmed.
    if (text->find_first_not_of(" \t\r\n") == std::string::npos)
        return call.Reply(Errors({{"text", "the note is empty"}}));
    if (Characters(*text) > kMaxNoteCharacters)
        return call.Reply(
            Errors({{"text", "at most " + std::to_string(kMaxNoteCharacters) + " characters"}}));
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::AddNote;
    ask.profile = *profile;
    ask.text = *text;
    AskRegistry(call, std::move(ask));
}

void Console::DeletePlayerNote(ApiCall& call) {
    const auto profile = PathProfile(call);
    if (!profile) return;
    const auto id = Number(call.params.at("note"));
    // Note ids start at 1, so "0", "-3" and "abc" all name no note and get the same 404.
    if (!id || *id < 1) return call.Reply(http::ErrorResponse(404, "no such note"));
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::DeleteNote;
    ask.profile = *profile;
    ask.noteId = *id;
    AskRegistry(call, std::move(ask));
}

// Gathers the errors of all members before answering, so that the client sees them together.
// Nothing is asked of the registry unless the whole body is right, so a change is never passed on
// in part.
void Console::SetPlayerFlags(ApiCall& call) {
    const auto profile = PathProfile(call);
    if (!profile) return;
    const auto body = JsonBody(call.request);
    if (!body) return call.Reply(http::ErrorResponse(400, "the flags are a JSON object of members"));
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::SetFlags;
    ask.profile = *profile;
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [member, value] : body->items()) {
        if (member == "watch" || member == "trusted") {
            if (!value.is_boolean()) {
                // Only a JSON true or false will do; 1 or "true" is an error.
                errors[member] = "true or false";
                continue;
            }
            (member == "watch" ? ask.watch : ask.trusted) = value.get<bool>();
        } else if (member == "reason") {
            if (!value.is_string()) {
                errors[member] = "a text";
                continue;
            }
            ask.reason = value.get<std::string>();
            if (Characters(ask.reason) > kMaxNoteCharacters)
                errors[member] = "at most " + std::to_string(kMaxNoteCharacters) + " characters";
        } else {
            // An unknown member is refused and not skipped, so a misspelt flag does not pass as a
            // change that was made.
            errors[member] = "not a flag";
        }
    }
    if (!errors.empty()) return call.Reply(Errors(errors));
    // An empty body or one with only a reason gets here without an error, but there is nothing to
    // change.
    if (!ask.watch && !ask.trusted) return call.Reply(Errors({{"", "the change names no flag"}}));
    AskRegistry(call, std::move(ask));
}

void Console::History(ApiCall& call) {
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::History;
    // Without hours the ask keeps its own default. A value above the maximum is refused, whereas
    // QueryLimit lowers it to the maximum.
    if (const auto text = http::QueryValue(call.request.query, "hours")) {
        const auto n = Number(*text);
        if (!n || *n < 1 || *n > kMaxHistoryHours)
            return call.Reply(
                http::ErrorResponse(400, "hours is a number from 1 to " + std::to_string(kMaxHistoryHours)));
        ask.hours = static_cast<int>(*n);
    }
    AskRegistry(call, std::move(ask));
}

void Console::ListBans(ApiCall& call) {
    const auto& query = call.request.query;
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::Bans;
    ask.q = http::QueryValue(query, "q").value_or("");
    const auto active = http::QueryValue(query, "active");
    if (active && *active != "0" && *active != "1")
        return call.Reply(http::ErrorResponse(400, "active is 1 (the bans in force) or 0 (all)"));
    // Without the parameter the comparison with "1" is false, so all bans are listed.
    ask.active = active == "1";
    // The fallback is also the maximum, so a client can only ask for fewer.
    const auto limit = QueryLimit(call, kMaxBanLimit, kMaxBanLimit);
    if (!limit) return;
    ask.limit = *limit;
    AskRegistry(call, std::move(ask));
}

// Each member is checked on its own and the errors are gathered, so one answer names every wrong
// member. The ask goes out only when there are none.
void Console::IssueBan(ApiCall& call) {
    const auto body = JsonBody(call.request);
    if (!body) return call.Reply(http::ErrorResponse(400, "a ban is a JSON object of members"));
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::IssueBan;
    nlohmann::json errors = nlohmann::json::object();
    // The types here; the rules of a ban (and the role's limits) are the tool's.
    const auto profile = body->find("profile");
    if (profile == body->end()) {
        errors["profile"] = "a profile id is required";
    } else if (profile->is_string()) {
        // A text is taken as it stands, without IsProfile, so the backend has to judge whether it
        // is a profile id.
        ask.profile = profile->get<std::string>();
    } else if (profile->is_number_unsigned()) {
        // The parser stores a whole number without a minus sign as unsigned; -5 and 1.5 therefore
        // fall to the error below.
        ask.profile = std::to_string(profile->get<std::uint64_t>());
    } else {
        errors["profile"] = "a profile id: decimal digits";
    }
    // Leaving minutes out is an error while null is not, so a permanent ban has to be asked for in
    // so many words. An unsigned value is capped before the cast, since one above the signed
    // 64-bit range would turn negative; a negative one goes on unchanged.
    const auto minutes = body->find("minutes");
    if (minutes == body->end()) {
        errors["minutes"] = "the minutes are required (null for a permanent ban)";
    } else if (minutes->is_number_integer()) {
        // Far out of range stays out of range: the tool refuses it with the range.
        ask.minutes = minutes->is_number_unsigned() ? static_cast<std::int64_t>(std::min<std::uint64_t>(
                                                          minutes->get<std::uint64_t>(), kFarTooManyMinutes))
                                                    : minutes->get<std::int64_t>();
    } else if (!minutes->is_null()) {
        errors["minutes"] = "a whole number of minutes, or null for a permanent ban";
    }
    const auto reason = body->find("reason");
    // Only the type is checked: an empty reason passes here and is left to the tool.
    if (reason == body->end() || !reason->is_string()) {
        errors["reason"] = "a reason is required";
    } else {
        ask.reason = reason->get<std::string>();
    }
    const auto keyHash = body->find("key_hash");
    // This member may be left out, and the ask then keeps its default; null is an error, as it is
    // no boolean.
    if (keyHash != body->end() && !keyHash->is_boolean()) {
        errors["key_hash"] = "true or false";
    } else if (keyHash != body->end()) {
        ask.keyHash = keyHash->get<bool>();
    }
    // Catches misspelt members: with "minute" for "minutes" the answer names both the missing
    // member and the unknown one.
    for (const auto& [member, value] : body->items())
        if (member != "profile" && member != "minutes" && member != "reason" && member != "key_hash")
            errors[member] = "not a member of a ban";
    if (!errors.empty()) return call.Reply(Errors(errors));
    AskRegistry(call, std::move(ask));
}

// Takes nothing from the body: the ban's id in the path is all it needs, and one below 1 or not a
// number is answered without asking the registry.
void Console::LiftBan(ApiCall& call) {
    const auto id = Number(call.params.at("ban"));
    if (!id || *id < 1) return call.Reply(http::ErrorResponse(404, "no such ban"));
    RegistryAsk ask;
    ask.kind = RegistryAsk::Kind::LiftBan;
    ask.banId = *id;
    AskRegistry(call, std::move(ask));
}

}  // namespace vk
