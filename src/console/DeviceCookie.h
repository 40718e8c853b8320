// Device cookies: a browser that has logged in to an account carries one for that account, and its later
// logins to it are spared the account's slow-down, so strangers' failures never keep the owner out (the
// right password still goes through the second factor). The value is HEX(NAME).ISSUED.NONCE.MAC with the
// MAC an HMAC-SHA256 under the tool's device key: nobody without the key makes one, and it holds for a
// year. A cookie from which kMaxFailures wrong passwords came within kWindowMs stops sparing its
// browser, so a stolen cookie is no free pass to guess. Free of Qt; every call takes the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace vk {

class DeviceCookies {
  public:
    static constexpr std::int64_t kLifetimeSeconds = 365LL * 24 * 60 * 60;
    static constexpr std::size_t kMaxFailures = 5;
    static constexpr std::int64_t kWindowMs = 15 * 60 * 1000;
    static constexpr std::size_t kKeyBytes = 32;

    // key: kKeyBytes bytes (shorter keys are refused with std::invalid_argument).
    explicit DeviceCookies(std::string key);

    // The cookie's name for an account: veltrask_device_NAME (account names are valid cookie names).
    static std::string CookieName(const std::string& account);
    // A new cookie value for the account, issued at unixSeconds; random(n): n random bytes as hex digits.
    std::string Issue(const std::string& account, std::int64_t unixSeconds,
                      const std::function<std::string(std::size_t)>& random) const;
    // The Set-Cookie header's value: HttpOnly, SameSite=Strict, for a year, sent only to the login,
    // Secure when the console is reached over https.
    static std::string SetCookieHeader(const std::string& account, const std::string& value, bool secure);

    // True when value is a cookie of this key for the account, issued within a year before unixSeconds,
    // that has not failed too often by nowMs.
    bool Spares(const std::string& account, const std::string& value, std::int64_t unixSeconds,
                std::int64_t nowMs);
    // A wrong password came with this cookie.
    void Failed(const std::string& value, std::int64_t nowMs);
    // Forgets the failures older than the window.
    void Forget(std::int64_t nowMs);

  private:
    std::string Mac(const std::string& text) const;
    std::string key_;
    std::map<std::string, std::deque<std::int64_t>> failures_;  // cookie value -> times, oldest first
};

// The device key kept in the file at path (64 hexadecimal digits, 0600), made there on first use; the
// same key across restarts keeps the cookies valid. Throws std::runtime_error when the file can be neither
// read nor made.
std::string LoadDeviceKey(const std::filesystem::path& path,
                          const std::function<std::string(std::size_t)>& random);

}  // namespace vk
