// The port that starts a helper program without waiting for it: the program runs on its own in the tool's
// working directory and goes on if the tool ends first; while the tool runs, it hears how the program ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace vk {

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // Called on the event loop once the program has ended: its exit code, or -1 when it could not be
    // started or did not exit normally.
    using ExitHandler = std::function<void(int exitCode)>;
    // Starts program with arguments, each handed over as it stands (no shell reads them), in the working
    // directory, and returns at once; onExit (when given) is called later, never from inside this call.
    virtual void StartDetached(const std::string& program, const std::vector<std::string>& arguments,
                               ExitHandler onExit = {}) = 0;
};

}  // namespace vk
