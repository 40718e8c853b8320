// Compiled with the include path of the core library: the RCON folder sits above it, so this must not build.
#include "rcon/Wire.h"

int CoreReachesUpward() {
    return static_cast<int>(vk::wire::kMaxLineBytes);
}
