// The check that the deployment file does not give the FTP password away: when the file holds a password
// and other users may read it, the operator is told once, with the command that closes it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "web/Deployment.h"

namespace vk {

// The warning for the general error report when deployment holds an FTP password and file grants read
// access to its group or to all users; nothing otherwise (no password, a private file, no file). The text
// names the file and the fix, never the password.
std::optional<std::string> DeploymentExposureWarning(const std::filesystem::path& file,
                                                     const Deployment& deployment);

}  // namespace vk
