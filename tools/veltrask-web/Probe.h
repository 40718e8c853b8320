// How veltrask-web decides whether a game server is online: the server address and port are read from the
// raw "/ping.php" query, and the server counts as online when a TCP connection to it succeeds in time.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace vk::web {

struct PingTarget {
    std::string ip;
    std::string port;
};

// Reads ip and port from the raw query of "/ping.php?ip=IP&port=PORT". The tool appends both values
// unencoded, so an "&" may stand inside the address: the address runs up to the last "&port=". Both values
// are percent-decoded. Returns nothing when the query does not have that shape.
std::optional<PingTarget> ParsePingQuery(const std::string& rawQuery);

// Decodes %XX sequences; a '%' that does not start one is kept.
std::string PercentDecode(const std::string& text);

// True when a TCP connection to host:port opens within the time-out. A port that is not a decimal number
// from 1 to 65535, or a host that cannot be a host name or address, is not reachable and is never looked up.
bool IsReachable(const std::string& host, const std::string& port, std::chrono::milliseconds timeout);

}  // namespace vk::web
