// The eleven display lines of the server-information panel, as the tool fills them from a server-information
// line.
#pragma once

#include <array>
#include <string>

namespace vk {

struct PanelTexts {
    std::string title;
    std::array<std::string, 4> left;
    std::array<std::string, 4> right;
    std::string bottomLeft;
    std::string bottomRight;
    bool operator==(const PanelTexts&) const = default;
};

}  // namespace vk
