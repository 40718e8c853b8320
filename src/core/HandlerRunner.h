// How a subsystem runs work that starts outside any handler (an answer that comes later from the event loop,
// a message of a peer): as a handler of its own, so that an error that escapes it goes to the general error
// report, the rest of it is skipped and every task keeps its state.
#pragma once

#include <functional>

namespace vk {

using HandlerRunner = std::function<void(const std::function<void()>& handler)>;

}  // namespace vk
