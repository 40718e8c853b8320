#include "stats/RoundStats.h"

#include <utility>

#include "core/Errors.h"
#include "rcon/Md5.h"
#include "rcon/Wire.h"
#include "stats/StatsFile.h"

namespace vk {

RoundStats::RoundStats(LineBuffer& receive, const ServerInfo& info, TaskTable& tasks, StatsPorts ports,
                       Deployment deployment, std::string ftpHelper)
    : receive_(receive),
      info_(info),
      tasks_(tasks),
      ports_(ports),
      deployment_(std::move(deployment)),
      ftpHelper_(std::move(ftpHelper)) {}

void RoundStats::OnServerState(std::string_view stateCode) {
    if (stateCode == wire::info::kRoundOver) {
        if (state_ == kFinStats) return;
        state_ = kStats;
        buffer_.push_back(info_.serverName);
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
    ports_.files.WriteWhole(StatsFileName(info_.serverName), StatsFileBytes(buffer_), kStatsFileMode);
    ports_.files.WriteWhole(std::string(kFtpScriptName), FtpScriptBytes(deployment_), kFtpScriptMode);
    ports_.launcher.StartDetached(ftpHelper_, {std::string(kFtpScriptName)});
    tasks_.Enable(Task::StatsNotifyDelay);
}

void RoundStats::StatsNotify() {
    ports_.web.Get(StatsAddress(deployment_.serviceSite, Md5Hex(info_.serverName)));
}

void RoundStats::StatsNotifyTick() {
    StatsNotify();
    tasks_.Disable(Task::StatsNotifyDelay);
}

}  // namespace vk
