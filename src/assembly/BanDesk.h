// The running tool's one way to issue and to lift a ban, for the console and for the automatic bans alike.
// A request is checked against the bans' rules for the issuer's role (with what the latest player list
// shows of the profile: an AI player, his key hash), stored through the registry's writer (never on the
// event loop), and its outcome answered on the event loop. A ban stored or lifted here is raised on the
// event stream (the journal's and the webhook's ban_added and ban_lifted: this process issued it), and the
// set in force is read again before the answer, so that the next player list acts on it. Texts are
// Windows-1252, as the bans' own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bans/Ban.h"
#include "core/Events.h"
#include "registry/Registry.h"

namespace vk {

// A ban asked for: the profile, its minutes (none: permanent), its reason, and whether the player's key
// hash (column 42 of his row in the latest list) is banned as well.
struct BanOrder {
    std::string profile;
    std::optional<int> minutes;
    std::string reason;
    bool withKeyHash = false;
};

struct BanOutcome {
    enum class Status {
        Done,       // stored (or lifted): the ban as it is now
        Refused,    // the request is at fault: faults
        Conflict,   // the profile already has an active ban; a lift of a ban already lifted or ended
        Unknown,    // no ban of that number
        Forbidden,  // not this issuer's to do
        Off,        // the registry is off or away: reason
    };
    Status status = Status::Off;
    std::vector<BanFault> faults;
    std::optional<Ban> ban;
    std::optional<reg::BanEntry> stored;  // the same as the registry keeps it (UTF-8, milliseconds)
    std::string name;                     // the player's name as last seen (empty when not known)
    std::string reason;                   // Off: why
};

class BanDesk : public EventObserver {
  public:
    struct Ports {
        // The wall clock: milliseconds since 1970, UTC.
        std::function<std::int64_t()> unixMs;
        // The settings in force (the moderator's longest ban).
        std::function<const Settings&()> settings;
        // Raises an event on the stream (on the event loop's thread).
        std::function<void(Event)> raise;
    };
    using Done = std::function<void(BanOutcome)>;

    // registry: nullptr for a tool without one (every request is then answered Off).
    BanDesk(Registry* registry, Ports ports);

    // Keeps what the latest player list shows of each profile.
    void OnEvent(const Event& event) override;

    void Issue(const BanOrder& order, const BanIssuer& issuer, Done done);
    void Lift(std::int64_t id, const BanIssuer& issuer, Done done);

  private:
    struct Listed {
        std::string name, keyHash;
        bool ai = false;
    };
    // Why a request cannot reach the registry now, or none.
    std::optional<std::string> OffReason() const;

    Registry* registry_;
    Ports ports_;
    std::map<std::string, Listed, std::less<>> listed_;  // by profile
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace vk
