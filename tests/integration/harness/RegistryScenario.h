// What the registry's end-to-end tests build their runs from: players with a profile id, a scenario of the
// simulator on one game server, the tank-kicking policy, and the count of the tool's player-list polls.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <utility>

#include "harness/Headless.h"
#include "harness/Process.h"
#include "harness/Services.h"

namespace vk::itest {

// The address every scenario player comes from; the registry must never keep it.
inline constexpr const char* kPlayerAddress = "203.0.113.77";
// The policy's announcement, the reason of its kicks.
inline constexpr const char* kTankKickReason = "No tanks here";

// A human player in slot id with the name and profile id, on team 1 or 2 by the slot.
inline nlohmann::json ScenarioPlayer(int id, const std::string& name, const std::string& profile) {
    return nlohmann::json{{"id", id},
                          {"name", name},
                          {"team", 1 + id % 2},
                          {"profile_id", profile},
                          {"address", kPlayerAddress}};
}

// The same player driving a tank, which the policy kicks him for.
inline nlohmann::json InTank(nlohmann::json player) {
    player["vehicle"] = "as_tank";
    player["vehicle_type"] = 0;
    return player;
}

// A conquest round on the game server of that name (RCON password "secret") with the players, then the
// steps, one per player-list poll.
inline nlohmann::json RegistryScenario(const std::string& serverName, nlohmann::json players,
                                       nlohmann::json steps = nlohmann::json::array()) {
    return nlohmann::json{{"password", "secret"},
                          {"server", {{"game_mode", "gpm_cq"}, {"name", serverName}}},
                          {"players", std::move(players)},
                          {"steps", std::move(steps)}};
}

// Settings that connect to the simulator on the port and kick a tank driver on conquest at once.
inline nlohmann::json TankKickPolicy(int port) {
    return AutoConnectSettings(port, "secret",
                               {{"annonce", kTankKickReason}, {"autokick", 1}, {"conquest", 1}, {"tank", 1}});
}

// The simulator's log line of the kick of the player in the slot for a tank.
inline std::string TankKickLine(int id) {
    return "recv \\x02  kick  " + std::to_string(id) + " '" + kTankKickReason + "'\\x0a";
}

// The tool's player-list polls the simulator has answered so far.
inline int PlayerListPolls(const Simulator& sim) {
    return sim.CountInLog("recv \\x02 bf2cc pl\\x0a");
}

// Waits until the simulator has answered at least n player-list polls.
inline bool PlayerListPollsReach(const Simulator& sim, int n,
                                 std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return WaitUntil([&] { return PlayerListPolls(sim) >= n; }, timeout);
}

}  // namespace vk::itest
