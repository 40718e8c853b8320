// The command line's instance commands of veltrask-headless: making an instance (its RCON password read
// through the caller's reader) and listing them, their lines on one stream and their errors on another.
#pragma once

#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// The synopses of the two commands, as their errors and --help show them.
constexpr std::string_view kNewInstanceUsage =
    "--new-instance NAME --server ADDRESS --port PORT [--site URL] [--user USER] [--instances-root DIR], "
    "the RCON password on standard input";
constexpr std::string_view kListInstancesUsage = "--list-instances [--instances-root DIR]";

// The command line's instance commands:
//   --new-instance NAME --server ADDRESS --port PORT [--site URL] [--user USER] [--instances-root DIR]
//     (the RCON password is the first line of standard input, asked without echo on a terminal)
//   --list-instances [--instances-root DIR]
// Nothing when argv holds neither command (a normal run); else the exit status, after the command's lines
// on out and its errors on err. readPassword gives the RCON password, asking with the prompt where it asks
// (nothing at the end of the input).
using SecretReader = std::function<std::optional<std::string>(const std::string& prompt)>;
std::optional<int> RunInstanceCommand(int argc, const char* const* argv, const SecretReader& readPassword,
                                      std::ostream& out, std::ostream& err);

}  // namespace vk
