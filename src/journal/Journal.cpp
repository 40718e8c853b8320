#include "journal/Journal.h"

#include <algorithm>
#include <chrono>

#include "core/Cp1252.h"

namespace vk {

std::int64_t SystemWallClock::UnixMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

Journal::Journal(JournalOutput& output, const WallClock& clock, Reporter report)
    : output_(output), clock_(clock), report_(std::move(report)) {
    // The journal file's numbers go on from its last record, across restarts.
    if (const auto last = output_.LastSeq()) {
        numbered_ = true;
        seq_ = *last;
    }
}

void Journal::OnEvent(const Event& event) {
    // A failure written with its reason is followed by its general error report, with the same text: the
    // journal keeps the failure, once.
    if (const auto* e = std::get_if<ev::ConnectionFailed>(&event)) toldFailure_ = e->error;
    if (const auto* e = std::get_if<ev::NotificationFailed>(&event)) toldFailure_ = e->error;
    if (const auto* e = std::get_if<ev::ErrorReported>(&event); e && toldFailure_ == e->text) {
        toldFailure_.reset();
        return;
    }
    auto record = RecordOf(event);
    if (!record) return;
    record->time = IsoTimeOf(clock_.UnixMs());
    if (live_) record->server = Cp1252ToUtf8(live_->Link().address);
    std::string error;
    bool ok;
    if (numbered_) {
        // Numbered after both this journal's last record and the output's: another process may have
        // written to the same file since. A line that is not written still takes its number.
        record->seq = seq_ + 1;
        ok = output_.AppendAfterLast(
            [this, &record](std::int64_t last) {
                record->seq = std::max(seq_, last) + 1;
                return ToJsonLine(*record);
            },
            error);
        seq_ = *record->seq;
    } else {
        ok = output_.Append(ToJsonLine(*record), error);
    }
    if (ok) {
        ++written_;
    } else if (!failureReported_) {
        failureReported_ = true;
        if (report_) report_(error);
    }
    if (listener_) listener_(*record);
    for (const auto& listener : moreListeners_)
        listener(*record);
}

}  // namespace vk
