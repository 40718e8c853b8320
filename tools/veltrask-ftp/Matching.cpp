// Matching of the put patterns against the file names of the working directory.
#include "Matching.h"

#include <fnmatch.h>

#include <algorithm>

namespace vk::ftp {

std::vector<std::string> MatchingFiles(const std::filesystem::path& folder,
                                       const std::vector<std::string>& patterns,
                                       const std::filesystem::path& exclude) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        std::error_code ec;
        // is_regular_file follows links, so links need their own test. With the error code, an
        // entry that vanished meanwhile is skipped instead of throwing.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const std::string name = entry.path().filename().string();
        const bool matches = std::any_of(patterns.begin(), patterns.end(), [&name](const std::string& p) {
            // FNM_PERIOD keeps "*.txt" from matching ".a.txt".
            return ::fnmatch(p.c_str(), name.c_str(), FNM_PERIOD) == 0;
        });
        // equivalent compares the files themselves, so another spelling of the path is still
        // recognised.
        if (!matches || std::filesystem::equivalent(entry.path(), exclude, ec)) continue;
        names.push_back(name);
    }
    // Directory order is unspecified; sorting makes the order repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace vk::ftp
