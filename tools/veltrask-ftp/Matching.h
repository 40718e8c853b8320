// Which files of the working directory a put line sends: the regular files whose names match its pattern.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk::ftp {

// The names of the regular files (not links, not folders) of `folder` that match one of the patterns
// (shell globs as fnmatch reads them; a leading "." must be matched by a "."), sorted and each named once.
// The file `exclude`, the script with its password, is never among them. Throws std::filesystem_error
// when the folder cannot be read.
std::vector<std::string> MatchingFiles(const std::filesystem::path& folder,
                                       const std::vector<std::string>& patterns,
                                       const std::filesystem::path& exclude);

}  // namespace vk::ftp
