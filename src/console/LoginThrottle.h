// What slows a password guesser without locking out the accounts' owners, on the caller's clock:
// - AccountSlowdown: failures are counted per account (unknown names all under one shared bucket, so that
//   they cost the same). Past kFreeFailures failures of one account within kWindowMs, each further check of
//   it waits for its turn: kFirstWaitMs after the check before it, doubling with each further one, at most
//   kMaxWaitMs. It is slowed, not locked; a check that would wait longer than kMaxQueueMs is refused.
// - CheckShares: the password checks in flight at once, kTotal in all, of which a share stays free for
//   logins from a known browser (a device cookie), so a flood of strangers never answers them with 503.
// - FailedLoginEpisodes: one record per episode of failed logins of one account (the count, the first and
//   the last time, up to kMaxAddresses client addresses) instead of one per try; an episode ends
//   kQuietMs after its last failure.
// Free of Qt and of any clock of its own: every call takes the time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vk {

// The bucket of a login: the account's name when it exists, none for an unknown name.
using LoginBucket = std::optional<std::string>;

class AccountSlowdown {
  public:
    static constexpr std::size_t kFreeFailures = 5;
    static constexpr std::int64_t kWindowMs = 15 * 60 * 1000;
    static constexpr std::int64_t kFirstWaitMs = 1000;
    static constexpr std::int64_t kMaxWaitMs = 30000;
    static constexpr std::int64_t kMaxQueueMs = 60000;

    struct Turn {
        bool admitted = false;
        std::int64_t startMs = 0;  // when the check may run (admitted), or when to come back (refused)
    };

    // The turn of one more check of the bucket at nowMs. An admitted check counts as under way until
    // Finished is called for it, so checks sent at once wait one after the other.
    Turn Admit(const LoginBucket& bucket, std::int64_t nowMs);
    // The end of an admitted check: a failure counts; a success forgets the bucket's failures.
    void Finished(const LoginBucket& bucket, bool failed, std::int64_t nowMs);
    // An admitted check that never ran (no place for it when its turn came, or its client left): it
    // counts neither way.
    void Abandoned(const LoginBucket& bucket);
    // The failures of the bucket within the window.
    std::size_t Failures(const LoginBucket& bucket, std::int64_t nowMs);
    // Forgets the buckets with no failure in the window and no check under way.
    void Forget(std::int64_t nowMs);
    std::size_t BucketCount() const { return buckets_.size(); }

  private:
    struct Bucket {
        std::deque<std::int64_t> failures;  // oldest first
        std::size_t underWay = 0;
        std::int64_t lastStartMs = 0;  // the turn of the latest check that waited
    };
    Bucket& Fresh(const LoginBucket& bucket, std::int64_t nowMs);
    std::map<LoginBucket, Bucket> buckets_;
};

class CheckShares {
  public:
    static constexpr int kTotal = 8;
    static constexpr int kKeptForKnown = 3;

    // Takes a place for one check; false when none is left for that kind of login. knownBrowser: the login
    // carries a valid device cookie for its account (or comes from a logged-in session).
    bool Take(bool knownBrowser);
    // Gives back the place that Take gave with the same knownBrowser.
    void Give(bool knownBrowser);
    int InUse() const { return strangers_ + known_; }

  private:
    int strangers_ = 0;
    int known_ = 0;
};

struct FailedLoginEpisode {
    LoginBucket account;  // none: unknown names
    std::size_t count = 0;
    std::int64_t firstMs = 0;
    std::int64_t lastMs = 0;
    std::vector<std::string> addresses;  // distinct, in the order first seen, at most kMaxAddresses
};

class FailedLoginEpisodes {
  public:
    static constexpr std::int64_t kQuietMs = 15 * 60 * 1000;
    static constexpr std::size_t kMaxAddresses = 10;

    // Counts one failed login; true when it opens a new episode of that account.
    bool Failed(const LoginBucket& account, const std::string& address, std::int64_t nowMs);
    // The episodes that have been quiet for kQuietMs at nowMs, removed: each is recorded once.
    std::vector<FailedLoginEpisode> Ended(std::int64_t nowMs);
    // Every open episode, removed (at shutdown).
    std::vector<FailedLoginEpisode> EndAll();
    // True while an episode is open or ended but not yet collected.
    bool Any() const { return !open_.empty() || !closed_.empty(); }

  private:
    std::map<LoginBucket, FailedLoginEpisode> open_;
    std::vector<FailedLoginEpisode> closed_;  // ended by a failure after the quiet time, not yet collected
};

}  // namespace vk
