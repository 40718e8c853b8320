#include "stats/RoundStats.h"

#include <utility>

#include "core/Errors.h"
#include "rcon/Md5.h"
#include "rcon/Wire.h"
#include "stats/StatsFile.h"

namespace vk {

RoundStats::RoundStats(LineBuffer& receive, const ServerInfo& info, TaskHandle statsNotifyDelay,
                       StatsPorts ports, const Deployment& deployment, std::string ftpHelper,
                       EventSink& events, HandlerRunner runAnswer)
    : receive_(receive),
      info_(info),
      statsNotifyDelay_(statsNotifyDelay),
      ports_(ports),
      deployment_(deployment),
      ftpHelper_(std::move(ftpHelper)),
      events_(events),
      runAnswer_(std::move(runAnswer)) {}

void RoundStats::OnServerState(std::string_view stateCode) {
    if (stateCode == wire::info::kRoundOver) {
        if (state_ == kFinStats) return;
        const bool started = state_ != kStats;
        state_ = kStats;
        buffer_.push_back(info_.serverName);
        if (started) events_.Raise(ev::RoundEnded{});
        return;
    }
    state_ = kNoStats;
    buffer_.clear();
    writeFailureReported_ = false;
}

void RoundStats::StatsStep() {
    if (state_ != kStats) return;
    const std::size_t index = receive_.FindLine(wire::kFreeCameraName);
    if (index > 0) {
        buffer_.push_back("****" + ReplaceAll(receive_.LineAt(index), "\t", "####"));
        receive_.DeleteLine(index);
        return;
    }
    // Where no file is kept, the round's capture ends here: nothing was written, so nothing is told.
    if (!ports_.files.KeepsFiles()) {
        state_ = kFinStats;
        return;
    }
    try {
        ports_.files.WriteWhole(StatsFileName(info_.serverName), StatsFileBytes(buffer_), kStatsFileMode);
    } catch (const Failure&) {
        // Retried at every tick until it succeeds or the round is dropped; the operator hears of it once.
        if (writeFailureReported_) return;
        writeFailureReported_ = true;
        throw;
    }
    state_ = kFinStats;
    StatsUpload();
}

void RoundStats::StatsUpload() {
    const std::string file = StatsFileName(info_.serverName);
    ports_.files.WriteWhole(file, StatsFileBytes(buffer_), kStatsFileMode);
    events_.Raise(ev::StatsWritten{file});
    // Without an FTP host there is nothing to upload and nothing to tell the web service: the file stays,
    // and the operator, who chose not to upload, is told so once a run, as a notice.
    if (deployment_.statsFtpHost.empty()) {
        if (noHostReported_) return;
        noHostReported_ = true;
        events_.Raise(ev::NoticeGiven{"no FTP host configured: stats kept in " + file});
        return;
    }
    ports_.files.WriteWhole(std::string(kFtpScriptName), FtpScriptBytes(deployment_), kFtpScriptMode);
    ports_.launcher.StartDetached(ftpHelper_, {std::string(kFtpScriptName)}, [this](int exitCode) {
        if (exitCode != 0) events_.Raise(ev::UploadFailed{exitCode});
    });
    events_.Raise(ev::UploadStarted{file});
    statsNotifyDelay_.Enable();
}

void RoundStats::StatsNotifyTick() {
    if (notifying_) return;
    notifying_ = true;
    ports_.web.Get(StatsAddress(deployment_.serviceSite, Md5Hex(info_.serverName)),
                   [this](const HttpAnswer& answer) {
                       notifying_ = false;
                       runAnswer_([&] {
                           if (!answer.reply) {
                               events_.Raise(ev::NotificationFailed{answer.failure});
                               throw Failure(answer.failure);
                           }
                           // Any answer ends the notification, but only a success tells that the service
                           // took it.
                           const int status = answer.reply->status;
                           if (status >= 200 && status < 300) {
                               events_.Raise(ev::NotificationSent{});
                           } else {
                               events_.Raise(ev::NotificationFailed{"HTTP " + std::to_string(status)});
                           }
                           statsNotifyDelay_.Disable();
                       });
                   });
}

}  // namespace vk
