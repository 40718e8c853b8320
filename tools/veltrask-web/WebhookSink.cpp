/*
 * Checks webhook posts, takes them apart into events and keeps the latest ones in memory.
 * SignatureMatches recomputes the digest over the body exactly as received, so it has to be given
 * the raw bytes rather than reformatted JSON. PostedEvents then turns the body into strings, and
 * WebhookBook::Record stores them and hands back those it added, which lets a caller act on new
 * events alone. The book's mutex guards the list shared by Record and Latest.
 */
#include "WebhookSink.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace vk::web {

std::string HmacSha256Hex(std::string_view key, std::string_view message) {
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), mac, &length);
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex += kHex[mac[i] >> 4];
        hex += kHex[mac[i] & 15];
    }
    return hex;
}

bool SignatureMatches(std::string_view secret, std::string_view body, std::string_view header) {
    static constexpr std::string_view kPrefix = "sha256=";
    if (header.substr(0, kPrefix.size()) != kPrefix) return false;
    std::string given(header.substr(kPrefix.size()));
    std::transform(given.begin(), given.end(), given.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    const std::string expected = HmacSha256Hex(secret, body);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both.
    return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), given.size()) == 0;
}

std::optional<std::vector<std::string>> PostedEvents(std::string_view body) {
    // With false as the last argument, malformed JSON yields a discarded value instead of an
    // exception.
    const nlohmann::json j = nlohmann::json::parse(body, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    std::vector<std::string> events;
    if (const auto it = j.find("events"); it != j.end() && it->is_array()) {
        for (const auto& e : *it)
            events.push_back(e.dump());
        return events;
    }
    if (const auto it = j.find("content"); it != j.end() && it->is_string()) {
        const std::string content = it->get<std::string>();
        std::size_t at = 0;
        while (at < content.size()) {
            // The last line may lack a line break, hence the cap at the size. Empty lines are
            // dropped: "a\n\nb" gives "a" and "b".
            const std::size_t end = std::min(content.find('\n', at), content.size());
            if (end > at) events.push_back(content.substr(at, end - at));
            at = end + 1;
        }
        return events;
    }
    return std::nullopt;
}

std::vector<std::string> WebhookBook::Record(const std::vector<std::string>& events, bool dropRepeats) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> added;
    for (const std::string& e : events) {
        // Repeats within one call are dropped too, while an event already pushed out by newer ones
        // counts as new again.
        if (dropRepeats && std::find(kept_.begin(), kept_.end(), e) != kept_.end()) continue;
        kept_.push_back(e);
        added.push_back(e);
        if (kept_.size() > kKept) kept_.pop_front();
    }
    return added;
}

std::vector<std::string> WebhookBook::Latest() const {
    std::lock_guard lock(mutex_);
    return {kept_.rbegin(), kept_.rend()};
}

}  // namespace vk::web
