/*
 * Makes and checks signed cookies that mark a browser as having logged in to an account. Issue
 * joins the account, the time and a nonce and signs them with Mac; Spares recomputes that
 * signature before it trusts any field, then looks at account, age and recent failures. Failures
 * are kept per cookie value in memory, so a restart forgets them, while the key that LoadDeviceKey
 * keeps in a file lets the cookies themselves stay valid.
 */
#include "console/DeviceCookie.h"

#include <sodium.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "core/AtomicFile.h"
#include "core/Text.h"

namespace vk {
namespace {

std::string Hex(std::string_view bytes) {
    // sodium_bin2hex also writes a closing NUL, hence the extra byte that is popped afterwards: 2
    // bytes need 5 and leave 4 digits.
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                   bytes.size());
    hex.pop_back();
    return hex;
}

std::optional<std::string> Unhex(std::string_view hex) {
    std::string bytes(hex.size() / 2, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    if (hex.size() % 2 != 0 ||
        sodium_hex2bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), hex.data(), hex.size(),
                       nullptr, &length, &end) != 0 ||
        end != hex.data() + hex.size())
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

std::optional<std::int64_t> Seconds(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars accepts a minus sign for a signed type, so it is refused here.
    if (ec != std::errc() || end != text.data() + text.size() || text.empty() || text[0] == '-')
        return std::nullopt;
    return value;
}

// Lower case only, as Hex writes it; empty text is not accepted.
bool IsHex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !text.empty();
}

}  // namespace

DeviceCookies::DeviceCookies(std::string key) : key_(std::move(key)) {
    if (key_.size() < kKeyBytes) throw std::invalid_argument("a device key has 32 bytes");
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
}

std::string DeviceCookies::CookieName(const std::string& account) {
    return "veltrask_device_" + account;
}

std::string DeviceCookies::Mac(const std::string& text) const {
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // The init form takes the key's length, which matters because the constructor accepts keys
    // longer than kKeyBytes.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key_.data()), key_.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(text.data()), text.size());
    crypto_auth_hmacsha256_final(&state, mac);
    return Hex(std::string_view(reinterpret_cast<const char*>(mac), sizeof mac));
}

std::string DeviceCookies::Issue(const std::string& account, std::int64_t unixSeconds,
                                 const std::function<std::string(std::size_t)>& random) const {
    // In hexadecimal the account cannot contain a dot, so the value splits into exactly four
    // fields: "ab" becomes "6162".
    const std::string text = Hex(account) + "." + std::to_string(unixSeconds) + "." + random(16);
    return text + "." + Mac(text);
}

std::string DeviceCookies::SetCookieHeader(const std::string& account, const std::string& value,
                                           bool secure) {
    return CookieName(account) + "=" + value + "; Max-Age=" + std::to_string(kLifetimeSeconds) +
           "; Path=/api/login; HttpOnly; SameSite=Strict" + (secure ? "; Secure" : "");
}

bool DeviceCookies::Spares(const std::string& account, const std::string& value, std::int64_t unixSeconds,
                           std::int64_t nowMs) {
    const auto fields = SplitFields(value, ".", false);
    if (fields.size() != 4 || !IsHex(fields[0]) || !IsHex(fields[2]) || !IsHex(fields[3])) return false;
    const std::string text = fields[0] + "." + fields[1] + "." + fields[2];
    // Compared in constant time, so that the time taken does not tell how many digits of a guess
    // were right.
    if (!ConstantTimeEquals(fields[3], Mac(text))) return false;
    const auto name = Unhex(fields[0]);
    const auto issued = Seconds(fields[1]);
    // Refuses a cookie dated in the future, and one exactly kLifetimeSeconds old.
    if (!name || *name != account || !issued || *issued > unixSeconds ||
        unixSeconds - *issued >= kLifetimeSeconds)
        return false;
    // Old failures go first, so that the count below covers the window alone: four leave the
    // cookie sparing, the fifth stops it.
    Forget(nowMs);
    const auto it = failures_.find(value);
    return it == failures_.end() || it->second.size() < kMaxFailures;
}

void DeviceCookies::Failed(const std::string& value, std::int64_t nowMs) {
    // Appending keeps the times oldest first as long as nowMs does not go back; Forget relies on
    // that order.
    failures_[value].push_back(nowMs);
}

void DeviceCookies::Forget(std::int64_t nowMs) {
    for (auto it = failures_.begin(); it != failures_.end();) {
        auto& times = it->second;
        // A failure at 0 is dropped at 900000 ms, exactly one window later.
        while (!times.empty() && nowMs - times.front() >= kWindowMs)
            times.pop_front();
        // Emptied entries are erased, so the map does not keep every value that once failed.
        it = times.empty() ? failures_.erase(it) : std::next(it);
    }
}

std::string LoadDeviceKey(const std::filesystem::path& path,
                          const std::function<std::string(std::size_t)>& random) {
    std::ifstream in(path, std::ios::binary);
    if (in) {
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // The key is written with a newline, which has to go before decoding.
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
            text.pop_back();
        const auto key = Unhex(text);
        // A damaged file is an error and is not replaced, since a new key would make all cookies
        // issued so far invalid.
        if (!key || key->size() != DeviceCookies::kKeyBytes)
            throw std::runtime_error(path.string() + " is not a device key (64 hexadecimal digits)");
        return *key;
    }
    const std::string hex = random(DeviceCookies::kKeyBytes);
    if (!WriteFileAtomically(path, hex + "\n", 0600))
        throw std::runtime_error("cannot write " + path.string() + ": " + std::strerror(errno));
    return *Unhex(hex);
}

}  // namespace vk
