// veltrask-headless --registry-copy FROM TO: a registry copied from one engine to the other (an SQLite file,
// a PostgreSQL URL), so that an instance that started on its own file can move its history to the
// community's database. Both ends are brought to this program's schema first, as the tool does when it
// opens them; TO must hold no player and no ban. Everything is copied in one transaction on TO, from one
// consistent read of FROM: players, their names, sessions, offences and notes, and the bans (active, lifted
// and ended), with their ids (the instances' owner rows are not: they belong to the running processes).
// Values travel as values, never as SQL.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "registry/RegistryEnd.h"

namespace vk {

struct RegistryCopyResult {
    bool ok = false;
    std::string fault;  // why nothing was copied (no SQL, no value, no password in it)
    // Rows copied per table, in the order of the copy.
    std::vector<std::pair<std::string, std::int64_t>> rows;
};

// Copies FROM into TO. progress, when given, is told of each table as it is done.
RegistryCopyResult CopyRegistry(const RegistryEnd& from, const RegistryEnd& to,
                                const std::function<void(const std::string&)>& progress = {});

constexpr const char* kRegistryCopyUsage = "--registry-copy FROM TO";

// The command: args are the program's arguments without the program ("--registry-copy", FROM, TO). A URL's
// password comes from passwordFile (deployment.ini's [registry] password_file, under its rules; empty for
// none) or libpq's PGPASSFILE. Prints what it copied; exit status 0 copied, 1 refused or failed with
// nothing copied, 2 a wrong command line.
int RunRegistryCopy(const std::vector<std::string>& args, const std::filesystem::path& passwordFile,
                    std::ostream& out, std::ostream& err);

}  // namespace vk
