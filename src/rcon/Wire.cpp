#include "rcon/Wire.h"

#include "core/Text.h"
#include "rcon/Md5.h"

namespace vk::wire {
namespace {

constexpr long kCutFrom = 17;
constexpr long kCutLength = 100;

}  // namespace

std::string FrameCommand(std::string_view commandText) {
    std::string line;
    line.reserve(commandText.size() + 2);
    line.push_back('\x02');
    line.append(commandText);
    line.push_back('\x0A');
    return line;
}

std::string LoginCommand(std::string_view seed, std::string_view password) {
    std::string material(seed);
    material.append(password);
    return "login " + Md5Hex(material);
}

std::string SetAdminNameCommand() {
    return " bf2cc setadminname Veltrask";
}

std::string ServerInfoRequest() {
    return " bf2cc si";
}

std::string PlayerListRequest() {
    return " bf2cc pl";
}

std::string SayAllCommand(std::string_view text) {
    return " exec game.sayAll \"" + std::string(text) + "\"";
}

std::string PlayerChatCommand(std::string_view playerId, std::string_view text) {
    return " bf2cc sendplayerchat " + std::string(playerId) + " '\xA7" + "3" + std::string(text) + "'";
}

std::string KickCommand(std::string_view playerId, std::string_view reason) {
    return "  kick  " + std::string(playerId) + " '" + std::string(reason) + "'";
}

std::string SeedOf(std::string_view lineWithoutMarker) {
    return CutText(lineWithoutMarker, kCutFrom, kCutLength);
}

}  // namespace vk::wire
