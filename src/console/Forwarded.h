// The client's address as a reverse proxy passes it in X-Forwarded-For. Only a proxy the tool can tell
// apart from any local process (one that connects over the console's Unix socket) is believed; its own
// entry is the last one of the header, and anything before it was written by the client.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vk {

// The longest address text taken (an IPv6 address with an embedded IPv4 one).
constexpr std::size_t kMaxAddressLength = 45;

// The last entry of an X-Forwarded-For value, without the blanks around it, when it is an IPv4 or IPv6
// address of at most kMaxAddressLength characters; none otherwise.
std::optional<std::string> LastForwardedAddress(std::string_view header);

}  // namespace vk
