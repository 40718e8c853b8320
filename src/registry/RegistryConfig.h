// Where the registry is and whether it runs: section [registry] of deployment.ini (file=, enabled=,
// keep_days=) and the command line's --registry FILE, which names the file and turns the registry on.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vk {

class ProfileFile;

struct RegistryConfig {
    static constexpr int kDefaultKeepDays = 365;
    static constexpr int kMaxKeepDays = 3650;

    bool enabled = true;
    std::filesystem::path file;
    // Sessions and offences older than that are pruned once a day; 0 keeps them for ever.
    int keepDays = kDefaultKeepDays;
    // What was wrong in the file, each with the value used instead.
    std::vector<std::string> problems;
};

// stateFile: the default file (registry.sqlite in the state folder, beside the journal); flagFile: the
// command line's, empty when not given.
RegistryConfig ReadRegistryConfig(ProfileFile& deployment, const std::filesystem::path& stateFile,
                                  const std::filesystem::path& flagFile);

}  // namespace vk
