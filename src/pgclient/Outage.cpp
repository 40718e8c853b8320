/*
 * Two small trackers for a lost database connection, driven by a clock: one works out when the
 * next attempt to reconnect is due, the other words one report at the start of an outage and one
 * at its end. Each marks its outage by an optional time, and repeated calls do not restart it.
 */
#include "pgclient/Outage.h"

namespace vk::pg {

namespace {

constexpr std::int64_t kDelaysMs[] = {1000, 2000, 4000};
constexpr std::int64_t kSteadyDelayMs = 5000;

std::string Records(std::size_t count) {
    return std::to_string(count) + (count == 1 ? " record" : " records");
}

}  // namespace

// No failures give 1 s, one 2 s, two 4 s, three or more 5 s.
std::int64_t ReconnectSchedule::DelayMs(int failures) {
    if (failures < 0) failures = 0;
    return failures < 3 ? kDelaysMs[failures] : kSteadyDelayMs;
}

void ReconnectSchedule::Lost() {
    // An attempt already planned keeps its time.
    if (next_) return;
    failures_ = 0;
    next_ = nowMs_() + DelayMs(0);
}

void ReconnectSchedule::AttemptFailed() {
    // Counting stops at 3, where the delay no longer grows.
    if (failures_ < 3) ++failures_;
    next_ = nowMs_() + DelayMs(failures_);
}

void ReconnectSchedule::Connected() {
    next_.reset();
    failures_ = 0;
}

std::optional<std::int64_t> ReconnectSchedule::WaitMs() const {
    if (!next_) return std::nullopt;
    const std::int64_t left = *next_ - nowMs_();
    return left > 0 ? left : 0;
}

std::optional<std::string> OutageReports::Away(std::string_view reason) {
    if (awaySince_) return std::nullopt;
    awaySince_ = nowMs_();
    dropped_ = 0;
    return "registry database " + target_ + " away: " + std::string(reason) +
           "; writes wait in the queue, the bans last read stay enforced";
}

void OutageReports::Dropped(std::size_t count) {
    if (awaySince_) dropped_ += count;
}

std::optional<std::string> OutageReports::Back(std::size_t waited) {
    if (!awaySince_) return std::nullopt;
    // Whole seconds, cut off: 1999 ms reads "1 s".
    const std::int64_t seconds = (nowMs_() - *awaySince_) / 1000;
    std::string report = "registry database " + target_ + " back after " + std::to_string(seconds) +
                         " s: " + Records(waited) + " waited";
    if (dropped_ > 0) report += ", " + Records(dropped_) + " dropped";
    awaySince_.reset();
    dropped_ = 0;
    return report;
}

}  // namespace vk::pg
