// The words of the browser console's policy page for what the tool records: the names of the forbidden
// categories ("Tanks", "Commander post") and of the game modes ("Conquest"), and a journal record told as a
// sentence in those words, for the readers who are people (the Discord webhook; the console's pages say
// the same in their own script).
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vk {

// The categories by their stored base names, in the policy page's order, with its names.
const std::vector<std::pair<std::string_view, std::string_view>>& CategoryLabels();
// The game modes by the server's codes, with the policy page's names.
const std::vector<std::pair<std::string_view, std::string_view>>& ModeLabels();
// The policy page's name of a category or a mode; the text itself for one it does not know.
std::string CategoryLabel(std::string_view base);
std::string ModeLabel(std::string_view code);

// A record of the journal (its JSON members, UTF-8) as one sentence: "Sabre (profile 81240053) warned for
// Tanks (as_tank) in Conquest on suez_canal, warning 1 of 3". The time, seq and server are not in it.
std::string RecordSentence(const nlohmann::ordered_json& record);

}  // namespace vk
