// The registry's records as JSON, in the members the console's API and the command line's --json show:
// times as UTC ISO 8601 texts, a session still open with "left": null, no watch as null. A player's record
// has his sessions as a list (the summary's count is the search's).
#pragma once

#include <nlohmann/json.hpp>

#include "registry/RegistryStore.h"

namespace vk {

nlohmann::ordered_json SummaryJson(const reg::PlayerSummary& p);
nlohmann::ordered_json RecordJson(const reg::PlayerRecord& r);

}  // namespace vk
