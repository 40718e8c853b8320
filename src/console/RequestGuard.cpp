#include "console/RequestGuard.h"

#include <algorithm>
#include <cctype>

#include "console/Forwarded.h"

namespace vk {
namespace {

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::optional<http::Response> RequestGuard::Refusal(const http::Request& request) const {
    const auto host = request.Header("host");
    if (!host) return http::ErrorResponse(400, "a request names its Host");
    // A loopback console reached under a foreign name is a DNS rebinding attempt.
    if (!HostAccepted(*host)) return http::ErrorResponse(403, "this console does not answer for that host");
    if (const auto origin = request.Header("origin"); origin && !OriginAccepted(*origin))
        return http::ErrorResponse(403, "requests from other sites are refused");
    return std::nullopt;
}

std::string RequestGuard::ClientAddress(const http::Request& request, const std::string& peerAddress) const {
    // Behind the reverse proxy every peer is the proxy on this machine: the client is the last address it
    // added. From anyone else the header is whatever the client wrote, and is not believed.
    if (!publicUrl_ || !IsLoopbackAddress(peerAddress)) return peerAddress;
    const auto forwarded = request.Header("x-forwarded-for");
    if (!forwarded) return peerAddress;
    // The proxy's own entry is the last; anything that is not an address of at most 45 characters is not
    // taken into the throttle or the journal.
    return LastForwardedAddress(*forwarded).value_or(peerAddress);
}

bool RequestGuard::HostAccepted(const std::string& hostHeader) const {
    const std::string host = Lower(hostHeader);
    const std::string port = std::to_string(listen_.port);
    if (host == listen_.HostHeader() || host == "localhost:" + port) return true;
    if (const auto& url = publicUrl_) {
        const bool v6 = url->host.find(':') != std::string::npos;
        const std::string name = v6 ? "[" + url->host + "]" : url->host;
        const std::uint16_t defaultPort = url->scheme == "https" ? 443 : 80;
        const std::uint16_t urlPort = url->port.value_or(defaultPort);
        if (host == name || host == name + ":" + std::to_string(urlPort)) return true;
    }
    return false;
}

bool RequestGuard::OriginAccepted(const std::string& originHeader) const {
    const std::string origin = Lower(originHeader);
    const std::string port = std::to_string(listen_.port);
    if (origin == "http://" + listen_.HostHeader() || origin == "http://localhost:" + port) return true;
    if (const auto& url = publicUrl_) {
        if (origin == url->Origin()) return true;
        const std::uint16_t defaultPort = url->scheme == "https" ? 443 : 80;
        PublicUrl other = *url;
        other.port = url->port ? std::nullopt : std::optional<std::uint16_t>(defaultPort);
        if (url->port == defaultPort || !url->port) return origin == other.Origin();
    }
    return false;
}

std::string RequestGuard::CookieAttributes() const {
    std::string attributes = "; HttpOnly; SameSite=Strict; Path=/";
    if (publicUrl_ && publicUrl_->scheme == "https") attributes += "; Secure";
    return attributes;
}

}  // namespace vk
