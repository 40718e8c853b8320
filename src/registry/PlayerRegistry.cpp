#include "registry/PlayerRegistry.h"

#include <algorithm>
#include <type_traits>

#include "core/Cp1252.h"
#include "core/Text.h"
#include "rcon/Wire.h"

namespace vk {
namespace {

bool UsableProfile(std::string_view profile) {
    if (profile.empty() || profile == "0") return false;
    return std::all_of(profile.begin(), profile.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

PlayerRegistry::PlayerRegistry(Ports ports, std::string owner)
    : ports_(std::move(ports)), owner_(std::move(owner)) {}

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

void PlayerRegistry::Reached(const std::string& address) {
    if (address != server_) {
        CloseAll();
        server_ = address;
    }
    // The owner row first, so that another instance starting now sees this one alive; the stale sessions
    // of the server are closed with it.
    if (cleaned_.insert(address).second) Beat(ports_.unixMs());
}

void PlayerRegistry::Beat(std::int64_t now) {
    reg::OwnerBeat beat{owner_, server_, now, {}};
    for (const auto& [profile, open] : open_)
        beat.sightings.push_back({profile, open.name, open.lastSeenMs});
    ports_.write(std::move(beat));
    lastBeatMs_ = now;
    // Sessions that a stopped or killed instance left open on this server end once its row is stale.
    ports_.write(reg::StaleSessionsClosed{server_, owner_, now - kStaleMs});
}

void PlayerRegistry::CloseAll() {
    for (const auto& [profile, open] : open_)
        ports_.write(reg::SessionClosed{profile, server_, owner_, open.lastSeenMs});
    open_.clear();
    profileOfId_.clear();
}

void PlayerRegistry::Stop() {
    CloseAll();
    ports_.write(reg::OwnerEnded{owner_});
}

void PlayerRegistry::Listed(const ev::PlayerListReceived& list) {
    namespace c = wire::player;
    const std::int64_t now = ports_.unixMs();
    std::set<std::string> listed;
    profileOfId_.clear();
    FieldCut cut;
    for (const std::string& row : list.rows) {
        // Every column at its place, the empty ones too (a bot's address is empty).
        cut.Cut(row, "\t", true);
        const std::string profile(cut.Of(row, c::Profile));
        if (!Recorded(profile, cut.Of(row, c::Ai), cut.Of(row, c::KeyHash))) continue;
        const std::string id(cut.Of(row, c::Id));
        const std::string rawName(cut.Of(row, c::Name));
        const std::string name = Cp1252ToUtf8(rawName);
        profileOfId_[id] = profile;
        listed.insert(profile);
        auto it = open_.find(profile);
        if (it == open_.end()) {
            ports_.write(reg::SessionOpened{profile, name, server_, serverName_, map_, mode_,
                                            Cp1252ToUtf8(cut.Of(row, c::Team)), owner_, now});
            open_[profile] = Open{id, name, now};
            if (ports_.watchOf) {
                if (const auto watch = ports_.watchOf(profile); watch && ports_.raise)
                    ports_.raise(ev::WatchedJoined{id, profile, rawName, watch->reason, watch->by});
            }
            continue;
        }
        if (it->second.name != name) {
            ports_.write(reg::NameSeen{profile, name, now});
            it->second.name = name;
        }
        it->second.playerId = id;
        it->second.lastSeenMs = now;
    }
    for (auto it = open_.begin(); it != open_.end();) {
        if (listed.count(it->first)) {
            ++it;
            continue;
        }
        ports_.write(reg::SessionClosed{it->first, server_, owner_, it->second.lastSeenMs});
        it = open_.erase(it);
    }
}

void PlayerRegistry::Offence(const char* action, const ev::Offence& o, const std::string& by) {
    if (!UsableProfile(o.profile)) return;
    ports_.write(reg::OffenceAdded{o.profile, Cp1252ToUtf8(o.name), action, server_, o.category,
                                   Cp1252ToUtf8(o.vehicle), Cp1252ToUtf8(o.mode), Cp1252ToUtf8(o.map), by,
                                   ports_.unixMs()});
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
                if (!server_.empty()) Listed(e);
            } else if constexpr (std::is_same_v<E, ev::ClosedByServer> || std::is_same_v<E, ev::Closed> ||
                                 std::is_same_v<E, ev::ConnectionFailed>) {
                CloseAll();
            } else if constexpr (std::is_same_v<E, ev::Warned>) {
                Offence("warn", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::Kicked>) {
                Offence("kick", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::WouldWarn>) {
                Offence("would_warn", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::WouldKick>) {
                Offence("would_kick", e.offence, "auto");
            } else if constexpr (std::is_same_v<E, ev::OperatorAction>) {
                // An operator's warning or kick, by the account that sent it: the player by his id in the
                // latest list.
                const char* action = e.event == "manual_warn"   ? "warn"
                                     : e.event == "manual_kick" ? "kick"
                                                                : nullptr;
                const auto it = profileOfId_.find(e.playerId);
                if (!action || it == profileOfId_.end()) return;
                ev::Offence o;
                o.playerId = e.playerId;
                o.name = e.name;
                o.profile = it->second;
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
