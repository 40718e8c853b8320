// The parsed server information, kept across disconnects for the whole run.
#pragma once

#include <string>

#include "core/OperatorView.h"

namespace vk {

struct ServerInfo {
    std::string serverName;
    std::string gameMode;
    PanelTexts panel;
};

}  // namespace vk
