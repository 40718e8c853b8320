// The Qt adapter of the ProcessLauncher port: starts a program detached in the working directory, with
// no shell between; its standard input and output are the null device, its error output is the tool's.
#pragma once

#include <string>
#include <vector>

#include "stats/ProcessLauncher.h"

namespace vk {

class QtProcessLauncher : public ProcessLauncher {
  public:
    void StartDetached(const std::string& program, const std::vector<std::string>& arguments) override;
};

// The FTP helper veltrask-ftp, which ships in the folder of the running program.
std::string FtpHelperPath();

}  // namespace vk
