// Console passwords: Argon2id hashes in libsodium's string form, and the port through which the console
// hashes and checks them. Hashing takes tens of megabytes and a good part of a second, so the console never
// does it on the event loop: the port's production adapter runs it on a worker thread and delivers the
// result back on the event loop; tests hand in a fake that answers when they say.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace vk {

// The shortest password an account may have.
constexpr std::size_t kMinPasswordLength = 12;

// The Argon2id hash of password (crypto_pwhash_str, interactive limits); none when libsodium fails (out of
// memory).
std::optional<std::string> HashPassword(const std::string& password);
// True when password matches the hash (crypto_pwhash_str_verify).
bool VerifyPassword(const std::string& hash, const std::string& password);
// n random bytes as 2n lower-case hexadecimal digits (libsodium's randombytes).
std::string RandomHex(std::size_t bytes);

class PasswordHasher {
  public:
    virtual ~PasswordHasher() = default;
    // done runs later, on the event loop, with the hash (none on failure).
    virtual void Hash(std::string password, std::function<void(std::optional<std::string>)> done) = 0;
    // done runs later, on the event loop, with whether the password matches.
    virtual void Verify(std::string hash, std::string password, std::function<void(bool)> done) = 0;
};

}  // namespace vk
