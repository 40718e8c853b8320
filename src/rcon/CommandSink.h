// Where a subsystem hands the command texts it sends to the game server, and what became of each.
#pragma once

#include <string_view>

namespace vk {

// What became of one command line: written to a logged-in connection, or dropped (no open connection, or
// an open one that has not logged in yet).
enum class SendResult { Sent, NotConnected, NotLoggedIn };

// Why a command line was dropped, in a few words ("not connected"); empty for a line that was sent.
constexpr std::string_view WhyNotSent(SendResult result) {
    switch (result) {
        case SendResult::Sent:
            return {};
        case SendResult::NotConnected:
            return "not connected";
        case SendResult::NotLoggedIn:
            return "not logged in";
    }
    return {};
}

class CommandSink {
  public:
    virtual ~CommandSink() = default;
    // Sends one command line; dropped while the connection is not open and logged in.
    virtual SendResult SendCommand(std::string_view commandText) = 0;
};

}  // namespace vk
