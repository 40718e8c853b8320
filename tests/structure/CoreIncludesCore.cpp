// Compiled with the include path of the core library: a header of core itself builds.
#include "core/Text.h"

int CoreReachesItself() {
    return static_cast<int>(vk::kLineReadLimit);
}
