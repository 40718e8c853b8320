// The enforcement journal: an observer of the event stream that writes every connection change, warning,
// kick, round end, stats result and error report as one JSON line (see JournalRecord) with the wall-clock
// time and the game server it concerns; a failure that carries its reason (a lost connection, a failed
// notification) is one line, not a second one for its general error report. A journal that cannot be written
// is reported once; the tool goes on, and each later line tries again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/Events.h"
#include "journal/JournalFile.h"
#include "journal/JournalRecord.h"
#include "observe/LiveState.h"

namespace vk {

// The wall clock, for the journal's times: milliseconds since 1970, UTC.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual std::int64_t UnixMs() const = 0;
};

class SystemWallClock : public WallClock {
  public:
    std::int64_t UnixMs() const override;
};

class Journal : public EventObserver {
  public:
    using Reporter = std::function<void(const std::string&)>;
    // report: told once, the first time the output fails.
    Journal(JournalOutput& output, const WallClock& clock, Reporter report);

    // The live state whose connection names the server of every record (the one last opened); without it
    // the records name none. The live state sees every event before the journal.
    void ServerFrom(const LiveState& live) { live_ = &live; }

    void OnEvent(const Event& event) override;

    // Told of every record as it is written (whether or not the output took it).
    void SetListener(std::function<void(const JournalRecord&)> listener) { listener_ = std::move(listener); }
    // One more, told after it (the browser console beside the journal window).
    void AddListener(std::function<void(const JournalRecord&)> listener) {
        moreListeners_.push_back(std::move(listener));
    }
    // The seq the next record gets (when the output numbers its records).
    std::optional<std::int64_t> NextSeq() const {
        return numbered_ ? std::optional<std::int64_t>(seq_ + 1) : std::nullopt;
    }
    // Records written so far, and whether a failure has been reported.
    std::int64_t Written() const { return written_; }
    bool FailureReported() const { return failureReported_; }

  private:
    JournalOutput& output_;
    const WallClock& clock_;
    Reporter report_;
    std::function<void(const JournalRecord&)> listener_;
    std::vector<std::function<void(const JournalRecord&)>> moreListeners_;
    const LiveState* live_ = nullptr;
    // The reason of the last failure written, until its general error report has come.
    std::optional<std::string> toldFailure_;
    std::int64_t written_ = 0;
    bool numbered_ = false;
    std::int64_t seq_ = 0;
    bool failureReported_ = false;
};

}  // namespace vk
