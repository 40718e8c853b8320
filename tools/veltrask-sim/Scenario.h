// The scenario a simulated game server plays: its RCON password, the server information and player rows it
// reports, and how they change from one status poll to the next. Read from a JSON file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::sim {

constexpr std::size_t kServerInfoFieldCount = 30;
constexpr std::size_t kPlayerColumnCount = 46;

// Field overrides by index; values are Windows-1252 texts as sent on the wire.
using FieldMap = std::map<std::size_t, std::string>;

struct Player {
    std::array<std::string, kPlayerColumnCount> columns;

    std::string Id() const { return columns[0]; }
    std::string Team() const { return columns[2]; }
};

struct PlayerUpdate {
    std::string id;
    FieldMap columns;
};

// One status poll's changes. Server fields accumulate; a player list replaces the one in force; updates
// change single players of the list in force; then players leave their vehicle (on foot again) and players
// leave the server, by id.
struct Step {
    FieldMap serverInfo;
    std::optional<std::vector<Player>> players;
    std::vector<PlayerUpdate> playerUpdates;
    std::vector<std::string> leaveVehicle;
    std::vector<std::string> removePlayers;
};

struct ReplySplit {
    bool enabled = false;
    std::size_t chunkBytes = 256;
    int gapMs = 20;
};

struct MonitorPush {
    bool enabled = false;
    std::string text;
    int everyReplies = 0;
    int intervalMs = 0;
};

struct Scenario {
    std::string password;
    std::optional<std::string> seed;
    FieldMap serverInfo;
    std::vector<Player> players;
    std::vector<Step> steps;
    ReplySplit replySplit;
    MonitorPush monitorPush;
    // How long a kicked player stays listed after his kick, as the real server lets him go a few seconds
    // later; 0: he leaves the list at once.
    int kickDelayMs = 0;
};

// Throws vk::Failure naming the fault (unknown key, bad index, wrong type, ...).
Scenario ParseScenario(std::string_view jsonText);
Scenario LoadScenario(const std::string& path);

// Index of a server information field from its name or its decimal index; nullopt when neither.
std::optional<std::size_t> ServerInfoFieldIndex(std::string_view key);
// Index of a player column from its name or its decimal index; nullopt when neither.
std::optional<std::size_t> PlayerColumnIndex(std::string_view key);

// The state of the one simulated game server, shared by all its connections.
class GameState {
  public:
    // nowMs: a monotonic clock in milliseconds, for the kick delay.
    explicit GameState(const Scenario& scenario, std::function<std::int64_t()> nowMs = SteadyMs);

    // Answers one `bf2cc si` request: puts the next step in force (the last one stays) and returns the
    // server information line with its line end.
    std::string ServerInfoReply();
    // The `bf2cc pl` reply: one row per player, each ended by a carriage return.
    std::string PlayerListReply();
    bool HasPlayer(std::string_view id);
    // Removes the player from the list in force once the scenario's kick delay has passed since his first
    // kick; a later step's player list may bring them back.
    void Kick(std::string_view id);
    static std::int64_t SteadyMs();
    // Number of the step in force; 0 before the first server information request.
    std::size_t StepInForce() const { return stepInForce_; }

  private:
    void ApplyStep(const Step& step);
    void Remove(std::string_view id);
    // The kicked players whose delay has passed leave the list.
    void Settle();

    std::array<std::string, kServerInfoFieldCount> info_;
    std::array<bool, kServerInfoFieldCount> fixed_{};
    std::vector<Player> players_;
    std::vector<Step> steps_;
    std::size_t stepInForce_ = 0;
    int kickDelayMs_ = 0;
    std::function<std::int64_t()> nowMs_;
    std::map<std::string, std::int64_t, std::less<>> leaving_;  // kicked player -> when he leaves
};

}  // namespace vk::sim
