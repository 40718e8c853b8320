// The port that starts a helper program and forgets it: the program runs on its own in the tool's working
// directory, and the tool neither waits for it nor learns how it ended.
#pragma once

#include <string>
#include <vector>

namespace vk {

class ProcessLauncher {
  public:
    virtual ~ProcessLauncher() = default;
    // Starts program with arguments, each handed over as it stands (no shell reads them), in the working
    // directory, and returns at once. Whether the start succeeded is not reported.
    virtual void StartDetached(const std::string& program, const std::vector<std::string>& arguments) = 0;
};

}  // namespace vk
