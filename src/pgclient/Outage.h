// The database away and back: when to try to reach it again, and the two reports of an outage. Pure: the
// clock is handed in (the writer thread's steady clock in production, a virtual one in tests), and nothing
// here connects or waits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vk::pg {

using ClockMs = std::function<std::int64_t()>;

// The attempts to reach the database again: 1, 2 and 4 s after the loss and after each failed attempt,
// then every 5 s for as long as it stays away.
class ReconnectSchedule {
  public:
    explicit ReconnectSchedule(ClockMs nowMs) : nowMs_(std::move(nowMs)) {}

    // The connection was lost or could not be made: the first attempt is due 1 s from now. Once the
    // schedule runs, a second loss changes nothing.
    void Lost();
    // An attempt failed: the next one is due after the next delay of the schedule, counted from now.
    void AttemptFailed();
    // Connected: no attempt is due; a later loss starts again at 1 s.
    void Connected();

    bool Running() const { return next_.has_value(); }
    // An attempt is due now.
    bool Due() const { return next_ && nowMs_() >= *next_; }
    // Milliseconds until the next attempt (0 when due); nothing while connected.
    std::optional<std::int64_t> WaitMs() const;
    // The delay before the attempt after `failures` failed ones (0: the first attempt after a loss).
    static std::int64_t DelayMs(int failures);

  private:
    ClockMs nowMs_;
    std::optional<std::int64_t> next_;
    int failures_ = 0;
};

// The reports of an outage: one when the database goes away, one when it is back, whatever happens in
// between. `target` names the database (host, port and name, never a password).
class OutageReports {
  public:
    OutageReports(std::string target, ClockMs nowMs) : target_(std::move(target)), nowMs_(std::move(nowMs)) {}

    // The database could not be used for the reason: the report when it was up until now; nothing when it
    // is away already.
    std::optional<std::string> Away(std::string_view reason);
    // Records the queue dropped (the oldest, beyond its bound) while the database was away.
    void Dropped(std::size_t count);
    // The database is usable again with `waited` records in the queue: the report when it was away.
    std::optional<std::string> Back(std::size_t waited);
    bool IsAway() const { return awaySince_.has_value(); }

  private:
    std::string target_;
    ClockMs nowMs_;
    std::optional<std::int64_t> awaySince_;
    std::size_t dropped_ = 0;
};

}  // namespace vk::pg
