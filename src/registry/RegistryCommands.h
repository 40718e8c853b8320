// The registry's commands of the command line, which work while a tool runs on the same file and never
// touch a session: --player TEXT [--json] prints the players that match (or one player's record, for his
// profile id), --import-journal FILE... reads journal files (rotated ones too) into the registry (offences
// with their times; the same file twice adds nothing), --registry-backup FILE copies the registry through
// SQLite's online backup (a PostgreSQL database is backed up with pg_dump). --registry names the registry (a
// file or a postgresql:// URL); otherwise registryOf says which one it is, the tool's own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "registry/RegistryEnd.h"

namespace vk {

constexpr const char* kPlayerCommandUsage = "--player TEXT [--registry FILE] [--json]";
constexpr const char* kImportJournalUsage = "--import-journal FILE... [--registry FILE]";
constexpr const char* kRegistryBackupUsage = "--registry-backup FILE [--registry FILE]";

struct RegistryCommandPorts {
    // The registry, from the command line's --registry (a file or a URL; empty when not given) and
    // deployment.ini, or why it cannot be used.
    std::function<RegistryEndParse(const std::string& flag)> registryOf;
    // Whether standard output is a terminal (the import's progress line is shown there only).
    bool terminal = false;
    // A monotonic clock in milliseconds, for the import's rate.
    std::function<std::int64_t()> nowMs;
};

// args: the program's arguments without the program. Exit status: 0 done (a player found), 1 failed (or
// nothing found), 2 a wrong command line.
int RunRegistryCommand(const std::vector<std::string>& args, const RegistryCommandPorts& ports,
                       std::ostream& out, std::ostream& err);

// UTC ISO 8601 ("2024-05-01T20:15:03.250Z", the milliseconds optional) as milliseconds since 1970; none for
// another text.
std::optional<std::int64_t> ParseIsoTime(std::string_view text);

}  // namespace vk
