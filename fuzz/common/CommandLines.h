// The property every command line the tool writes to the game server must have, and a command sink that
// frames each command as the RCON link does and checks it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "rcon/CommandSink.h"

namespace vk::fuzz {

// The longest request the game server takes: bytes before the closing line feed, the leading 0x02
// included. A longer one makes the server close the connection.
constexpr std::size_t kMaxCommandLineBytes = 128;

// True when line is one framed command the server reads as exactly one request: it ends with its single
// line feed, holds no other line break (CR or LF) before it, and at most kMaxCommandLineBytes bytes precede
// that line feed.
bool IsSendableCommandLine(std::string_view line);

// Requires IsSendableCommandLine. With VK_FUZZ_COMMAND_BOUND=report in the environment a violation is
// printed (the first one in full) and counted instead of being a finding, so that a run can go on past
// this one property while the command texts are being bounded; the count is printed when the process ends.
void CheckSendableCommandLine(std::string_view line);

// A command sink that records the framed lines and checks each one.
class CheckedCommands : public CommandSink {
  public:
    SendResult SendCommand(std::string_view commandText) override;
    std::vector<std::string> lines;
};

}  // namespace vk::fuzz
