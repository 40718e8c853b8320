// The round statistics on a virtual clock, for unit tests: real files in a temporary folder behind a
// writer that records every attempt and fails on demand, a launcher that records starts, a fake web
// client, and the general error report collected as texts.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/ServerInfo.h"
#include "core/TaskTable.h"
#include "core/Text.h"
#include "stats/AtomicFileWriter.h"
#include "stats/RoundStats.h"
#include "support/Fakes.h"
#include "support/TempFolder.h"
#include "support/VirtualClock.h"

namespace vk::test {

// Writes through to the real folder unless failing is set; every attempt goes to the log as
// "write <name>" (or "write <name> failed"), in order with the launcher's starts.
class RecordingFiles : public FileWriter {
  public:
    RecordingFiles(const std::filesystem::path& folder, std::vector<std::string>& log)
        : real_(folder), log_(log) {}
    void WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) override;

    bool failing = false;
    // Only writes of this name fail; empty: every write fails while failing is set.
    std::string failingName;
    int attempts = 0;

  private:
    AtomicFileWriter real_;
    std::vector<std::string>& log_;
};

struct LaunchRecord {
    std::string program;
    std::vector<std::string> arguments;
};

class RecordingLauncher : public ProcessLauncher {
  public:
    explicit RecordingLauncher(std::vector<std::string>& log) : log_(log) {}
    void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                       ExitHandler onExit) override;
    std::vector<LaunchRecord> starts;
    // How each started program reports its end.
    std::vector<ExitHandler> exits;

  private:
    std::vector<std::string>& log_;
};

// A deployment whose every value is distinct and findable.
Deployment TestStatsDeployment();
inline constexpr char kTestFtpHelper[] = "/opt/veltrask/veltrask-ftp";

struct StatsRig {
    TempFolder folder;
    std::vector<std::string> log;
    RecordingFiles files{folder.Path(), log};
    RecordingLauncher launcher{log};
    FakeWeb web;
    VirtualClock clock;
    TaskTable tasks{clock};
    // The notification's one-shot task, the only one the round statistics own.
    TaskHandle notifyDelay{tasks, tasks.Declare({"StatsNotifyDelay", 60000, false})};
    EventLog events;
    LineBuffer receive{kReceiveBufferLimit};
    ServerInfo info;
    Deployment deployment;
    RoundStats stats;
    // The texts of the general error report, one per handler that failed.
    std::vector<std::string> reports;

    explicit StatsRig(Deployment given = TestStatsDeployment());
    // Runs a handler as the controller does: an error that escapes it is reported and ends it.
    void Run(const std::function<void()>& handler);
    // The server reports state code with the server name name (ApplyServerInfo's stats part).
    void ServerState(const std::string& name, const std::string& code);
    // One vehicle-scan tick's stats step.
    void Step() {
        Run([this] { stats.StatsStep(); });
    }
};

}  // namespace vk::test
