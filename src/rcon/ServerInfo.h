// The parsed server information, kept across disconnects for the whole run, and the texts of the
// server-information panel built from it.
#pragma once

#include <string>

#include "core/Panel.h"

namespace vk {

struct ServerInfo {
    std::string serverName;
    std::string gameMode;
    std::string map;
    PanelTexts panel;
};

}  // namespace vk
