// The game server's information as the tool reads it of the server-information line (Windows-1252, as
// received), and the texts of the server-information panel made of it. The monitor keeps the latest across
// disconnects for the whole run; the event ServerInfoApplied carries it to every observer.
#pragma once

#include <string>

#include "core/Panel.h"

namespace vk {

struct ServerInfo {
    std::string serverName;
    std::string gameMode;  // "gpm_cq", ...
    std::string map;
    std::string state;    // the state code, "1" playing, "2" end of game, "3" pre-game ...
    std::string players;  // connected players, as the server counts them
    std::string maxPlayers;
    std::string joining;
    std::string team1Name, team1Tickets, team2Name, team2Tickets;
    std::string mod;
    std::string worldSize;
    std::string autobalance;
    std::string ranked;
    PanelTexts panel;
};

}  // namespace vk
