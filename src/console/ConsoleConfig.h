// Where the console listens and how the browser reaches it: `[console] listen=ADDR:PORT` and
// `public_url=https://admin.example.org` of deployment.ini, or --console-listen ADDR:PORT. The console
// listens on loopback only; from elsewhere it is reached through a TLS reverse proxy on the same machine
// (or an SSH tunnel), whose public address public_url names.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "console/Accounts.h"
#include "console/HttpHandler.h"

namespace vk {

class ProfileFile;

struct ConsoleListen {
    std::string host;  // "127.0.0.1", "::1" (without brackets)
    std::uint16_t port = 0;
    // "127.0.0.1:8143", "[::1]:8143": how a browser names it in Host.
    std::string HostHeader() const;
};

struct PublicUrl {
    std::string scheme;                 // "http" or "https"
    std::string host;                   // lower case, without brackets
    std::optional<std::uint16_t> port;  // as written, when written
    std::string Origin() const;         // scheme://host[:port]
};

struct ConsoleConfig {
    std::optional<ConsoleListen> listen;  // none: the console is off
    std::optional<PublicUrl> publicUrl;
    // require_2fa=admin|moderator|viewer|none (default none): the least role that must have a second factor.
    std::optional<Role> require2fa;
    http::Limits limits;
};

// True for 127.0.0.0/8, ::1 and ::ffff:127.x.y.z.
bool IsLoopbackAddress(std::string_view address);

// "ADDR:PORT" ("[::1]:PORT" for IPv6) with a loopback ADDR. Throws std::invalid_argument with the reason:
// malformed, or not loopback (the reason then names loopback and the reverse proxy).
ConsoleListen ParseConsoleListen(std::string_view text);
// "http(s)://host[:port][/]"; throws std::invalid_argument with the reason.
PublicUrl ParsePublicUrl(std::string_view text);

// [console] listen, public_url, require_2fa and the limits of deployment.ini; throws std::invalid_argument
// naming the key.
ConsoleConfig ReadConsoleConfig(ProfileFile& deployment);

// The limits an operator may set in a listener's section, over the defaults given: max_connections
// (1-65535), request_seconds (1-600: a request completes within this, from the connection or the last
// answer) and, with idle, idle_seconds (1-3600: how long a logged-in client's connection may wait for its
// next request). Throws std::invalid_argument naming the section and the key.
http::Limits ReadListenerLimits(ProfileFile& deployment, const std::string& section, http::Limits defaults,
                                bool idle);

// The option --console-listen ADDR:PORT (or --console-listen=ADDR:PORT) among a program's arguments; none
// when absent. Throws std::invalid_argument for a missing, malformed or non-loopback value.
std::optional<ConsoleListen> ConsoleListenOption(int argc, char** argv);

}  // namespace vk
