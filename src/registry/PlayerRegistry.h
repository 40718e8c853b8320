// The registry's observer of the event stream: it turns player lists, connection changes and the
// enforcement's and operators' actions into the registry's records. A session starts when a profile appears
// in a list and ends when a whole list arrives without it, when the connection is lost or closed (at his
// last sighting), or at the stop. The instance's owner row is refreshed every kBeatMs with the players' last
// sightings; when it first reaches a server it closes that server's open sessions whose owner is silent for
// more than kStaleMs (another instance's running sessions are never touched). AI players and rows without
// a usable profile id (empty, not digits, "0") are not recorded, and a player's address never is. Writes
// go to the sink (the writer's queue); nothing here waits on a disk.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/Events.h"
#include "registry/RegistryStore.h"

namespace vk {

class PlayerRegistry : public EventObserver {
  public:
    static constexpr std::int64_t kBeatMs = 10000;
    static constexpr std::int64_t kStaleMs = 60000;

    struct Ports {
        // The wall clock: milliseconds since 1970, UTC.
        std::function<std::int64_t()> unixMs;
        // Where the records go.
        std::function<void(reg::Write)> write;
        // The watch on a profile, from the registry's set held in memory; none for a player not watched.
        std::function<std::optional<reg::Watch>(const std::string& profile)> watchOf;
        // Raises an event on the stream (a watched player joined).
        std::function<void(Event)> raise;
    };

    // owner: this instance's id in the owner rows (unique among the processes that share the registry);
    // label: the name its sessions and offences are recorded with as their server (empty: the server's
    // address).
    PlayerRegistry(Ports ports, std::string owner, std::string label = {});

    void OnEvent(const Event& event) override;
    // The tool stops: every open session ends at its last sighting and the owner row goes.
    void Stop();

    // Whether a player-list row is recorded: a profile id of digits other than 0, no AI player.
    static bool Recorded(std::string_view profile, std::string_view ai, std::string_view keyHash);
    const std::string& Owner() const { return owner_; }
    // The profiles whose session is open, for the tests.
    std::vector<std::string> OpenProfiles() const;

  private:
    struct Open {
        std::string playerId;
        std::string rawName;  // Windows-1252, as listed
        std::string name;     // UTF-8
        std::int64_t lastSeenMs = 0;
        std::uint64_t listed = 0;  // the number of the last list that held him
    };
    void Listed(const ev::PlayerListReceived& list);
    void CloseAll();
    void Beat(std::int64_t now);
    void Reached(const std::string& address);
    void Offence(const char* action, const ev::Offence& o, const std::string& by);

    Ports ports_;
    std::string owner_;
    std::string label_;
    std::string server_;                             // host:port
    std::string serverName_, map_, mode_;            // UTF-8, of the latest server information
    std::set<std::string> cleaned_;                  // the servers whose stale sessions were closed
    std::map<std::string, Open, std::less<>> open_;  // by profile
    std::uint64_t listNumber_ = 0;                   // of the lists seen
    std::optional<std::int64_t> lastBeatMs_;
};

}  // namespace vk
