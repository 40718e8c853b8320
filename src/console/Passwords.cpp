/*
 * Wraps libsodium for password hashes and random tokens; each public function initialises the
 * library itself, so callers need no set-up step.
 */
#include "console/Passwords.h"

#include <sodium.h>

#include <stdexcept>
#include <vector>

namespace vk {
namespace {

void InitSodium() {
    // Runs once even when several threads arrive together. A positive result means already
    // initialised, so only a negative one is a failure.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::optional<std::string> HashPassword(const std::string& password) {
    InitSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return std::nullopt;
    return std::string(out);
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
    InitSodium();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

std::string RandomHex(std::size_t bytes) {
    InitSodium();
    std::vector<unsigned char> raw(bytes);
    randombytes_buf(raw.data(), raw.size());
    // One extra place for the zero that sodium_bin2hex appends: 32 bytes need 65, and pop_back
    // leaves 64 digits.
    std::string hex(bytes * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), raw.data(), raw.size());
    hex.pop_back();
    sodium_memzero(raw.data(), raw.size());
    return hex;
}

}  // namespace vk
