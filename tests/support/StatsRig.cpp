/*
 * Wires the round statistics to recording fakes that share one log, so a test can check file
 * writes and program starts against each other. Handlers run by the statistics and ticks of the
 * notification task both go through Run, which turns an escaping standard exception into a text.
 */
#include "support/StatsRig.h"

#include <exception>

#include "core/Errors.h"

namespace vk::test {

void RecordingFiles::WriteWhole(const std::string& name, const std::string& bytes, unsigned mode) {
    ++attempts;
    if (failing && (failingName.empty() || failingName == name)) {
        log_.push_back("write " + name + " failed");
        throw Failure("Cannot write the file " + name + ": test failure");
    }
    real_.WriteWhole(name, bytes, mode);
    // Reached only when the real write returned; one that throws is counted in attempts but not
    // logged.
    log_.push_back("write " + name);
}

void RecordingLauncher::StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                                      ExitHandler onExit) {
    starts.push_back({program, arguments});
    // Grows in step with starts, so the handler at an index belongs to the start at that index.
    exits.push_back(std::move(onExit));
    log_.push_back("start " + program);
}

Deployment TestStatsDeployment() {
    Deployment d;
    d.serviceSite = "http://stats.example.test:8142";
    d.statsFtpHost = "ftp.example.test 2121";
    d.statsFtpUser = "round-uploader";
    d.statsFtpPassword = "S3cr3t-pa55";
    return d;
}

// The member deployment is declared before stats, so it is already filled when stats receives it.
StatsRig::StatsRig(Deployment given)
    : deployment(std::move(given)),
      stats(receive, info, notifyDelay, {files, launcher, web}, deployment, kTestFtpHelper, events,
            [this](const std::function<void()>& handler) { Run(handler); }) {
    tasks.SetBody(notifyDelay.Id(), [this] { Run([this] { stats.StatsNotifyTick(); }); });
}

void StatsRig::Run(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        reports.emplace_back(e.what());
    }
}

void StatsRig::ServerState(const std::string& name, const std::string& code) {
    info.serverName = name;
    stats.OnServerState(code);
}

}  // namespace vk::test
