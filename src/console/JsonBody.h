// A request's JSON body as the console's handlers read it.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "console/Http.h"

namespace vk {

// The body as a JSON object (an empty body is an empty object); none when it is not one.
inline std::optional<nlohmann::json> JsonBody(const http::Request& request) {
    if (request.body.empty()) return nlohmann::json::object();
    nlohmann::json j = nlohmann::json::parse(request.body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// A text member of the body; none when the body or the member is missing or not a text.
inline std::optional<std::string> StringMember(const std::optional<nlohmann::json>& j, const char* name) {
    if (!j) return std::nullopt;
    const auto it = j->find(name);
    if (it == j->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

}  // namespace vk
