// Where the console listens and how the browser reaches it: `[console] listen=ADDR:PORT` (or
// `listen=unix:PATH` with `socket_group=GROUP`) and `public_url=https://admin.example.org` of
// deployment.ini, or --console-listen ADDR:PORT|unix:PATH. The console listens on loopback or on a Unix
// socket only; from elsewhere it is reached through a TLS reverse proxy on the same machine (or an SSH
// tunnel), whose public address public_url names. Only on the Unix socket is the proxy told apart from any
// other local process, so only there is the client address it passes believed.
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
    std::string host;  // "127.0.0.1", "::1" (without brackets); empty on a Unix socket
    std::uint16_t port = 0;
    std::string unixPath = {};  // an absolute path: a Unix socket instead of TCP
    bool IsUnix() const { return !unixPath.empty(); }
    // "127.0.0.1:8143" or "unix:/run/veltrask/console.sock": where it listens, for an operator.
    std::string Shown() const;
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
    // socket_group: the group that may connect to the Unix socket (its mode is 0660); empty: the
    // program's own.
    std::string socketGroup;
    // require_2fa=admin|moderator|viewer|none (default none): the least role that must have a second factor.
    std::optional<Role> require2fa;
    http::Limits limits;
};

// True for 127.0.0.0/8, ::1 and ::ffff:127.x.y.z.
bool IsLoopbackAddress(std::string_view address);

// "ADDR:PORT" ("[::1]:PORT" for IPv6) with a loopback ADDR, or "unix:PATH" with an absolute PATH that fits
// a socket address (at most 107 bytes). Throws std::invalid_argument with the reason: malformed, or not
// loopback (the reason then names loopback and the reverse proxy).
ConsoleListen ParseConsoleListen(std::string_view text);
// "http(s)://host[:port][/]"; throws std::invalid_argument with the reason.
PublicUrl ParsePublicUrl(std::string_view text);

// [console] listen, public_url, socket_group, require_2fa and the limits of deployment.ini; throws
// std::invalid_argument naming the key.
ConsoleConfig ReadConsoleConfig(ProfileFile& deployment);

// The limits an operator may set in a listener's section, over the defaults given: max_connections
// (1-65535), request_seconds (1-600: a request completes within this, from the connection or the last
// answer) and, with idle, idle_seconds (1-3600: how long a logged-in client's connection may wait for its
// next request). Throws std::invalid_argument naming the section and the key.
http::Limits ReadListenerLimits(ProfileFile& deployment, const std::string& section, http::Limits defaults,
                                bool idle);

// The option --console-listen ADDR:PORT|unix:PATH (or --console-listen=...) among a program's arguments;
// none when absent. Throws std::invalid_argument for a missing, malformed or non-loopback value.
std::optional<ConsoleListen> ConsoleListenOption(int argc, char** argv);

// Why a console would not work where it is asked to listen: a Unix socket is for the reverse proxy only,
// whose public address must then be known (public_url) for Host and Origin to be checked. None when it is
// all right.
std::optional<std::string> ConsoleListenProblem(const ConsoleListen& listen,
                                                const std::optional<PublicUrl>& publicUrl);

}  // namespace vk
