// The registry's records as JSON, in the members the console's API and the command line's --json show:
// times as UTC ISO 8601 texts, a session still open with "left": null, no watch as null. A player's record
// has his sessions as a list (the summary's count is the search's).
#pragma once

#include <nlohmann/json.hpp>

#include "registry/RegistryStore.h"

namespace vk {

nlohmann::ordered_json SummaryJson(const reg::PlayerSummary& p);
nlohmann::ordered_json RecordJson(const reg::PlayerRecord& r);
// A ban with its player's name: "until" null for a permanent ban, "lifted" and "lifted_by" null while it
// is not lifted, "key_hash" whether the key hash is banned too (never the hash itself), "active" whether it
// is in force at nowMs.
nlohmann::ordered_json BanJson(const reg::BanRow& ban, const std::string& name, std::int64_t nowMs);

}  // namespace vk
