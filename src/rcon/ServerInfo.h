// The parsed server information, kept across disconnects for the whole run, and the texts of the
// server-information panel built from it.
#pragma once

#include <array>
#include <string>

namespace vk {

// The eleven display lines of the server-information panel.
struct PanelTexts {
    std::string title;
    std::array<std::string, 4> left;
    std::array<std::string, 4> right;
    std::string bottomLeft;
    std::string bottomRight;
    bool operator==(const PanelTexts&) const = default;
};

struct ServerInfo {
    std::string serverName;
    std::string gameMode;
    std::string map;
    PanelTexts panel;
};

}  // namespace vk
