// What a console client makes of the "state" events of its stream, as the page does: a whole state
// replaces what it has; changes apply to a state whose seq is at least their "since" and bring it to their
// "seq"; changes to a state already at their "seq" or later are passed over.
#pragma once

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vk::test {

// Applies one set of changes (without "since" and "seq") to a whole state; false when the changes name a
// player in their order that is neither among their rows nor in the state.
inline bool ApplyStateChanges(nlohmann::json& state, const nlohmann::json& changes) {
    for (const char* member : {"connection", "server", "policy"})
        if (changes.contains(member)) state[member] = changes[member];
    if (!changes.contains("players")) return true;
    const nlohmann::json& moved = changes["players"];
    const nlohmann::json before = state["players"];
    nlohmann::json order = nlohmann::json::array();
    if (moved.contains("order")) {
        order = moved["order"];
    } else {
        for (const auto& p : before)
            order.push_back(p["id"]);
    }
    const auto byId = [](const nlohmann::json& rows, const nlohmann::json& id) {
        return std::find_if(rows.begin(), rows.end(),
                            [&id](const nlohmann::json& r) { return r["id"] == id; });
    };
    nlohmann::json players = nlohmann::json::array();
    for (const auto& id : order) {
        if (const auto row = byId(moved["changed"], id); row != moved["changed"].end()) {
            players.push_back(*row);
        } else if (const auto kept = byId(before, id); kept != before.end()) {
            players.push_back(*kept);
        } else {
            return false;
        }
    }
    state["players"] = std::move(players);
    return true;
}

// The state events among what a stream was sent, their data parsed, in order.
inline std::vector<nlohmann::json> StateEventsIn(const std::vector<std::string>& sent) {
    std::vector<nlohmann::json> events;
    std::string all;
    for (const auto& s : sent)
        all += s;
    const std::string head = "event: state\ndata: ";
    for (auto at = all.find(head); at != std::string::npos; at = all.find(head, at + 1)) {
        const auto start = at + head.size();
        events.push_back(nlohmann::json::parse(all.substr(start, all.find('\n', start) - start)));
    }
    return events;
}

// The state a client holds after these events; error says what went wrong on the way (a change that does
// not follow the state held, a row missing), empty when nothing did.
inline nlohmann::json StateFromEvents(const std::vector<nlohmann::json>& events, std::string& error) {
    nlohmann::json state;
    for (const auto& e : events) {
        if (!e.contains("since")) {
            state = e;
            continue;
        }
        if (!state.is_null() && e["seq"] <= state["seq"]) continue;
        if (state.is_null() || e["since"] > state["seq"]) {
            error = "changes since " + e["since"].dump() + " came to a client at " +
                    (state.is_null() ? std::string("nothing") : state["seq"].dump());
            return state;
        }
        nlohmann::json changes = e;
        changes.erase("since");
        changes.erase("seq");
        if (!ApplyStateChanges(state, changes)) {
            error = "changes " + e.dump() + " name a player the client does not have";
            return state;
        }
        state["seq"] = e["seq"];
    }
    return state;
}

}  // namespace vk::test
