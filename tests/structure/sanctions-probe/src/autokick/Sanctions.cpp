// The sanctioning step may build both.
#include "rcon/Wire.h"

std::string Warn() {
    return vk::wire::PlayerChatCommand("3", "no");
}
