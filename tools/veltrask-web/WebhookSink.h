// The webhook sink of veltrask-web ("/webhook"): the tool's json posts, their signature checked with the
// secret given on the command line, and their events kept for the notifications page; a discord post's
// lines are kept the same way.
#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vk::web {

// Lower-case hex of HMAC-SHA256(key, message).
std::string HmacSha256Hex(std::string_view key, std::string_view message);

// True when the header is "sha256=" and the hex HMAC-SHA256 of the body with the secret (compared in
// constant time; the hex digits in either case).
bool SignatureMatches(std::string_view secret, std::string_view body, std::string_view header);

// The events of a post's body, each as compact JSON ({"events": [...]}) or each line of a discord post
// ({"content": "..."}); none when the body is neither.
std::optional<std::vector<std::string>> PostedEvents(std::string_view body);

// Safe to call from the server's worker threads.
class WebhookBook {
  public:
    static constexpr std::size_t kKept = 200;
    // Keeps the events; with dropRepeats, only those not already kept (a retried json post repeats its
    // events word for word, seq and time included). Returns those kept.
    std::vector<std::string> Record(const std::vector<std::string>& events, bool dropRepeats);
    // The kept events, newest first.
    std::vector<std::string> Latest() const;

  private:
    mutable std::mutex mutex_;
    std::deque<std::string> kept_;  // oldest first
};

}  // namespace vk::web
