/*
 * Turns the text of a deployment's [console] section, and of one command-line option, into checked
 * values. ReadConsoleConfig fetches the strings and hands them to the parsers; the option goes
 * through the same ParseConsoleListen, so both sources keep the loopback rule. The small helpers
 * answer none for bad text, and the parsers turn that into a std::invalid_argument quoting what
 * was written. Callers then put the section or option in front of the message. No state is kept
 * between calls.
 */
#include "console/ConsoleConfig.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <stdexcept>

#include "console/SecondFactor.h"
#include "core/ListenOption.h"
#include "localisation/Language.h"

namespace vk {
namespace {

// from_chars takes no sign or leading space for an unsigned number, so "+80" and " 80" give none.
std::optional<std::uint16_t> PortOf(std::string_view text) {
    unsigned port = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), port);
    // from_chars stops without an error at the first character that is no digit, so "80x" is
    // refused only by comparing end with the end of the text.
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || port == 0 || port > 65535)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

// Dotted IPv4 with four numbers 0-255; none otherwise.
std::optional<unsigned> FirstOctetOfIpv4(std::string_view text) {
    unsigned first = 0;
    for (int i = 0; i < 4; ++i) {
        const std::size_t dot = text.find('.');
        // The first three parts must be followed by a dot and the fourth must not: "127.1" fails
        // at its second part, "1.2.3.4.5" at its fourth.
        if ((i < 3) != (dot != std::string_view::npos)) return std::nullopt;
        // For the last part dot is npos, and substr then takes all that remains.
        const std::string_view part = text.substr(0, dot);
        unsigned n = 0;
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), n);
        if (part.empty() || part.size() > 3 || error != std::errc() || end != part.data() + part.size() ||
            n > 255)
            return std::nullopt;
        if (i == 0) first = n;
        if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
    }
    return first;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The character goes in as unsigned char because std::tolower is undefined for negative
    // values, which a plain char can hold.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

}  // namespace

// Puts back the brackets that ParseConsoleListen took off; a colon in host is what marks it as
// IPv6.
std::string ConsoleListen::HostHeader() const {
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// A port that was not written stays out of the result; none is filled in from the scheme.
std::string PublicUrl::Origin() const {
    const bool v6 = host.find(':') != std::string::npos;
    std::string out = scheme + "://" + (v6 ? "[" + host + "]" : host);
    if (port) out += ":" + std::to_string(*port);
    return out;
}

bool IsLoopbackAddress(std::string_view address) {
    std::string a = Lower(address);
    if (a == "::1" || a == "0:0:0:0:0:0:0:1") return true;
    if (a.starts_with("::ffff:")) a = a.substr(7);
    const auto first = FirstOctetOfIpv4(a);
    return first && *first == 127;
}

ConsoleListen ParseConsoleListen(std::string_view text) {
    const std::string shown(text);
    // The last colon separates the port, so "[::1]:8143" splits into "[::1]" and "8143". Refusing
    // a colon at 0 also guarantees that host is not empty when host.front() is read below.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        throw std::invalid_argument("the console's address is ADDR:PORT, not \"" + shown + "\"");
    std::string_view host = text.substr(0, colon);
    const auto port = PortOf(text.substr(colon + 1));
    if (host.front() == '[') {
        // Fewer than three characters would be "[" or "[]", with no address inside.
        if (host.size() < 3 || host.back() != ']')
            throw std::invalid_argument("the console's address is ADDR:PORT, not \"" + shown + "\"");
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string_view::npos) {
        // Without brackets "::1:8143" could be an address and a port or one longer address, so it
        // is refused rather than guessed at.
        throw std::invalid_argument("an IPv6 address of the console goes in brackets: [::1]:PORT");
    }
    if (!port) throw std::invalid_argument("the console's port is 1 to 65535, in \"" + shown + "\"");
    const bool ipv4 = FirstOctetOfIpv4(host).has_value();
    const bool ipv6 = host.find(':') != std::string_view::npos;
    // Tested before the loopback rule so that a name such as "localhost" is told that an IP
    // address is wanted. A colon is enough to count as IPv6 here, because the loopback test below
    // accepts just a few exact spellings.
    if (!ipv4 && !ipv6)
        throw std::invalid_argument("the console's address is an IP address, not \"" + std::string(host) +
                                    "\"");
    if (!IsLoopbackAddress(host))
        throw std::invalid_argument(
            "the console listens on a loopback address only (127.0.0.1 or [::1]), not " + std::string(host) +
            ": reach it from elsewhere through a TLS reverse proxy on this machine (or an SSH tunnel)");
    return ConsoleListen{Lower(host), *port};
}

PublicUrl ParsePublicUrl(std::string_view text) {
    const std::string shown(text);
    PublicUrl url;
    const std::size_t sep = text.find("://");
    if (sep == std::string_view::npos)
        throw std::invalid_argument("public_url wants http(s)://HOST, not \"" + shown + "\"");
    url.scheme = Lower(text.substr(0, sep));
    if (url.scheme != "http" && url.scheme != "https")
        throw std::invalid_argument("public_url wants http:// or https://, not \"" + shown + "\"");
    std::string_view rest = text.substr(sep + 3);
    // One closing slash is dropped; a second one stays in rest and is refused as a path by the
    // next test.
    if (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
    if (rest.empty() || rest.find_first_of("/?#@ ") != std::string_view::npos)
        throw std::invalid_argument("public_url is a scheme and a host (and a port), not \"" + shown + "\"");
    std::string_view host = rest;
    if (rest.front() == '[') {
        const std::size_t close = rest.find(']');
        if (close == std::string_view::npos)
            throw std::invalid_argument("public_url has an unclosed [ in \"" + shown + "\"");
        // rest keeps what follows the bracket, which may be nothing or ":PORT". Both branches
        // leave it in that form for the port step below.
        host = rest.substr(1, close - 1);
        rest.remove_prefix(close + 1);
        if (!rest.empty() && rest.front() != ':')
            throw std::invalid_argument("public_url is malformed: \"" + shown + "\"");
    } else {
        // An IPv6 address without brackets is cut at its first colon, and what follows then fails
        // as a port.
        const std::size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon);
    }
    // A colon with nothing after it is refused too, since PortOf gives none for empty text.
    if (!rest.empty()) {
        const auto port = PortOf(rest.substr(1));
        if (!port) throw std::invalid_argument("public_url has an invalid port: \"" + shown + "\"");
        url.port = port;
    }
    // Reached with an empty host by "[]" or by ":80", whose port alone is valid.
    if (host.empty()) throw std::invalid_argument("public_url names no host: \"" + shown + "\"");
    url.host = Lower(host);
    return url;
}

ConsoleConfig ReadConsoleConfig(ProfileFile& deployment) {
    ConsoleConfig config;
    const std::string listen = deployment.ReadString("console", "listen", "");
    const std::string publicUrl = deployment.ReadString("console", "public_url", "");
    try {
        // An absent or empty key leaves listen unset, which means that the console is off.
        if (!listen.empty()) config.listen = ParseConsoleListen(listen);
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("[console] listen: ") + e.what());
    }
    try {
        if (!publicUrl.empty()) config.publicUrl = ParsePublicUrl(publicUrl);
    } catch (const std::invalid_argument& e) {
        // The parser's messages already name public_url, so just the section is added; those for
        // listen do not name their key, and the handler above adds it.
        throw std::invalid_argument(std::string("[console] ") + e.what());
    }
    try {
        config.require2fa = ParseRequire2fa(deployment.ReadString("console", "require_2fa", "none"));
    } catch (const std::invalid_argument& e) {
        throw std::invalid_argument(std::string("[console] ") + e.what());
    }
    // The limits' built-in values go in as the defaults, so keys that are not set keep them.
    config.limits = ReadListenerLimits(deployment, "console", config.limits, true);
    return config;
}

http::Limits ReadListenerLimits(ProfileFile& deployment, const std::string& section, http::Limits defaults,
                                bool idle) {
    // Gives none for an absent or empty key, so the caller leaves the default alone. Text that is
    // not wholly a number, such as "10s", and numbers outside low to high throw.
    const auto read = [&](const char* key, long long low, long long high) -> std::optional<long long> {
        const std::string text = deployment.ReadString(section, key, "");
        if (text.empty()) return std::nullopt;
        long long n = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), n);
        if (error != std::errc() || end != text.data() + text.size() || n < low || n > high)
            throw std::invalid_argument("[" + section + "] " + key + " is a number from " +
                                        std::to_string(low) + " to " + std::to_string(high) + ", not \"" +
                                        text + "\"");
        return n;
    };
    http::Limits limits = defaults;
    if (const auto n = read("max_connections", 1, 65535))
        limits.maxConnections = static_cast<std::size_t>(*n);
    // The file has seconds and the limits have milliseconds: 30 becomes 30000.
    if (const auto n = read("request_seconds", 1, 600)) limits.requestMs = *n * 1000;
    if (idle) {
        if (const auto n = read("idle_seconds", 1, 3600)) limits.idleMs = *n * 1000;
    } else {
        // Has to come after request_seconds is read, so that the idle time follows the value set
        // there and not the default.
        limits.idleMs = limits.requestMs;
    }
    return limits;
}

std::optional<ConsoleListen> ConsoleListenOption(int argc, char** argv) {
    // The parser does not know where its text came from, so its error is thrown again with the
    // option's name in front.
    return ListenOption<ConsoleListen>(argc, argv, "--console-listen", [](const std::string& value) {
        try {
            return ParseConsoleListen(value);
        } catch (const std::invalid_argument& e) {
            throw std::invalid_argument(std::string("--console-listen: ") + e.what());
        }
    });
}

}  // namespace vk
