// End-to-end rigs: the headless tool as a real process on loopback, in a temporary folder of its own with
// its configuration written there, next to the game-server simulator and the reference web service.
#pragma once

#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/Process.h"
#include "harness/Services.h"
#include "localisation/Language.h"

namespace vk::itest {

// The headless tool's command line before its own options: `veltrask --headless` (which hands over to
// veltrask-headless) where the windowed tool is built, veltrask-headless alone in a build without windows.
std::vector<std::string> HeadlessCommand();

// The 64 settings with every text empty and every flag clear, then the given values.
nlohmann::json SettingsJson(const nlohmann::json& values);
// Settings that connect at start-up to the RCON port on 127.0.0.1 with the password, then the given values.
nlohmann::json AutoConnectSettings(int port, const std::string& rcon, const nlohmann::json& values = {});

// What a one-shot command of veltrask-headless did: its exit status, its lines of standard output and its
// standard error.
struct OneShotRun {
    int status;
    std::vector<std::string> lines;
    std::string errors;
};
// Runs veltrask-headless with the options in the folder until it ends, standard input read from the file
// given (the test's own when empty), env added to its environment; the status is -1 when it did not end
// within 30 s.
OneShotRun RunHeadlessCommand(const test::TempFolder& folder, const std::vector<std::string>& options,
                              const std::filesystem::path& input = {},
                              const std::map<std::string, std::string>& env = {});

// The headless tool in a working folder with the shipped language files, its configuration folder holding
// the given settings and a deployment file naming the web service's site.
class HeadlessTool {
  public:
    // deploymentExtra is added to the deployment file after the service section; args follow
    // HeadlessCommand() on the command line.
    HeadlessTool(const test::TempFolder& folder, const nlohmann::json& settings, const std::string& site,
                 const std::string& deploymentExtra = "", const std::vector<std::string>& args = {})
        : HeadlessTool(folder, settings.dump(2), site, deploymentExtra, args) {}
    // The same with the settings file's exact content.
    HeadlessTool(const test::TempFolder& folder, const std::string& settingsFile, const std::string& site,
                 const std::string& deploymentExtra = "", const std::vector<std::string>& args = {});
    // The tool's working folder.
    std::filesystem::path WorkDir() const { return work_; }
    ChildProcess& Process() { return *process_; }
    // Waits for the output line "kind: text".
    bool WaitFor(const std::string& kind, const std::string& text,
                 std::chrono::milliseconds timeout = std::chrono::seconds(15));
    // Output lines of one kind so far.
    std::vector<std::string> LinesOf(const std::string& kind) const;
    // Language entry of the shipped English file, as the tool prints it (UTF-8).
    static std::string Entry(std::size_t index);
    int Stop();

  private:
    std::filesystem::path work_;
    std::unique_ptr<ChildProcess> process_;
};

}  // namespace vk::itest
