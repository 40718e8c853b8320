/*
 * Turns the tool's live state into JSON for the console, and the console's requests into
 * controller calls. Events and journal records come in through OnEvent and OnRecord, which tell
 * the observer; StateChanges then compares the live state with told_, its copy of what it last
 * gave, and returns the difference. Settings edits all pass through Change, player commands
 * through Send. Texts are Windows-1252 on the tool's side and UTF-8 in the JSON, so comparisons
 * with live data are made after conversion.
 */
#include "consolebridge/ToolConsole.h"

#include <charconv>
#include <cmath>

#include "core/Cp1252.h"
#include "core/Text.h"
#include "journal/JournalReader.h"
#include "journal/JournalRecord.h"
#include "rcon/Wire.h"
#include "settings/BanTemplates.h"
#include "settings/SettingsRules.h"

namespace vk {
namespace {

using Json = nlohmann::json;

// A column that holds a whole number is shown as one; anything else as the text it is.
Json NumberOrText(const std::string& cp1252) {
    long long n = 0;
    const char* end = cp1252.data() + cp1252.size();
    // The number must fill the whole column: "12" becomes 12, while "12a", an empty column or a
    // value too large for long long stays text.
    const auto [at, error] = std::from_chars(cp1252.data(), end, n);
    if (!cp1252.empty() && error == std::errc() && at == end) return n;
    return Cp1252ToUtf8(cp1252);
}

// One row of the player table, as the console shows it.
Json RowOf(const LivePlayer& p) {
    // nlohmann::json expects UTF-8 and by default throws when it dumps invalid bytes, so the
    // game's texts are converted here: a Windows-1252 0xE9 becomes the two bytes C3 A9.
    return {{"id", Cp1252ToUtf8(p.id)},
            {"name", Cp1252ToUtf8(p.name)},
            {"team", Cp1252ToUtf8(p.team)},
            {"kit", Cp1252ToUtf8(p.kit)},
            {"vehicle", Cp1252ToUtf8(p.vehicle)},
            {"score", NumberOrText(p.score)},
            {"ping", NumberOrText(p.ping)},
            {"profile", Cp1252ToUtf8(p.profile)},
            {"enforcement",
             {{"strikes", p.standing.strikes},
              {"step", p.standing.step},
              {"of", p.standing.of},
              {"exempt", p.standing.exempt},
              {"kicked", p.standing.kicked},
              {"rehearsed", p.rehearsed},
              {"category", p.category}}}};
}

// The record must have a sequence number, since seq is dereferenced here; OnRecord tests it before
// calling.
JournalEntry EntryOf(const JournalRecord& record) {
    return {*record.seq, Json::parse(ToJsonLine(record))};
}

// A value of the console's JSON as the settings command takes it; none for a JSON type no member has.
std::optional<MemberValue> ValueOf(const Json& value) {
    // Booleans become the integers 1 and 0. A number with a fraction, null or an object matches no
    // branch and ends as nullopt, which ChangePolicy reports as a wrong type.
    if (value.is_boolean()) return MemberValue(value.get<bool>() ? 1LL : 0LL);
    if (value.is_number_integer()) return MemberValue(value.get<long long>());
    if (value.is_string()) return MemberValue(Utf8ToCp1252(value.get<std::string>()));
    if (value.is_array()) {
        std::vector<std::string> texts;
        for (const Json& item : value) {
            // One item that is not a string refuses the whole array; nothing is dropped silently
            // from a list.
            if (!item.is_string()) return std::nullopt;
            texts.push_back(Utf8ToCp1252(item.get<std::string>()));
        }
        return MemberValue(std::move(texts));
    }
    return std::nullopt;
}

}  // namespace

ToolConsole::ToolConsole(Tool& tool, std::function<std::int64_t()> nowMs)
    : tool_(tool), nowMs_(std::move(nowMs)), toldSeq_(tool.Live().Seq()) {
    // After the live state and the journal: what the console is told of has happened in both.
    tool_.Core().AddObserver(*this);
    tool_.EnforcementJournal().AddListener([this](const JournalRecord& record) { OnRecord(record); });
    // The predicate reads changing_ at the moment it is asked, so it answers true only while
    // Change is inside its first ChangeSettings call.
    if (Webhook* hook = tool_.Hook())
        hook->PostSettingsChangesWhen([this](const ev::SettingsChanged&) { return changing_; });
}

void ToolConsole::OnEvent(const Event& event) {
    // Marked before the early return below: an event that leaves the live state's sequence number
    // alone must still make the next StateChanges look at the policy.
    if (std::holds_alternative<ev::SettingsChanged>(event) ||
        std::holds_alternative<ev::PolicyInForce>(event))
        policyMoved_ = true;
    if (std::holds_alternative<ev::PlayerListReceived>(event)) AskRecords();
    // An offence changes the record's counts: read once it is written.
    if (const auto* w = std::get_if<ev::Warned>(&event)) RefreshRecord(Cp1252ToUtf8(w->offence.profile));
    if (const auto* k = std::get_if<ev::Kicked>(&event)) RefreshRecord(Cp1252ToUtf8(k->offence.profile));
    // Events that did not move the live state end here, so the observer is not woken for them.
    // toldSeq_ advances even with no observer set.
    if (tool_.Live().Seq() == toldSeq_) return;
    toldSeq_ = tool_.Live().Seq();
    if (observer_) observer_->OnStateChanged();
}

Json ToolConsole::RowWithRecord(const LivePlayer& p) const {
    Json row = RowOf(p);
    const auto it = records_.find(Cp1252ToUtf8(p.profile));
    // A null record counts as none: the row then has no "record" member at all.
    if (it != records_.end() && !it->second.is_null()) row["record"] = it->second;
    return row;
}

void ToolConsole::OnRecord(const JournalRecord& record) {
    // A journal that numbers nothing (written to standard output) has nothing to resume from.
    if (observer_ && record.seq) observer_->OnJournalEntry(EntryOf(record));
}

Json ToolConsole::Connection() const {
    const LiveState& live = tool_.Live();
    Json pollAge;
    // Until a first answer has come pollAge stays null. An age of 1,234 ms becomes 12.34, rounds
    // to 12 and is shown as 1.2.
    if (const auto last = live.LastAnswerMs()) {
        // Tenths of a second are enough for "the last poll's answer came 1.2 s ago".
        pollAge = std::round(static_cast<double>(nowMs_() - *last) / 100.0) / 10.0;
    }
    return {{"phase", LiveState::NameOf(live.Link().phase)},
            {"address", Cp1252ToUtf8(live.Link().address)},
            {"last_poll_age_seconds", pollAge}};
}

ToolConsole::ServerFields ToolConsole::ServerNow() const {
    const LiveState& live = tool_.Live();
    ServerFields f;
    if (const auto& info = live.Server()) {
        // Filled by position, so the order must follow the declaration of ServerFields. Without
        // server info the defaults stay: known false, empty texts and 0 players.
        f = {true,        info->serverName, info->map,         info->gameMode,
             info->state, info->maxPlayers, live.PlayerCount()};
    }
    return f;
}

Json ToolConsole::Server() const {
    const ServerFields f = ServerNow();
    Json server = {{"address", Cp1252ToUtf8(tool_.Live().Link().address)},
                   {"name", Cp1252ToUtf8(f.name)},
                   {"map", Cp1252ToUtf8(f.map)},
                   {"mode", Cp1252ToUtf8(f.mode)},
                   {"state", Cp1252ToUtf8(f.state)},
                   {"players", f.players},
                   {"max", 0}};
    // Converted only when the server is known; the empty maxPlayers of an unknown one would
    // otherwise replace the 0 with an empty string.
    if (f.known) server["max"] = NumberOrText(f.maxPlayers);
    return server;
}

// A full snapshot that leaves told_ untouched, so asking for it does not alter what StateChanges
// gives next.
Json ToolConsole::State() const {
    Json players = Json::array();
    for (const LivePlayer& p : tool_.Live().Players())
        players.push_back(RowWithRecord(p));
    return {{"connection", Connection()}, {"server", Server()}, {"players", players}, {"policy", Policy()}};
}

// Gives only the members that differ from told_ and updates told_ as it goes, so a difference is
// given once and a second call with nothing new returns an empty object. The first call, with
// told_.any false, gives all four members. There is a single told_, not one for each reader.
Json ToolConsole::StateChanges() {
    const LiveState& live = tool_.Live();
    Json changes = Json::object();
    const LiveState::Connection& link = live.Link();
    // The server member shows the address too.
    const bool addressMoved = link.address != told_.address;
    // The time of the last answer is compared, not its age: the age grows with the clock and would
    // make every call report a change.
    if (!told_.any || link.phase != told_.phase || addressMoved ||
        live.LastAnswerMs() != told_.lastAnswerMs) {
        changes["connection"] = Connection();
        told_.phase = link.phase;
        told_.address = link.address;
        told_.lastAnswerMs = live.LastAnswerMs();
    }
    ServerFields server = ServerNow();
    if (!told_.any || addressMoved || !(server == told_.server)) {
        changes["server"] = Server();
        told_.server = std::move(server);
    }
    // policyMoved_ only says that a look is worthwhile. The policy is then built and compared as
    // JSON, so a settings change that leaves the shown policy as it was sends nothing.
    if (!told_.any || policyMoved_) {
        policyMoved_ = false;
        Json policy = Policy();
        if (!told_.any || policy != told_.policy) {
            changes["policy"] = policy;
            told_.policy = std::move(policy);
        }
    }
    // Rows are compared as the live state holds them: only a row that moved is made into JSON.
    const std::vector<LivePlayer>& players = live.Players();
    // This form of std::equal is false when the lengths differ, so sameOrder also guarantees that
    // the index i below is valid in told_.players.
    const bool sameOrder =
        told_.any && std::equal(players.begin(), players.end(), told_.players.begin(), told_.players.end(),
                                [](const LivePlayer& a, const LivePlayer& b) { return a.id == b.id; });
    Json changed = Json::array();
    if (sameOrder) {
        for (std::size_t i = 0; i < players.size(); ++i) {
            // A row also goes out when only its registry record moved, since LivePlayer does not
            // hold the record and would compare equal.
            if (players[i] == told_.players[i] && !recordMoved_.count(Cp1252ToUtf8(players[i].profile)))
                continue;
            changed.push_back(RowWithRecord(players[i]));
            told_.players[i] = players[i];
        }
    } else {
        // Players joined, left or changed places, so rows are matched by id. With A, B, C told and
        // A, C, D now, D is sent as new, A and C only if they moved, and B goes by its absence
        // from the order.
        for (const LivePlayer& p : players) {
            const auto was = std::find_if(told_.players.begin(), told_.players.end(),
                                          [&p](const LivePlayer& t) { return t.id == p.id; });
            if (!told_.any || was == told_.players.end() || !(*was == p) ||
                recordMoved_.count(Cp1252ToUtf8(p.profile)))
                changed.push_back(RowWithRecord(p));
        }
        told_.players = players;
    }
    // "order" is sent only when the ids or their sequence changed. If a player merely left,
    // "changed" is an empty array beside the new order; if nothing moved, there is no "players"
    // member.
    if (!sameOrder || !changed.empty()) {
        Json moved = {{"changed", std::move(changed)}};
        if (!sameOrder) {
            Json order = Json::array();
            for (const LivePlayer& p : players)
                order.push_back(Cp1252ToUtf8(p.id));
            moved["order"] = std::move(order);
        }
        changes["players"] = std::move(moved);
    }
    // Cleared only after both branches have read it. A mark for a player who is not listed can go
    // too: on joining, that player counts as new and gets a full row with the record.
    recordMoved_.clear();
    told_.any = true;
    return changes;
}

Json ToolConsole::Policy() const {
    const Settings& settings = tool_.Core().LiveSettings();
    const ev::PolicyInForce policy = PolicyOf(settings);
    Json out = Json::object();
    // Flags and options become members under their own setting names, beside the fixed ones set
    // here.
    for (const auto& [name, on] : policy.flags)
        out[name] = on;
    out["annonce"] = Cp1252ToUtf8(policy.annonce);
    Json exempt = Json::array();
    for (const std::string& entry : policy.exempt)
        exempt.push_back(Cp1252ToUtf8(entry));
    out["exempt"] = exempt;
    for (const auto& [name, value] : policy.options)
        out[name] = value;
    // The ban dialog's templates in force (the built-in ones while the store holds none).
    Json templates = Json::array();
    for (const std::string& entry : BanTemplateEntries(settings))
        templates.push_back(Cp1252ToUtf8(entry));
    out["ban_templates"] = templates;
    out["webhook_format"] = Cp1252ToUtf8(policy.webhookFormat);
    // The webhook's address and secret stay out of the JSON: the console learns only whether each
    // is set.
    out["webhook_url_set"] = !settings.webhook_url.empty();
    out["webhook_secret_set"] = !settings.webhook_secret.empty();
    return out;
}

PolicyResult ToolConsole::Change(std::vector<std::pair<std::string, MemberValue>> members,
                                 const std::string& by, PolicyResult refused) {
    // A refusal found by the caller stops the change before the controller is touched, so valid
    // members sent along with a bad one are not applied either.
    if (!refused.errors.empty()) return refused;
    Controller& controller = tool_.Core();
    // A copy, not a reference: the change alters the live settings, and the undo after a failed
    // save needs the old values.
    const Settings before = controller.LiveSettings();
    SettingsChange change;
    change.members = std::move(members);
    change.save = true;
    change.allOrNothing = true;
    change.by = Utf8ToCp1252(by);
    // Tells the webhook's predicate that this change is the console's. It must be reset on both
    // ways out: left true after an exception, it would make later changes from elsewhere pass for
    // the console's.
    changing_ = true;
    SettingsChangeResult result;
    try {
        result = controller.ChangeSettings(change);
    } catch (...) {
        changing_ = false;
        throw;
    }
    changing_ = false;
    PolicyResult out;
    for (const auto& [name, reason] : result.refused)
        out.errors[name] = Cp1252ToUtf8(reason);
    if (result.saveFailure) {
        // Applied but not saved: put back what was in force, so that nothing changed.
        controller.ChangeSettings(ChangeBetween(controller.LiveSettings(), before, change.by));
        // Errors are keyed by member, so a failure that names no value is put on the first member
        // of the change. This needs a list that is not empty, which both callers provide.
        const std::string member = result.saveFailure->valueName.empty() ? change.members.front().first
                                                                         : result.saveFailure->valueName;
        out.errors[member] = "The settings could not be saved: " + Cp1252ToUtf8(result.saveFailure->message);
        controller.ReportError(result.saveFailure->message);
    }
    // A refused member and a failed save both leave an entry in errors, so an empty map is the one
    // sign of success; only then is the new policy returned.
    out.ok = out.errors.empty();
    if (out.ok) out.policy = Policy();
    return out;
}

PolicyResult ToolConsole::ChangePolicy(const Json& members, const std::string& by) {
    std::vector<std::pair<std::string, MemberValue>> values;
    PolicyResult refused;
    if (!members.is_object()) {
        refused.errors["policy"] = "The policy is one JSON object of members";
        return refused;
    }
    const Settings& settings = tool_.Core().LiveSettings();
    // The loop goes on after a refusal so that one answer names all the members at fault; those
    // that pass are gathered in values for a single change.
    for (const auto& [name, value] : members.items()) {
        // The format shown for an empty one is "json", which it means: the page sending it back is no change.
        if (name == "webhook_format" && value == "json" && settings.webhook_format.empty()) continue;
        const auto converted = ValueOf(value);
        // FindMemberRule tells the two refusals apart: a known name means the value's type was
        // wrong, an unknown one that there is no such setting.
        if (!converted || !FindMemberRule(name)) {
            refused.errors[name] = FindMemberRule(name) ? "'" + name + "' has a value of the wrong type"
                                                        : "There is no setting '" + name + "'";
            continue;
        }
        // The warning goes to the game server as it is written: it may hold no control character.
        if (name == "annonce" && value.is_string() && HoldsControls(Utf8ToCp1252(value.get<std::string>()))) {
            refused.errors[name] =
                "The warning text may not hold control characters (line breaks, tabs, ...)";
            continue;
        }
        values.emplace_back(name, *converted);
    }
    // Reached with an empty object, or when webhook_format was the only member and was skipped. It
    // answers as a success without running the settings command, and keeps an empty list from
    // reaching Change.
    if (values.empty() && refused.errors.empty()) {
        PolicyResult same;
        same.ok = true;
        same.policy = Policy();
        return same;
    }
    return Change(std::move(values), by, std::move(refused));
}

PolicyResult ToolConsole::ChangeExemptions(std::vector<std::string> list, const std::string& by) {
    return Change({{"exempt", MemberValue(std::move(list))}}, by, {});
}

PolicyResult ToolConsole::AddExemption(const std::string& entry, const std::string& by) {
    // Converted first, because the settings hold Windows-1252 and the duplicate check below
    // compares exact bytes. A name with an accent would not match its UTF-8 form.
    const std::string text = Utf8ToCp1252(entry);
    std::vector<std::string> list = tool_.Core().LiveSettings().exempt;
    PolicyResult refused;
    if (text.empty()) refused.errors["exempt"] = "An exemption needs a profile id or a name pattern";
    if (std::find(list.begin(), list.end(), text) != list.end())
        refused.errors["exempt"] = "'" + entry + "' is exempt already";
    if (!refused.errors.empty()) return refused;
    // The settings command takes the whole list, so the entry is added to a copy and the copy
    // replaces the member.
    list.push_back(text);
    PolicyResult result = ChangeExemptions(std::move(list), by);
    // Recorded only after the change was applied and saved; a refused one leaves no exempt_added
    // action.
    if (result.ok) tool_.Core().RecordOperatorAction({"exempt_added", Utf8ToCp1252(by), "", "", "", text});
    return result;
}

PolicyResult ToolConsole::RemoveExemption(const std::string& entry, const std::string& by) {
    const std::string text = Utf8ToCp1252(entry);
    std::vector<std::string> list = tool_.Core().LiveSettings().exempt;
    // The entry must match exactly as stored. A pattern is compared as text here, not applied to
    // names.
    const auto it = std::find(list.begin(), list.end(), text);
    if (it == list.end()) {
        PolicyResult refused;
        refused.errors["exempt"] = "'" + entry + "' is not in the exemptions";
        return refused;
    }
    list.erase(it);
    PolicyResult result = ChangeExemptions(std::move(list), by);
    if (result.ok) tool_.Core().RecordOperatorAction({"exempt_removed", Utf8ToCp1252(by), "", "", "", text});
    return result;
}

ActionResult ToolConsole::Send(
    const std::string& playerId, bool forPlayer,
    const std::function<SendResult(Controller&, const std::string& id, ev::OperatorAction)>& send,
    ev::OperatorAction action) {
    const LiveState& live = tool_.Live();
    // Only a logged-in connection takes commands, and only its latest list names the players.
    if (live.Link().phase != LiveState::Phase::Monitoring) return ActionResult::NotConnected;
    // Stays empty for a command to everyone; the send function of MessageAll ignores it.
    std::string id;
    if (forPlayer) {
        const LivePlayer* player = live.FindPlayer(Utf8ToCp1252(playerId));
        if (!player) return ActionResult::NoSuchPlayer;
        // The id and name come from the live list, not from the request, so the command and the
        // recorded action name the same player.
        id = player->id;
        action.playerId = player->id;
        action.name = player->name;
    }
    const SendResult sent = send(tool_.Core(), id, std::move(action));
    // Whatever result other than Sent comes back is reported as NotConnected, even though the
    // phase was Monitoring above.
    return sent == SendResult::Sent ? ActionResult::Ok : ActionResult::NotConnected;
}

ActionResult ToolConsole::SendOrder(const std::string& playerId, OperatorOrder::Kind kind,
                                    const std::string& text, ev::OperatorAction action) {
    // The lambda holds text by reference, which is enough because Send calls it before returning
    // and does not keep it.
    return Send(
        playerId, true,
        [kind, &text](Controller& controller, const std::string& id, ev::OperatorAction a) {
            return controller.SendOperatorOrder({kind, id, text}, std::move(a));
        },
        std::move(action));
}

// The console's own texts reach the game server without any control character (the command builders take
// out only what would end the command line); the journal keeps each text as it left.
ActionResult ToolConsole::MessagePlayer(const std::string& playerId, const std::string& text,
                                        const std::string& by) {
    const std::string message = WithoutControls(Utf8ToCp1252(text));
    return SendOrder(playerId, OperatorOrder::Kind::Message, message,
                     {"manual_message", Utf8ToCp1252(by), "", "", "", ""});
}

ActionResult ToolConsole::MessageAll(const std::string& text, const std::string& by) {
    const std::string message = WithoutControls(Utf8ToCp1252(text));
    return Send("", false,
                [&message](Controller& controller, const std::string&, ev::OperatorAction a) {
                    // Its own statement on purpose: the call fills a.shortened and a.text, which
                    // must happen before a is moved into SendOperatorCommand. As arguments of one
                    // call, the two would have no fixed order.
                    const std::string command = wire::SayAllCommand(message, &a.shortened, &a.text);
                    return controller.SendOperatorCommand(command, std::move(a));
                },
                {"manual_message", Utf8ToCp1252(by), "", "", "", ""});
}

ActionResult ToolConsole::Warn(const std::string& playerId, const std::string& by) {
    // Read from the settings at the time of the click, so a warning text changed a moment ago is
    // already the one sent.
    const std::string message = WithoutControls(tool_.Core().LiveSettings().annonce.str());
    return SendOrder(playerId, OperatorOrder::Kind::Warning, message,
                     {"manual_warn", Utf8ToCp1252(by), "", "", "", ""});
}

ActionResult ToolConsole::Kick(const std::string& playerId, const std::string& reason,
                               const std::string& by) {
    // An empty reason falls back to the warning text in force. That text is Windows-1252 already,
    // so only a typed reason is converted; both lose their control characters.
    const std::string text =
        WithoutControls(reason.empty() ? tool_.Core().LiveSettings().annonce.str() : Utf8ToCp1252(reason));
    return SendOrder(playerId, OperatorOrder::Kind::Kick, text,
                     {"manual_kick", Utf8ToCp1252(by), "", "", "", ""});
}

void ToolConsole::Connect(const std::string& by) {
    Controller& controller = tool_.Core();
    // Recorded before the check starts, so that the operator's action precedes whatever the check
    // raises.
    controller.RecordOperatorAction({"connect", Utf8ToCp1252(by), "", "", "", ""});
    // As the window's Connect button: the availability check first.
    controller.AvailabilityCheck();
}

void ToolConsole::Disconnect(const std::string& by) {
    Controller& controller = tool_.Core();
    // Recorded first here too, ahead of the events of the disconnection itself.
    controller.RecordOperatorAction({"disconnect", Utf8ToCp1252(by), "", "", "", ""});
    controller.Disconnect();
}

std::vector<JournalEntry> ToolConsole::Journal(std::size_t limit, std::optional<std::int64_t> before) const {
    std::vector<JournalEntry> entries;
    // Read through the journal's path at each call, not from a list kept here; limit and before
    // are passed on as they came.
    for (const JournalRecord& record : ReadJournalPage(tool_.Description().JournalPath(), limit, before))
        entries.push_back(EntryOf(record));
    return entries;
}

void ToolConsole::Audit(const ConsoleAudit& audit) {
    tool_.Core().RecordOperatorAction(
        {audit.event, Utf8ToCp1252(audit.by), Utf8ToCp1252(audit.address), "", "", ""});
}

void ToolConsole::AuditFailedLogins(const FailedLoginEpisode& episode) {
    // The journal's operator action carries the addresses in its address and the rest in its text.
    std::string addresses;
    for (const auto& a : episode.addresses)
        addresses += (addresses.empty() ? "" : " ") + a;
    // With a count of 12 and no account, the text begins "12 failed logins of names without an
    // account from", followed by the first and last times.
    const std::string text = std::to_string(episode.count) + " failed logins of " +
                             (episode.account ? *episode.account : std::string("names without an account")) +
                             " from " + IsoTimeOf(episode.firstMs) + " to " + IsoTimeOf(episode.lastMs);
    // The second field, the account that acted, stays empty: nobody was logged in. The account
    // aimed at goes in the fifth, empty when there is none.
    tool_.Core().RecordOperatorAction({"console_logins_failed", "", Utf8ToCp1252(addresses), "",
                                       Utf8ToCp1252(episode.account.value_or("")), Utf8ToCp1252(text)});
}

void ToolConsole::Report(const std::string& text) {
    tool_.Core().ReportError(Utf8ToCp1252(text));
}

}  // namespace vk
