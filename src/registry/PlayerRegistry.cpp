/*
 * Turns the tool's events into registry writes: who was on the server and when, under which names,
 * and what was done to them. OnEvent sorts the events; server information sets the name, map and
 * mode that later sessions are opened with, and each player list is compared with open_, the
 * sessions now running, keyed by profile. Connection events set the server or close the sessions.
 * Owner beats tell other instances on the same registry that this one is alive. Beats depend on
 * events arriving, since there is no timer here.
 */
#include "registry/PlayerRegistry.h"

#include <algorithm>
#include <type_traits>

#include "core/Cp1252.h"
#include "core/Text.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

// The empty text needs its own test, because all_of is true for an empty range.
bool UsableProfile(std::string_view profile) {
    if (profile.empty() || profile == "0") return false;
    return std::all_of(profile.begin(), profile.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PlayerRegistry::PlayerRegistry(Ports ports, std::string owner, std::string label)
    : ports_(std::move(ports)), owner_(std::move(owner)), label_(std::move(label)) {}

// Either sign of a bot is enough, the AI column or the bot key hash, whatever its profile says.
bool PlayerRegistry::Recorded(std::string_view profile, std::string_view ai, std::string_view keyHash) {
    if (ai == "1" || keyHash == wire::player::kBotKeyHash) return false;
    return UsableProfile(profile);
}

std::vector<std::string> PlayerRegistry::OpenProfiles() const {
    std::vector<std::string> profiles;
    for (const auto& [profile, open] : open_)
        profiles.push_back(profile);
    return profiles;
}

// Both Opened and LoggedIn lead here, so a connection can call this twice; the second call finds
// the same address, already in cleaned_, and does nothing. On a change of server the sessions must
// be closed before server_ is replaced, because CloseAll writes server_ into each closing.
void PlayerRegistry::Reached(const std::string& address) {
    if (address != server_) {
        CloseAll();
        server_ = address;
    }
    // The owner row first, so that another instance starting now sees this one alive; the stale sessions
    // of the server are closed with it.
    if (cleaned_.insert(address).second) Beat(ports_.unixMs());
}

// Writes the owner row with the last sighting of every open session, then has stale sessions
// closed. The sighting times come from the player lists, not from now, so a beat does not lengthen
// a session.
void PlayerRegistry::Beat(std::int64_t now) {
    reg::OwnerBeat beat{owner_, server_, now, {}};
    for (const auto& [profile, open] : open_)
        beat.sightings.push_back({profile, open.name, open.lastSeenMs});
    ports_.write(std::move(beat));
    // The first beat also starts the periodic ones: OnEvent sends none while lastBeatMs_ is unset.
    lastBeatMs_ = now;
    // Sessions that a stopped or killed instance left open on this server end once its row is stale.
    ports_.write(reg::StaleSessionsClosed{server_, owner_, now - kStaleMs});
}

// Each session ends when its player was last listed, not at the time of the call: last listed at
// 10:00:00 and disconnected at 10:00:20, it ends at 10:00:00.
void PlayerRegistry::CloseAll() {
    for (const auto& [profile, open] : open_)
        ports_.write(reg::SessionClosed{profile, server_, owner_, open.lastSeenMs});
    open_.clear();
}

void PlayerRegistry::Stop() {
    // Sessions are closed while the owner row still stands, and the row is ended last.
    CloseAll();
    ports_.write(reg::OwnerEnded{owner_});
}

// Brings open_ into line with one player list: unknown profiles open a session, known ones are
// refreshed, and those not in the list are closed. An empty list therefore closes them all.
void PlayerRegistry::Listed(const ev::PlayerListReceived& list) {
    namespace c = wire::player;
    const std::int64_t now = ports_.unixMs();
    // Every session met in this list is stamped with this number; the loop at the end recognises
    // the absent ones by an older stamp.
    ++listNumber_;
    FieldCut cut;
    for (std::size_t r = 0; r < list.rows.size(); ++r) {
        const std::string& row = list.rows[r];
        // Every column at its place: the list's own cut drops empty columns (a bot's address is empty), so
        // a row short of columns is cut again keeping them.
        const bool whole =
            list.columns[r].Count() == static_cast<std::size_t>(std::count(row.begin(), row.end(), '\t')) + 1;
        // A row with 42 tabs has 43 columns. If one is empty, the list's cut holds 42, and every
        // column behind the gap would be read one place too early, the key hash among them.
        if (!whole) cut.Cut(row, "\t", true);
        const auto column = [&](std::size_t i) { return whole ? list.Column(r, i) : cut.Of(row, i); };
        const std::string_view profile = column(c::Profile);
        if (!Recorded(profile, column(c::Ai), column(c::KeyHash))) continue;
        const std::string_view id = column(c::Id);
        const std::string_view rawName = column(c::Name);
        auto it = open_.find(profile);
        if (it == open_.end()) {
            const std::string name = Cp1252ToUtf8(rawName);
            ports_.write(reg::SessionOpened{std::string(profile), name, server_, serverName_, map_, mode_,
                                            Cp1252ToUtf8(column(c::Team)), owner_, now, label_});
            // The name is kept twice: raw to compare with later lists, and in UTF-8 for the
            // writes.
            open_.emplace(std::string(profile),
                          Open{std::string(id), std::string(rawName), name, now, listNumber_});
            // Asked only when a session opens, so a watched player is announced once per session
            // and not at every list. Both ports may be unset.
            if (ports_.watchOf) {
                if (const auto watch = ports_.watchOf(std::string(profile)); watch && ports_.raise)
                    ports_.raise(ev::WatchedJoined{std::string(id), std::string(profile),
                                                   std::string(rawName), watch->reason, watch->by});
            }
            continue;
        }
        Open& open = it->second;
        // Comparing the raw bytes saves a conversion for every row; only a changed name is
        // converted and written.
        if (open.rawName != rawName) {
            open.rawName = rawName;
            open.name = Cp1252ToUtf8(rawName);
            ports_.write(reg::NameSeen{it->first, open.name, now});
        }
        // The same profile can come back under another id between two lists. The session goes on,
        // but operator actions are matched by this id, so it must be the latest.
        if (open.playerId != id) open.playerId = id;
        open.lastSeenMs = now;
        open.listed = listNumber_;
    }
    for (auto it = open_.begin(); it != open_.end();) {
        if (it->second.listed == listNumber_) {
            ++it;
            continue;
        }
        // The write reads the entry and so comes before the erase. With listNumber_ 7, an entry
        // stamped 6 was missing from this list and is closed at its last sighting.
        ports_.write(reg::SessionClosed{it->first, server_, owner_, it->second.lastSeenMs});
        it = open_.erase(it);
    }
}

// Expects the offence's name, vehicle, mode and map in Windows-1252 and by in UTF-8. No open
// session is needed, but an unusable profile leaves no record.
void PlayerRegistry::Offence(const char* action, const ev::Offence& o, const std::string& by) {
    if (!UsableProfile(o.profile)) return;
    ports_.write(reg::OffenceAdded{o.profile, Cp1252ToUtf8(o.name), action, server_, o.category,
                                   Cp1252ToUtf8(o.vehicle), Cp1252ToUtf8(o.mode), Cp1252ToUtf8(o.map), by,
                                   ports_.unixMs(), label_});
}

void PlayerRegistry::OnEvent(const Event& event) {
    std::visit(
        [this](const auto& e) {
            using E = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<E, ev::Opened> || std::is_same_v<E, ev::LoggedIn>) {
                Reached(e.address);
            } else if constexpr (std::is_same_v<E, ev::ServerInfoApplied>) {
                serverName_ = Cp1252ToUtf8(e.serverName);
                map_ = Cp1252ToUtf8(e.map);
                mode_ = Cp1252ToUtf8(e.gameMode);
            } else if constexpr (std::is_same_v<E, ev::PlayerListReceived>) {
                // Sessions are stored under a server address, so a list that comes before any
                // address is known is ignored.
                if (!server_.empty()) Listed(e);
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer> || std::is_same_v<E, ev::Closed> ||
                                 std::is_same_v<E, ev::ConnectionFailed>) {
                // server_ stays set after a disconnect, so offences and beats still carry the last
                // address.
                CloseAll();
            } else if constexpr (std::is_same_v<E, ev::Warned>) {
                Offence("warn", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::Kicked>) {
                Offence("kick", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::WouldWarn>) {
                Offence("would_warn", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::WouldKick>) {
                Offence("would_kick", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::BanKicked>) {
                // A banned player sent away by the enforcement (or, rehearsed, not).
                Offence(e.rehearsal ? "would_kick" : "ban_kick", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::OperatorAction>) {
                // An operator's warning or kick, by the account that sent it: the player by his id in the
                // latest list.
                const char* action = e.event == "manual_warn"   ? "warn"
                                     : e.event == "manual_kick" ? "kick"
                                                                : nullptr;
                // open_ is keyed by profile, so finding a player by id takes a search. After a
                // disconnect it is empty and the action is not recorded.
                const auto it = std::find_if(open_.begin(), open_.end(), [&e](const auto& open) {
                    return open.second.playerId == e.playerId;
                });
                // This leaves only the visitor; the beat check below still runs.
                if (!action || it == open_.end()) return;
                ev::Offence o;
                o.playerId = e.playerId;
                o.name = e.name;
                o.profile = it->first;
                // mode_ and map_ are already UTF-8, and Offence converts from Windows-1252.
                // Without this step back, their non-ASCII characters would be encoded twice.
                o.mode = Utf8ToCp1252(mode_);
                o.map = Utf8ToCp1252(map_);
                Offence(action, o, Cp1252ToUtf8(e.by));
            }
        },
        event);
    // The owner row, every kBeatMs while the tool is at a server.
    if (!server_.empty() && lastBeatMs_) {
        const std::int64_t now = ports_.unixMs();
        if (now - *lastBeatMs_ >= kBeatMs) Beat(now);
    }
}

}  // namespace vk
