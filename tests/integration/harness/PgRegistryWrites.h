// The records the tests of the registry's PostgreSQL engine write through the store's port.
#pragma once

#include <cstdint>
#include <string>

#include "registry/RegistryStore.h"

namespace vk::pg {

// A player's session opening on a test server, as the registry's observer writes it.
inline reg::SessionOpened Join(std::string profile, std::string name, std::int64_t at,
                               std::string owner = "me", std::string server = "10.0.0.5:4711") {
    return {std::move(profile),
            std::move(name),
            std::move(server),
            "Veltrask Test",
            "suez_canal",
            "gpm_cq",
            "1",
            std::move(owner),
            at,
            {}};
}

}  // namespace vk::pg
