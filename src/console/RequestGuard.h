// The console's first look at every request: whose name it came under (Host), from which site (Origin),
// which client it really is behind the reverse proxy, and how the session cookie is marked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "console/ConsoleConfig.h"
#include "console/Http.h"

namespace vk {

class RequestGuard {
  public:
    RequestGuard(ConsoleListen listen, std::optional<PublicUrl> publicUrl)
        : listen_(std::move(listen)), publicUrl_(std::move(publicUrl)) {}
    // The port the server got, when it was asked for any (port 0): Host and Origin name it.
    void SetListeningPort(std::uint16_t port) { listen_.port = port; }

    // The answer that refuses the request (no Host, a Host or an Origin not the console's own), or none.
    std::optional<http::Response> Refusal(const http::Request& request) const;
    // The client behind the peer: the last address the reverse proxy added, when the peer is it.
    std::string ClientAddress(const http::Request& request, const std::string& peerAddress) const;
    // What follows the session cookie's value.
    std::string CookieAttributes() const;

  private:
    bool HostAccepted(const std::string& host) const;
    bool OriginAccepted(const std::string& origin) const;

    ConsoleListen listen_;
    std::optional<PublicUrl> publicUrl_;
};

}  // namespace vk
