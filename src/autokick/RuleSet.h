// One rule set: the part of the enforcement that decides whom the sanctioning step acts on, and when. The
// enforcement hands each of its rule sets every input in their order, and tells each, whenever a policy
// comes into force, whether it acts under that policy; one that does not keeps its own bookkeeping and asks
// for no sanction.
#pragma once

#include <cstdint>

#include "core/Events.h"

namespace vk {

class RuleSet {
  public:
    virtual ~RuleSet() = default;
    // Whether the rule set acts under the policy that has just come into force.
    virtual void SetInForce(bool inForce) = 0;
    // A poll's player list, whole and with its server information applied; an applied server information; a
    // new connection. nowMs is the task table's clock.
    virtual void OnPlayerList(const ev::PlayerListReceived& /*list*/, std::int64_t /*nowMs*/) {}
    virtual void OnServerInfo(const ev::ServerInfoApplied& /*info*/, std::int64_t /*nowMs*/) {}
    virtual void OnConnectionOpened() {}
};

}  // namespace vk
