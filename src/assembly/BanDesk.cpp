/*
 * Turns requests to ban or lift a ban into work on the registry's store and hands the result to
 * the caller's callback. A request is first judged against the rules and a snapshot of the latest
 * player list, then goes to the registry as a closure that fills in a BanOutcome on the store's
 * side. That closure returns a second one, which raises the event and calls back on the event
 * loop. The snapshot has no lock, so the observer and both request methods must stay on the event
 * loop's thread.
 */
#include "assembly/BanDesk.h"

#include "core/Cp1252.h"
#include "rcon/Wire.h"
#include "registry/StoredBans.h"

namespace vk {
namespace {

BanOutcome Outcome(BanOutcome::Status status) {
    BanOutcome outcome;
    outcome.status = status;
    return outcome;
}

BanOutcome Off(std::string reason) {
    BanOutcome outcome = Outcome(BanOutcome::Status::Off);
    outcome.reason = std::move(reason);
    return outcome;
}

// The ban and its player's name as the registry has them.
BanOutcome WithBan(BanOutcome::Status status, const reg::BanRow& row, const std::string& name) {
    // The outcome carries the name twice: as stored in UTF-8 inside the entry, and converted to
    // Windows-1252 for the events and callers.
    BanOutcome outcome = Outcome(status);
    outcome.ban = BanOfRow(row);
    outcome.stored = reg::BanEntry{row, name};
    outcome.name = Utf8ToCp1252(name);
    return outcome;
}

std::optional<reg::BanEntry> StoredBan(RegistryStore& store, std::int64_t id) {
    reg::BanQuery query;
    query.id = id;
    query.limit = 1;
    std::vector<reg::BanEntry> found = store.FindBans(query);
    if (found.empty()) return std::nullopt;
    return std::move(found.front());
}

// Reads outcome.ban without a test, so it may only be given an outcome that WithBan filled, as a
// Done one is.
template <typename E>
E EventOf(const BanOutcome& outcome, const std::string& by) {
    E e;
    e.id = outcome.ban->id;
    e.profile = outcome.ban->profile;
    e.name = outcome.name;
    e.reason = outcome.ban->reason;
    e.until = outcome.ban->until;
    e.by = by;
    return e;
}

}  // namespace

// The clock and the settings are called untested and must be set; raise may be left empty, and
// then no event goes out.
BanDesk::BanDesk(Registry* registry, Ports ports) : registry_(registry), ports_(std::move(ports)) {}

void BanDesk::OnEvent(const Event& event) {
    const auto* list = std::get_if<ev::PlayerListReceived>(&event);
    if (!list) return;
    // Each list replaces the whole snapshot, so a player who has left no longer supplies a name,
    // key hash or AI mark.
    listed_.clear();
    for (std::size_t row = 0; row < list->rows.size(); ++row) {
        const std::string_view profile = list->Column(row, wire::player::Profile);
        if (profile.empty()) continue;
        // If a profile appears in two rows, the later row overwrites the earlier one.
        Listed& l = listed_[std::string(profile)];
        l.name = std::string(list->Column(row, wire::player::Name));
        l.keyHash = std::string(list->Column(row, wire::player::KeyHash));
        l.ai = IsAiRow(*list, row);
    }
}

std::optional<std::string> BanDesk::OffReason() const {
    if (!registry_) return std::string("switched off ([registry] enabled=0)");
    if (registry_->Up()) return std::nullopt;
    const std::string reason = registry_->OffReason();
    return reason.empty() ? std::string("the file is being opened") : reason;
}

// Faults and a registry known to be off are answered through done before this returns; otherwise
// done runs later, from the closure given to EditBans.
void BanDesk::Issue(const BanOrder& order, const BanIssuer& issuer, Done done) {
    BanRequest request;
    request.profile = order.profile;
    request.minutes = order.minutes;
    request.reason = order.reason;
    const auto listed = listed_.find(order.profile);
    const bool isListed = listed != listed_.end();
    if (isListed) {
        request.aiPlayer = listed->second.ai;
        if (order.withKeyHash) request.keyHash = listed->second.keyHash;
    }
    std::vector<BanFault> faults = CheckBanRequest(request, issuer, ports_.settings());
    // Only the first fault is looked at: a role fault there makes the answer Forbidden, anything
    // else ends as Refused.
    if (!faults.empty() && faults.front().member == "role") {
        BanOutcome outcome = Outcome(BanOutcome::Status::Forbidden);
        outcome.faults = std::move(faults);
        return done(std::move(outcome));
    }
    if (order.withKeyHash && !isListed && IsBannableProfile(order.profile))
        faults.push_back({"key_hash", "the player is not in the latest list: his key hash is not known"});
    // Faults are answered before the registry's state is asked, so a bad request is Refused even
    // while the registry is off.
    if (!faults.empty()) {
        BanOutcome outcome = Outcome(BanOutcome::Status::Refused);
        outcome.faults = std::move(faults);
        return done(std::move(outcome));
    }
    if (const auto off = OffReason()) return done(Off(*off));

    // One clock reading serves both units: 1700000000999 ms gives the ban 1700000000 s, while the
    // row also receives the full milliseconds.
    const std::int64_t nowMs = ports_.unixMs();
    const reg::BanRow row = RowOfIssuedBan(IssueBan(request, issuer, nowMs / 1000), nowMs);
    // Copied now because the next player list clears the snapshot, possibly before the store
    // answers.
    const std::string listedName = isListed ? listed->second.name : std::string();
    std::weak_ptr<bool> alive = alive_;
    // The store's part works on captured copies and the registry pointer, not on the desk's
    // members, since it runs on another thread and the desk may be gone by then.
    registry_->EditBans([this, alive, row, listedName, done = std::move(done),
                         registry = registry_](RegistryStore* store) -> Registry::Answer {
        BanOutcome outcome;
        try {
            if (!store) {
                outcome = Off(registry->OffReason());
            } else if (const auto stored = store->AddBan(row)) {
                // Read back for the player's name, which AddBan's row lacks; if nothing is found
                // the name stays empty.
                const auto entry = StoredBan(*store, stored->id);
                outcome = WithBan(BanOutcome::Status::Done, *stored, entry ? entry->name : std::string());
            } else {
                outcome = Outcome(BanOutcome::Status::Conflict);
            }
        } catch (const StoreError& e) {
            outcome = Off(e.what());
        }
        // The name from the list wins over the registry's, and is set on Conflict and Off outcomes
        // too.
        if (!listedName.empty()) outcome.name = listedName;
        return [this, alive, done, outcome = std::move(outcome)] {
            // Must come before any use of ports_: once the desk is destroyed, neither the event
            // nor done follows.
            if (alive.expired()) return;
            if (outcome.status == BanOutcome::Status::Done && ports_.raise)
                ports_.raise(EventOf<ev::BanAdded>(outcome, outcome.ban->by));
            done(outcome);
        };
    });
}

void BanDesk::Lift(std::int64_t id, const BanIssuer& issuer, Done done) {
    // A viewer is turned away without a read; limits on other roles depend on the ban itself, so
    // CheckLift decides them once it is loaded.
    if (issuer.role == BanRole::Viewer) return done(Outcome(BanOutcome::Status::Forbidden));
    if (const auto off = OffReason()) return done(Off(*off));
    const std::int64_t nowMs = ports_.unixMs();
    std::weak_ptr<bool> alive = alive_;
    registry_->EditBans([this, alive, id, issuer, nowMs, done = std::move(done),
                         registry = registry_](RegistryStore* store) -> Registry::Answer {
        BanOutcome outcome;
        try {
            const auto entry = store ? StoredBan(*store, id) : std::nullopt;
            if (!store) {
                outcome = Off(registry->OffReason());
            } else if (!entry) {
                outcome = Outcome(BanOutcome::Status::Unknown);
            } else if (const LiftVerdict verdict = CheckLift(BanOfRow(entry->ban), issuer, nowMs / 1000);
                       verdict != LiftVerdict::Allowed) {
                // The ban goes along with a refusal, so the caller can show which one it was and
                // its present state.
                outcome = WithBan(verdict == LiftVerdict::Forbidden ? BanOutcome::Status::Forbidden
                                                                    : BanOutcome::Status::Conflict,
                                  entry->ban, entry->name);
            } else {
                // Another process may have lifted it since: the store says so.
                const reg::BanLifted lifted = store->LiftBan(id, Cp1252ToUtf8(issuer.name), nowMs);
                // WithBan needs a row, so a result without one is answered as Unknown whatever its
                // outcome says.
                if (lifted.outcome == reg::LiftOutcome::Unknown || !lifted.ban) {
                    outcome = Outcome(BanOutcome::Status::Unknown);
                } else {
                    outcome =
                        WithBan(lifted.outcome == reg::LiftOutcome::Lifted ? BanOutcome::Status::Done
                                                                           : BanOutcome::Status::Conflict,
                                *lifted.ban, entry->name);
                }
            }
        } catch (const StoreError& e) {
            outcome = Off(e.what());
        }
        return [this, alive, done, outcome = std::move(outcome)] {
            if (alive.expired()) return;
            // A Conflict raises no event, so a ban that was already lifted is not announced again.
            if (outcome.status == BanOutcome::Status::Done && ports_.raise)
                ports_.raise(EventOf<ev::BanLifted>(outcome, outcome.ban->liftedBy));
            done(outcome);
        };
    });
}

}  // namespace vk
