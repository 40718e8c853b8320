// The console's registry requests as the tool answers them: each runs off the event loop (a read on the
// registry's reader thread, a change on its writer thread behind the records queued before it), and its
// answer comes back on the event loop, where a change is journalled and posted with the account that made
// it. A registry that is off, or a tool without one, answers 503 with the reason.
#include <algorithm>
#include <charconv>
#include <limits>

#include "consolebridge/ToolConsole.h"
#include "core/Cp1252.h"
#include "registry/RegistryCommands.h"
#include "registry/RegistryJson.h"

namespace vk {
namespace {

using Json = nlohmann::json;
using Done = std::function<void(RegistryReply)>;

// The 503 of every road on which the registry cannot serve: no registry, a file not open, a
// StoreError while the work runs, and a ban outcome of status Off. The reason always follows the
// same prefix, so callers pass the bare cause.
RegistryReply Off(const std::string& reason) {
    return {503, {{"error", "registry off: " + reason}}};
}

// Completes the sentence with the kind of thing that was missing: "player", "note" or "ban" give
// "no such player" and so on.
RegistryReply NotFound(const char* what) {
    return {404, {{"error", std::string("no such ") + what}}};
}

// A time of the query: UTC ISO 8601, or milliseconds since 1970.
std::optional<std::int64_t> QueryTime(const std::string& text) {
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
    // A number counts only when it uses up the whole text. "2024-05-01" parses as 2024 but stops
    // at the first dash, so it goes on to ParseIsoTime; so does a number too large for 64 bits.
    if (!text.empty() && error == std::errc() && end == text.data() + text.size()) return n;
    return ParseIsoTime(text);
}

Json FlagsJson(const reg::Flags& flags) {
    // Stays null when no watch is set, so the member is present in either case and a reader tests
    // its value, not its presence.
    Json watch = nullptr;
    if (flags.watch)
        watch = {{"reason", flags.watch->reason},
                 {"by", flags.watch->by},
                 {"time", IsoTimeOf(flags.watch->timeMs)}};
    return {{"watch", watch}, {"trusted", flags.trusted}};
}

// What a flags change says in the journal: the members it set.
std::string FlagsText(const RegistryAsk& ask) {
    // Members the request left out add nothing: watch true with trusted false gives "watch on, not
    // trusted", trusted true alone gives "trusted" with no leading comma.
    std::string text;
    if (ask.watch) text += *ask.watch ? "watch on" : "watch off";
    if (ask.trusted)
        text += std::string(text.empty() ? "" : ", ") + (*ask.trusted ? "trusted" : "not trusted");
    return text;
}

// What the live table shows of a player's record.
Json LiveRecord(const reg::PlayerRecord& r) {
    // Only counts and yes/no values go in. RefreshRecord compares this whole value with the last
    // one, so a change that shows in none of them, such as a new reason for a watch already set,
    // does not wake the observer.
    return {{"sessions", r.summary.sessions}, {"kicks", r.summary.kicks},
            {"warnings", r.summary.warnings}, {"watch", r.flags.watch.has_value()},
            {"trusted", r.flags.trusted},     {"notes", r.notes.size()}};
}

Json BansJson(const std::vector<reg::BanEntry>& entries, std::int64_t nowMs) {
    // Starts as an array, so that no bans come out as [] and not as null.
    Json bans = Json::array();
    for (const reg::BanEntry& e : entries)
        bans.push_back(Json(BanJson(e.ban, e.name, nowMs)));
    return bans;
}

BanIssuer IssuerOf(const RegistryAsk& ask) {
    // Any role other than Admin and Moderator falls to Viewer, the last branch, so a role added
    // later gets no more than that until it is named here.
    const BanRole role = ask.role == Role::Admin       ? BanRole::Admin
                         : ask.role == Role::Moderator ? BanRole::Moderator
                                                       : BanRole::Viewer;
    return {role, Utf8ToCp1252(ask.by)};
}

// A C1 control character (U+0080 to U+009F) in a UTF-8 text: Windows-1252 cannot hold it.
bool HoldsC1Control(const std::string& utf8) {
    // Such a character is the byte C2 followed by 80 to 9F: U+0085 is C2 85. C2 A0 and above are
    // printable Latin-1 and pass. The bound is written i + 1 < size because size - 1 would wrap
    // round on an empty text.
    for (std::size_t i = 0; i + 1 < utf8.size(); ++i)
        if (static_cast<unsigned char>(utf8[i]) == 0xC2 && static_cast<unsigned char>(utf8[i + 1]) >= 0x80 &&
            static_cast<unsigned char>(utf8[i + 1]) <= 0x9F)
            return true;
    return false;
}

// What the console answers for an outcome of the tool's bans.
RegistryReply BanReply(const BanOutcome& o, std::int64_t nowMs, bool lifting) {
    using S = BanOutcome::Status;
    // Stays null when the outcome carries no stored ban; the Conflict answer of a lift then holds
    // a null "ban" member.
    Json ban;
    if (o.stored) {
        // The outcome's own name is Windows-1252 and is converted; the stored one goes into the
        // JSON as it stands, as the names in BansJson do.
        const std::string name = o.name.empty() ? o.stored->name : Cp1252ToUtf8(o.name);
        ban = Json(BanJson(o.stored->ban, name, nowMs));
    }
    switch (o.status) {
        case S::Done:
            return {200, ban};
        case S::Refused: {
            // One message per member: with two faults on the same member the first in the list is
            // kept.
            Json errors = Json::object();
            for (const BanFault& f : o.faults)
                if (!errors.contains(f.member)) errors[f.member] = Cp1252ToUtf8(f.reason);
            return {422, {{"errors", errors}}};
        }
        case S::Conflict:
            // The same status means two things: for an issue, a ban is already there; for a lift,
            // there is none left to lift, and the ban is sent along so that the console can show
            // its present state.
            if (!lifting) return {409, {{"error", "the profile already has an active ban"}}};
            return {409, {{"error", "the ban is already lifted or has run out"}, {"ban", ban}}};
        case S::Unknown:
            return NotFound("ban");
        case S::Forbidden:
            return {403,
                    {{"error", lifting ? "a moderator lifts only his own bans"
                                       : "this account's role cannot issue bans"}}};
        // Leaves the switch for the shared return below it, which also gives a result for a status
        // no case names.
        case S::Off:
            break;
    }
    return Off(o.reason);
}

}  // namespace

// Brings records_ into line with the live player list. While the registry is not up it returns
// before touching anything, so the records already held stay as they are.
void ToolConsole::AskRecords() {
    Registry* registry = tool_.PlayerRecords();
    if (!registry || !registry->Up()) return;
    // The players no longer listed are forgotten; the new ones asked for, once.
    std::set<std::string> listed;
    // Profiles are turned into UTF-8 here because records_ and asking_ are keyed by that form; a
    // Windows-1252 key would match neither.
    for (const LivePlayer& p : tool_.Live().Players())
        if (PlayerRegistry::Recorded(p.profile, "0", "")) listed.insert(Cp1252ToUtf8(p.profile));
    std::erase_if(records_, [&listed](const auto& r) { return !listed.count(r.first); });
    // A player the store does not know is held as a null record, which counts as present, so he is
    // not asked for again at every call.
    for (const std::string& profile : listed)
        if (!records_.count(profile) && !asking_.count(profile)) RefreshRecord(profile);
}

void ToolConsole::RefreshRecord(const std::string& profile) {
    Registry* registry = tool_.PlayerRecords();
    // One request per profile at a time: asking_ holds it from here until its answer has run on
    // the event loop.
    if (!registry || !registry->Up() || profile.empty() || asking_.count(profile)) return;
    asking_.insert(profile);
    // The answer may arrive after the console is gone. The weak pointer has then expired, and the
    // answer must test it before it touches any member.
    std::weak_ptr<bool> alive = alive_;
    // On the writer's thread: behind the records of the player queued before it.
    registry->Edit([this, alive, profile](RegistryStore* store) -> Registry::Answer {
        Json record;  // null: not known (yet)
        try {
            // No store, no such player and a StoreError all leave the record null. This part runs
            // on the writer's thread, so it uses only the store and its own copies, never the
            // console's members.
            if (store)
                if (const auto r = store->Record(profile, std::nullopt)) record = LiveRecord(*r);
        } catch (const StoreError&) {
        }
        return [this, alive, profile, record = std::move(record)] {
            if (alive.expired()) return;
            // Cleared before the comparison below; after it, an unchanged record would leave the
            // profile marked as asked, and it would never be refreshed again.
            asking_.erase(profile);
            const auto was = records_.find(profile);
            // An unchanged record wakes nobody. The first answer is always stored, even a null
            // one, since there is nothing yet to compare it with.
            if (was != records_.end() && was->second == record) return;
            records_[profile] = record;
            recordMoved_.insert(profile);
            if (observer_) observer_->OnStateChanged();
        };
    });
}

// A request refused here calls done at once, before this method returns; one that is queued calls
// it later. A caller must be ready for both.
void ToolConsole::AskRegistry(const RegistryAsk& ask, std::function<void(RegistryReply)> done) {
    Registry* registry = tool_.PlayerRecords();
    if (!registry) return done(Off("switched off ([registry] enabled=0)"));
    if (!registry->Up()) {
        const std::string reason = registry->OffReason();
        return done(Off(reason.empty() ? "the file is being opened" : reason));
    }
    // Runs on the registry's thread; what it gives runs on the event loop.
    const auto answer = [registry, done](std::function<RegistryReply(RegistryStore&)> work,
                                         std::function<void(const RegistryReply&)> after = {}) {
        return [registry, done, work = std::move(work),
                after = std::move(after)](RegistryStore* store) -> Registry::Answer {
            RegistryReply reply;
            try {
                // The registry may have gone off between the check above and this moment, so a
                // null store is answered with the reason of now.
                reply = store ? work(*store) : Off(registry->OffReason());
            } catch (const StoreError& e) {
                reply = Off(e.what());
            }
            return [done, after, reply = std::move(reply)] {
                // Runs for failed replies too, so each follow-up tests the status itself. It comes
                // before done, so the journal entry is made before the console hears of the
                // success.
                if (after) after(reply);
                done(reply);
            };
        };
    };
    // Copies, because ask is only a reference and the work below runs after this method has
    // returned; the lambdas capture values for the same reason.
    const std::string profile = ask.profile;
    const std::string by = ask.by;
    Controller& controller = tool_.Core();
    const auto journal = [this, &controller, profile, by](const char* event, std::string text) {
        return [this, &controller, event, profile, by, text = std::move(text)](const RegistryReply& reply) {
            // Only a change that took place is journalled: a 404 or 503 leaves no entry and starts
            // no refresh.
            if (reply.status != 200) return;
            // The change is already done by now, so the read queued here sees it. Players not held
            // in records_ are not fetched for its sake.
            if (records_.count(profile)) RefreshRecord(profile);
            ev::OperatorAction action{event, Utf8ToCp1252(by), "", "", "", Utf8ToCp1252(text)};
            action.profile = profile;
            controller.RecordOperatorAction(std::move(action));
        };
    };
    switch (ask.kind) {
        case RegistryAsk::Kind::Bans: {
            reg::BanQuery query;
            query.q = ask.q;
            query.limit = ask.limit;
            // One moment serves both the filter and the rendering, so a ban that ends while the
            // request waits is not judged by two clocks.
            const std::int64_t now = tool_.UnixMs();
            if (ask.active) query.activeAtMs = now;
            registry->Read(answer([query, now](RegistryStore& store) {
                return RegistryReply{200, {{"bans", BansJson(store.FindBans(query), now)}}};
            }));
            return;
        }
        case RegistryAsk::Kind::IssueBan: {
            // Tested before the conversion to Windows-1252 below, while the reason is still the
            // UTF-8 text the operator sent.
            if (HoldsC1Control(ask.reason))
                return done({422, {{"errors", {{"reason", "the reason holds a control character"}}}}});
            // Minutes stay unset when the request names none. The clamp matters for large values:
            // 3,000,000,000 becomes 2,147,483,647, where a bare cast to a 32-bit int would give
            // -1,294,967,296, a different order altogether.
            BanOrder order;
            order.profile = Utf8ToCp1252(ask.profile);
            // Beyond an int is beyond every ban's range, and refused as such.
            if (ask.minutes)
                order.minutes = static_cast<int>(std::clamp<std::int64_t>(
                    *ask.minutes, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
            order.reason = Utf8ToCp1252(ask.reason);
            order.withKeyHash = ask.keyHash;
            // Bans go through the tool's own ban keeper and not through answer and journal. The
            // clock is read when the outcome arrives, not when the order was given.
            tool_.Bans().Issue(order, IssuerOf(ask), [&tool = tool_, done](const BanOutcome& o) {
                done(BanReply(o, tool.UnixMs(), false));
            });
            return;
        }
        case RegistryAsk::Kind::LiftBan: {
            // The issuer's name and role go along, since a lift can be refused as Forbidden; the
            // final true picks the lifting wording in BanReply.
            tool_.Bans().Lift(ask.banId, IssuerOf(ask), [&tool = tool_, done](const BanOutcome& o) {
                done(BanReply(o, tool.UnixMs(), true));
            });
            return;
        }
        case RegistryAsk::Kind::Search: {
            registry->Read(answer([q = ask.q, limit = ask.limit](RegistryStore& store) {
                Json players = Json::array();
                for (const auto& p : store.Search(q, limit))
                    players.push_back(Json(SummaryJson(p)));
                return RegistryReply{200, {{"players", players}}};
            }));
            return;
        }
        case RegistryAsk::Kind::Record: {
            std::optional<std::int64_t> before;
            if (ask.before) {
                before = QueryTime(*ask.before);
                // A time that cannot be read is refused here, before anything is queued; dropping
                // it silently would return the newest records as if they had been asked for.
                if (!before) return done({400, {{"error", "before is a time (ISO 8601 or milliseconds)"}}});
            }
            registry->Read(answer([profile, before, now = tool_.UnixMs()](RegistryStore& store) {
                const auto record = store.Record(profile, before);
                if (!record) return NotFound("player");
                Json j = Json(RecordJson(*record));
                j["sessions_total"] = record->summary.sessions;
                // Only the profile is set, not activeAtMs, so the query is not narrowed to the
                // bans in force.
                reg::BanQuery his;
                his.profile = profile;
                j["bans"] = BansJson(store.FindBans(his), now);
                return RegistryReply{200, j};
            }));
            return;
        }
        case RegistryAsk::Kind::History: {
            const std::int64_t now = tool_.UnixMs();
            constexpr std::int64_t kHourMs = 3600 * 1000;
            // Whole hours, the last one the current.
            const std::int64_t to = (now / kHourMs + 1) * kHourMs;
            // Asked at 10:25 for 3 hours: 37,500,000 / 3,600,000 gives 10, plus one is 11, so the
            // span runs from 08:00 to 11:00 and its last bucket is the hour in progress. At
            // exactly 10:00 the end is 11:00 as well.
            const std::int64_t from = to - ask.hours * kHourMs;
            registry->Read(answer([from, to, hours = ask.hours](RegistryStore& store) {
                Json buckets = Json::array();
                for (const auto& b : store.History(from, to, kHourMs))
                    buckets.push_back({{"start", IsoTimeOf(b.startMs)},
                                       {"players", b.players},
                                       {"warnings", b.warnings},
                                       {"kicks", b.kicks}});
                // The 3600 here is kHourMs in seconds; the two must change together.
                return RegistryReply{200, {{"hours", hours}, {"bucket_seconds", 3600}, {"buckets", buckets}}};
            }));
            return;
        }
        case RegistryAsk::Kind::AddNote: {
            // Read when the note is asked for, so the note carries that time and not the moment
            // the writer reached it.
            const std::int64_t now = tool_.UnixMs();
            registry->Edit(answer(
                [profile, text = ask.text, by, now](RegistryStore& store) {
                    const auto note = store.AddNote(profile, text, by, now);
                    if (!note) return NotFound("player");
                    return RegistryReply{200,
                                         {{"id", note->id},
                                          {"text", note->text},
                                          {"by", note->by},
                                          {"time", IsoTimeOf(note->timeMs)}}};
                },
                [journal](const RegistryReply& reply) {
                    // The note's id is known only from the reply, so the journal step is built
                    // here and run at once, unlike the one of DeleteNote. A failed reply has no id
                    // and reads as 0, but journal drops it by its status.
                    journal("player_note_added", "note " + std::to_string(reply.body.value("id", 0)))(reply);
                }));
            return;
        }
        case RegistryAsk::Kind::DeleteNote: {
            registry->Edit(answer(
                [profile, id = ask.noteId](RegistryStore& store) {
                    if (!store.DeleteNote(profile, id)) return NotFound("note");
                    return RegistryReply{200, Json::object()};
                },
                journal("player_note_deleted", "note " + std::to_string(ask.noteId))));
            return;
        }
        case RegistryAsk::Kind::SetFlags: {
            // A watch that becomes true needs its reason; one already set keeps its own.
            if (ask.watch == true && !registry->WatchOf(profile) &&
                ask.reason.find_first_not_of(" \t\r\n") == std::string::npos)
                return done({422, {{"errors", {{"reason", "required when watch becomes true"}}}}});
            reg::FlagsChange change{ask.watch, ask.reason, ask.trusted, by, tool_.UnixMs()};
            // Carries the resulting watch from the work on the writer's thread to the follow-up on
            // the event loop. Shared, because the two lambdas are separate copies; the follow-up
            // reads it only after the work has finished.
            auto watch = std::make_shared<std::optional<reg::Watch>>();
            registry->Edit(answer(
                [profile, change, watch](RegistryStore& store) {
                    const auto flags = store.SetFlags(profile, change);
                    if (!flags) return NotFound("player");
                    *watch = flags->watch;
                    return RegistryReply{200, FlagsJson(*flags)};
                },
                [registry, profile, watch,
                 record = journal("player_flags_changed", FlagsText(ask))](const RegistryReply& reply) {
                    // Keeps the registry's own view of watches level with the store. The check for
                    // a reason above reads it through WatchOf, so without this step a watch just
                    // set would demand its reason again.
                    if (reply.status == 200) registry->SetWatch(profile, *watch);
                    record(reply);
                }));
            return;
        }
        case RegistryAsk::Kind::Erase: {
            // Journalled with the profile only: the name goes with the player.
            registry->Edit(answer(
                [profile](RegistryStore& store) {
                    if (!store.ErasePlayer(profile)) return NotFound("player");
                    return RegistryReply{200, Json::object()};
                },
                [registry, profile, record = journal("player_erased", "")](const RegistryReply& reply) {
                    // The watch is held apart from the stored record, so it has to be cleared as
                    // well, or WatchOf would still report an erased player as watched.
                    if (reply.status == 200) registry->SetWatch(profile, std::nullopt);
                    record(reply);
                }));
            return;
        }
    }
}

}  // namespace vk
