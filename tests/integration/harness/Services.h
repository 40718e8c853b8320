// The tool's two helper servers as real processes on loopback, for every test and benchmark that needs
// them: the game-server simulator veltrask-sim and the reference web service veltrask-web. Each listens on
// a port the system picks unless told otherwise, and logs to a file in the folder it is given.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "harness/Process.h"

namespace vk::itest {

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// A game-server simulator playing a scenario (JSON as veltrask-sim reads it). Throws when it does not
// report its port.
class Simulator {
  public:
    Simulator(const test::TempFolder& folder, const nlohmann::json& scenario, int port = 0);
    int Port() const { return port_; }
    // The request log so far, whole and by lines.
    std::string Log() const;
    std::vector<std::string> LogLines() const { return SplitLines(Log()); }
    // Waits until the log holds the text.
    bool WaitForLog(const std::string& text,
                    std::chrono::milliseconds timeout = std::chrono::seconds(15)) const;
    // Number of times the text stands in the log.
    int CountInLog(const std::string& text) const;
    // Opens a connection of its own, waits until the log shows it, and closes it: the number the
    // simulator gave it (connections count from 1 in the order they came), or -1 when it was not logged
    // in time. Every connection that came before it shows as one more.
    int Probe() const;
    // Sends the signal and waits (bounded) for the end; the exit status as ChildProcess::Stop gives it.
    int Stop(int signal);
    // Sends the signal and returns at once (SIGSTOP: a server that stops answering without closing).
    void Signal(int signal) const;

  private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

// The reference web service with extra arguments (for example --ping-reply OFFLINE). Throws when it does
// not report its port.
class WebService {
  public:
    explicit WebService(const test::TempFolder& folder, const std::vector<std::string>& extraArgs = {});
    int Port() const { return port_; }
    std::string Site() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string Url(const std::string& pathAndQuery) const { return Site() + pathAndQuery; }
    // The request log so far, whole and by lines.
    std::string Log() const;
    std::vector<std::string> LogLines() const { return SplitLines(Log()); }
    // Sends the signal and waits (bounded) for the end; the exit status as ChildProcess::Stop gives it.
    int Stop(int signal);

  private:
    std::filesystem::path log_;
    std::unique_ptr<ChildProcess> process_;
    int port_ = -1;
};

// veltrask-web with exactly the given arguments, in the folder, its standard error going to the file: for
// a start that is meant to fail.
std::unique_ptr<ChildProcess> StartWebProgram(const std::vector<std::string>& args,
                                              const std::filesystem::path& workDir,
                                              const std::filesystem::path& stderrFile);

}  // namespace vk::itest
