// Fuzz target: the scenario reader of veltrask-sim, and the replies of the game state a scenario read
// gives. Properties: a bad scenario is refused with vk::Failure only; a scenario read has a reply split of at
// least one byte, and no negative gap, push count or push interval, each the number the file gives; every
// server-information reply, for every step and one past the last, is 30 fields and one line end; every
// player-list row has 46 non-empty columns and ends with CR; a kicked player is gone from the next reply.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Scenario.h"
#include "common/Property.h"
#include "core/Errors.h"

namespace vk::fuzz {
namespace {

// A count or interval given as a JSON integer must be read as that very number.
void CheckNumber(const nlohmann::json& object, const char* key, long long read, std::string_view text) {
    if (!object.is_object() || !object.contains(key) || !object.at(key).is_number_integer()) return;
    const nlohmann::json& given = object.at(key);
    const bool same = given.is_number_unsigned() ? read >= 0 && static_cast<unsigned long long>(read) ==
                                                                    given.get<unsigned long long>()
                                                 : read == given.get<long long>();
    Require(same, "a number of the scenario is read as written", text);
}

void CheckServerInfo(const std::string& reply) {
    Require(!reply.empty() && reply.back() == '\n', "a server-information reply ends with its line end",
            reply);
    Require(reply.find_first_of("\r\n") == reply.size() - 1, "a server-information reply is one line", reply);
    Require(std::count(reply.begin(), reply.end(), '\t') == sim::kServerInfoFieldCount - 1,
            "a server-information reply has 30 fields", reply);
}

void CheckPlayerList(const std::string& reply) {
    Require(reply.find('\n') == std::string::npos, "player rows hold no LF", reply);
    Require(reply.empty() || reply.back() == '\r', "every row ends with CR", reply);
    std::size_t start = 0;
    while (start < reply.size()) {
        const std::size_t end = reply.find('\r', start);
        const std::string_view row = std::string_view(reply).substr(start, end - start);
        Require(std::count(row.begin(), row.end(), '\t') == sim::kPlayerColumnCount - 1,
                "a row has 46 columns", row);
        Require(row.find("\t\t") == std::string_view::npos && row.front() != '\t' && row.back() != '\t',
                "no column is empty", row);
        start = end + 1;
    }
}

}  // namespace
}  // namespace vk::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vk;
    using namespace vk::fuzz;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    sim::Scenario scenario;
    try {
        scenario = sim::ParseScenario(text);
    } catch (const Failure&) {
        return 0;
    }
    Require(scenario.replySplit.chunkBytes >= 1, "a reply split has at least one byte", text);
    Require(scenario.replySplit.gapMs >= 0, "a reply split's gap is not negative", text);
    Require(scenario.monitorPush.everyReplies >= 0 && scenario.monitorPush.intervalMs >= 0,
            "a monitor push's count and interval are not negative", text);

    const nlohmann::json root = nlohmann::json::parse(text);
    if (root.contains("reply_split")) {
        CheckNumber(root["reply_split"], "chunk_bytes",
                    static_cast<long long>(scenario.replySplit.chunkBytes), text);
        CheckNumber(root["reply_split"], "gap_ms", scenario.replySplit.gapMs, text);
    }
    if (root.contains("monitor_push")) {
        CheckNumber(root["monitor_push"], "every_replies", scenario.monitorPush.everyReplies, text);
        CheckNumber(root["monitor_push"], "interval_ms", scenario.monitorPush.intervalMs, text);
    }

    if (root.contains("kick_delay_ms")) CheckNumber(root, "kick_delay_ms", scenario.kickDelayMs, text);

    // A clock of its own: a kicked player leaves once the scenario's kick delay has passed on it.
    std::int64_t nowMs = 0;
    sim::GameState state(scenario, [&nowMs] { return nowMs; });
    for (std::size_t step = 0; step <= scenario.steps.size(); ++step) {
        CheckServerInfo(state.ServerInfoReply());
        const std::string players = state.PlayerListReply();
        const auto rows = static_cast<std::size_t>(std::count(players.begin(), players.end(), '\r'));
        CheckPlayerList(players);
        if (rows > 0) {
            const std::string id = players.substr(0, players.find('\t'));
            Require(state.HasPlayer(id), "the first row's player is in the game", id);
            state.Kick(id);
            if (scenario.kickDelayMs > 0) {
                Require(state.HasPlayer(id), "a kicked player stays for the kick delay", id);
                nowMs += scenario.kickDelayMs;
            }
            Require(!state.HasPlayer(id), "a kicked player is gone", id);
            const std::string after = state.PlayerListReply();
            Require(static_cast<std::size_t>(std::count(after.begin(), after.end(), '\r')) == rows - 1,
                    "a kick removes one row", after);
        }
    }
    return 0;
}
