// A unit that builds a kick of its own: the check must name it.
#include "rcon/Wire.h"

std::string Bypass() {
    return vk::wire::KickCommand("3", "no");
}
