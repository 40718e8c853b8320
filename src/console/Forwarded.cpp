/*
 * Takes the text after the last comma of a header value, strips the blanks and returns it if
 * inet_pton reads it as an address.
 */
#include "console/Forwarded.h"

#include <arpa/inet.h>

namespace vk {

std::optional<std::string> LastForwardedAddress(std::string_view header) {
    const auto comma = header.rfind(',');
    std::string_view last = comma == std::string_view::npos ? header : header.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t'))
        last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t'))
        last.remove_suffix(1);
    if (last.empty() || last.size() > kMaxAddressLength) return std::nullopt;
    // inet_pton needs a terminated string, which a view into the header does not give.
    const std::string text(last);
    unsigned char raw[16];
    if (::inet_pton(AF_INET, text.c_str(), raw) != 1 && ::inet_pton(AF_INET6, text.c_str(), raw) != 1)
        return std::nullopt;
    return text;
}

}  // namespace vk
