// The console's pages and the handlers of its JSON API but the login's and the session's: each runs only
// for a caller that the route table has admitted.
#include <algorithm>
#include <charconv>
#include <set>

#include "console/Console.h"
#include "console/JsonBody.h"
#include "settings/Settings.h"

namespace vk {
namespace {

// The members of the settings store that the console may change.
const std::set<std::string>& PolicyMembers() {
    // Built once, at the first call, and shared from then on. The webhook's address and secret are
    // in the set because they may be written, though WithoutSecrets keeps them out of the answers.
    static const std::set<std::string> members = [] {
        std::set<std::string> m = {
            "autokick",    "annonce", "conquest",       "ti",          "coop",          "la",
            "solo",        "exempt",  "strikes",        "warnings",    "warn_interval", "round_grace",
            "min_players", "shadow",  "webhook_format", "webhook_url", "webhook_secret"};
        // Each mode prefix is joined with each category base name, so a new mode or category in
        // the settings becomes changeable here without an edit to this list.
        for (const auto prefix : ModePrefixes())
            for (const auto base : CategoryBaseNames())
                m.insert(std::string(prefix) + std::string(base));
        return m;
    }();
    return members;
}

// The whole text must be one decimal number that fits 64 bits: "-5" gives -5, while "12a", "+5", "
// 5", an empty text and a number too large give none. Callers check the range themselves.
std::optional<std::int64_t> Integer(std::string_view text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// The policy without the values of the write-only members, whatever the backend gave.
nlohmann::json WithoutSecrets(nlohmann::json policy) {
    // Erasing by key throws on a JSON value that is not an object, so anything else passes through
    // untouched.
    if (policy.is_object()) {
        policy.erase("webhook_url");
        policy.erase("webhook_secret");
    }
    return policy;
}

http::Response ActionAnswer(ActionResult result) {
    switch (result) {
        case ActionResult::Ok:
            return JsonAnswer(200, nlohmann::json::object());
        case ActionResult::NotConnected:
            return http::ErrorResponse(409, "the tool is not connected to the game server");
        case ActionResult::NoSuchPlayer:
            return http::ErrorResponse(404, "no such player in the latest player list");
    }
    // Reached only by a value outside the enumeration; a new ActionResult needs its own case above
    // or it is answered as 500.
    return http::ErrorResponse(500, "unknown answer");
}

// Shared by the policy change and both exemption handlers: success shows the policy now in force,
// failure gives the reasons by member.
http::Response PolicyAnswer(const PolicyResult& result) {
    if (result.ok) return JsonAnswer(200, WithoutSecrets(result.policy));
    // Starts as an object so that a failure without reasons still shows {} and not null.
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [member, reason] : result.errors)
        errors[member] = reason;
    return JsonAnswer(422, {{"errors", errors}});
}

}  // namespace

void Console::Page(ApiCall& call) {
    const auto& request = call.request;
    const auto page = call.params.find("page");
    // The route without a page parameter is the root and gets the index. Otherwise the full
    // request path is the key, leading slash included, as in "/console.js".
    const std::string path = page == call.params.end() ? "/index.html" : request.path;
    const auto file = files_.Find(path);
    if (!file) {
        call.Reply(http::ErrorResponse(404, "no such page"));
        return;
    }
    http::Response r;
    // HEAD gets the status and content type of the GET but no body; a missing page is a 404 for
    // both.
    r.body = request.method == "HEAD" ? std::string() : file->body;
    r.With("Content-Type", file->contentType);
    // With no-cache a browser may keep the page but must ask again before using it, so a changed
    // page is seen at the next load.
    call.Reply(http::WithSecurityHeaders(r, "no-cache"));
}

void Console::State(ApiCall& call) {
    nlohmann::json state = backend_.State();
    state["seq"] = backend_.StateSeq();
    // The check comes first because indexing a missing key would add a null policy to the answer.
    if (state.contains("policy")) state["policy"] = WithoutSecrets(state["policy"]);
    call.Reply(JsonAnswer(200, state));
}

void Console::JournalPage(ApiCall& call) {
    const auto& query = call.request.query;
    std::size_t limit = kDefaultJournalLimit;
    std::optional<std::int64_t> before;
    if (const auto text = http::QueryValue(query, "limit")) {
        const auto n = Integer(*text);
        if (!n || *n < 1) return call.Reply(http::ErrorResponse(400, "limit is a number from 1"));
        // A limit above the maximum is lowered, not refused: 5000 becomes 1000, while 0 or -3 has
        // already got a 400. The minimum is taken in 64 bits, before the cast to size_t.
        limit = static_cast<std::size_t>(std::min<std::int64_t>(*n, kMaxJournalLimit));
    }
    // The bound is exclusive, so a client pages back by passing the lowest seq it has: after 41,
    // before=41 goes on from 40 downwards.
    if (const auto text = http::QueryValue(query, "before")) {
        before = Integer(*text);
        if (!before) return call.Reply(http::ErrorResponse(400, "before is a sequence number"));
    }
    nlohmann::json records = nlohmann::json::array();
    for (const auto& entry : backend_.Journal(limit, before))
        records.push_back(ShownEntry(entry));
    call.Reply(JsonAnswer(200, {{"records", records}}));
}

void Console::GetPolicy(ApiCall& call) {
    call.Reply(JsonAnswer(200, WithoutSecrets(backend_.Policy())));
}

// Only the names of the members are checked here; their values are left to ChangePolicy, which
// applies all or nothing.
void Console::PutPolicy(ApiCall& call) {
    const auto body = JsonBody(call.request);
    if (!body) return call.Reply(http::ErrorResponse(400, "a policy change is a JSON object of members"));
    nlohmann::json errors = nlohmann::json::object();
    for (const auto& [member, value] : body->items()) {
        (void)value;
        // The loop goes on after an unknown name, so one answer lists them all. A single one
        // refuses the whole change before the backend is called.
        if (!PolicyMembers().count(member)) errors[member] = "not a member the console changes";
    }
    if (!errors.empty()) return call.Reply(JsonAnswer(422, {{"errors", errors}}));
    // An empty object has no unknown member and would pass the check above. Its error stands under
    // an empty name, as there is no member to blame.
    if (body->empty()) return call.Reply(JsonAnswer(422, {{"errors", {{"", "the change names no member"}}}}));
    call.Reply(PolicyAnswer(backend_.ChangePolicy(*body, call.session->user)));
}

void Console::AddExemption(ApiCall& call) {
    const auto entry = StringMember(JsonBody(call.request), "entry");
    if (!entry) return call.Reply(http::ErrorResponse(400, "an exemption is {\"entry\":...}"));
    call.Reply(PolicyAnswer(backend_.AddExemption(*entry, call.session->user)));
}

void Console::RemoveExemption(ApiCall& call) {
    // The entry in the body, not in the path: a browser would make something else of "." or "..".
    const auto entry = StringMember(JsonBody(call.request), "entry");
    if (!entry) return call.Reply(http::ErrorResponse(400, "an exemption is {\"entry\":...}"));
    call.Reply(PolicyAnswer(backend_.RemoveExemption(*entry, call.session->user)));
}

void Console::MessageAll(ApiCall& call) {
    const auto text = StringMember(JsonBody(call.request), "text");
    // The test for none must come first, as the text is dereferenced after it. A text of spaces
    // alone is not empty and goes on to the backend.
    if (!text || text->empty())
        return call.Reply(http::ErrorResponse(400, "a message is {\"text\":...}, not empty"));
    call.Reply(ActionAnswer(backend_.MessageAll(*text, call.session->user)));
}

void Console::MessagePlayer(ApiCall& call) {
    const auto text = StringMember(JsonBody(call.request), "text");
    if (!text || text->empty())
        return call.Reply(http::ErrorResponse(400, "a message is {\"text\":...}, not empty"));
    // at() throws when the parameter is missing, so the routes of the player actions must name
    // theirs "id".
    call.Reply(ActionAnswer(backend_.MessagePlayer(call.params.at("id"), *text, call.session->user)));
}

void Console::WarnPlayer(ApiCall& call) {
    call.Reply(ActionAnswer(backend_.Warn(call.params.at("id"), call.session->user)));
}

// The body must be a JSON object even when no reason is given: {} kicks with an empty reason, for
// which the backend uses the policy's warning text.
void Console::KickPlayer(ApiCall& call) {
    const auto body = JsonBody(call.request);
    if (!body) return call.Reply(http::ErrorResponse(400, "a kick is {\"reason\":...}"));
    std::string reason;
    // Tells a reason left out from one of the wrong type: {"reason":5} is answered with 400
    // instead of being taken as no reason.
    if (body->contains("reason")) {
        const auto given = StringMember(body, "reason");
        if (!given) return call.Reply(http::ErrorResponse(400, "reason is a text"));
        reason = *given;
    }
    call.Reply(ActionAnswer(backend_.Kick(call.params.at("id"), reason, call.session->user)));
}

void Console::Connection(ApiCall& call) {
    const auto action = StringMember(JsonBody(call.request), "action");
    // An absent action equals neither word and falls through to the 400.
    if (action == "connect") {
        backend_.Connect(call.session->user);
    } else if (action == "disconnect") {
        backend_.Disconnect(call.session->user);
    } else {
        return call.Reply(http::ErrorResponse(400, "action is \"connect\" or \"disconnect\""));
    }
    // Connect and Disconnect return nothing, so this 200 says that the request was passed on, not
    // that the connection is up or down.
    call.Reply(JsonAnswer(200, nlohmann::json::object()));
}

}  // namespace vk
