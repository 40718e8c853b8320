// Real processes for integration tests: start a program with its own environment and working folder, read
// its standard output line by line with a bounded wait, and end it with a signal. The test process itself
// keeps its working directory; a program that needs another one gets it in its options. Temporary files
// come from test::TempFolder.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/TempFolder.h"

namespace vk::itest {

class ChildProcess {
  public:
    struct Options {
        std::vector<std::string> args;           // args[0] is the program
        std::map<std::string, std::string> env;  // added to (or replacing in) the test's environment
        std::filesystem::path workDir;           // empty: the test's own
        std::filesystem::path stderrFile = {};   // empty: the test's own standard error
        std::filesystem::path stdinFile = {};    // empty: the test's own standard input
    };
    explicit ChildProcess(const Options& options);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // The next line of standard output, waiting at most timeout; nothing at the end or on time-out.
    std::optional<std::string> ReadLine(std::chrono::milliseconds timeout);
    // Reads lines until one satisfies the predicate (returned) or the time runs out (nothing).
    std::optional<std::string> WaitForLine(const std::function<bool(const std::string&)>& match,
                                           std::chrono::milliseconds timeout);
    // Reads every line up to the end of the output (every writer has closed it); false when it did not
    // end in time.
    bool ReadToEnd(std::chrono::milliseconds timeout);
    // Every line read so far.
    const std::vector<std::string>& Lines() const { return lines_; }
    // Sends the signal and waits (bounded) for the end; the exit status (the exit code, or 128 + the
    // signal that ended it), or -1 when it did not end.
    int Stop(int signal, std::chrono::milliseconds timeout = std::chrono::seconds(10));
    // Waits (bounded) for the program to end by itself; the exit status as Stop gives it, or -1 when it
    // did not end in time (it is then killed).
    int Wait(std::chrono::milliseconds timeout);
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string pending_;
    std::vector<std::string> lines_;
    bool outputEnded_ = false;
    bool ended_ = false;
};

// Polls a condition (for example a log file's content) until it holds or the time runs out.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

// Reads the "listening on PORT" line that the tool's helper servers print first.
int ReadListeningPort(ChildProcess& process);

// A loopback port that was free a moment ago: nothing listens on it until someone takes it.
int FreeLoopbackPort();

}  // namespace vk::itest
