// Where a subsystem hands the command texts it sends to the game server.
#pragma once

#include <string_view>

namespace vk {

class CommandSink {
  public:
    virtual ~CommandSink() = default;
    // Sends one command line; dropped while the connection is not open.
    virtual void SendCommand(std::string_view commandText) = 0;
};

}  // namespace vk
