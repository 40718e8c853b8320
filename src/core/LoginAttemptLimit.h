// The throttle of password guesses that remote administration and the browser console share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <string>

namespace vk {

// Failed logins per peer address. After kFailures failed logins from one address within kWindowMs, its
// further passwords are refused without being compared, until kWindowMs has passed with no attempt from
// it; each refused attempt starts that wait afresh.
class LoginAttemptLimit {
  public:
    static constexpr std::size_t kFailures = 5;
    static constexpr std::int64_t kWindowMs = 60000;

    // True when a password from address may be compared at nowMs; false while the address is refused.
    // Either way the attempt counts as one.
    bool MayTry(const std::string& address, std::int64_t nowMs);
    // Counts a failed login; true when it is the one that starts a refusal.
    bool Failed(const std::string& address, std::int64_t nowMs);
    // Forgets the addresses that have made no attempt for kWindowMs.
    void Forget(std::int64_t nowMs);
    std::size_t AddressCount() const { return byAddress_.size(); }

  private:
    struct Attempts {
        std::deque<std::int64_t> failures;  // within kWindowMs of the latest attempt, oldest first
        std::int64_t latestMs = 0;
        bool refusing = false;
    };
    std::map<std::string, Attempts> byAddress_;
};

}  // namespace vk
