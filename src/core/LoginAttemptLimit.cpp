#include "core/LoginAttemptLimit.h"

namespace vk {

bool LoginAttemptLimit::MayTry(const std::string& address, std::int64_t nowMs) {
    const auto it = byAddress_.find(address);
    if (it == byAddress_.end()) return true;
    Attempts& a = it->second;
    if (nowMs - a.latestMs >= kWindowMs) {
        // A minute without any attempt: whatever it did before is forgotten.
        byAddress_.erase(it);
        return true;
    }
    a.latestMs = nowMs;
    return !a.refusing;
}

bool LoginAttemptLimit::Failed(const std::string& address, std::int64_t nowMs) {
    Attempts& a = byAddress_[address];
    a.latestMs = nowMs;
    if (a.refusing) return false;
    while (!a.failures.empty() && nowMs - a.failures.front() >= kWindowMs)
        a.failures.pop_front();
    a.failures.push_back(nowMs);
    if (a.failures.size() < kFailures) return false;
    a.refusing = true;
    a.failures.clear();
    return true;
}

void LoginAttemptLimit::Forget(std::int64_t nowMs) {
    std::erase_if(byAddress_,
                  [nowMs](const auto& entry) { return nowMs - entry.second.latestMs >= kWindowMs; });
}

}  // namespace vk
