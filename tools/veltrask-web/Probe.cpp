// The online decision of veltrask-web: a TCP connection attempt with a deadline.
#include "Probe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <memory>

namespace vk::web {
namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsPortNumber(const std::string& port) {
    // At most five digits keeps the value at or below 99999, so the stoi below cannot overflow and
    // throw. Leading zeros pass, as in "00080".
    if (port.empty() || port.size() > 5) return false;
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); })) return false;
    const int value = std::stoi(port);
    return value >= 1 && value <= 65535;
}

// Letters, digits, '.', '-', '_' (names) and ':' (IPv6 addresses): anything else cannot name a host.
bool IsHostText(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    return std::all_of(host.begin(), host.end(), [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == '_' || c == ':';
    });
}

// Tries one address; true when the connection opened before the deadline.
bool ConnectsBefore(const addrinfo& address, std::chrono::steady_clock::time_point deadline) {
    // Non-blocking, so connect returns at once and the waiting is done by poll, which can be given
    // a limit.
    const int fd =
        socket(address.ai_family, address.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, address.ai_protocol);
    if (fd < 0) return false;
    bool connected = false;
    if (connect(fd, address.ai_addr, address.ai_addrlen) == 0) {
        connected = true;
    } else if (errno == EINPROGRESS) {
        pollfd waiter{fd, POLLOUT, 0};
        int ready = 0;
        do {
            // The time left is worked out again on each round, so a signal that interrupts poll
            // does not extend the deadline. Leaving at zero or below also matters because a
            // negative time-out would make poll wait without limit.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            ready = poll(&waiter, 1, static_cast<int>(left.count()));
        } while (ready < 0 && errno == EINTR);
        // Writable only means that the attempt has ended. SO_ERROR tells how: 0 for an open
        // connection, otherwise the reason it failed, such as a refusal.
        if (ready > 0) {
            int error = 0;
            socklen_t length = sizeof error;
            connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
        }
    }
    close(fd);
    return connected;
}

}  // namespace

// The query is split before it is decoded, so an encoded "&" never acts as a separator. For
// "ip=a&port=1&port=2" the address is "a&port=1" and the port "2". Empty values are passed on, as
// from "ip=&port=80"; IsReachable then turns them down.
std::optional<PingTarget> ParsePingQuery(const std::string& rawQuery) {
    static const std::string kIp = "ip=";
    static const std::string kPort = "&port=";
    if (rawQuery.compare(0, kIp.size(), kIp) != 0) return std::nullopt;
    const std::size_t portAt = rawQuery.rfind(kPort);
    if (portAt == std::string::npos || portAt < kIp.size()) return std::nullopt;
    return PingTarget{PercentDecode(rawQuery.substr(kIp.size(), portAt - kIp.size())),
                      PercentDecode(rawQuery.substr(portAt + kPort.size()))};
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Two more characters must follow the '%', so a trailing "%4" is copied as it stands.
        // "%41" gives 4 * 16 + 1 = 65, the letter A. Decoded output is not scanned again: "%2541"
        // becomes "%41". A "+" stays a plus.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

bool IsReachable(const std::string& host, const std::string& port, std::chrono::milliseconds timeout) {
    std::string name = host;
    // An IPv6 address may come in brackets, as "[::1]"; getaddrinfo wants it without them.
    if (name.size() >= 2 && name.front() == '[' && name.back() == ']') name = name.substr(1, name.size() - 2);
    if (!IsHostText(name) || !IsPortNumber(port)) return false;

    // One deadline covers all the addresses of the name, and time spent on the lookup counts
    // against it, so later addresses get only what the earlier ones left.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(name.c_str(), port.c_str(), &hints, &found) != 0) return false;
    // Frees the address list on every way out, including the early return on success.
    std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> addresses(found, &freeaddrinfo);
    for (const addrinfo* address = addresses.get(); address != nullptr; address = address->ai_next) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        if (ConnectsBefore(*address, deadline)) return true;
    }
    return false;
}

}  // namespace vk::web
