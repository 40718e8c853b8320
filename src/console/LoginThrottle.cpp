/*
 * Keeps the counts behind the slow-down, the shares of checks and the failed-login episodes. Old
 * entries go when a call comes across them, since no timer runs here, so the caller has to call
 * Forget and Ended from time to time. Each admitted turn and each place taken needs one matching
 * call that gives it back.
 */
#include "console/LoginThrottle.h"

#include <algorithm>

namespace vk {

// Makes the bucket if there is none and drops the failures that have left the window; they are
// stored in time order, so it stops at the first one still inside.
AccountSlowdown::Bucket& AccountSlowdown::Fresh(const LoginBucket& bucket, std::int64_t nowMs) {
    Bucket& b = buckets_[bucket];
    while (!b.failures.empty() && nowMs - b.failures.front() >= kWindowMs)
        b.failures.pop_front();
    return b;
}

AccountSlowdown::Turn AccountSlowdown::Admit(const LoginBucket& bucket, std::int64_t nowMs) {
    Bucket& b = Fresh(bucket, nowMs);
    // The checks under way count as failures until they are known not to be: a burst sent at once waits
    // as the same checks sent one after the other would.
    const std::size_t seen = b.failures.size() + b.underWay;
    if (seen < kFreeFailures) {
        ++b.underWay;
        return {true, nowMs};
    }
    const std::size_t further = seen - kFreeFailures;
    // With 5 seen the wait is 1000 ms, with 6 it is 2000, with 9 it is 16000, and from 10 on
    // 30000; the test of further also keeps the shift small.
    const std::int64_t wait = further >= 5 ? kMaxWaitMs : std::min(kFirstWaitMs << further, kMaxWaitMs);
    const std::int64_t start = std::max(nowMs, b.lastStartMs) + wait;
    // The refusal changes nothing and names the moment the same turn would fit. With a last start
    // 50000 ms ahead and a wait of 30000, the turn is 80000 ahead, so the client is told to come
    // back in 20000.
    if (start - nowMs > kMaxQueueMs) return {false, start - kMaxQueueMs};
    b.lastStartMs = start;
    ++b.underWay;
    return {true, start};
}

void AccountSlowdown::Finished(const LoginBucket& bucket, bool failed, std::int64_t nowMs) {
    Bucket& b = Fresh(bucket, nowMs);
    if (b.underWay > 0) --b.underWay;
    if (failed) {
        b.failures.push_back(nowMs);
    } else {
        b.failures.clear();
    }
}

void AccountSlowdown::Abandoned(const LoginBucket& bucket) {
    const auto it = buckets_.find(bucket);
    if (it != buckets_.end() && it->second.underWay > 0) --it->second.underWay;
}

std::size_t AccountSlowdown::Failures(const LoginBucket& bucket, std::int64_t nowMs) {
    return Fresh(bucket, nowMs).failures.size();
}

void AccountSlowdown::Forget(std::int64_t nowMs) {
    for (auto it = buckets_.begin(); it != buckets_.end();) {
        // The key exists, so Fresh inserts nothing while the map is walked.
        Bucket& b = Fresh(it->first, nowMs);
        if (b.failures.empty() && b.underWay == 0) {
            it = buckets_.erase(it);
        } else {
            ++it;
        }
    }
}

bool CheckShares::Take(bool knownBrowser) {
    if (InUse() >= kTotal) return false;
    if (knownBrowser) {
        ++known_;
        return true;
    }
    // Strangers stop at 5 of the 8 places, while known browsers may fill all 8.
    if (strangers_ >= kTotal - kKeptForKnown) return false;
    ++strangers_;
    return true;
}

void CheckShares::Give(bool knownBrowser) {
    int& count = knownBrowser ? known_ : strangers_;
    if (count > 0) --count;
}

bool FailedLoginEpisodes::Failed(const LoginBucket& account, const std::string& address, std::int64_t nowMs) {
    auto it = open_.find(account);
    // The quiet time has passed but Ended has not collected the episode yet: it is set aside, so
    // that this failure starts a new one.
    if (it != open_.end() && nowMs - it->second.lastMs >= kQuietMs) {
        closed_.push_back(std::move(it->second));
        open_.erase(it);
        it = open_.end();
    }
    const bool opens = it == open_.end();
    if (opens) it = open_.emplace(account, FailedLoginEpisode{account, 0, nowMs, nowMs, {}}).first;
    FailedLoginEpisode& e = it->second;
    ++e.count;
    e.lastMs = nowMs;
    if (e.addresses.size() < kMaxAddresses &&
        std::find(e.addresses.begin(), e.addresses.end(), address) == e.addresses.end())
        e.addresses.push_back(address);
    return opens;
}

std::vector<FailedLoginEpisode> FailedLoginEpisodes::Ended(std::int64_t nowMs) {
    std::vector<FailedLoginEpisode> ended = std::move(closed_);
    // A moved-from vector has no promised content, so it is cleared before it is used again.
    closed_.clear();
    for (auto it = open_.begin(); it != open_.end();) {
        if (nowMs - it->second.lastMs >= kQuietMs) {
            ended.push_back(std::move(it->second));
            it = open_.erase(it);
        } else {
            ++it;
        }
    }
    return ended;
}

std::vector<FailedLoginEpisode> FailedLoginEpisodes::EndAll() {
    std::vector<FailedLoginEpisode> ended = std::move(closed_);
    closed_.clear();
    for (auto& [account, episode] : open_)
        ended.push_back(std::move(episode));
    open_.clear();
    return ended;
}

}  // namespace vk
