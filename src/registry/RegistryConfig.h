// Where the registry is and whether it runs: section [registry] of deployment.ini (file=, enabled=,
// keep_days=, server=, and for a PostgreSQL database url= and password_file=) and the command line's
// --registry FILE, which names the file and turns the registry on.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "pgclient/PgConfig.h"
#include "registry/RegistryEnd.h"

namespace vk {

class ProfileFile;

struct RegistryConfig {
    static constexpr int kDefaultKeepDays = 365;
    static constexpr int kMaxKeepDays = 3650;
    static constexpr std::size_t kMaxLabel = 100;

    bool enabled = true;
    std::filesystem::path file;
    // Sessions and offences older than that are pruned once a day; 0 keeps them for ever.
    int keepDays = kDefaultKeepDays;
    // [registry] server: the label of this instance's sessions and offences; empty: the game server's
    // address.
    std::string label;
    // [registry] url: the registry is on that PostgreSQL database instead of a file.
    std::optional<pg::ConnectionSpec> postgres;
    // Set when the url or its password file is refused: the registry is off for the run, for that reason.
    std::string refused;
    // What was wrong in the file, each with the value used instead.
    std::vector<std::string> problems;
};

// stateFile: the default file (registry.sqlite in the state folder, beside the journal); flagFile: the
// command line's, empty when not given.
RegistryConfig ReadRegistryConfig(ProfileFile& deployment, const std::filesystem::path& stateFile,
                                  const std::filesystem::path& flagFile);

// The registry a one-shot command of the command line works on: the command line's --registry (a file, or
// a postgresql:// URL under the rules of [registry] url, its password from [registry] password_file or
// libpq's PGPASSFILE), else the registry the tool runs on (deployment.ini's url or file, or the state
// folder's file). A URL or a password file that is refused gives the fault, naming the database at most.
RegistryEndParse CommandRegistryOf(ProfileFile& deployment, const std::filesystem::path& stateFile,
                                   const std::string& flag);

}  // namespace vk
