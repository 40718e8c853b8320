// The round statistics: when the server reports a finished round, the player lines of the receive buffer
// are collected under the server's name, written to the stats file, uploaded by the FTP helper, and the web
// service is told about them a minute later.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/Events.h"
#include "core/HandlerRunner.h"
#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "rcon/Wire.h"
#include "stats/FileWriter.h"
#include "stats/ProcessLauncher.h"
#include "web/Deployment.h"
#include "web/WebClient.h"

namespace vk {

// The three words of the capture state.
inline constexpr std::string_view kNoStats = "nostats";    // no round end seen
inline constexpr std::string_view kStats = "stats";        // the round is over, the capture runs
inline constexpr std::string_view kFinStats = "finstats";  // the file of this round has been written

struct StatsPorts {
    FileWriter& files;          // the working directory
    ProcessLauncher& launcher;  // starts the FTP helper
    WebClient& web;             // the notification's own HTTP client
};

class RoundStats {
  public:
    // receive is the receive buffer the player lines are taken from; info gives the current server name;
    // statsNotifyDelay is the one-shot task of the notification; ftpHelper is the program started with
    // the one argument "ftp.txt"; runAnswer runs the continuation of the notification's answer as a
    // handler of its own.
    RoundStats(LineBuffer& receive, const ServerInfo& info, TaskHandle statsNotifyDelay, StatsPorts ports,
               const Deployment& deployment, std::string ftpHelper, EventSink& events,
               HandlerRunner runAnswer);
    RoundStats(const RoundStats&) = delete;
    RoundStats& operator=(const RoundStats&) = delete;

    // The stats transitions of a changed server-information line, made after its server name has been
    // taken into info: in state "2" a capture starts (or goes on) with the server name appended, unless
    // this round's file is written; in any other state the capture is dropped.
    void OnServerState(std::string_view stateCode);

    // First step of every vehicle-scan tick: while capturing, takes one player line of the finished round
    // out of the receive buffer; when none is left (a match on line 0 counts as none), writes the stats
    // file and uploads it. A failed write keeps the capture running, so the next tick tries again: the
    // first failure of a round throws Failure, later ones return quietly and the rest of the tick runs.
    // Where the file writer keeps no file (the offline replay), the capture ends there: nothing is written,
    // uploaded or announced, and no event says so.
    void StatsStep();

    // Writes the stats file and "ftp.txt", starts the FTP helper and enables StatsNotifyDelay (which runs
    // on if it is already enabled). Throws Failure when a file cannot be written; nothing later runs then.
    // Without an FTP host only the stats file is written; the first time in a run that is reported.
    void StatsUpload();
    // The body of the StatsNotifyDelay task: tells the web service which server's stats were sent (the
    // digest of the server name at this moment) and returns; the reply's body is discarded. Any reply ends
    // the notification (the task is disabled), but only a 2xx status counts as sent; any other is a failed
    // notification. A service that cannot be reached is an error thrown from the answer's handler and
    // leaves the task enabled, so the notification is tried again a full interval after the tick that
    // asked. While an answer is awaited, a tick asks nothing.
    void StatsNotifyTick();

    const std::string& State() const { return state_; }
    const std::vector<std::string>& Buffer() const { return buffer_; }

  private:
    LineBuffer& receive_;
    const ServerInfo& info_;
    TaskHandle statsNotifyDelay_;
    StatsPorts ports_;
    // The deployment settings in force: a reload takes effect at the next upload.
    const Deployment& deployment_;
    std::string ftpHelper_;
    EventSink& events_;
    HandlerRunner runAnswer_;

    std::string state_{kNoStats};
    std::vector<std::string> buffer_;
    // A failed write of this round's file has been reported.
    bool writeFailureReported_ = false;
    // The missing FTP host has been reported in this run.
    bool noHostReported_ = false;
    // A notification waits for its answer.
    bool notifying_ = false;
};

}  // namespace vk
